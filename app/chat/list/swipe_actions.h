#pragma once
// A row of the conversation list dragged sideways: to the right it pins (or
// unpins), a short way to the left it archives (or unarchives), a long way to
// the left it deletes. The row follows the drag over a coloured layer naming the
// stage reached; letting go hands back that stage and springs the row home. It
// knows nothing of conversations: the list gives it the two sides' labels and
// icons and runs the stage it hands back.
//
//     SwipeActions swipe([this] { update(); });
//     swipe.setWidth(row.width());
//     swipe.grab();                 // the drag starts (also mid spring-back)
//     swipe.drag(dx);               // each move
//     switch (swipe.letGo()) { ... } // the release or a cancelled drag
//     swipe.paint(painter, rowRect, sides, colors, [&](QPainter& p) { paintRow(p); });

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

class QPainter;

namespace verrin {
class TimedMotion;
struct MotionTiming;
}

namespace velan {

struct LucideIcon;

enum class SwipeStage { none, archive, delete_, pin };

// What each side shows; the list gives "Archive"/"Unarchive" and "Pin"/"Unpin".
struct SwipeSides {
    QString archiveLabel;
    const LucideIcon* archiveIcon = nullptr;
    QString pinLabel;
    const LucideIcon* pinIcon = nullptr;
    bool operator==(const SwipeSides&) const = default;
};

// The theme's part of the drawing.
struct SwipeColors {
    QColor paper3;        // the layer before a stage is reached
    QColor ink2;          // its icon and label
    QColor page;          // under the row, so the layer does not show through
    QFont label;          // the "sm" size, semibold
    double gap = 8;       // between icon and label
    double padding = 20;  // from the uncovered edge
};

class SwipeActions {
public:
    static constexpr double kStageFrom = 76;      // archive to the left, pin to the right
    static constexpr double kRightReach = 228;    // the furthest raw drag to the right
    static constexpr double kDamping = 0.45;      // of the right side past kStageFrom
    static constexpr double kDeleteFloor = 208;   // delete never comes nearer than this
    static constexpr double kDeleteShare = 0.58;  // of the row's width
    static constexpr double kLabelFrom = 136;     // the label shows further out than this
    static constexpr int kBackMs = 220;
    static constexpr int kFadeMs = 120;

    // The stage for a shown offset (positive to the right) and a row width.
    static SwipeStage stageFor(double offset, double width);
    // The shown offset of a raw drag distance, and back.
    static double damped(double raw);
    static double undamped(double shown);
    static QColor stageColor(SwipeStage stage, const SwipeColors& colors);
    // The glide home after letting go (ease-out), which a pulled list's way back shares.
    static verrin::MotionTiming backTiming();

    explicit SwipeActions(std::function<void()> onFrame = {});
    ~SwipeActions();
    SwipeActions(const SwipeActions&) = delete;
    SwipeActions& operator=(const SwipeActions&) = delete;

    void setWidth(double width) { m_width = width; }
    double width() const { return m_width; }

    // A drag starts: a row springing back is caught where it is.
    void grab();
    // A move of the drag by dx (positive to the right). True when the stage changed.
    bool drag(double dx);
    // The drag ends, by a release or a cancellation: the stage to run, and the row springs home.
    SwipeStage letGo();

    bool isDragging() const { return m_dragging; }
    double shown() const;
    SwipeStage stage() const { return m_stage; }
    // Nothing to draw but the row where it stands.
    bool isIdle() const;
    // Whether the label is drawn beside the icon.
    bool showsLabel() const;

    // The layer, the uncovered side's icon and label, then the row moved by the shown offset,
    // all clipped to `box`. At rest only the row is drawn.
    void paint(QPainter& painter, const QRectF& box, const SwipeSides& sides, const SwipeColors& colors,
               const std::function<void(QPainter&)>& row) const;

private:
    void setStage(SwipeStage stage);

    std::function<void()> m_onFrame;
    double m_width = 0;
    double m_raw = 0;
    double m_shown = 0;
    bool m_dragging = false;
    SwipeStage m_stage = SwipeStage::none;
    // The layer's colour fades from the stage left to the stage reached.
    SwipeStage m_fadeFrom = SwipeStage::none;
    std::unique_ptr<verrin::TimedMotion> m_fade;
    std::unique_ptr<verrin::TimedMotion> m_scale;
    std::unique_ptr<verrin::TimedMotion> m_back;  // the glide home
};

}  // namespace velan
