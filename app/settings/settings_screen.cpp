/*
 * Shows the settings as a grouped, searchable list of sections, and one section as a page. The
 * list remembers its shape as a string of groups and keys: while that stays the same a model
 * change updates summaries on the existing rows, otherwise the rows are built anew. Opening a
 * section goes through the shell when there is one and pushes a page when there is none. Work that
 * depends on layout is put off with afterFrame and tests its conditions again when it runs. The
 * list and the section screen take the model and give it back in their destructors.
 */
#include "settings/settings_screen.h"

#include "components/input.h"
#include "components/pressable.h"
#include "core/app_state.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "settings/own_sections.h"
#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/nav_bar/nav_pill.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_log.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/shell/shell_state.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// One layer for the whole program, written by setLayer() and read by the hosts. Being local to the
// function it is built on first use, so it does not depend on the order in which globals are
// initialised.
EffectsHost::Layer& settingsEffectLayer()
{
    static EffectsHost::Layer layer;
    return layer;
}

// Turns the exception into a null pointer, so a screen can still open without preferences. Its
// model then stays null, which the code below tests for.
AppState* settingsScreenPrefs(QWidget* widget)
{
    try {
        return &AppState::of(widget);
    } catch (const std::exception& error) {
        qCWarning(lcShell) << "a settings screen has no preferences:" << error.what();
        return nullptr;
    }
}

// A card of section rows with a hairline between rows.
class SettingsGroupCard : public QWidget {
public:
    explicit SettingsGroupCard(QWidget* parent = nullptr) : QWidget(parent), m_column(new QVBoxLayout(this))
    {
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(0);
        new verrin::VerrinScope(this, {}, {QStringLiteral("settingsScreen__group")});
        onLook(this, [this](const verrin::Tokens& t) {
            m_fill = verrin::qcolorOf(t.color(token::paper2));
            m_rule = verrin::qcolorOf(t.color(token::rule));
            m_radius = t.radius(QStringLiteral("lg"));
            // At least one pixel, so the line does not fade out when the token is thinner: 0.5
            // becomes 1.
            m_hairline = std::max(1.0, t.len(verrin::token::hairline));
            update();
        });
    }

    void add(QWidget* row) { m_column->addWidget(row); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(clip, m_fill);
        // Starts at the second row because a line is drawn at the top of a row and the first needs
        // none: three rows give two lines. The card paints before its children, so a selected
        // row's fill covers the line at its own top.
        for (int i = 1; i < m_column->count(); ++i) {
            QWidget* row = m_column->itemAt(i)->widget();
            if (!row || !row->isVisible()) continue;
            painter.fillRect(QRectF(0, row->y(), width(), m_hairline), m_rule);
        }
    }

private:
    QVBoxLayout* m_column;
    QColor m_fill;
    QColor m_rule;
    double m_radius = 12;
    double m_hairline = 1;
};

// The section's icon on its hue's wash.
class SettingsHueTile : public QWidget {
public:
    SettingsHueTile(const SettingsSection& section, QWidget* parent) : QWidget(parent)
    {
        // Puts the section's hue in the tile's own scope, from which the look callback below works
        // out the wash and the icon colour.
        new verrin::VerrinScope(this, {{QStringLiteral("hue"), section.hue}});
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        // A section may come without an icon; the tile then shows the wash alone.
        AppIcon* icon = section.icon ? new AppIcon(*section.icon, 18, 2, true, this) : nullptr;
        if (icon) line->addWidget(icon, 0, Qt::AlignCenter);
        onLook(this, [this, icon](const verrin::Tokens& t) {
            const int side = px(t.lenOf(QStringLiteral("1.85rem")));
            setFixedSize(side, side);
            m_radius = t.lenOf(QStringLiteral("0.55rem"));
            m_wash = verrin::qcolorOf(settingsHueWash(t));
            if (icon) icon->setColor(verrin::qcolorOf(settingsHue(t)));
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_wash);
    }

private:
    QColor m_wash;
    double m_radius = 8;
};

}  // namespace

QString settingsEffectLabel(int effect)
{
    // The position is the effect's number, so the order must not change: 0 gives "Confetti" and 19
    // gives "Spotlight". A number outside the list, such as -1 or 20, gives an empty string.
    static const QStringList labels{
        QStringLiteral("Confetti"),     QStringLiteral("Balloons"),     QStringLiteral("Fireworks"),
        QStringLiteral("Celebration"),  QStringLiteral("Hearts"),       QStringLiteral("Kisses"),
        QStringLiteral("Snow"),         QStringLiteral("Lasers"),       QStringLiteral("Velans"),
        QStringLiteral("Wow"),          QStringLiteral("Thank you"),    QStringLiteral("Good night"),
        QStringLiteral("Good morning"), QStringLiteral("Get well soon"), QStringLiteral("Bye bye"),
        QStringLiteral("Hungry"),       QStringLiteral("Sorry"),        QStringLiteral("Party time"),
        QStringLiteral("Echo"),         QStringLiteral("Spotlight"),
    };
    return effect >= 0 && effect < labels.size() ? labels[effect] : QString();
}

// ---- EffectsHost

void EffectsHost::setLayer(Layer layer) { settingsEffectLayer() = std::move(layer); }

// A child of the page, so it is deleted with the page and maybeOf() can find it there. The layer
// is made once, here, so setLayer() must have been called before; a host created earlier has no
// layer and plays nothing.
EffectsHost::EffectsHost(QWidget* page) : QObject(page), m_page(page)
{
    setObjectName(QStringLiteral("effects-host"));
    if (settingsEffectLayer().make) m_layer = settingsEffectLayer().make(page);
}

// Climbs from the widget and looks at the direct children of each ancestor, so the nearest host
// wins and one inside a sibling's subtree is not picked up. Gives null when there is no host on
// the way to the top.
EffectsHost* EffectsHost::maybeOf(const QWidget* widget)
{
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* host = at->findChild<EffectsHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    }
    return nullptr;
}

void EffectsHost::play(int effect)
{
    const Layer& layer = settingsEffectLayer();
    if (!m_layer || !layer.play) return;
    layer.play(m_layer, effect, settingsEffectLabel(effect));
}

// ---- a section row

namespace {

// A section row is read as one button that says its section and, as its description, the summary,
// its children merged into it as a pressable's are (`setMergesChildren`).
class SectionRowAccessible final : public QAccessibleWidget {
public:
    explicit SectionRowAccessible(SettingsSectionRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    SettingsSectionRow* row() const { return static_cast<SettingsSectionRow*>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        // Read from the row at the moment of asking, so a later setSummary() needs no extra step
        // here.
        if (t == QAccessible::Description) return row()->summary();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        s.focused = row()->hasFocus();
        s.selected = row()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) row()->press();
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name != pressAction()) return {};
        return {QStringLiteral("Return"), QStringLiteral("Space")};
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// Qt offers objects of other classes to this factory too; null leaves them to the remaining
// factories.
QAccessibleInterface* sectionRowAccessFactory(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<SettingsSectionRow*>(object)) return new SectionRowAccessible(row);
    return nullptr;
}

}  // namespace

SettingsSectionRow::SettingsSectionRow(const SettingsSection& section, QString title, QString summary, int index,
                                       std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_key(section.key), m_index(index), m_onTap(std::move(onTap))
{
    // A static initialiser runs once, so the factory is installed with the first row and not again
    // for the others.
    static const bool accessible = [] {
        QAccessible::installFactory(sectionRowAccessFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("settings-row ") + section.key);
    setAccessibleName(title);
    // Reached by Tab but not by a click, so clicking a row does not take the focus from where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(this);
    line->addWidget(new SettingsHueTile(section, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    // The title is moved away here, so the accessible name had to be set before.
    m_title = new verrin::TextView(std::move(title), {}, this);
    m_summary = new verrin::TextView(summary, {}, this);
    // A hidden widget takes no room in the layout, so a row without a summary shows its title
    // centred.
    m_summary->setVisible(!summary.isEmpty());
    column->addWidget(m_title);
    column->addWidget(m_summary);
    line->addLayout(column, 1);
    m_chevron = settingsIcon(SettingsGlyph::chevronRight, 18, QColor(), this);
    line->addWidget(m_chevron, 0, Qt::AlignVCenter);
    onLook(this, [this, line, column](const verrin::Tokens& t) {
        const int room = px(t.space(3));
        line->setContentsMargins(room, room, room, room);
        line->setSpacing(room);
        setMinimumHeight(px(t.lenOf(QStringLiteral("3.5rem"))));
        column->setSpacing(px(t.lenOf(QStringLiteral("0.1rem"))));
        PageTextOptions title;
        title.color = t.color(token::ink);
        title.weight = QStringLiteral("medium");
        m_title->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), title));
        PageTextOptions summary;
        summary.color = t.color(token::ink3);
        m_summary->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), summary));
        if (auto* chevron = qobject_cast<AppIcon*>(m_chevron)) chevron->setColor(verrin::qcolorOf(t.color(token::ink4)));
        m_fill = verrin::qcolorOf(t.color(token::paper3));
        update();
    });
}

QString SettingsSectionRow::title() const { return m_title->text(); }
QString SettingsSectionRow::summary() const { return m_summary->text(); }
// Asks for the chevron's own flag. isVisible() would also be false while the row or its window is
// not shown yet.
bool SettingsSectionRow::hasChevron() const { return !m_chevron->isHidden(); }

void SettingsSectionRow::setSummary(const QString& summary)
{
    // Model changes send the summary to the rows again even where it is the same, and this spares
    // them the new layout.
    if (m_summary->text() == summary) return;
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
}

void SettingsSectionRow::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

void SettingsSectionRow::setChevron(bool chevron) { m_chevron->setVisible(chevron); }

void SettingsSectionRow::paintEvent(QPaintEvent*)
{
    // The ring is for keyboard users, so focus alone is not enough; it must have come by something
    // other than the mouse.
    const bool ring = hasFocus() && m_keyFocus;
    if (!m_selected && !m_pressed && !ring) return;
    QPainter painter(this);
    if (m_selected || m_pressed) painter.fillRect(rect(), m_fill);
    if (ring) {
        verrin::FocusRingStyle style;
        style.radius = 6;
        style.gap = 0;
        // Drawn three pixels inside the edge, because what a widget paints outside its own
        // rectangle is cut off.
        verrin::paintFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), style, *verrin::componentTokens(this));
    }
}

void SettingsSectionRow::press()
{
    if (m_onTap) m_onTap();
}

void SettingsSectionRow::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Whatever is not the mouse counts as the keyboard, including the arrow keys below, which pass
    // the Tab reason.
    m_keyFocus = event->reason() != Qt::MouseFocusReason;
    update();
}

void SettingsSectionRow::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void SettingsSectionRow::mousePressEvent(QMouseEvent* event)
{
    // Accepted without going to QWidget's handler, which would ignore the press and let it pass to
    // the parent.
    m_pressed = true;
    update();
    event->accept();
}

void SettingsSectionRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the row cancels the press. The pressed state is cleared before the action
    // runs, since the action may open another page.
    const bool inside = rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (inside && m_onTap) m_onTap();
}

void SettingsSectionRow::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onTap) {
        m_onTap();
        return;
    }
    // The arrows, Home and End move between the rows shown, in the order they stand.
    const int key = event->key();
    // The keypad modifier is masked out because keypad arrows carry it, and on macOS the ordinary
    // arrow keys do as well. With Shift, Ctrl or Alt held the key goes on to QWidget.
    if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && window()) {
        // Climbs to the settings screen, or to the topmost ancestor if there is none, so that rows
        // of the other cards are found too.
        QWidget* list = parentWidget();
        while (list && !qobject_cast<SettingsScreen*>(list) && list->parentWidget()) list = list->parentWidget();
        QList<SettingsSectionRow*> rows;
        for (SettingsSectionRow* row : list->findChildren<SettingsSectionRow*>())
            if (row->isVisible()) rows << row;
        // Sorted by position because the search follows the widget tree and not the screen. Equal
        // order there is not promised once rows are spread over several cards.
        std::sort(rows.begin(), rows.end(), [](const QWidget* a, const QWidget* b) {
            return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
        });
        const qsizetype at = rows.indexOf(this);
        // The new place is held at the ends and does not wrap: with five rows, Down on index 4
        // stays at 4 and Up on index 0 stays at 0.
        qsizetype next = at;
        if (key == Qt::Key_Up)
            next = std::max<qsizetype>(0, at - 1);
        else if (key == Qt::Key_Down)
            next = std::min<qsizetype>(rows.size() - 1, at + 1);
        else if (key == Qt::Key_Home)
            next = 0;
        else
            next = rows.size() - 1;
        if (next >= 0 && next < rows.size() && rows[next] != this) {
            // The Tab reason makes focusInEvent() treat this as keyboard focus, so the ring
            // appears on the new row.
            rows[next]->setFocus(Qt::TabFocusReason);
            // Brought into view, clear of the navigation pill that floats over the list's foot.
            for (QWidget* up = rows[next]->parentWidget(); up; up = up->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    const double pill = AppShell::maybeOf(scroll) ? AppShell::pillRoom(scroll) : 0.0;
                    scroll->ensureWidgetVisible(rows[next], 0, int(std::ceil(pill)));
                    break;
                }
            }
        }
        // Accepted even when the focus did not move, so that the arrow does not scroll the list at
        // its first or last row.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- the settings list

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings"));
    m_shell = AppShell::maybeOf(parent);
    if (AppState* prefs = settingsScreenPrefs(parent)) {
        m_model = SettingsModel::take(*prefs);
        connect(m_model, &SettingsModel::changed, this, &SettingsScreen::modelChanged);
    }

    verrin::VerrinSearchFieldOptions search;
    search.placeholder = QStringLiteral("Search settings");
    search.size = verrin::VerrinFieldSize::md;
    search.onChanged = [this](const QString& text) { setQuery(text); };
    m_field = new verrin::VerrinSearchField(std::move(search));

    auto* content = new QWidget();
    m_column = new QVBoxLayout(content);
    m_nothing = new ClampedText(QString(), 4, content);
    m_nothing->setAlignment(Qt::AlignHCenter);
    m_nothing->hide();
    // The list and the hits are later inserted at index 0, so the "nothing" line stays below them
    // and the stretch remains last.
    m_column->addWidget(m_nothing);
    m_column->addStretch(1);
    m_scroll = settingsScrollArea(content);

    auto* body = new QWidget();
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(m_field);
    bodyColumn->addWidget(m_scroll, 1);

    // Stored before the page is made, as the page's back control depends on it; later changes of
    // width go through widthChanged().
    m_wide = wide();
    m_page = new VelanPage({QStringLiteral("Settings"), nullptr, body, !m_wide, {}, nullptr, nullptr}, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_page);

    onLook(this, [this, bodyColumn](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        bodyColumn->setSpacing(px(t.space(2)));
        // In the wide layout the navigation pill floats over the foot of the list, so the last row
        // needs enough room to scroll clear of it.
        const int bottom = wide() ? px(NavPill::clearance(t)) : px(t.space(8));
        m_column->setContentsMargins(side, px(t.space(2)), side, bottom);
        m_column->setSpacing(px(t.len(verrin::token::space5)));
        PageTextOptions nothing;
        nothing.color = t.color(token::ink2);
        m_nothing->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), nothing));
        m_nothing->setContentsMargins(side, side, side, side);
        // Kept as a property because markSelected() needs the number outside a look callback.
        setProperty("clearance", NavPill::clearance(t));
    });

    if (m_shell) {
        // The mark moves with the section shown. When a section closes in the wide layout, the
        // first one is opened in its place.
        connect(&m_shell->sectionShown(), &ObservableText::changed, this, [this]() {
            markSelected();
            showFirstWhenWide();
        });
        // The shell signals more than changes of layout, so the rows are rebuilt just when the
        // shape differs.
        connect(m_shell, &AppShellState::changed, this, [this]() {
            if (listShape() != m_shape) modelChanged();
        });
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Values can change while the program is in the background, so the model is refreshed when
        // it comes to the front.
        if (state == Qt::ApplicationActive && m_model) m_model->refresh();
    });
    buildList();
    followWidth();
    showFirstWhenWide();
}

SettingsScreen::~SettingsScreen()
{
    if (m_model) m_model->give();
}

// Without a shell the layout counts as narrow: rows have chevrons and the page has its back
// control.
bool SettingsScreen::wide() const { return m_shell && m_shell->wide(); }

bool SettingsScreen::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    // These are the moments at which the screen may find itself under a different layout. The
    // event still goes on to QWidget.
    if (type == QEvent::Polish || type == QEvent::ParentChange || type == scopeChangedEvent()) followWidth();
    return QWidget::event(event);
}

void SettingsScreen::followWidth()
{
    if (!m_shell) return;
    // Reading the scope makes this screen hear of the shell's next change of layout.
    AppShell::wideOf(this);
    // The flag lets a burst of events lead to a single call after the frame.
    if (wide() == m_wide || m_widthAsked) return;
    // The shell is laying itself out: the list follows once it has.
    m_widthAsked = true;
    afterFrame(this, [this]() {
        m_widthAsked = false;
        widthChanged();
    });
}

void SettingsScreen::widthChanged()
{
    // Compared again, because the width may have gone back to what it was before the frame ended.
    if (wide() == m_wide) return;
    m_wide = wide();
    m_page->setBack(!m_wide);
    // The bottom margin depends on wide() and not on the tokens alone, so the look callback has to
    // be run again by hand.
    restyleNow(this);
    // Chevrons and the selection follow the width; the list's shape holds it.
    if (listShape() != m_shape) modelChanged();
    showFirstWhenWide();
}

// In the wide layout a section stands beside the list, so the first is opened when there is none.
// The flag keeps several triggers from queuing the same request twice.
void SettingsScreen::showFirstWhenWide()
{
    if (!m_shell || !m_model || m_firstAsked || !wide() || m_shell->sectionShown().value()) return;
    m_firstAsked = true;
    afterFrame(this, [this]() {
        m_firstAsked = false;
        // Only while the shell still shows this list, wide, with no section beside it.
        if (!m_shell || !m_model || !wide() || !m_shell->settingsRoute() || m_shell->sectionShown().value()) return;
        const QList<SettingsSection> shown = shownSettingsSections(*m_model);
        if (!shown.isEmpty()) m_shell->settings(shown.first().key);
    });
}

// Two sections "profile" and "privacy" of a group "me" give "me/profile,me/privacy", with "|wide"
// added in the wide layout. Titles and summaries are left out, since a change in those needs no
// new rows.
QString SettingsScreen::listShape() const
{
    QStringList keys;
    if (m_model) {
        for (const SettingsSection& section : shownSettingsSections(*m_model)) keys << section.group + '/' + section.key;
    }
    return keys.join(QLatin1Char(',')) + (wide() ? QStringLiteral("|wide") : QString());
}

void SettingsScreen::buildList()
{
    if (m_list) {
        m_column->removeWidget(m_list);
        m_list->hide();
        // Hidden at once but deleted later, because a rebuild can start from inside a click on one
        // of these very rows.
        m_list->deleteLater();
    }
    m_listRows.clear();
    m_sections = m_model ? shownSettingsSections(*m_model) : QList<SettingsSection>();
    // Taken together with the sections, so later comparisons are against what the rows really
    // show.
    m_shape = listShape();
    m_list = new QWidget();
    m_list->setObjectName(QStringLiteral("settings-list"));
    auto* groups = new QVBoxLayout(m_list);
    groups->setContentsMargins(0, 0, 0, 0);
    onLook(m_list, [groups](const verrin::Tokens& t) { groups->setSpacing(px(t.len(verrin::token::space5))); });
    QStringList order;
    QHash<QString, SettingsGroupCard*> cards;
    int index = 0;
    const bool chevron = !wide();
    for (const SettingsSection& section : std::as_const(m_sections)) {
        // A group gets its card at its first section, and later sections join it even when another
        // group came between: groups A, B, A give two cards, A with two rows.
        if (!cards.contains(section.group)) {
            order << section.group;
            auto* card = new SettingsGroupCard(m_list);
            cards.insert(section.group, card);
            groups->addWidget(card);
        }
        // The callback keeps a copy because m_sections is replaced on later model changes. The
        // model can be dereferenced below, as the list of sections is empty without one.
        const SettingsSection opened = section;
        auto* row = new SettingsSectionRow(section, section.title, section.summaryFor(*m_model), index++,
                                           [this, opened]() { open(opened); });
        row->setChevron(chevron);
        cards[section.group]->add(row);
        m_listRows.append(row);
    }
    m_column->insertWidget(0, m_list);
    // During a search the new list is built but stays hidden behind the hits.
    m_list->setVisible(m_query.trimmed().isEmpty());
    markSelected();
}

void SettingsScreen::modelChanged()
{
    if (!m_model) return;
    if (listShape() != m_shape) {
        buildList();
    } else {
        // The same sections: their summaries follow on the same rows.
        m_sections = shownSettingsSections(*m_model);
        // An equal shape means the same sections in the same order, so row i belongs to section i.
        for (qsizetype i = 0; i < m_sections.size() && i < m_listRows.size(); ++i) {
            if (m_listRows[i]) m_listRows[i]->setSummary(m_sections[i].summaryFor(*m_model));
        }
    }
    // The search runs again on the new state, since a hit shows a summary that may have changed.
    if (!m_query.trimmed().isEmpty()) showHits();
}

void SettingsScreen::setQuery(const QString& query)
{
    if (query == m_query) return;
    m_query = query;
    // Blanks alone count as no query: the hits are removed and the full list returns, with its
    // selection brought up to date.
    if (m_query.trimmed().isEmpty()) {
        if (m_hits) {
            m_column->removeWidget(m_hits);
            m_hits->hide();
            m_hits->deleteLater();
            m_hits = nullptr;
        }
        m_hitRows.clear();
        m_nothing->hide();
        if (m_list) m_list->show();
        markSelected();
        return;
    }
    showHits();
}

void SettingsScreen::showHits()
{
    if (m_list) m_list->hide();
    const QString query = m_query.trimmed();
    // Searches the sections the list was built from, so a section hidden from the list gives no
    // hit.
    const QList<SettingsHit> hits =
        m_model ? searchSettings(this, *m_model, m_sections, query) : QList<SettingsHit>();
    if (m_hits) {
        // The previous hits are replaced as a whole, so a new query also starts from fresh rows.
        m_column->removeWidget(m_hits);
        m_hits->hide();
        m_hits->deleteLater();
        m_hits = nullptr;
    }
    m_hitRows.clear();
    if (hits.isEmpty()) {
        m_nothing->setText(QStringLiteral("Nothing called “") + query + QStringLiteral("”."));
        m_nothing->show();
        return;
    }
    m_nothing->hide();
    auto* card = new SettingsGroupCard();
    card->setObjectName(QStringLiteral("settings-hits"));
    int index = 0;
    for (const SettingsHit& hit : hits) {
        const SettingsSection section = hit.section;
        const std::optional<QString> label = hit.label;
        // A hit with a label is a setting inside a section: the label becomes the title, the
        // section's name the line below, and the label is passed on so the page can seek it. A hit
        // without a label looks like an ordinary section row.
        auto* row = new SettingsSectionRow(section, label.value_or(section.title),
                                           label ? section.title : section.summaryFor(*m_model), index++,
                                           [this, section, label]() { open(section, label); });
        row->setChevron(!wide());
        card->add(row);
        m_hitRows.append(row);
    }
    m_hits = card;
    m_column->insertWidget(0, m_hits);
}

// Gives the rows of whichever list is in use, the full one or the hits. Rows that no longer exist
// are skipped.
QList<SettingsSectionRow*> SettingsScreen::rows() const
{
    QList<SettingsSectionRow*> out;
    for (const auto& row : m_query.trimmed().isEmpty() ? m_listRows : m_hitRows) {
        if (row) out.append(row);
    }
    return out;
}

void SettingsScreen::markSelected()
{
    // In the narrow layout the list and a section are not side by side, so no row is marked.
    const std::optional<QString> shown = wide() && m_shell ? m_shell->sectionShown().value() : std::nullopt;
    for (const auto& row : std::as_const(m_listRows)) {
        if (!row) continue;
        const bool selected = shown && row->key() == *shown;
        const bool was = row->isSelected();
        row->setSelected(selected);
        // A row that was already selected is not revealed again, so repeated calls do not pull the
        // list back while the user scrolls.
        if (!selected || was) continue;
        // Newly selected: brought into view unless wholly visible and clear of the pill.
        QPointer<SettingsSectionRow> revealed = row;
        QPointer<QScrollArea> scroll = m_scroll;
        const double clearance = property("clearance").toDouble();
        // Put off until the layout has settled, since positions of new rows are not known before.
        afterFrame(this, [revealed, scroll, clearance]() {
            if (!revealed || !scroll || !revealed->isVisible()) return;
            const QPoint top = revealed->mapTo(scroll->widget(), QPoint(0, 0));
            const int offset = scroll->verticalScrollBar()->value();
            const int viewport = scroll->viewport()->height();
            const int showTop = top.y();
            const int showBottom = top.y() + revealed->height() - viewport;
            // showTop is the largest offset that keeps the row's top in view, showBottom the
            // smallest that keeps its foot in view. A row at 900, 60 high, in a viewport of 600
            // gives 900 and 360; with a clearance of 80 it counts as visible between 440 and 900.
            if (offset <= showTop && offset >= showBottom + clearance) return;
            scrollIntoView(scroll, revealed, 0.5, 220);
        });
    }
}

void SettingsScreen::open(const SettingsSection& section, const std::optional<QString>& seek)
{
    if (m_shell) {
        m_shell->settings(section.key, seek);
        return;
    }
    // The page may be built after this call, so the builder holds a copy of the section and a weak
    // pointer to the model.
    QPointer<SettingsModel> model = m_model;
    const SettingsSection opened = section;
    push(this, [model, opened, seek](QWidget* host) -> QWidget* {
        // A section's own page needs a model. Without one the ordinary page is made, which accepts
        // a null model and shows an empty pane.
        if (opened.page && model) return opened.page(host, *model);
        return new SectionPage(opened, model, seek, host);
    });
}

// ---- a section's page

SectionPage::SectionPage(SettingsSection section, SettingsModel* model, std::optional<QString> seek, QWidget* parent)
    : QWidget(parent), m_section(std::move(section)), m_model(model), m_finder(new SettingsFinder(this))
{
    setObjectName(QStringLiteral("settings-page ") + m_section.key);
    new verrin::VerrinScope(this, {{QStringLiteral("hue"), m_section.hue}});
    m_scope = new SettingsPaneScope(this, m_finder, seek.has_value(), seek);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    SettingsPane pane;
    if (m_model && m_section.pane) pane = m_section.pane(this, *m_model);
    m_view = new SettingsPaneView(std::move(pane), this, content);
    column->addWidget(m_view);
    column->addStretch(1);
    m_scroll = settingsScrollArea(content);
    onLook(content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(2)), side, px(t.space(8)));
    });

    auto* page = new VelanPage({m_section.title, nullptr, m_scroll, true, {}, nullptr, nullptr}, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(page);
    m_effects = new EffectsHost(this);

    if (m_model) {
        connect(m_model, &SettingsModel::changed, this, [this]() {
            // Changes in one turn of the loop update the page once.
            if (m_asked) return;
            m_asked = true;
            afterFrame(this, [this]() {
                m_asked = false;
                modelChanged();
            });
        });
    }
    // Comes last, when the scroll area and the elements to be searched are in place.
    if (seek) seekSetting(m_scroll, m_finder, *seek);
}

SectionPage::~SectionPage() = default;

void SectionPage::modelChanged()
{
    if (!m_model || !m_section.pane) return;
    SettingsPane pane = m_section.pane(this, *m_model);
    // An element built again would throw away what is being typed in it: that waits until the
    // keyboard goes elsewhere. Elements kept follow the model on their own widgets meanwhile.
    if (!m_view->keepsAll(pane) && typingInside()) {
        if (!m_waiting) {
            // A single connection waits, however many changes arrive. Moving the focus within the
            // page keeps it waiting; leaving the page, or losing focus altogether, ends it. The
            // pane is then described from the model's current state, so the changes in between are
            // included.
            m_waiting = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                if (now && isAncestorOf(now)) return;
                disconnect(m_waiting);
                m_waiting = {};
                modelChanged();
            });
        }
        return;
    }
    m_view->setPane(std::move(pane));
}

bool SectionPage::typingInside() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus)) return false;
    // Asks for the accessible role instead of a class, so different kinds of text field are
    // recognised alike.
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(focus);
    return focused && focused->role() == QAccessible::EditableText;
}

// ---- one section by its key

SettingsSectionScreen::SettingsSectionScreen(QString key, std::optional<QString> seek, QWidget* parent)
    : QWidget(parent), m_key(std::move(key)), m_seek(std::move(seek))
{
    setObjectName(QStringLiteral("settings section ") + m_key);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    if (AppState* prefs = settingsScreenPrefs(parent)) {
        m_model = SettingsModel::take(*prefs);
        connect(m_model, &SettingsModel::changed, this, [this]() {
            // Only the section coming or going, or its kind of page changing, places anew.
            std::optional<SettingsSection> found;
            for (const SettingsSection& section : shownSettingsSections(*m_model)) {
                if (section.key == m_key) {
                    found = section;
                    break;
                }
            }
            // place() makes a new page, which would lose the scroll position and typed text.
            // Ordinary changes are therefore left to the page, which follows the model itself.
            if (found.has_value() != m_found || (found && bool(found->page) != m_ownPage)) place();
        });
    }
    place();
}

SettingsSectionScreen::~SettingsSectionScreen()
{
    if (m_model) m_model->give();
}

// Finds the section by its key and replaces what is shown. m_found and m_ownPage record what was
// placed, and the change handler compares against them to decide whether to come here again.
void SettingsSectionScreen::place()
{
    std::optional<SettingsSection> found;
    if (m_model) {
        for (const SettingsSection& section : shownSettingsSections(*m_model)) {
            if (section.key == m_key) {
                found = section;
                break;
            }
        }
    }
    if (m_shown) {
        layout()->removeWidget(m_shown);
        m_shown->hide();
        // Deleted later because this can run from a signal that the old page set off.
        m_shown->deleteLater();
    }
    m_found = found.has_value();
    m_ownPage = found && found->page;
    AppShellState* shell = AppShell::maybeOf(parentWidget() ? parentWidget() : this);
    if (found) {
        // The section's own page wins over the ordinary one. The model is not null here, as a
        // section is found only through it.
        m_shown = found->page ? found->page(this, *m_model) : new SectionPage(*found, m_model, m_seek, this);
    } else if (!shell) {
        // With no shell to close this pane, the whole settings list takes the place of the missing
        // section.
        m_shown = new SettingsScreen(this);
    } else {
        // Gone or hidden: an empty area, and the pane closes once it stands.
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("settings-gone"));
        empty->setAutoFillBackground(true);
        onLook(empty, [empty](const verrin::Tokens& t) {
            QPalette palette = empty->palette();
            palette.setColor(QPalette::Window, verrin::qcolorOf(t.color(verrin::token::bg)));
            empty->setPalette(palette);
        });
        m_shown = empty;
        QPointer<AppShellState> held = shell;
        const QString key = m_key;
        afterFrame(empty, [held, key]() {
            // The key is compared because the user may have opened another section before the
            // frame ended, and that one must not be closed.
            if (held && held->sectionShown().value() == key) held->settingsGone();
        });
    }
    if (m_shown) layout()->addWidget(m_shown);
}

// Registers the sections first and then the two factories through which the shell makes its
// settings screens. Has to run before the shell opens either of them.
void startSettingsScreens()
{
    installOwnSections();
    ShellScreens& screens = ShellScreens::current();
    screens.settings = [](QWidget* parent) -> QWidget* { return new SettingsScreen(parent); };
    screens.settingsSection = [](QWidget* parent, const QString& key, const std::optional<QString>& seek) -> QWidget* {
        return new SettingsSectionScreen(key, seek, parent);
    };
}

}  // namespace velan
