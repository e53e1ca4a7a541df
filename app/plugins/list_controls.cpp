/*
 * Paints and drives the round mark-all-read button, the filter button with its badge, and the row
 * of section tabs. Setters store what the list hands over, and sync() derives labels, tips, badge
 * text and tab options from those fields, so it can run again at no risk to state. Each onLook
 * callback caches colours, fonts or sizes from the tokens, because the later painting is given no
 * tokens. Pointer events on the tabs pass an event filter before the segmented control sees them;
 * it times long presses and keeps secondary clicks for the menu.
 */
#include "plugins/list_controls.h"

#include "plugins/plugins_log.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/nav_bar/hover_tip.h"
#include "tokens/fallback.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// Builds a new list on each call, so each paint of an icon pays for the conversion.
QStringList controlsPaths(const LucideIcon& icon)
{
    QStringList paths;
    for (const char* path : icon.paths) paths.append(QString::fromLatin1(path));
    return paths;
}

QColor controlsColor(const verrin::Tokens& tokens, const verrin::TokenName& name)
{
    return verrin::qcolorOf(tokens.color(name));
}

// A round face of the header's controls: the circle with its hairline border and
// the icon at its centre.
void controlsPaintRound(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border,
                        const LucideIcon& icon, const verrin::TokenName& iconToken, const QColor& ink)
{
    const double iconSize = verrin::baseLength(iconToken);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle takes the shorter side and stays centred: a 40 by 36 rect gives d = 36, with 2
    // left free at the left and at the right.
    const double d = std::min(rect.width(), rect.height());
    const QPointF centre = rect.center();
    const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // A pen of width 1 lies half on each side of its path. With d = 36 the inset path is 35 wide,
    // so the stroke ends exactly at 36 and is not cut by the rect.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.save();
    // The icon painter is given a size but no position, so the origin moves to the icon's top left
    // corner; restore() undoes the shift for the caller.
    painter.translate(centre.x() - iconSize / 2, centre.y() - iconSize / 2);
    DrawnIconPainter(controlsPaths(icon), {}, ink, 2.2).paint(painter, QSizeF(iconSize, iconSize));
    painter.restore();
}

// What a tab draws: its icon and, when there is one, its count a little fainter.
class SectionTabFace final : public verrin::VerrinSegmentContent {
public:
    static constexpr double iconSide = 18;

    // The icon is kept as a pointer, so it must outlive this face. Null draws no icon but keeps
    // its space; an empty count means no number.
    SectionTabFace(const LucideIcon* icon, QString count, QFont font, double gap)
        : m_icon(icon), m_count(std::move(count)), m_font(std::move(font)), m_gap(gap)
    {
    }

    // The gap counts only when there is a number: with a gap of 4 and a number 15 wide the width
    // is 18 + 4 + 15 = 37, without one it is 18. paint() places the text by the same sums, so
    // change both together.
    QSizeF size() const override
    {
        const QFontMetricsF metrics(m_font);
        const double text = m_count.isEmpty() ? 0 : m_gap + metrics.horizontalAdvance(m_count);
        return {iconSide + text, std::max(iconSide, metrics.height())};
    }

    void paint(QPainter& painter, const QRectF& box, const verrin::Color& ink) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = verrin::qcolorOf(ink);
        if (m_icon) {
            painter.save();
            painter.translate(box.left(), box.center().y() - iconSide / 2);
            DrawnIconPainter(controlsPaths(*m_icon), {}, colour, 2.2).paint(painter, QSizeF(iconSide, iconSide));
            painter.restore();
        }
        if (m_count.isEmpty()) return;
        painter.save();
        // Multiplied rather than set, so a fade already on the painter survives: 0.5 becomes 0.35.
        painter.setOpacity(painter.opacity() * 0.7);
        painter.setFont(m_font);
        painter.setPen(colour);
        const QRectF text(box.left() + iconSide + m_gap, box.top(), box.width() - iconSide - m_gap, box.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_count);
        painter.restore();
    }

private:
    const LucideIcon* m_icon;
    QString m_count;
    QFont m_font;
    double m_gap;
};

}  // namespace

// MarkAllRead

MarkAllRead::MarkAllRead(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_button = new verrin::VerrinPressable;
    m_button->setHaptic(verrin::HapticKind::light);
    m_button->setButton(true);
    m_button->setFocusable(true);
    // The face reads m_colors and the button's enabled state at the moment of painting, so after a
    // change update() is enough and the face need not be set again.
    m_button->setFace([this](QPainter& painter, const QRectF& rect, const verrin::PressState& state) {
        paintButton(painter, rect, state);
    });
    m_tip = new HoverTip(tipText(), m_button, true, true, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tip);
    m_ring = new verrin::VerrinFocusRing(this, verrin::FocusRingStyle{std::nullopt, 2, 2, std::nullopt});
    connect(m_button, &verrin::VerrinPressable::pressStateChanged, this,
            [this]() { m_ring->setRingVisible(m_button->pressState().focused); });
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_colors.rule = controlsColor(tokens, token::rule);
        m_colors.paper2 = controlsColor(tokens, token::paper2);
        m_colors.paper3 = controlsColor(tokens, token::paper3);
        m_colors.ink = controlsColor(tokens, token::ink);
        m_colors.ink4 = controlsColor(tokens, token::ink4);
        // Button and wrapper get the same fixed side; with the layout's zero margins the face
        // fills this widget exactly.
        const int side = px(size(tokens));
        m_button->setFixedSize(side, side);
        setFixedSize(side, side);
        m_button->update();
    });
    // Puts the label, tip and missing action for a count of 0 in place before a setter is called.
    // It needs m_button and m_tip, so it comes after both are built.
    sync();
}

// FilterButton sizes itself by this too, so another token here resizes both round buttons.
double MarkAllRead::size(const verrin::Tokens& tokens)
{
    return tokens.len(verrin::token::controlHeightMd);
}

// A count below 0 is stored as given but reads as nothing unread, since the tests here ask for
// m_count > 0.
void MarkAllRead::setUnreadCount(int count)
{
    if (count == m_count) return;
    m_count = count;
    sync();
}

// There is no early return as in setUnreadCount, because two std::function values cannot be
// compared.
void MarkAllRead::setOnPress(std::function<void()> onPress)
{
    m_onPress = std::move(onPress);
    sync();
}

QString MarkAllRead::tipText() const
{
    return m_count > 0 ? QStringLiteral("Mark all read") : QStringLiteral("Nothing unread");
}

QString MarkAllRead::accessibleLabel() const
{
    return m_count > 0 ? QStringLiteral("Mark all read, %1 unread").arg(m_count)
                       : QStringLiteral("Mark all read, nothing unread");
}

// At a count of 0 the button is given no action, while m_onPress keeps the stored one and hands it
// back once the count rises. The two setters may therefore be called in either order.
void MarkAllRead::sync()
{
    m_button->setOnPress(m_count > 0 ? m_onPress : nullptr);
    m_button->setLabel(accessibleLabel());
    m_tip->setMessage(tipText());
    m_button->update();
}

void MarkAllRead::paintButton(QPainter& painter, const QRectF& rect, const verrin::PressState& state) const
{
    const bool enabled = m_button->isPressEnabled();
    // Hovering and pressing tint the face only while the button is enabled; otherwise it stays on
    // paper2 with the fainter ink4 icon.
    const QColor fill = enabled && (state.pressed || state.hovered) ? m_colors.paper3 : m_colors.paper2;
    controlsPaintRound(painter, rect, fill, m_colors.rule, icons::checkCheck, verrin::token::iconControl, enabled ? m_colors.ink : m_colors.ink4);
}

// FilterButton

// The count over the button's top end corner. It sits beside the button in the
// button's parent, so the parent does not cut it; readers hear the count in the
// button's own label.
class FilterButton::Badge : public QWidget {
public:
    // The badge overlaps the button, so it lets the mouse through to it, and its translucent
    // background leaves the corners outside the rounded shape clear.
    explicit Badge(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    QString text;
    QColor fill, ring, ink;
    QFont font;

    // Leaves 6 on either side of the text but never goes below 24, so a narrow digit gives a 24 by
    // 24 circle, and text 22.3 wide gives 34.3, rounded up to 35. Text and font must be set before
    // this is asked.
    QSize sizeHint() const override
    {
        const double width = std::max(24.0, QFontMetricsF(font).horizontalAdvance(text) + 2 * 6);
        return {int(std::ceil(width)), 24};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(fill);
        // The inset of 1 is half the ring's width and keeps the ring inside the widget. It leaves
        // a height of 22, so a radius of 11 makes the ends fully round.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
        painter.setPen(ink);
        painter.setFont(font);
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text);
    }
};

FilterButton::FilterButton(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu = new verrin::VerrinMenu(this);
    m_menu->setPlacement(verrin::Placement::bottomEnd);
    m_menu->setLabel(QStringLiteral("Filter"));
    m_menu->setOnOpenChange([this](bool open) { setOpen(open); });
    // The builder creates m_button and m_tip, and it must have run before the connect below uses
    // m_button. A press goes to the menu's own toggle; the new state comes back through
    // setOnOpenChange to setOpen().
    m_menu->setBuilder([this](const verrin::VerrinTrigger& trigger) {
        m_button = new verrin::VerrinPressable;
        m_button->setHaptic(verrin::HapticKind::light);
        m_button->setButton(true);
        m_button->setFocusable(true);
        m_button->setOnPress(trigger.toggle);
        m_button->setFace([this](QPainter& painter, const QRectF& rect, const verrin::PressState& state) {
            paintButton(painter, rect, state);
        });
        m_tip = new HoverTip(tipText(), m_button, true, true);
        return static_cast<QWidget*>(m_tip);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_menu);
    m_ring = new verrin::VerrinFocusRing(this, verrin::FocusRingStyle{std::nullopt, 2, 2, std::nullopt});
    connect(m_button, &verrin::VerrinPressable::pressStateChanged, this,
            [this]() { m_ring->setRingVisible(m_button->pressState().focused); });
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_colors.accent = controlsColor(tokens, token::accent);
        m_colors.onAccent = controlsColor(tokens, token::onAccent);
        m_colors.rule = controlsColor(tokens, token::rule);
        m_colors.paper2 = controlsColor(tokens, token::paper2);
        m_colors.paper3 = controlsColor(tokens, token::paper3);
        m_colors.ink = controlsColor(tokens, token::ink);
        const int side = px(MarkAllRead::size(tokens));
        m_button->setFixedSize(side, side);
        setFixedSize(side, side);
        styleMenu(tokens);
        // An existing badge gets its new font before sync() measures it; the other way round it
        // would keep a size taken from the old font.
        styleBadge(tokens);
        sync();
    });
    sync();
}

// m_badge is a QPointer, so it is already null when the parent destroyed the badge first, and
// deleting null does nothing.
FilterButton::~FilterButton()
{
    delete m_badge.data();  // it lives beside the button, in the button's parent
}

QString FilterButton::badgeText(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

// The tip and the label give the exact number where the badge stops at "99+": 120 reads "Filter ·
// 120 hidden".
QString FilterButton::tipText() const
{
    return m_count != 0 ? QStringLiteral("Filter · %1 hidden").arg(m_count) : QStringLiteral("Filter");
}

QString FilterButton::accessibleLabel() const
{
    return m_count != 0 ? QStringLiteral("Filter, %1 hidden").arg(m_count) : QStringLiteral("Filter");
}

// Null here does not mean the widget is gone: after the count falls back to 0 the badge is kept
// hidden and used again.
QWidget* FilterButton::badge() const
{
    return m_count > 0 ? m_badge.data() : nullptr;
}

void FilterButton::setHiddenCount(int count)
{
    if (count == m_count) return;
    m_count = count;
    sync();
}

void FilterButton::setItems(Items items)
{
    m_items = std::move(items);
    refresh();
}

// A repaint is enough, since neither the label nor the tip depends on this state.
void FilterButton::setActive(bool active)
{
    if (active == m_active) return;
    m_active = active;
    m_button->update();
}

// Does nothing while the menu is closed, because setOpen() asks for the rows at the next opening.
// Without a provider the menu gets an empty list.
void FilterButton::refresh()
{
    if (m_open) m_menu->setItems(m_items ? m_items(this) : QList<verrin::VerrinMenuEntry>());
}

void FilterButton::setOpen(bool open)
{
    // Set before refresh(), which would otherwise take the menu for closed and leave the old rows
    // in it.
    m_open = open;
    if (open) {
        // The style depends on the window's height, which can change without new tokens, so it is
        // worked out again at each opening. Without a theme, or when a token fails, the menu still
        // opens.
        if (const auto tokens = verrin::VerrinTheme::maybeOf(this)) {
            try {
                styleMenu(*tokens);
            } catch (const std::exception& error) {
                verrin::reportTokenFailure(error);
            }
        }
        refresh();
    }
    m_menu->setOpen(open);
    m_button->update();
}

void FilterButton::styleMenu(const verrin::Tokens& tokens)
{
    const double rem = tokens.lenOf(QStringLiteral("1rem"));
    const double windowHeight = window() ? window()->height() : 0;
    // The last length is 60% of the window's height but at least 12rem. With 1rem = 16, a window
    // 900 high gives 540, and one 300 high gives 192 instead of 180.
    m_menu->setMenuStyle(verrin::VerrinMenuStyle{16 * rem, 19 * rem, std::max(12 * rem, 0.6 * windowHeight)});
}

void FilterButton::styleBadge(const verrin::Tokens& tokens)
{
    if (!m_badge) return;
    verrin::TextOptions text;
    text.height = 1;
    m_badge->font = verrin::fontOf(tokens.textAt(std::nullopt, QStringLiteral("bold"), 13, text));
    m_badge->fill = controlsColor(tokens, token::accent);
    m_badge->ink = controlsColor(tokens, token::onAccent);
    m_badge->ring = controlsColor(tokens, verrin::token::bg);
}

void FilterButton::sync()
{
    m_button->setLabel(accessibleLabel());
    if (m_tip) m_tip->setMessage(tipText());
    // Created at the first count above 0, and again if the old parent took the badge down with it.
    // It is styled at once, since the last onLook call may have come before it existed.
    if (m_count > 0 && !m_badge) {
        m_badge = new Badge(parentWidget() ? parentWidget() : this);
        if (const auto tokens = verrin::VerrinTheme::maybeOf(this)) {
            try {
                styleBadge(*tokens);
            } catch (const std::exception& error) {
                verrin::reportTokenFailure(error);
            }
        }
    }
    if (m_badge) {
        // The order matters: sizeHint() measures the new text, and placeBadge() needs the
        // resulting width to line up the right edge. At a count of 0 the text becomes "0", but
        // placeBadge() hides the badge.
        m_badge->text = badgeText(m_count);
        m_badge->resize(m_badge->sizeHint());
        placeBadge();
        m_badge->update();
    }
    m_button->update();
}

void FilterButton::placeBadge()
{
    if (!m_badge) return;
    QWidget* owner = parentWidget() ? parentWidget() : this;
    // Qt hides a widget when it gets a new parent, so the setVisible() and raise() below are also
    // what bring the badge back after a move.
    if (m_badge->parentWidget() != owner) m_badge->setParent(owner);
    // The position must be in the owner's coordinates: geometry() is relative to the parent,
    // rect() to this widget itself.
    const QRect button = owner == this ? rect() : geometry();
    // Over the top end corner, 6 beyond it on both axes.
    constexpr int out = 6;
    // QRect::right() is the last pixel inside, hence the + 1. For a button at x = 100, 40 wide,
    // with a badge 24 wide: 139 + 1 + 6 - 24 = 122, so the badge ends at 146, 6 past the button's
    // edge at 140.
    m_badge->move(button.right() + 1 + out - m_badge->width(), button.top() - out);
    // As a sibling the badge does not vanish with the button, so its visibility is tied to the
    // button's here. As a child it follows by itself.
    const bool shown = m_count > 0 && (owner == this || isVisible());
    m_badge->setVisible(shown);
    if (shown) m_badge->raise();
}

// The badge is in no layout, so it must be placed again whenever the button moves, changes size,
// visibility or parent. The base class handles the event first.
bool FilterButton::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        placeBadge();
        break;
    default:
        break;
    }
    return handled;
}

void FilterButton::paintButton(QPainter& painter, const QRectF& rect, const verrin::PressState& state) const
{
    // The active look wins over hovering, pressing and an open menu: fill and border are both the
    // accent.
    if (m_active) {
        controlsPaintRound(painter, rect, m_colors.accent, m_colors.accent, icons::funnel, verrin::token::iconMd, m_colors.onAccent);
        return;
    }
    const QColor fill = state.hovered || state.pressed || m_open ? m_colors.paper3 : m_colors.paper2;
    controlsPaintRound(painter, rect, fill, m_colors.rule, icons::funnel, verrin::token::iconMd, m_colors.ink);
}

// SectionTabs

SectionTabs::SectionTabs(QWidget* parent) : QWidget(parent), m_longPress(new Timer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_control = new verrin::VerrinSegmentedControl(this);
    m_control->setLabel(QStringLiteral("Which conversations"));
    m_control->setSize(verrin::VerrinSegmentedSize::md);
    m_control->setSpring(verrin::Spring::snappy);
    // The control knows its tabs by text, with the empty text standing for Messages; listeners get
    // no id for that one.
    m_control->setOnChanged([this](const QString& value) {
        if (m_onSelect) m_onSelect(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    });
    m_control->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_control);
    m_longPress->setSingleShot(true);
    connect(m_longPress, &Timer::timeout, this, [this]() {
        // The press became a long press: it no longer chooses its tab.
        if (m_pressed) {
            // A made-up move far outside, with the left button still held, makes the segment see
            // the pointer leave, so the coming release does not count as a click on it. m_pressed
            // is a QPointer, so a segment destroyed during the press is skipped.
            QMouseEvent away(QEvent::MouseMove, QPointF(-10000, -10000), QPointF(-10000, -10000), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_pressed, &away);
        }
        openMenu(tabAt(m_pressAt.x()));
    });
    // The tab faces hold copies of the font and the gap, so a new look needs sync() to build them
    // again.
    onLook(this, [this](const verrin::Tokens& tokens) {
        verrin::TextOptions text;
        text.height = 1;
        m_countFont = verrin::fontOf(
            tokens.textAt(std::nullopt, QStringLiteral("semibold"), tokens.fontSize(QStringLiteral("sm")), text));
        m_gap = tokens.space(1);
        sync();
    });
    sync();
}

SectionTabs::~SectionTabs() = default;

// Unchanged content returns early, which spares building the options and faces again.
void SectionTabs::setContent(const SectionTabsContent& content)
{
    if (content == m_content) return;
    m_content = content;
    sync();
}

void SectionTabs::sync()
{
    QList<verrin::VerrinSegmentedOption> options;
    // m_values runs parallel to the options: tabAt() and the keyboard menu find an id by its
    // position, so both lists must be filled together and in the same order.
    m_values.clear();
    auto add = [&](const QString& value, const QString& title, const LucideIcon* icon, int count) {
        const bool counted = count != 0;
        verrin::VerrinSegmentedOption option;
        option.value = value;
        // Readers hear the number after the title, as in "News, 3"; a count of 0 leaves the title
        // alone.
        option.label = counted ? title + QStringLiteral(", ") + QString::number(count) : title;
        option.content = std::make_shared<SectionTabFace>(icon, count > 0 ? QString::number(count) : QString(),
                                                          m_countFont, m_gap);
        options.append(option);
        m_values.append(value);
    };
    // Messages comes first, without a count. Its value is the empty text, so no other tab may have
    // an empty id or it would be taken for Messages.
    add(QString(), QStringLiteral("Messages"), &icons::messageCircle, 0);
    for (const PluginSection& section : m_content.sections) {
        add(section.id(), section.section->title, section.section->icon, m_content.unreadCounts.value(section.id()));
    }
    for (const ExtraTab& tab : m_content.extraTabs) add(tab.id, tab.label, tab.icon, tab.count);
    m_control->setOptions(options);
    m_control->setValue(m_content.selected.value_or(QString()));
    // Setting options can bring new segments, so the filter goes onto them after each rebuild.
    // Installing it again on the same object does not make it run twice.
    for (verrin::VerrinPressable* segment : m_control->segments()) segment->installEventFilter(this);
}

QList<std::optional<QString>> SectionTabs::ids() const
{
    QList<std::optional<QString>> out;
    for (const QString& value : m_values) out.append(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    return out;
}

// Takes the tabs as equally wide. With 3 tabs over 300, x = 150 gives index 1, and x = 320 gives
// 3, clamped to 2. Right to left the index is mirrored, so 0 becomes 2. None is returned both for
// Messages and when there are no tabs.
std::optional<QString> SectionTabs::tabAt(double x) const
{
    const int n = int(m_values.size());
    if (n == 0) return std::nullopt;
    const double width = m_control->width();
    int index = width > 0 ? int(std::floor(x / (width / n))) : 0;
    index = std::clamp(index, 0, n - 1);
    if (m_control->layoutDirection() == Qt::RightToLeft) index = n - 1 - index;
    const QString& value = m_values[index];
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// A segment reports positions from its own left edge: 50 inside a segment that starts at 100 is
// 150 in the control. The cast relies on eventFilter() having checked that `watched` is a widget.
double SectionTabs::offsetIn(QObject* watched, const QPointF& position) const
{
    auto* widget = static_cast<QWidget*>(watched);
    return widget == m_control ? position.x() : widget->mapTo(m_control, position).x();
}

void SectionTabs::openMenu(const std::optional<QString>& id)
{
    if (m_onMenu) m_onMenu(id);
}

bool SectionTabs::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Handles the control and its direct children; events of other objects pass on untouched.
    if (!widget || (widget != m_control && widget->parentWidget() != m_control)) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) return true;  // the release asks for the menu
        if (press->button() == Qt::LeftButton) {
            m_pressed = widget;
            m_pressAt = QPointF(offsetIn(watched, press->position()), press->position().y());
            // Kept in screen coordinates, so the distance moved comes out the same whichever
            // widget reports the move.
            m_pressStart = press->globalPosition();
            m_longPress->start(longPressMs);
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        // Moving too far ends the wait for a long press. The distance is the sum of both axes:
        // with a limit of 10, 6 across and 5 down make 11 and stop the timer.
        if (m_longPress->isActive()
            && (move->globalPosition() - m_pressStart).manhattanLength() > QApplication::startDragDistance())
            m_longPress->stop();
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::RightButton) {
            // The tab is taken from where the button is released, not from where it was pressed.
            openMenu(tabAt(offsetIn(watched, release->position())));
            return true;
        }
        // Released before the time was up, so this is no long press; returning false leaves the
        // control to choose the tab.
        m_longPress->stop();
        return false;
    }
    case QEvent::ContextMenu: {
        // From the keyboard: the menu of the tab that has the focus. A pointer's is opened on release.
        auto* asked = static_cast<QContextMenuEvent*>(event);
        if (asked->reason() == QContextMenuEvent::Keyboard) {
            const int index = int(m_control->segments().indexOf(qobject_cast<verrin::VerrinPressable*>(widget)));
            // The index is -1 when the control itself has the event; then the selected tab is
            // used, or the first one if none is selected.
            const int at = index >= 0 ? index : m_control->selectedIndex().value_or(0);
            if (at < m_values.size())
                openMenu(m_values[at].isEmpty() ? std::nullopt : std::optional<QString>(m_values[at]));
        }
        // Pointer requests are swallowed as well, or a secondary click could ask for a menu a
        // second time besides the one opened on release.
        return true;
    }
    default:
        return false;
    }
}

}  // namespace velan
