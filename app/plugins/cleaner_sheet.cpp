/*
 * Runs a four-step dialog from one set of fields: presses change the ticks, the step or the stop
 * flag, and sync() then rewrites texts, visibility and button actions from them. The widgets of
 * all steps are built once and only shown or hidden. start() copies what a run needs into a Plan
 * and hands it to drive(), a coroutine that takes the conversations in turn and reports through
 * the sheet's counters. The sheet may be destroyed while drive() waits, so drive() holds it by
 * QPointer and works from the plan. place() fits the card again after changes of look, content or
 * size.
 */
#include "plugins/cleaner_sheet.h"

#include "plugins/plugins_log.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// Shared by the danger button and the progress bar. It is a fixed colour, so unlike the others
// here it doesn't follow the tokens.
const QColor kCleanerDanger(0xdd, 0x3a, 0x30);

QColor cleanerColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

// Callers are inside a catch block and pass std::current_exception(), which is null anywhere else.
void cleanerFailed(const char* what, std::exception_ptr error)
{
    qCWarning(lcPlugins).noquote() << what << errorText(error);
}

// The list's own load, which shows its own failures.
QCoro::Task<> cleanerReload(CleanerSheet::Reload reload)
{
    // Whatever the reload throws is logged and dropped here, so drive() can await this without a
    // try of its own, and a failed reload doesn't end the run. An empty callback does nothing.
    try {
        if (reload) {
            auto reloading = reload();
            co_await std::move(reloading);
        }
    } catch (...) {
        cleanerFailed("the list did not reload after deletions:", std::current_exception());
    }
}

}  // namespace

// CleanerButton

CleanerButton::CleanerButton(QString label, Tone tone, QWidget* parent)
    : verrin::VerrinPressable(parent), m_text(std::move(label)), m_tone(tone)
{
    setButton(true);
    setLabel(m_text);
    setPressScale(verrin::PressScale::button);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    onLook(this, [this](const verrin::Tokens& t) {
        m_font = verrin::fontOf(t.textAt(std::nullopt, QStringLiteral("semibold"), t.fontSize(QStringLiteral("sm"))));
        // Filled by position: the order must match the fields of Colors in the header.
        m_colors = {cleanerColor(t, token::paper),    cleanerColor(t, token::paper3), cleanerColor(t, token::rule),
                    cleanerColor(t, token::ink),      cleanerColor(t, token::ink4),   cleanerColor(t, token::accent),
                    cleanerColor(t, token::onAccent)};
        m_padding = px(t.space(3));
        updateGeometry();
        update();
    });
}

// The repaint is needed even when the label stays the same, because the action alone can change
// the look. The second button, for example, is built as "Delete", and the first sync() gives it
// the same label with an empty action, which turns it grey.
void CleanerButton::setAction(QString label, std::function<void()> action)
{
    if (label != m_text) {
        m_text = std::move(label);
        setLabel(m_text);
        updateGeometry();
    }
    setOnPress(std::move(action));
    update();
}

QSize CleanerButton::sizeHint() const
{
    // The division comes first and is a whole-number one: with a padding of 16 the height is the
    // text's plus 16 + 16 / 3 * 2 = 26, and the width is the text's plus 32.
    const QFontMetricsF metrics(m_font);
    return {int(std::ceil(metrics.horizontalAdvance(m_text))) + 2 * m_padding,
            int(std::ceil(metrics.height())) + m_padding + m_padding / 3 * 2};
}

void CleanerButton::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the one pixel hairline of the quiet tone inside the
    // widget. A radius of half the height makes the ends round.
    const QRectF pill = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = pill.height() / 2;
    QColor ink;
    // Tested before the tone, so a disabled Delete is grey and not red.
    if (!isPressEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colors.paper3);
        ink = m_colors.ink4;
    } else if (m_tone == Tone::quiet) {
        painter.setPen(QPen(m_colors.rule, 1));
        painter.setBrush(state.hovered || state.pressed ? m_colors.paper3 : m_colors.paper);
        ink = m_colors.ink;
    } else if (m_tone == Tone::danger) {
        painter.setPen(Qt::NoPen);
        QColor fill = kCleanerDanger;
        if (state.pressed) fill.setAlphaF(0.85);
        painter.setBrush(fill);
        ink = Qt::white;
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colors.accent);
        ink = m_colors.onAccent;
    }
    painter.drawRoundedRect(pill, radius, radius);
    painter.setFont(m_font);
    painter.setPen(ink);
    painter.drawText(rect, Qt::AlignCenter, m_text);
}

// One group of the choose step: its icon, title and count, and a tick box.
class CleanerSheet::Row : public verrin::VerrinPressable {
public:
    // The row stores no tick of its own. A press goes to the sheet's toggle(), whose sync() calls
    // back into the row's sync(), and painting reads the sheet's set again. The child widgets let
    // mouse events through, so a press anywhere on the row reaches the row itself.
    Row(CleanerSheet* sheet, const ListGroup& group, QWidget* parent)
        : verrin::VerrinPressable(parent), m_sheet(sheet), m_id(group.id), m_title(group.title),
          m_count(group.threads.size())
    {
        setButton(true);
        setPressScale(std::nullopt);
        setHaptic(verrin::HapticKind::selection);
        auto* line = new QHBoxLayout(this);
        m_icon = new AppIcon(group.icon ? *group.icon : icons::messageCircle, verrin::token::iconLg, 2, false, this);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_name = new ClampedText(m_title, 1, this);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_number = new ClampedText(QString::number(m_count), 1, this);
        m_number->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_number->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // An empty widget that only holds a 22 by 22 place in the layout. paintFace() draws the
        // tick box at its geometry.
        m_box = new QWidget(this);
        m_box->setFixedSize(22, 22);
        m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(m_icon, 0, Qt::AlignVCenter);
        line->addWidget(m_name, 1, Qt::AlignVCenter);
        line->addWidget(m_number, 0, Qt::AlignVCenter);
        line->addWidget(m_box, 0, Qt::AlignVCenter);
        setOnPress([this] { m_sheet->toggle(m_id); });
        onLook(this, [this, line](const verrin::Tokens& t) {
            verrin::TextOptions options;
            m_name->setStyle(t.textAt(t.color(token::ink), QStringLiteral("medium"),
                                      t.fontSize(QStringLiteral("md")), options));
            m_number->setStyle(t.textAt(t.color(token::ink3), QStringLiteral("regular"),
                                        t.fontSize(QStringLiteral("sm")), options));
            // Measured after the style is set, since the width depends on the font. The number
            // keeps its full width and the title takes up the rest of the line.
            m_number->setFixedWidth(m_number->sizeHint().width());
            m_icon->setColor(cleanerColor(t, token::ink2));
            m_hover = cleanerColor(t, token::paper3);
            m_accent = cleanerColor(t, token::accent);
            m_onAccent = cleanerColor(t, token::onAccent);
            m_ring = cleanerColor(t, token::ink4);
            m_radius = t.radius(QStringLiteral("lg"));
            line->setContentsMargins(px(t.space(2)), px(t.space(2)), px(t.space(2)), px(t.space(2)));
            line->setSpacing(px(t.space(3)));
            update();
        });
        sync();
    }

    const QString& id() const { return m_id; }

    // The label carries the state in words as well, such as "Sales, 3 conversations, ticked", so
    // it has to be set again after each toggle.
    void sync()
    {
        const bool ticked = m_sheet->ticked().contains(m_id);
        setToggled(ticked);
        setLabel(m_title + QStringLiteral(", ") + CleanerSheet::count(m_count) + QStringLiteral(", ")
                 + (ticked ? QStringLiteral("ticked") : QStringLiteral("not ticked")));
        update();
    }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (state.hovered || state.pressed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_hover);
            painter.drawRoundedRect(rect, m_radius, m_radius);
        }
        const bool ticked = m_sheet->ticked().contains(m_id);
        // The inset is half the 1.5 pen width, so the outline stays within the 22 pixels kept for
        // it.
        const QRectF box = QRectF(m_box->geometry()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setPen(QPen(ticked ? m_accent : m_ring, 1.5));
        painter.setBrush(ticked ? QBrush(m_accent) : Qt::NoBrush);
        painter.drawRoundedRect(box, 6, 6);
        if (!ticked) return;
        QStringList paths;
        for (const char* data : icons::check.paths) paths.append(QString::fromLatin1(data));
        painter.save();
        // Moves the origin to the top left of a 14 by 14 square centred in the box, where the tick
        // is then drawn.
        painter.translate(box.center() - QPointF(7, 7));
        // An exception must not leave a paint event. Catching it here also lets restore() run,
        // which keeps the painter's save and restore in pairs.
        try {
            DrawnIconPainter(paths, {}, m_onAccent, 3).paint(painter, QSizeF(14, 14));
        } catch (...) {
            cleanerFailed("the cleaner's tick could not be drawn:", std::current_exception());
        }
        painter.restore();
    }

private:
    CleanerSheet* m_sheet;
    QString m_id;
    QString m_title;
    qsizetype m_count;
    AppIcon* m_icon;
    ClampedText* m_name;
    ClampedText* m_number;
    QWidget* m_box;
    QColor m_hover, m_accent, m_onAccent, m_ring;
    double m_radius = 12;
};

// The progress of the run: a rounded track filled from the left.
class CleanerSheet::Bar : public QWidget {
public:
    Bar(const CleanerSheet* sheet, QWidget* parent) : QWidget(parent), m_sheet(sheet)
    {
        setFixedHeight(8);
        setAttribute(Qt::WA_TranslucentBackground);
        onLook(this, [this](const verrin::Tokens& t) {
            m_track = cleanerColor(t, token::paper3);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_track);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        // Read from the sheet's animated value at each paint, so the bar needs only an update() to
        // move.
        const double fraction = std::clamp(m_sheet->shownProgress(), 0.0, 1.0);
        if (fraction <= 0) return;
        // The full rounded shape is drawn again under a clip, which keeps the left end round at
        // small fractions. At a width of 200 and a fraction of 0.25, only the first 50 pixels turn
        // red.
        painter.setClipRect(QRectF(0, 0, width() * fraction, height()));
        painter.setBrush(kCleanerDanger);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    const CleanerSheet* m_sheet;
    QColor m_track;
};

// CleanerSheet

struct CleanerSheet::Plan {
    // In the order of chosen() and without duplicates, so no conversation is tried twice.
    QList<qint64> threads;
    QHash<qint64, QString> titles;
    QSet<QString> ticked;
    QHash<qint64, std::optional<QDateTime>> seen;
    Delete remove;
    Reload reload;
    Listed listed;

    // Still in a ticked group, with no message newer than when the sheet opened.
    bool unchanged(qint64 thread) const
    {
        // A conversation the list no longer knows counts as changed, and so does every one when
        // there is no lookup callback. Doubt leads to keeping, not deleting.
        const std::optional<ListedThread> now = listed ? listed(thread) : std::nullopt;
        if (!now || !ticked.contains(now->groupId)) return false;
        // Empty both for a conversation without a date and for one whose lookup failed when the
        // sheet opened. If it has a date now, it counts as changed.
        const std::optional<QDateTime> before = seen.value(thread);
        // With 10:00 seen at opening, a date of 10:00 now still passes and 10:01 doesn't. A
        // conversation with no date now passes on its group alone.
        return !now->date || (before && *now->date <= *before);
    }
};

CleanerSheet::CleanerSheet(QList<ListGroup> groups, Delete remove, Reload reload, Listed listed, QWidget* parent)
    : QWidget(parent), m_groups(std::move(groups)), m_delete(std::move(remove)), m_reload(std::move(reload)),
      m_listed(std::move(listed)), m_bar(0, [this] {
          if (m_barView) m_barView->update();
      })
{
    // Taken before the sheet shows anything, as the mark that later messages are measured against.
    // A conversation that is in several groups is looked up once.
    for (const ListGroup& group : std::as_const(m_groups)) {
        for (qint64 thread : group.threads) {
            if (m_seen.contains(thread)) continue;
            std::optional<ListedThread> now;
            try {
                if (m_listed) now = m_listed(thread);
            } catch (...) {
                cleanerFailed("the cleaner could not look a conversation up:", std::current_exception());
            }
            m_seen.insert(thread, now ? now->date : std::nullopt);
        }
    }
    // The widgets must exist before restyle() and sync() use them. Until then m_barView is null,
    // which is why the bar's callback tests it.
    build();
    // No way back while conversations are being deleted.
    new BackGuard(this, [this] { return m_step != CleanerStep::deleting; });
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
    sync();
}

CleanerSheet::~CleanerSheet() = default;

QString CleanerSheet::count(qint64 n)
{
    return n == 1 ? QStringLiteral("1 conversation") : QStringLiteral("%1 conversations").arg(n);
}

// With groups holding 1, 2 and 2, 3 both ticked, the result is 1, 2, 3. The confirm text, the
// total and the plan all come from this list, so their numbers agree.
QList<qint64> CleanerSheet::chosen() const
{
    QList<qint64> threads;
    QSet<qint64> seen;
    for (const ListGroup& group : m_groups) {
        if (!m_ticked.contains(group.id)) continue;
        for (qint64 thread : group.threads) {
            if (!seen.contains(thread)) {
                seen.insert(thread);
                threads.append(thread);
            }
        }
    }
    return threads;
}

// Creates the widgets of all four steps at once, in the order they stand on the card. The groups
// don't change afterwards, so the rows are never rebuilt.
void CleanerSheet::build()
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_card = new SheetCard(this);
    m_content = new QWidget();
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_column = new QVBoxLayout(m_content);
    m_title = new ClampedText({}, 3, m_content);
    m_body = new ClampedText({}, 8, m_content);
    m_column->addWidget(m_title);
    m_column->addWidget(m_body);

    m_rowsBox = new QWidget(m_content);
    auto* rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const ListGroup& group : std::as_const(m_groups)) {
        auto* row = new Row(this, group, m_rowsBox);
        m_rows.append(row);
        rows->addWidget(row);
    }
    m_column->addWidget(m_rowsBox);

    m_currentLine = new ClampedText({}, 1, m_content);
    m_barView = new Bar(this, m_content);
    m_tally = new ClampedText({}, 1, m_content);
    m_column->addWidget(m_currentLine);
    m_column->addWidget(m_barView);
    m_column->addWidget(m_tally);

    m_buttonsBox = new QWidget(m_content);
    auto* buttons = new QHBoxLayout(m_buttonsBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_first = new CleanerButton(QStringLiteral("Cancel"), CleanerButton::Tone::quiet, m_buttonsBox);
    m_second = new CleanerButton(QStringLiteral("Delete"), CleanerButton::Tone::danger, m_buttonsBox);
    m_done = new CleanerButton(QStringLiteral("Done"), CleanerButton::Tone::accent, m_buttonsBox);
    // Set once here because it stays the same, while sync() gives the other two buttons new
    // actions with each step.
    m_done->setAction(QStringLiteral("Done"), [this] { close(); });
    buttons->addWidget(m_first, 1);
    buttons->addWidget(m_second, 1);
    buttons->addWidget(m_done, 1);
    m_column->addWidget(m_buttonsBox);
    m_column->addStretch(0);
    m_scroll = sheetScroller(m_card, m_content);
    // Tells eventFilter() when the content's layout needs a new size, so the card can follow.
    m_content->installEventFilter(this);
}

void CleanerSheet::restyle(const verrin::Tokens& t)
{
    m_placement.read(t);
    m_card->setLook(cleanerColor(t, token::paper2), t.radius(QStringLiteral("xl")));
    // Until this is set, the duration is not above zero and sync() makes the bar jump.
    m_barTiming = verrin::MotionTiming{std::chrono::milliseconds(180), easeOutCubic()};
    verrin::TextOptions title;
    m_title->setStyle(
        t.textAt(t.color(token::ink), QStringLiteral("bold"), t.fontSize(QStringLiteral("lg")), title));
    verrin::TextOptions text;
    text.height = 1.35;
    const verrin::TextStyle plain = t.textAt(t.color(token::ink3), QStringLiteral("regular"),
                                             t.fontSize(QStringLiteral("sm")), text);
    m_body->setStyle(plain);
    m_currentLine->setStyle(plain);
    m_tally->setStyle(plain);
    const int inner = px(t.space(4));
    m_column->setContentsMargins(inner, inner, inner, inner);
    m_column->setSpacing(px(t.space(3)));
    static_cast<QHBoxLayout*>(m_buttonsBox->layout())->setSpacing(px(t.space(3)));
    place();
}

QString CleanerSheet::titleText() const
{
    switch (m_step) {
    case CleanerStep::choose: return QStringLiteral("Clean up");
    case CleanerStep::confirm: return QStringLiteral("Delete ") + count(chosen().size()) + u'?';
    case CleanerStep::deleting: {
        // The title names the conversation in hand, not those finished. With 3 of 5 dealt with it
        // says "Deleting 4 of 5", and after the last it stays at "5 of 5".
        const int done = m_deleted + m_failed + m_leftAlone;
        return QStringLiteral("Deleting %1 of %2").arg(done < m_total ? done + 1 : done).arg(m_total);
    }
    case CleanerStep::done:
        // A Stop pressed during the last deletion still ends as "Done" when all of them were
        // deleted.
        return m_stopping && m_deleted < m_total ? QStringLiteral("Stopped") : QStringLiteral("Done");
    }
    return {};
}

QString CleanerSheet::bodyText() const
{
    switch (m_step) {
    case CleanerStep::choose:
        return QStringLiteral("Tick the kinds of conversation to delete. They go from this phone for every app.");
    case CleanerStep::confirm: {
        QStringList titles;
        for (const ListGroup& group : m_groups) {
            if (m_ticked.contains(group.id)) titles.append(group.title);
        }
        // Goes by conversations, not groups: two ticked groups that share a single conversation
        // still read "it".
        const bool one = chosen().size() == 1;
        return QStringLiteral(
                   "Every message in %1 is deleted from this phone, for every app: %2. This can't be undone.")
            .arg(one ? QStringLiteral("it") : QStringLiteral("them"), titles.join(QStringLiteral(", ")));
    }
    case CleanerStep::deleting: return {};
    case CleanerStep::done: {
        // Stopped with 6 of 10 deleted and 1 failed, this reads "6 conversations deleted, 1
        // couldn't be, 3 left as they were." The 3 are found by subtraction, so they include those
        // counted in m_leftAlone.
        QString text = count(m_deleted) + QStringLiteral(" deleted");
        if (m_failed >= 1) text += QStringLiteral(", %1 couldn't be").arg(m_failed);
        // Those not reached after Stop, and those that changed while the sheet was open.
        const int left = m_total - m_deleted - m_failed;
        if ((m_stopping || m_leftAlone > 0) && left > 0) text += QStringLiteral(", %1 left as they were").arg(left);
        return text + u'.';
    }
    }
    return {};
}

QString CleanerSheet::currentText() const
{
    // This is the title of the conversation's group, as drive() sets it, and not the name of the
    // conversation.
    return m_current.value_or(QString());
}

QString CleanerSheet::tallyText() const
{
    QString text = QStringLiteral("%1 deleted").arg(m_deleted);
    if (m_failed >= 1) text += QStringLiteral(" \u00b7 %1 couldn't be").arg(m_failed);
    if (m_leftAlone >= 1) text += QStringLiteral(" \u00b7 %1 left as they were").arg(m_leftAlone);
    return text;
}

double CleanerSheet::progress() const
{
    // The total is zero until start() sets it, and dividing by it must be avoided. Those left
    // alone count as progress too: 1 deleted and 1 left alone of 4 gives 0.5.
    if (m_total == 0) return 0;
    return std::clamp(double(m_deleted + m_failed + m_leftAlone) / m_total, 0.0, 1.0);
}

QList<CleanerButton*> CleanerSheet::buttons() const
{
    switch (m_step) {
    case CleanerStep::choose:
    case CleanerStep::confirm: return {m_first, m_second};
    case CleanerStep::deleting: return {m_first};
    case CleanerStep::done: return {m_done};
    }
    return {};
}

void CleanerSheet::toggle(const QString& groupId)
{
    // Ticks are fixed once the choose step is left, so what the confirm step names is what start()
    // deletes.
    if (m_step != CleanerStep::choose) return;
    if (m_ticked.contains(groupId)) {
        m_ticked.remove(groupId);
    } else {
        m_ticked.insert(groupId);
    }
    sync();
}

// The step changes only through here, so the widgets are brought in line with each change.
void CleanerSheet::setStep(CleanerStep step)
{
    m_step = step;
    sync();
}

// Derives what is shown from the fields and can be called at any time after build(). Code that
// changes the step, the ticks, the counters or m_stopping has to call it afterwards, or the sheet
// keeps showing the old state.
void CleanerSheet::sync()
{
    m_title->setText(titleText());
    m_body->setText(bodyText());
    m_body->setVisible(m_step != CleanerStep::deleting);
    m_rowsBox->setVisible(m_step == CleanerStep::choose);
    // The cast holds because build() puts nothing but Row objects in m_rows. The list has the base
    // type since Row is private to the sheet.
    for (verrin::VerrinPressable* row : std::as_const(m_rows)) static_cast<Row*>(row)->sync();
    const bool deleting = m_step == CleanerStep::deleting;
    m_currentLine->setVisible(deleting);
    m_currentLine->setText(currentText());
    m_barView->setVisible(deleting);
    m_tally->setVisible(deleting);
    m_tally->setText(tallyText());
    // qFuzzyCompare() compares relatively and is of no use next to zero, so both sides are shifted
    // by one. The test keeps the many calls with unchanged progress from starting the animation
    // again.
    if (!qFuzzyCompare(m_bar.target() + 1, progress() + 1)) {
        if (m_barTiming.duration.count() > 0 && deleting) {
            m_bar.animateTo(progress(), m_barTiming);
        } else {
            m_bar.jumpTo(progress());
        }
    }
    m_barView->update();

    m_first->setVisible(m_step != CleanerStep::done);
    m_second->setVisible(m_step == CleanerStep::choose || m_step == CleanerStep::confirm);
    m_done->setVisible(m_step == CleanerStep::done);
    switch (m_step) {
    case CleanerStep::choose: {
        m_first->setAction(QStringLiteral("Cancel"), [this] { close(); });
        // Can be lower than the sum of the numbers on the ticked rows, since a conversation in two
        // of them is counted once.
        const qsizetype n = chosen().size();
        if (m_ticked.isEmpty()) {
            m_second->setAction(QStringLiteral("Delete"), {});
        } else {
            m_second->setAction(QStringLiteral("Delete ") + count(n), [this] { setStep(CleanerStep::confirm); });
        }
        break;
    }
    case CleanerStep::confirm:
        m_first->setAction(QStringLiteral("Back"), [this] { setStep(CleanerStep::choose); });
        m_second->setAction(QStringLiteral("Delete"), [this] { start(); });
        break;
    case CleanerStep::deleting:
        // Stop only sets a flag, which drive() reads before the next conversation, so a deletion
        // under way is finished first. Until then the button has no action and can't be pressed
        // again.
        if (m_stopping) {
            m_first->setAction(QStringLiteral("Stopping\u2026"), {});
        } else {
            m_first->setAction(QStringLiteral("Stop"), [this] {
                m_stopping = true;
                sync();
            });
        }
        break;
    case CleanerStep::done: break;
    }
    setAccessibleName(titleText());
    // Showing and hiding parts changes the height of the content, so the card is fitted again.
    place();
}

void CleanerSheet::start()
{
    // The step moves on to deleting before drive() is spawned, so a second press of Delete ends
    // here and doesn't start another run.
    if (m_step != CleanerStep::confirm) return;
    auto plan = std::make_shared<Plan>();
    plan->threads = chosen();
    for (const ListGroup& group : std::as_const(m_groups)) {
        for (qint64 thread : group.threads) plan->titles.insert(thread, group.title);  // a later group's title wins
    }
    // The plan gets copies of the ticks, dates and callbacks, so drive() can use them after the
    // sheet has been destroyed.
    plan->ticked = m_ticked;
    plan->seen = m_seen;
    plan->remove = m_delete;
    plan->reload = m_reload;
    plan->listed = m_listed;
    m_total = int(plan->threads.size());
    // Cleared before setStep(), whose sync() shows them at once.
    m_deleted = m_failed = m_leftAlone = 0;
    m_stopping = false;
    m_current.reset();
    m_bar.jumpTo(0);
    setStep(CleanerStep::deleting);
    spawn(drive(QPointer<CleanerSheet>(this), std::shared_ptr<const Plan>(std::move(plan))));
}

// Static, with the sheet as a QPointer, because the sheet can be destroyed during any co_await.
// After each await the pointer has to be tested before it is used; between awaits one test is
// enough.
QCoro::Task<> CleanerSheet::drive(QPointer<CleanerSheet> sheet, std::shared_ptr<const Plan> plan)
{
    // Leaves out conversations left alone, as these give the list nothing to catch up on.
    int tried = 0;  // deleted or failed
    for (qint64 thread : plan->threads) {
        // Asked before each conversation: the run ends when the sheet is gone, stopped or on its
        // way out, and the rest stay as they are.
        if (!sheet || sheet->m_stopping || !sheet->shown()) break;
        sheet->m_current = plan->titles.value(thread);
        sheet->sync();
        // Stays false if the lookup throws, so such a conversation is left alone and not deleted
        // unchecked.
        bool unchanged = false;
        try {
            unchanged = plan->unchanged(thread);
        } catch (...) {
            cleanerFailed("the cleaner could not look a conversation up:", std::current_exception());
        }
        if (!unchanged) {
            // Moved out of the ticked groups, or written to since the sheet opened.
            ++sheet->m_leftAlone;
            sheet->sync();
            continue;
        }
        bool deleted = false;
        // Caught for each conversation on its own, so one failure is counted and the run goes on
        // to the next.
        try {
            auto deleting = plan->remove(thread);
            co_await std::move(deleting);
            deleted = true;
        } catch (...) {
            cleanerFailed("a conversation could not be deleted:", std::current_exception());
        }
        ++tried;
        // The sheet may have gone during the await, and then nothing is left to count in.
        if (sheet) ++(deleted ? sheet->m_deleted : sheet->m_failed);
        // The list catches up every ten conversations.
        if (tried % 10 == 0) {
            // With 25 tried this happens after 10 and 20, and the run waits for each reload before
            // it goes on.
            auto reloading = cleanerReload(plan->reload);
            co_await std::move(reloading);
        }
        if (sheet && sheet->shown()) sheet->sync();
    }
    // Reached however the loop ended, even with the sheet gone, so the list also catches up on
    // deletions made since the last reload.
    auto reloading = cleanerReload(plan->reload);
    co_await std::move(reloading);
    // Comes after the reload, so the sheet says it is done only when the list has been reloaded or
    // that has failed.
    if (sheet && sheet->shown()) sheet->setStep(CleanerStep::done);
}

// Defined here because turning a Bar pointer into a QWidget pointer needs the full class, which
// the header only declares.
QWidget* CleanerSheet::bar() const
{
    return m_barView;
}

bool CleanerSheet::shown() const
{
    const Route* route = Route::of(this);
    // A sheet that isn't on any route counts as shown, so it can run without a navigator.
    return !route || route->isActive();
}

void CleanerSheet::close()
{
    Route* route = Route::of(this);
    if (!route || !route->navigator()) return;
    // pop() isn't told which route to take, so it is used only while the sheet's own route is the
    // current one. Otherwise that route is removed by name. Without a route or navigator, closing
    // does nothing.
    if (route->isCurrent()) {
        route->navigator()->pop();
    } else {
        route->navigator()->removeRoute(route);
    }
}

bool CleanerSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The card follows what its content needs.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_placing) place();
    // The event is passed on in either case, as the filter only listens.
    return QWidget::eventFilter(watched, event);
}

void CleanerSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void CleanerSheet::place()
{
    // Placing can change the layout and size of the content and so lead back here; the flag ends
    // that loop.
    if (m_placing) return;
    m_placing = true;
    // Clears the flag on every way out, including an exception. If it stayed set, the card would
    // never be placed again.
    const auto done = qScopeGuard([this] { m_placing = false; });
    m_placement.place(this, m_card, m_scroll, m_content);
}

}  // namespace velan
