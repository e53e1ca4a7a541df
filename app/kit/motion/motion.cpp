/*
 * Turns clock time into animated values. A motion that starts joins one process-wide ticker, which
 * schedules a frame, calls tick on the running motions and schedules the next while any remain.
 * Each tick computes the value from the time since the motion's start rather than from the
 * previous frame, so a late frame costs smoothness but not accuracy, and then runs the frame
 * callback. Springs follow a closed-form solution, timed motions follow a curve, and a colour fade
 * is a timed fraction between two colours.
 */
#include "motion/motion.h"

#include "tokens/names.h"
#include "velan/clock.h"

#include <QList>
#include <algorithm>
#include <cmath>

namespace verrin {

const TokenName& easeToken(Ease ease)
{
    switch (ease) {
    case Ease::out: return token::easeOut;
    case Ease::inOut: return token::easeInOut;
    case Ease::spring: return token::easeSpring;
    case Ease::exit: return token::easeExit;
    }
    return token::easeOut;
}

Curve curveOf(const Tokens& tokens, Ease ease)
{
    return tokens.curve(easeToken(ease));
}

SpringDescription SpringDescription::of(Spring)
{
    // The damping ratio is 38 / (2 * sqrt(0.9 * 520)), about 0.88. Being below 1, it lets a spring
    // run slightly past its end before settling.
    return {0.9, 520, 38};
}

double SpringDescription::dampingRatio() const
{
    return damping / (2 * std::sqrt(mass * stiffness));
}

SpringSimulation::SpringSimulation(const SpringDescription& spring, double start, double end, double velocity,
                                   const SpringTolerance& tolerance)
    : m_end(end), m_tolerance(tolerance)
{
    const double distance = start - end;
    const double m = spring.mass, k = spring.stiffness, c = spring.damping;
    // The sign of c² - 4mk selects the form of the solution; the kit's spring gives 1444 - 1872 =
    // -428, so it takes the oscillating branch. In each branch m_c1 and m_c2 are solved so that
    // x(0) is the start and dx(0) the given velocity.
    const double cmk = c * c - 4 * m * k;
    if (cmk == 0) {
        m_kind = Kind::critical;
        m_r1 = -c / (2 * m);
        m_c1 = distance;
        m_c2 = velocity - m_r1 * distance;
    } else if (cmk > 0) {
        m_kind = Kind::over;
        m_r1 = (-c - std::sqrt(cmk)) / (2 * m);
        m_r2 = (-c + std::sqrt(cmk)) / (2 * m);
        m_c2 = (velocity - m_r1 * distance) / (m_r2 - m_r1);
        m_c1 = distance - m_c2;
    } else {
        m_kind = Kind::under;
        m_w = std::sqrt(4 * m * k - c * c) / (2 * m);
        m_r1 = -c / (2 * m);
        m_c1 = distance;
        m_c2 = (velocity - m_r1 * distance) / m_w;
    }
}

double SpringSimulation::x(double t) const
{
    switch (m_kind) {
    case Kind::critical: return m_end + (m_c1 + m_c2 * t) * std::exp(m_r1 * t);
    case Kind::over: return m_end + m_c1 * std::exp(m_r1 * t) + m_c2 * std::exp(m_r2 * t);
    case Kind::under:
        return m_end + std::exp(m_r1 * t) * (m_c1 * std::cos(m_w * t) + m_c2 * std::sin(m_w * t));
    }
    return m_end;
}

double SpringSimulation::dx(double t) const
{
    switch (m_kind) {
    case Kind::critical: {
        const double power = std::exp(m_r1 * t);
        return m_r1 * (m_c1 + m_c2 * t) * power + m_c2 * power;
    }
    case Kind::over: return m_c1 * m_r1 * std::exp(m_r1 * t) + m_c2 * m_r2 * std::exp(m_r2 * t);
    case Kind::under: {
        const double power = std::exp(m_r1 * t);
        const double cosine = std::cos(m_w * t), sine = std::sin(m_w * t);
        return power * (m_c2 * m_w * cosine - m_c1 * m_w * sine) + m_r1 * power * (m_c2 * sine + m_c1 * cosine);
    }
    }
    return 0;
}

bool SpringSimulation::isDone(double t) const
{
    // Both tests are needed: a spring crossing its end at speed is close but not finished, and one
    // at the peak of its overshoot has no speed but is still away from the end.
    return std::abs(x(t) - m_end) < m_tolerance.distance && std::abs(dx(t)) < m_tolerance.velocity;
}

double pressScaleFactor(PressScale scale)
{
    switch (scale) {
    case PressScale::subtle: return 0.98;
    case PressScale::button: return 0.97;
    case PressScale::chip: return 0.96;
    }
    return 1;
}

MotionTiming transition(const Tokens& tokens)
{
    return {tokens.duration(token::durationFast), curveOf(tokens, Ease::out)};
}

// Drives every running motion from frames on the current clock. Frames are
// scheduled only while something runs; the last motion to stop cancels the
// pending frame while its clock is still there.
class FrameTicker {
public:
    static FrameTicker& instance()
    {
        static FrameTicker* ticker = new FrameTicker();  // lives for the process
        return *ticker;
    }

    void add(Motion* motion)
    {
        // Retargeting a running motion adds it again, so a duplicate entry, which would tick twice
        // a frame, is refused.
        if (!m_active.contains(motion)) m_active.append(motion);
        // A frame pending on a clock that is gone will never come.
        if (m_pending && !velan::Clock::isAlive(m_clock)) m_pending = false;
        if (!m_pending) schedule();
    }

    void remove(Motion* motion)
    {
        m_active.removeAll(motion);
        if (m_active.isEmpty() && m_pending) {
            // The ticker does not own the clock and the pointer may dangle, so isAlive is asked
            // before it is used.
            if (velan::Clock::isAlive(m_clock)) m_clock->cancel(m_id);
            m_pending = false;
        }
    }

private:
    void schedule()
    {
        m_clock = &velan::Clock::current();
        m_pending = true;
        m_id = m_clock->schedule(kFrameMs, [this]() { frame(); });
    }

    void frame()
    {
        // Cleared before the ticks so that a motion started from one of them can schedule the next
        // frame itself; the check at the end then avoids a second one.
        m_pending = false;
        const qint64 at = velan::Clock::current().elapsedMs();
        // Motions may start or stop others while they tick.
        const QList<Motion*> running = m_active;
        for (Motion* motion : running) {
            // The copied list may hold a motion that an earlier tick stopped or destroyed. Such a
            // motion has left m_active, so its pointer must not be followed.
            if (!m_active.contains(motion)) continue;
            motion->tick(at);
        }
        if (!m_active.isEmpty() && !m_pending) schedule();
    }

    QList<Motion*> m_active;
    velan::Clock* m_clock = nullptr;
    velan::Clock::TimerId m_id = 0;
    bool m_pending = false;
};

Motion::Motion(std::function<void()> onFrame) : m_onFrame(std::move(onFrame)) {}

Motion::~Motion()
{
    // The ticker holds raw pointers, so a running motion has to leave it before it dies.
    if (m_active) FrameTicker::instance().remove(this);
}

qint64 Motion::now()
{
    return velan::Clock::current().elapsedMs();
}

void Motion::startTicking()
{
    m_active = true;
    FrameTicker::instance().add(this);
}

void Motion::stopTicking()
{
    if (!m_active) return;
    m_active = false;
    FrameTicker::instance().remove(this);
}

void Motion::changed()
{
    if (m_onFrame) m_onFrame();
}

SpringMotion::SpringMotion(double value, std::function<void()> onFrame)
    : Motion(std::move(onFrame)), m_value(value)
{}

void SpringMotion::animateTo(double target, const SpringTolerance& tolerance, Spring spring)
{
    animateFrom(m_value, target, m_velocity, tolerance, spring);
}

void SpringMotion::animateFrom(double from, double to, double velocity, const SpringTolerance& tolerance,
                               Spring spring)
{
    m_simulation.emplace(SpringDescription::of(spring), from, to, velocity, tolerance);
    m_value = from;
    m_velocity = velocity;
    m_startMs = now();
    // A spring that starts within tolerance settles without any frames: from 0.998 to 1 at rest
    // with kToastTolerance, 0.002 is under 0.005, so it jumps to 1. The jump also ends an earlier
    // run that is still ticking.
    if (m_simulation->isDone(0)) {
        jumpTo(to);
        return;
    }
    startTicking();
}

void SpringMotion::jumpTo(double value)
{
    stop();
    const bool moved = m_value != value;
    m_value = value;
    // The callback comes last, when the motion is already stopped, so an animation started from
    // inside it is kept.
    if (moved) changed();
}

void SpringMotion::stop()
{
    m_simulation.reset();
    m_velocity = 0;
    stopTicking();
}

void SpringMotion::tick(qint64 nowMs)
{
    if (!m_simulation) return;
    const double t = double(nowMs - m_startMs) / 1000.0;
    if (m_simulation->isDone(t)) {
        // Read first, because stop() destroys the simulation.
        const double end = m_simulation->end();
        stop();
        m_value = end;
    } else {
        m_value = m_simulation->x(t);
        m_velocity = m_simulation->dx(t);
    }
    changed();
}

TimedMotion::TimedMotion(double value, std::function<void()> onFrame)
    : Motion(std::move(onFrame)), m_value(value), m_to(value)
{}

void TimedMotion::animateTo(double target, const MotionTiming& timing)
{
    // Repeating the target of a running motion leaves its start time alone; otherwise a caller
    // that sets it on every update would keep pushing the end away. The new timing is ignored in
    // that case.
    if (target == m_to && (isAnimating() || m_value == target)) return;
    m_from = m_value;
    m_to = target;
    m_timing = timing;
    m_startMs = now();
    if (timing.duration.count() <= 0 || m_from == m_to) {
        jumpTo(target);
        return;
    }
    startTicking();
}

void TimedMotion::jumpTo(double value)
{
    stopTicking();
    const bool moved = m_value != value;
    m_value = m_to = value;
    if (moved) changed();
}

void TimedMotion::tick(qint64 nowMs)
{
    const double elapsed = double(nowMs - m_startMs) * 1000.0;  // microseconds
    const double total = double(m_timing.duration.count());
    // The end value is assigned rather than taken from the curve, so the motion lands on it
    // exactly. Before that, 60 ms into a 120 ms duration passes 60000 / 120000 = 0.5 to the curve.
    if (elapsed >= total) {
        stopTicking();
        m_value = m_to;
    } else {
        m_value = m_from + (m_to - m_from) * m_timing.curve.transform(elapsed / total);
    }
    changed();
}

ColorFade::ColorFade(std::function<void()> onFrame) : m_fraction(1, std::move(onFrame)) {}

void ColorFade::setTarget(const Color& color, const MotionTiming& timing)
{
    if (!m_to) {
        m_from = m_to = color;
        return;
    }
    if (*m_to == color) return;
    // Must be read before m_to and the fraction change, since value() depends on both.
    m_from = value();
    m_to = color;
    // Without this reset animateTo would return at once, its target still being 1 from the
    // previous fade. At 0 the value equals m_from, so the shown colour does not jump.
    m_fraction.jumpTo(0);
    m_fraction.animateTo(1, timing);
}

void ColorFade::jumpTo(const Color& color)
{
    m_from = m_to = color;
    m_fraction.jumpTo(1);
}

Color ColorFade::value() const
{
    if (!m_to) return {};
    if (m_fraction.value() >= 1) return *m_to;
    return lerpColor(*m_from, *m_to, m_fraction.value());
}

Color lerpColor(const Color& a, const Color& b, double t)
{
    auto mix = [t](double x, double y) { return std::clamp(x + (y - x) * t, 0.0, 1.0); };
    return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha)};
}

LoopMotion::LoopMotion(std::chrono::milliseconds period, std::function<void()> onFrame)
    : Motion(std::move(onFrame)), m_period(period)
{}

void LoopMotion::start()
{
    if (isAnimating()) return;
    m_startMs = now();
    m_progress = 0;
    startTicking();
}

void LoopMotion::stop()
{
    stopTicking();
    m_progress = 0;
}

void LoopMotion::tick(qint64 nowMs)
{
    // At least 1, so a zero period cannot cause a division by zero. With a period of 1000 ms, 2350
    // ms after the start gives 350 / 1000 = 0.35.
    const qint64 period = std::max<qint64>(1, m_period.count());
    m_progress = double((nowMs - m_startMs) % period) / double(period);
    changed();
}

}  // namespace verrin
