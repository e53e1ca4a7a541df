/*
 * Works out how a bubble's content is scaled and tilted as it enters, and plays that once. `begin`
 * chooses the start or the end state, `run` then moves a value from 0 to 1, and the pose is
 * computed from that value on request. Without an earlier `begin` that allows playing, `run` does
 * nothing.
 */
#include "chat/bubble_entrance.h"

#include "chat/effect_painter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velan {

EntrancePose entrancePose(BubbleEffect effect, double v)
{
    v = std::clamp(v, 0.0, 1.0);
    switch (effect) {
    case BubbleEffect::slam:
        // A fall from large that ends a little small with a tilt straightening,
        // then a wobble about 1 that dies out.
        if (v < 0.35) {
            const double u = v / 0.35;
            return {2.4 - 1.5 * effectEaseIn(u), -0.12 * (1 - u)};
        }
        return {1 - 0.1 * (1 - v) * std::sin(3 * M_PI * (v - 0.35) / 0.65), 0};
    case BubbleEffect::loud:
        // Both sines are 0 at either end, so it starts and ends upright at normal size; halfway
        // the scale is 1 + 0.55 * 0.9 = 1.495.
        return {1 + 0.55 * std::sin(M_PI * v) * (1 - 0.2 * v), 0.05 * std::sin(10 * M_PI * v) * (1 - v)};
    case BubbleEffect::gentle: return {0.45 + 0.55 * effectEaseOut(v), 0};
    case BubbleEffect::invisibleInk: return {};
    }
    return {};
}

QTransform entranceTransform(const EntrancePose& pose, const QRectF& box)
{
    const QPointF centre = box.center();
    QTransform transform;
    // Qt applies the last call first: the centre moves to the origin, is scaled and turned there,
    // then moves back.
    transform.translate(centre.x(), centre.y());
    transform.rotateRadians(pose.tilt);
    transform.scale(pose.scale, pose.scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

BubbleEntrance::BubbleEntrance(BubbleEffect effect, std::function<void()> onFrame)
    : m_effect(effect), m_value(1, std::move(onFrame))
{}

void BubbleEntrance::begin(bool animate, bool animationsDisabled)
{
    if (m_begun) return;
    m_begun = true;
    m_plays = animate && !animationsDisabled;
    m_value.jumpTo(m_plays ? 0 : 1);
}

void BubbleEntrance::run()
{
    if (!m_plays) return;
    // Cleared so that a second call does not start the motion again.
    m_plays = false;
    m_value.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(kDurationMs), verrin::Curve()});
}

}  // namespace velan
