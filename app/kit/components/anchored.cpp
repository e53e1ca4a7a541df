/*
 * Works out where a floating panel goes beside an anchor and keeps it there. The geometry is plain
 * functions over rectangles, with small tables that translate between placements, sides and names.
 * An anchor reports its rectangle in window coordinates; the helper maps that into the panel's
 * parent, sizes the panel, computes the position and moves it. Events seen through filters on the
 * panel, its parent and the anchor's chain of parents lead back to the same placing step, mostly
 * through queued calls. The last measured rectangle and the last reported result are kept between
 * runs, so a vanished anchor leaves the panel in place and an unchanged result is not reported
 * again.
 */
#include "components/anchored.h"

#include <QEvent>
#include <QHash>
#include <QLocale>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace verrin {
namespace {

struct PlacementInfo {
    const char* css;
    const char* name;
    AnchorSide side;
    AnchorAlignment alignment;
};

const PlacementInfo& info(Placement placement)
{
    // Indexed by the enum's value, so the rows must stay in the order in which Placement declares
    // its members.
    static const PlacementInfo table[] = {
        {"top", "top", AnchorSide::top, AnchorAlignment::center},
        {"top-start", "topStart", AnchorSide::top, AnchorAlignment::start},
        {"top-end", "topEnd", AnchorSide::top, AnchorAlignment::end},
        {"bottom", "bottom", AnchorSide::bottom, AnchorAlignment::center},
        {"bottom-start", "bottomStart", AnchorSide::bottom, AnchorAlignment::start},
        {"bottom-end", "bottomEnd", AnchorSide::bottom, AnchorAlignment::end},
        {"left", "left", AnchorSide::left, AnchorAlignment::center},
        {"left-start", "leftStart", AnchorSide::left, AnchorAlignment::start},
        {"left-end", "leftEnd", AnchorSide::left, AnchorAlignment::end},
        {"right", "right", AnchorSide::right, AnchorAlignment::center},
        {"right-start", "rightStart", AnchorSide::right, AnchorAlignment::start},
        {"right-end", "rightEnd", AnchorSide::right, AnchorAlignment::end},
    };
    return table[int(placement)];
}

const char* sideName(int side)
{
    // Serves both AnchorSide and PhysicalSide, which works because the two enums list their sides
    // in this same order.
    static const char* names[] = {"top", "bottom", "left", "right"};
    return names[side];
}

// The shortest text that reads back to the same double; whole numbers keep ".0".
QString numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 120 becomes "120.0", while 12.5, an exponent form such as 1e+20, and infinity or NaN are
    // left as they are.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Halves go towards positive infinity on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where
// std::round would give -3.
double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

bool isHorizontal(PhysicalSide side)
{
    return side == PhysicalSide::top || side == PhysicalSide::bottom;
}

}  // namespace

QString cssName(Placement placement)
{
    return QString::fromLatin1(info(placement).css);
}

AnchorSide sideOf(Placement placement)
{
    return info(placement).side;
}

AnchorAlignment alignmentOf(Placement placement)
{
    return info(placement).alignment;
}

PhysicalSide physicalSideOf(AnchorSide side)
{
    // The cast relies on both enums declaring their sides in the same order.
    return PhysicalSide(int(side));
}

Placement placementOf(PhysicalSide side, AnchorAlignment alignment)
{
    // Rows follow PhysicalSide and columns follow AnchorAlignment, so the centred placement sits
    // in the middle column although Placement declares it first on each side.
    static const Placement rows[4][3] = {
        {Placement::topStart, Placement::top, Placement::topEnd},
        {Placement::bottomStart, Placement::bottom, Placement::bottomEnd},
        {Placement::leftStart, Placement::left, Placement::leftEnd},
        {Placement::rightStart, Placement::right, Placement::rightEnd},
    };
    return rows[int(side)][int(alignment)];
}

QString toString(Placement value)
{
    return QStringLiteral("Placement.") + QLatin1String(info(value).name);
}

QString toString(AnchorSide value)
{
    return QStringLiteral("AnchorSide.") + QLatin1String(sideName(int(value)));
}

QString toString(AnchorAlignment value)
{
    static const char* names[] = {"start", "center", "end"};
    return QStringLiteral("AnchorAlignment.") + QLatin1String(names[int(value)]);
}

QString toString(PhysicalSide value)
{
    return QStringLiteral("PhysicalSide.") + QLatin1String(sideName(int(value)));
}

AnchoredPosition AnchoredPosition::withArrowOffset(double value) const
{
    AnchoredPosition copy = *this;
    copy.arrowOffset = value;
    return copy;
}

QString AnchoredPosition::toString() const
{
    return QStringLiteral("AnchoredPosition(") + cssName(placement) + QStringLiteral(" at ") + numberText(x)
        + QStringLiteral(", ") + numberText(y) + QStringLiteral(", arrow ") + numberText(arrowOffset)
        + QStringLiteral(")");
}

// Takes in the same five fields that the defaulted equality compares; a field added to the struct
// belongs here too.
size_t qHash(const AnchoredPosition& p, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, p.x);
    seed = combine(seed, p.y);
    seed = combine(seed, int(p.side));
    seed = combine(seed, int(p.placement));
    seed = combine(seed, p.arrowOffset);
    return seed;
}

// Example: a 200 by 100 panel asked for at the bottom of an anchor spanning x 100 to 140 and y 150
// to 170, in a 400 by 200 viewport. Below, 170 + 8 + 100 = 278 passes 192, and above, 150 - 8 -
// 100 = 42 clears 8, so it flips to the top at y 42. Centred, x is 120 - 100 = 20, within 8 to
// 192, and the arrow offset is 100.
AnchoredPosition computeAnchoredPosition(const QSizeF& panel, Placement placement, const QRectF& a,
                                         const QSizeF& viewport)
{
    const double w = panel.width(), h = panel.height();
    const double W = viewport.width(), H = viewport.height();
    const double g = kAnchorGap, m = kViewportMargin;
    PhysicalSide s = physicalSideOf(sideOf(placement));

    // One flip at most, and only to a side that has room with the margin to spare.
    switch (s) {
    case PhysicalSide::bottom:
        // Both tests are strict: a panel that ends exactly at the margin stays, and the other side
        // must leave more than the margin. When neither side has room, the asked side is kept.
        if (a.bottom() + g + h > H - m && a.top() - g - h > m) s = PhysicalSide::top;
        break;
    case PhysicalSide::top:
        if (a.top() - g - h < m && a.bottom() + g + h < H - m) s = PhysicalSide::bottom;
        break;
    case PhysicalSide::right:
        if (a.right() + g + w > W - m && a.left() - g - w > m) s = PhysicalSide::left;
        break;
    case PhysicalSide::left:
        if (a.left() - g - w < m && a.right() + g + w < W - m) s = PhysicalSide::right;
        break;
    }

    // The coordinate facing the anchor is not clamped, so the gap to the anchor holds even if the
    // panel then runs past the viewport's edge.
    double x = 0, y = 0;
    switch (s) {
    case PhysicalSide::bottom: y = a.bottom() + g; break;
    case PhysicalSide::top: y = a.top() - g - h; break;
    case PhysicalSide::right: x = a.right() + g; break;
    case PhysicalSide::left: x = a.left() - g - w; break;
    }

    const AnchorAlignment alignment = alignmentOf(placement);
    double arrow = 0;
    if (isHorizontal(s)) {
        switch (alignment) {
        case AnchorAlignment::start: x = a.left(); break;
        case AnchorAlignment::center: x = a.left() + (a.right() - a.left()) / 2 - w / 2; break;
        case AnchorAlignment::end: x = a.right() - w; break;
        }
        // The minimum first: a panel wider than the room starts at the margin.
        x = std::max(m, std::min(x, W - w - m));
        // Measured after the clamp, so the arrow still points at the anchor's centre when the
        // panel was pushed sideways. In a 400 wide viewport, a 200 wide panel at the start of an
        // anchor spanning 300 to 340 is held at 192, and the arrow is 320 - 192 = 128.
        arrow = (a.left() + (a.right() - a.left()) / 2) - x;
    } else {
        switch (alignment) {
        case AnchorAlignment::start: y = a.top(); break;
        case AnchorAlignment::center: y = a.top() + (a.bottom() - a.top()) / 2 - h / 2; break;
        case AnchorAlignment::end: y = a.bottom() - h; break;
        }
        y = std::max(m, std::min(y, H - h - m));
        arrow = (a.top() + (a.bottom() - a.top()) / 2) - y;
    }

    // The placement is rebuilt from the side finally taken, so bottomStart that flipped comes back
    // as topStart. The arrow offset is still unrounded here.
    return {roundHalfUp(x), roundHalfUp(y), s, placementOf(s, alignment), arrow};
}

// Measures from the already rounded position, so the arrow matches where the panel really stands:
// a centre at 120.5 with the panel at 20 gives 101.
double projectArrowOffset(const QRectF& a, const AnchoredPosition& position)
{
    if (isHorizontal(position.side)) return roundHalfUp((a.left() + (a.right() - a.left()) / 2) - position.x);
    return roundHalfUp((a.top() + (a.bottom() - a.top()) / 2) - position.y);
}

// The window itself is the last entry, and the walk stops there so that a dialog's owner does not
// count as hit. A null target gives an empty path.
HitPath hitPathOf(QWidget* target)
{
    HitPath path;
    for (QWidget* w = target; w; w = w->parentWidget()) {
        path.append(w);
        if (w->isWindow()) break;
    }
    return path;
}

WidgetAnchor::WidgetAnchor(QWidget* widget) : m_widget(widget) {}

std::shared_ptr<const VerrinAnchor> WidgetAnchor::of(QWidget* widget)
{
    return std::make_shared<WidgetAnchor>(widget);
}

std::optional<QRectF> WidgetAnchor::rect() const
{
    // A hidden widget, or one whose window was never shown, has not been laid out.
    if (!m_widget || !m_widget->isVisible()) return std::nullopt;
    QWidget* window = m_widget->window();
    return QRectF(m_widget->mapTo(window, QPointF(0, 0)), QSizeF(m_widget->size()));
}

bool WidgetAnchor::holds(const HitPath& path) const
{
    return m_widget && m_widget->isVisible() && path.contains(m_widget.data());
}

bool WidgetAnchor::focus() const
{
    QWidget* anchor = m_widget;
    if (!anchor) return false;
    auto canTake = [](QWidget* w) {
        // The test is for the Tab bit: StrongFocus contains it, while a widget that takes focus by
        // click alone is passed over.
        return w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus);
    };
    if (canTake(anchor)) {
        anchor->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // The first widget inside the anchor in the window's Tab order.
    for (QWidget* w = anchor->nextInFocusChain(); w && w != anchor; w = w->nextInFocusChain()) {
        if (anchor->isAncestorOf(w) && canTake(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

// An anchor of another kind is never equal, and two whose widgets are both gone are equal.
bool WidgetAnchor::equals(const VerrinAnchor& other) const
{
    const auto* same = dynamic_cast<const WidgetAnchor*>(&other);
    return same && same->m_widget == m_widget;
}

// The panel becomes the parent, which ties the helper's life to it. Nothing is placed here: the
// first position comes from a layout or placing call, or from an event the filters see.
VerrinAnchored::VerrinAnchored(QWidget* panel, std::shared_ptr<const VerrinAnchor> anchor, Placement placement)
    : QObject(panel), m_panel(panel), m_anchor(std::move(anchor)), m_placement(placement)
{
    panel->installEventFilter(this);
    m_viewport = panel->parentWidget();
    if (m_viewport) m_viewport->installEventFilter(this);
    watchAnchor();
}

VerrinAnchored::~VerrinAnchored() = default;

void VerrinAnchored::setAnchor(std::shared_ptr<const VerrinAnchor> anchor)
{
    // Compares by value as well as by pointer, so an owner may pass a freshly made anchor for the
    // same widget on every rebuild without causing a new report.
    if (anchor == m_anchor || (anchor && m_anchor && anchor->equals(*m_anchor))) return;
    m_anchor = std::move(anchor);
    watchAnchor();
    refresh();
}

void VerrinAnchored::setPlacement(Placement placement)
{
    if (placement == m_placement) return;
    m_placement = placement;
    refresh();
}

void VerrinAnchored::setPanelConstraints(const PanelConstraints& constraints)
{
    // Unlike a new anchor or placement, new bounds keep the record of what was reported, so the
    // owner hears of them when the placement or arrow changes.
    if (constraints == m_constraints) return;
    m_constraints = constraints;
    layoutNow();
}

// Forgetting the last report makes the next successful placing report even an identical result.
void VerrinAnchored::refresh()
{
    m_reportedPlacement.reset();
    m_reportedArrow.reset();
    layoutNow();
}

void VerrinAnchored::layoutNow()
{
    // Resizing can deliver events at once, and the flag stops a nested call from starting a second
    // layout inside the first.
    if (!m_panel || m_layingOut) return;
    m_layingOut = true;
    const QSize hint = m_panel->sizeHint().expandedTo(QSize(0, 0));
    // The minimum wins over a smaller maximum: bounds of 300 and 200 give a width of 300. An
    // invalid size hint of -1 was already raised to 0 above.
    const double maxWidth = std::max(m_constraints.minWidth, m_constraints.maxWidth);
    const double width = std::max(m_constraints.minWidth, std::min(double(hint.width()), maxWidth));
    const int w = int(std::ceil(width));
    // The height is asked for at the final width, after the bounds were applied, since wrapped
    // content grows taller when narrowed. A negative answer falls back to the hint's height.
    int natural = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w) : -1;
    if (natural < 0) natural = hint.height();
    const double maxHeight = std::max(m_constraints.minHeight, m_constraints.maxHeight);
    const double height = std::max(m_constraints.minHeight, std::min(double(natural), maxHeight));
    m_panel->resize(w, int(std::ceil(height)));
    m_layingOut = false;
    placeNow();
}

std::optional<QRectF> VerrinAnchored::anchorRect() const
{
    if (!m_anchor || !m_viewport) return std::nullopt;
    const auto inWindow = m_anchor->rect();
    if (!inWindow) return std::nullopt;
    // The anchor's rectangle is read as relative to the viewport's window, so anchor and panel
    // must share that window.
    QWidget* window = m_viewport->window();
    const QPointF topLeft = m_viewport->mapFrom(window, inWindow->topLeft());
    const QPointF bottomRight = m_viewport->mapFrom(window, inWindow->bottomRight());
    return QRectF(topLeft, bottomRight).normalized();
}

void VerrinAnchored::placeNow()
{
    m_placePending = false;
    if (!m_panel || !m_viewport) return;
    std::optional<QRectF> rect = anchorRect();
    // An anchor that cannot be measured now is replaced by its last known rectangle, so a viewport
    // resize can still reposition the panel. Before any measurement there is nothing to place
    // against.
    if (!rect) rect = m_lastRect;
    if (!rect) return;
    m_lastRect = rect;
    const AnchoredPosition position =
        computeAnchoredPosition(QSizeF(m_panel->size()), m_placement, *rect, QSizeF(m_viewport->size()));
    const QPoint at(int(position.x), int(position.y));
    if (m_panel->pos() != at) m_panel->move(at);
    const double arrow = projectArrowOffset(*rect, position);
    m_position = position.withArrowOffset(arrow);
    // A panel that moves along with its anchor often keeps both values; the stored position is
    // updated, but no report goes out.
    if (m_reportedPlacement == position.placement && m_reportedArrow == arrow) return;
    m_reportedPlacement = position.placement;
    m_reportedArrow = arrow;
    // Told after the current event, so an owner that rebuilds does so outside this one.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // The copy keeps the function alive if it replaces the callback while running. The
            // position is read at this point, so a late report carries the newest one.
            const auto onPosition = m_onPosition;
            if (onPosition && m_panel && m_position) onPosition(*m_position);
        },
        Qt::QueuedConnection);
}

void VerrinAnchored::schedulePlace()
{
    // A burst of moves and resizes becomes one placing. A direct placing clears the flag, and the
    // queued call then does nothing.
    if (m_placePending) return;
    m_placePending = true;
    QMetaObject::invokeMethod(
        this, [this]() { if (m_placePending) placeNow(); }, Qt::QueuedConnection);
}

void VerrinAnchored::watchAnchor()
{
    for (const auto& w : std::as_const(m_watched)) {
        // The panel and the viewport carry filters installed elsewhere in this class; removing
        // those here would end the reaction to layout requests and viewport resizes.
        if (w && w != m_panel && w != m_viewport) w->removeEventFilter(this);
    }
    m_watched.clear();
    QWidget* view = m_anchor ? m_anchor->view() : nullptr;
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (w != m_panel && w != m_viewport) w->installEventFilter(this);
        // The viewport is listed even though no filter is added for it, so its own moves and
        // reparenting match in the event filter.
        m_watched.append(w);
        if (w->isWindow()) break;
    }
}

bool VerrinAnchored::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_panel) {
        if (type == QEvent::LayoutRequest) {
            // Queued so that the resize happens after the layout request has been handled, not
            // within it.
            QMetaObject::invokeMethod(this, [this]() { layoutNow(); }, Qt::QueuedConnection);
        } else if (type == QEvent::Paint) {
            // The anchor may have moved in a way nobody announced (a custom anchor).
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    const auto now = anchorRect();
                    if (now && now != m_lastRect) schedulePlace();
                },
                Qt::QueuedConnection);
        } else if (type == QEvent::ParentChange) {
            // The filter moves with the panel to its new parent; otherwise resizes of the old
            // parent would still count and those of the new one would be missed.
            if (m_viewport) m_viewport->removeEventFilter(this);
            m_viewport = m_panel->parentWidget();
            if (m_viewport) m_viewport->installEventFilter(this);
            schedulePlace();
        }
    }
    if (watched == m_viewport && type == QEvent::Resize) schedulePlace();
    switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // Placing moves the panel itself, so its own geometry events must not schedule another
        // placing.
        if (watched != m_panel) {
            for (const auto& w : std::as_const(m_watched)) {
                if (w == watched) {
                    schedulePlace();
                    break;
                }
            }
        }
        break;
    case QEvent::ParentChange:
        for (const auto& w : std::as_const(m_watched)) {
            if (w == watched) {
                // Queued because rebuilding the watch list would change the very list this loop is
                // walking.
                QMetaObject::invokeMethod(
                    this,
                    [this]() {
                        watchAnchor();
                        schedulePlace();
                    },
                    Qt::QueuedConnection);
                break;
            }
        }
        break;
    default:
        break;
    }
    // Events are observed and passed on, so the watched widgets behave as they would without the
    // helper.
    return QObject::eventFilter(watched, event);
}

}  // namespace verrin
