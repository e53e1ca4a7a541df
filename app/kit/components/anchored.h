#pragma once
// Anchored positioning: where a floating panel of a known size goes beside an
// anchor rectangle inside a viewport, and the helper that keeps a panel widget
// there while its anchor moves.
//
// Panels are children of their window (see components/layer.h), so the viewport
// is the panel's parent and every rectangle here is in that parent's
// coordinates. All lengths are logical pixels.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QWidget;

namespace verrin {

// The side a caller asks for.
enum class AnchorSide { top, bottom, left, right };
// Along a horizontal edge start is the anchor's left edge; along a vertical edge its top edge.
enum class AnchorAlignment { start, center, end };
// The side the panel really took, after any flip.
enum class PhysicalSide { top, bottom, left, right };

enum class Placement {
    top,
    topStart,
    topEnd,
    bottom,
    bottomStart,
    bottomEnd,
    left,
    leftStart,
    leftEnd,
    right,
    rightStart,
    rightEnd,
};

// "bottom-end" and so on.
QString cssName(Placement placement);
AnchorSide sideOf(Placement placement);
AnchorAlignment alignmentOf(Placement placement);
PhysicalSide physicalSideOf(AnchorSide side);
// The placement on `side` with `alignment`.
Placement placementOf(PhysicalSide side, AnchorAlignment alignment);

// "Placement.bottomEnd", "PhysicalSide.top" ...
QString toString(Placement value);
QString toString(AnchorSide value);
QString toString(AnchorAlignment value);
QString toString(PhysicalSide value);

// The gap between anchor and panel and the margin kept from the viewport's edges.
inline constexpr double kAnchorGap = 8;
inline constexpr double kViewportMargin = 8;

struct AnchoredPosition {
    double x = 0;  // whole numbers once positioned
    double y = 0;
    PhysicalSide side = PhysicalSide::bottom;
    Placement placement = Placement::bottom;
    // From the panel's left edge (top, bottom) or top edge (left, right) to the
    // anchor's centre along that edge; may be negative or beyond the panel.
    double arrowOffset = 0;

    QPointF offset() const { return {x, y}; }
    AnchoredPosition withArrowOffset(double value) const;
    // "AnchoredPosition(bottom-start at 120.0, 48.0, arrow 12.5)"
    QString toString() const;
    bool operator==(const AnchoredPosition&) const = default;
};
size_t qHash(const AnchoredPosition& position, size_t seed = 0);

// Puts a panel beside the anchor: flips once to the opposite side when the asked
// side has no room and the other has, clamps along the other axis, rounds to
// whole pixels. The anchor and the result share the viewport's coordinates.
AnchoredPosition computeAnchoredPosition(const QSizeF& panel, Placement placement, const QRectF& anchor,
                                         const QSizeF& viewport);

// The arrow offset of a positioned panel, rounded to whole pixels.
double projectArrowOffset(const QRectF& anchor, const AnchoredPosition& position);

// The widgets a pointer press hit: the widget that received it first, then its
// parents up to its window.
using HitPath = QList<QWidget*>;
HitPath hitPathOf(QWidget* target);

// What a panel stands beside. Anchors are immutable values compared with `equals`.
class VerrinAnchor {
public:
    virtual ~VerrinAnchor() = default;
    // Where the anchor is now, in window coordinates; none when it cannot be measured.
    virtual std::optional<QRectF> rect() const = 0;
    // Whether a press with this hit path landed on the anchor.
    virtual bool holds(const HitPath& path) const = 0;
    // Moves keyboard focus into the anchor; true when it moved.
    virtual bool focus() const = 0;
    virtual bool equals(const VerrinAnchor& other) const = 0;
    // A widget whose moves and resizes (and its parents') the panel follows; none
    // for an anchor that is not a widget.
    virtual QWidget* view() const { return nullptr; }
};

// The kit's anchor: a widget, measured while it is shown.
class WidgetAnchor : public VerrinAnchor {
public:
    explicit WidgetAnchor(QWidget* widget);
    static std::shared_ptr<const VerrinAnchor> of(QWidget* widget);

    std::optional<QRectF> rect() const override;
    bool holds(const HitPath& path) const override;
    // Focuses the widget, or the first widget inside it that Tab can reach.
    bool focus() const override;
    bool equals(const VerrinAnchor& other) const override;
    QWidget* view() const override { return m_widget; }

private:
    QPointer<QWidget> m_widget;
};

// How a panel is laid out: its size hint within these bounds.
struct PanelConstraints {
    double minWidth = 0;
    double maxWidth = std::numeric_limits<double>::infinity();
    double minHeight = 0;
    double maxHeight = std::numeric_limits<double>::infinity();
    bool operator==(const PanelConstraints&) const = default;
};

// Keeps one panel widget beside its anchor inside the panel's parent: lays the
// panel out from its size hint, places it, follows the anchor when it or one of
// its parents moves or the viewport resizes, and reports after the change when
// the resolved placement or the arrow offset changed. When the anchor can no
// longer be measured the panel stays where it was last put.
class VerrinAnchored : public QObject {
    Q_OBJECT
public:
    using OnPosition = std::function<void(const AnchoredPosition&)>;

    // Lives as long as `panel` unless deleted first.
    VerrinAnchored(QWidget* panel, std::shared_ptr<const VerrinAnchor> anchor, Placement placement);
    ~VerrinAnchored() override;

    // A different anchor or placement reports again at the next positioning, even
    // when the result is the same.
    void setAnchor(std::shared_ptr<const VerrinAnchor> anchor);
    void setPlacement(Placement placement);
    void setPanelConstraints(const PanelConstraints& constraints);
    void setOnPosition(OnPosition onPosition) { m_onPosition = std::move(onPosition); }

    const std::shared_ptr<const VerrinAnchor>& anchor() const { return m_anchor; }
    Placement placement() const { return m_placement; }
    const PanelConstraints& panelConstraints() const { return m_constraints; }
    // The current position with its arrow offset; none before the anchor was first measured.
    const std::optional<AnchoredPosition>& position() const { return m_position; }

    // Lays the panel out and places it now.
    void layoutNow();
    // Places the panel now from the anchor's current rectangle.
    void placeNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void watchAnchor();
    void schedulePlace();
    // The anchor's rectangle in the viewport's coordinates.
    std::optional<QRectF> anchorRect() const;

    QPointer<QWidget> m_panel;
    std::shared_ptr<const VerrinAnchor> m_anchor;
    Placement m_placement;
    PanelConstraints m_constraints;
    OnPosition m_onPosition;
    std::optional<AnchoredPosition> m_position;
    std::optional<QRectF> m_lastRect;
    std::optional<Placement> m_reportedPlacement;
    std::optional<double> m_reportedArrow;
    QList<QPointer<QWidget>> m_watched;
    QPointer<QWidget> m_viewport;
    bool m_placePending = false;
    bool m_layingOut = false;
};

}  // namespace verrin
