#pragma once
// The kit's motion vocabulary: named easings, the one spring, press scales and
// the timing of presence transitions, plus the animated values components hold.
//
// Every animated value runs on frames of the current velan::Clock, so a test
// clock steps animations exactly; nothing here reads the system time.

#include "tokens/tokens.h"

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

namespace verrin {

// Easing names; each reads "verrin-ease-" + its suffix.
enum class Ease { out, inOut, spring, exit };
const TokenName& easeToken(Ease ease);
Curve curveOf(const Tokens& tokens, Ease ease);

// The spring presets. There is one: every spring motion of the kit uses it.
enum class Spring { snappy };

struct SpringDescription {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
    static SpringDescription of(Spring spring);
    double dampingRatio() const;
};

// When a spring motion counts as arrived: within `distance` of its end and
// slower than `velocity` (per second).
struct SpringTolerance {
    double distance = 1e-3;
    double time = 1e-3;
    double velocity = 1e-3;
};

// A damped spring moving from `start` with `velocity` towards `end`, in closed
// form; time in seconds from the start.
class SpringSimulation {
public:
    SpringSimulation(const SpringDescription& spring, double start, double end, double velocity,
                     const SpringTolerance& tolerance = {});
    double x(double t) const;
    double dx(double t) const;
    bool isDone(double t) const;
    double end() const { return m_end; }

private:
    enum class Kind { critical, over, under };
    Kind m_kind;
    double m_end;
    double m_r1 = 0, m_r2 = 0, m_c1 = 0, m_c2 = 0, m_w = 0;
    SpringTolerance m_tolerance;
};

// Press-scale presets: the factor a pressable shrinks to while held.
enum class PressScale { subtle, button, chip };
double pressScaleFactor(PressScale scale);

struct MotionTiming {
    std::chrono::microseconds duration{0};
    Curve curve;
    bool operator==(const MotionTiming&) const = default;
};

// Presence transitions of anchored layers and menus.
MotionTiming transition(const Tokens& tokens);

// Tolerances of the kit's spring uses.
inline constexpr SpringTolerance kSwitchThumbTolerance{0.5, 0.001, 2.0};
inline constexpr SpringTolerance kSegmentThumbTolerance{0.0005, 0.001, 0.002};
inline constexpr SpringTolerance kToastTolerance{0.005, 0.001, 0.01};

// Milliseconds between animation frames.
inline constexpr qint64 kFrameMs = 16;

// A value that changes over frames. Subclasses move it in `tick`; `onFrame` runs
// after every frame that changed it (components repaint there).
class Motion {
public:
    explicit Motion(std::function<void()> onFrame = {});
    virtual ~Motion();
    Motion(const Motion&) = delete;
    Motion& operator=(const Motion&) = delete;

    bool isAnimating() const { return m_active; }
    void setOnFrame(std::function<void()> onFrame) { m_onFrame = std::move(onFrame); }

protected:
    // Monotonic milliseconds of the current clock.
    static qint64 now();
    void startTicking();
    void stopTicking();
    void changed();
    virtual void tick(qint64 nowMs) = 0;

private:
    friend class FrameTicker;
    std::function<void()> m_onFrame;
    bool m_active = false;
};

// An unbounded value moved by a spring; a new target starts from the momentary
// position and speed, and a finished motion snaps exactly to its end.
class SpringMotion : public Motion {
public:
    explicit SpringMotion(double value = 0, std::function<void()> onFrame = {});

    double value() const { return m_value; }
    double velocity() const { return m_velocity; }  // per second
    void animateTo(double target, const SpringTolerance& tolerance, Spring spring = Spring::snappy);
    // Springs from `from` to `to` with the given start speed.
    void animateFrom(double from, double to, double velocity, const SpringTolerance& tolerance,
                     Spring spring = Spring::snappy);
    // Stops and sets the value.
    void jumpTo(double value);
    void stop();

protected:
    void tick(qint64 nowMs) override;

private:
    double m_value;
    double m_velocity = 0;
    qint64 m_startMs = 0;
    std::optional<SpringSimulation> m_simulation;
};

// A value moved to its target over a duration along a curve, from where it is.
class TimedMotion : public Motion {
public:
    explicit TimedMotion(double value = 0, std::function<void()> onFrame = {});

    double value() const { return m_value; }
    double target() const { return m_to; }
    void animateTo(double target, const MotionTiming& timing);
    void jumpTo(double value);

protected:
    void tick(qint64 nowMs) override;

private:
    double m_value;
    double m_from = 0;
    double m_to = 0;
    qint64 m_startMs = 0;
    MotionTiming m_timing;
};

// A colour that fades to each new colour from the one shown at that moment.
class ColorFade {
public:
    explicit ColorFade(std::function<void()> onFrame = {});

    // Sets the colour to head for; the first colour is taken at once.
    void setTarget(const Color& color, const MotionTiming& timing);
    // Shows `color` at once.
    void jumpTo(const Color& color);
    Color value() const;
    bool isAnimating() const { return m_fraction.isAnimating(); }
    void setOnFrame(std::function<void()> onFrame) { m_fraction.setOnFrame(std::move(onFrame)); }

private:
    std::optional<Color> m_from;
    std::optional<Color> m_to;
    TimedMotion m_fraction{1};
};

// Channel by channel, not premultiplied.
Color lerpColor(const Color& a, const Color& b, double t);

// A repeating animation whose progress runs from 0 to 1 over `period` and starts again.
class LoopMotion : public Motion {
public:
    explicit LoopMotion(std::chrono::milliseconds period, std::function<void()> onFrame = {});

    double progress() const { return m_progress; }
    void start();  // from the beginning, unless already running
    void stop();   // and back to 0

protected:
    void tick(qint64 nowMs) override;

private:
    std::chrono::milliseconds m_period;
    double m_progress = 0;
    qint64 m_startMs = 0;
};

}  // namespace verrin
