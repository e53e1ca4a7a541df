#pragma once
// A bubble that enters the thread with an effect (slam, loud, gentle) plays
// it once over 900 ms: its content is scaled and tilted about its centre and
// keeps its place in the layout. Invisible ink is not animated; the bubble
// draws it blurred until it is revealed.
//
// `BubbleEntrance` is the animation a painted bubble asks for its transform.

#include "chat/effects.h"
#include "motion/motion.h"

#include <QTransform>
#include <functional>

namespace velan {

// How the content is drawn at a point of the entrance: scaled by `scale` and
// turned by `tilt` radians (clockwise) about its centre.
struct EntrancePose {
    double scale = 1;
    double tilt = 0;
};
// The pose of an entrance at `v`, 0 at its start to 1 at its end.
EntrancePose entrancePose(BubbleEffect effect, double v);
// The pose as a transform of content laid out in `box`.
QTransform entranceTransform(const EntrancePose& pose, const QRectF& box);

class BubbleEntrance {
public:
    static constexpr qint64 kDurationMs = 900;

    // `onFrame` runs after every frame that moved the entrance.
    explicit BubbleEntrance(BubbleEffect effect, std::function<void()> onFrame = {});

    // Called once, before the bubble is first drawn: an entrance that is to
    // play (`animate`: the message has just arrived or been sent, and
    // animations are allowed) shows its start, any other its end state. Later
    // calls do nothing.
    void begin(bool animate, bool animationsDisabled);
    // Called after the first frame has been drawn: an entrance that is to
    // play runs from its start.
    void run();
    // Takes effect on the next frame.
    void setEffect(BubbleEffect effect) { m_effect = effect; }

    BubbleEffect effect() const { return m_effect; }
    bool hasBegun() const { return m_begun; }
    bool isRunning() const { return m_value.isAnimating(); }
    double value() const { return m_value.value(); }
    EntrancePose pose() const { return entrancePose(m_effect, m_value.value()); }
    QTransform transform(const QRectF& box) const { return entranceTransform(pose(), box); }

private:
    BubbleEffect m_effect;
    verrin::TimedMotion m_value;
    bool m_begun = false;
    bool m_plays = false;
};

}  // namespace velan
