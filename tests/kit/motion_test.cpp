// The one spring against its closed form, timed and looping motions, and the
// frames they run on.

#include "fake_clock.h"
#include "motion/motion.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numbers>

using namespace verrin;

namespace {

// The textbook solution of m x'' + c x' + k x = 0 for an under-damped spring.
struct ClosedForm {
    double zeta, omega, damped;
    ClosedForm()
    {
        // Reads the preset instead of repeating its constants. With mass 0.9, stiffness 520 and
        // damping 38, omega is about 24.04, zeta 38 / 43.27 = 0.878 and damped about 11.49.
        const auto s = SpringDescription::of(Spring::snappy);
        omega = std::sqrt(s.stiffness / s.mass);
        zeta = s.damping / (2 * std::sqrt(s.mass * s.stiffness));
        // Needs omega and zeta from the lines above. It is real and above zero only while zeta is
        // below 1; at 1 the division in x() would be by zero, and beyond 1 this is NaN.
        damped = omega * std::sqrt(1 - zeta * zeta);
    }
    // From x0 towards 0 with start speed v0.
    double x(double x0, double v0, double t) const
    {
        // b is picked so that the slope at t = 0 is v0: the derivative there is -zeta * omega * a
        // + damped * b.
        const double a = x0, b = (v0 + zeta * omega * x0) / damped;
        return std::exp(-zeta * omega * t) * (a * std::cos(damped * t) + b * std::sin(damped * t));
    }
};

TEST(Spring, TheOnePresetIsSlightlyUnderDamped)
{
    const auto s = SpringDescription::of(Spring::snappy);
    EXPECT_EQ(s.mass, 0.9);
    EXPECT_EQ(s.stiffness, 520);
    EXPECT_EQ(s.damping, 38);
    EXPECT_NEAR(s.dampingRatio(), 0.878, 0.001);
    EXPECT_NEAR(ClosedForm().omega, 24.04, 0.01);
}

TEST(Spring, FollowsTheClosedFormAndOvershootsByAboutAThirdOfAPercent)
{
    const ClosedForm exact;
    // Covers a rise, the same rise at a larger scale, a return already moving towards its end, and
    // a spring that starts on its end and is moved by speed alone.
    for (const auto& [start, end, velocity] : {std::tuple{0.0, 1.0, 0.0}, {0.0, 18.0, 0.0}, {18.0, 0.0, -120.0},
                                               {5.0, 5.0, 40.0}}) {
        const SpringSimulation sim(SpringDescription::of(Spring::snappy), start, end, velocity);
        for (double t = 0; t < 1.0; t += 0.005) {
            // The closed form runs towards 0, so it gets the distance start - end and the end is
            // added back: a run from 0 to 18 enters it as -18.
            ASSERT_NEAR(sim.x(t), end + exact.x(start - end, velocity, t), 1e-9) << "t = " << t;
        }
        // The derivative agrees with the position.
        for (double t : {0.01, 0.05, 0.2}) {
            EXPECT_NEAR(sim.dx(t), (sim.x(t + 1e-6) - sim.x(t - 1e-6)) / 2e-6, 1e-3);
        }
    }
    // The peak lies at half a damped period past the start, beyond the end by e^(-ζπ/√(1-ζ²)).
    const SpringSimulation unit(SpringDescription::of(Spring::snappy), 0, 1, 0);
    const double peakTime = std::numbers::pi / exact.damped;
    const double overshoot = std::exp(-exact.zeta * std::numbers::pi / std::sqrt(1 - exact.zeta * exact.zeta));
    EXPECT_NEAR(unit.x(peakTime) - 1, overshoot, 1e-12);
    EXPECT_NEAR(overshoot, 0.003, 0.0005);
    double highest = 0;
    for (double t = 0; t < 1; t += 0.0005) highest = std::max(highest, unit.x(t));
    // The samples come within 0.25 ms of the true peak, where the curve is flat, so 1e-6 is enough
    // slack. A higher point elsewhere in the first second would fail here.
    EXPECT_NEAR(highest - 1, overshoot, 1e-6);
}

TEST(SpringMotion, SettlesOnTheFrameTheClosedFormSaysAndSnapsToTheEnd)
{
    velan::test::FakeClock clock;
    const SpringSimulation sim(SpringDescription::of(Spring::snappy), 0, 18, 0, kSwitchThumbTolerance);
    int expectedFrame = 1;
    while (!sim.isDone(expectedFrame * kFrameMs / 1000.0)) ++expectedFrame;

    int frames = 0;
    SpringMotion motion(0, [&] { ++frames; });
    motion.animateTo(18, kSwitchThumbTolerance);
    std::vector<double> seen;
    // The cap of 200 ends the loop if the motion never settles; the checks below then fail instead
    // of the test hanging.
    while (motion.isAnimating() && seen.size() < 200) {
        clock.advance(kFrameMs);
        seen.push_back(motion.value());
    }
    EXPECT_EQ(int(seen.size()), expectedFrame);
    EXPECT_EQ(motion.value(), 18);  // exactly, not within the tolerance
    EXPECT_EQ(motion.velocity(), 0);
    // The last value is left out because it has snapped to 18, while the simulation is only within
    // the tolerance there. Entry i belongs to frame i + 1.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_NEAR(seen[i], sim.x((i + 1) * kFrameMs / 1000.0), 1e-9);
    }
    EXPECT_EQ(frames, expectedFrame);
    EXPECT_EQ(clock.pendingTimers(), 0);  // no frames once nothing moves
}

TEST(SpringMotion, ARetargetContinuesFromTheMomentaryPositionAndSpeed)
{
    velan::test::FakeClock clock;
    SpringMotion motion(0);
    motion.animateTo(18, kSwitchThumbTolerance);
    clock.advance(3 * kFrameMs);
    const double position = motion.value();
    const double speed = motion.velocity();
    // The retarget must happen in mid-flight and at speed, or the checks below would say nothing
    // about carrying speed over.
    ASSERT_GT(position, 1);
    ASSERT_LT(position, 17);
    ASSERT_GT(speed, 0);

    motion.animateTo(0, kSwitchThumbTolerance);
    EXPECT_EQ(motion.value(), position);
    EXPECT_EQ(motion.velocity(), speed);
    // The next frame is where the new spring, started from that state, puts it.
    const SpringSimulation reverse(SpringDescription::of(Spring::snappy), position, 0, speed);
    clock.advance(kFrameMs);
    EXPECT_NEAR(motion.value(), reverse.x(kFrameMs / 1000.0), 1e-9);
    // Still carried forward by its speed: it turns round, it does not jump back.
    EXPECT_GT(motion.value(), position);
    double lowest = motion.value();
    while (motion.isAnimating()) {
        clock.advance(kFrameMs);
        lowest = std::min(lowest, motion.value());
    }
    EXPECT_EQ(motion.value(), 0);
    EXPECT_GT(lowest, -0.5);
}

TEST(TimedMotion, FollowsItsCurveAndRetargetsFromWhereItIs)
{
    velan::test::FakeClock clock;
    const MotionTiming timing{std::chrono::milliseconds(160), Curve::cubic(0.16, 1, 0.3, 1)};
    TimedMotion motion(1);
    motion.animateTo(0.96, timing);
    clock.advance(80);
    // 80 of 160 ms is half the time; the curve then says how much of the 0.04 distance is covered.
    EXPECT_NEAR(motion.value(), 1 - 0.04 * timing.curve.transform(0.5), 1e-12);
    const double mid = motion.value();
    motion.animateTo(1, timing);
    EXPECT_EQ(motion.value(), mid);
    // The retarget gets the full 160 ms again, although only part of the distance is left.
    clock.advance(160);
    EXPECT_EQ(motion.value(), 1);
    EXPECT_FALSE(motion.isAnimating());

    motion.animateTo(0.5, {std::chrono::milliseconds(0), Curve()});
    EXPECT_EQ(motion.value(), 0.5);  // a zero duration jumps
}

TEST(ColorFade, FadesFromTheColourShownAtThatMoment)
{
    velan::test::FakeClock clock;
    const MotionTiming linear{std::chrono::milliseconds(160), Curve()};
    ColorFade fade;
    fade.setTarget({0, 0, 0, 1}, linear);
    EXPECT_EQ(fade.value(), (Color{0, 0, 0, 1}));  // the first colour is taken at once
    fade.setTarget({1, 1, 1, 1}, linear);
    clock.advance(80);
    EXPECT_NEAR(fade.value().red, 0.5, 1e-9);
    fade.setTarget({0, 0, 0, 1}, linear);
    clock.advance(80);
    // The new fade starts at 0.5, so half of it leaves 0.25; starting from white would give 0.5.
    EXPECT_NEAR(fade.value().red, 0.25, 1e-9);
    // 80 + 96 = 176 ms is past the 160 ms, so the fade has ended on its exact target.
    clock.advance(96);
    EXPECT_EQ(fade.value(), (Color{0, 0, 0, 1}));
    EXPECT_FALSE(fade.isAnimating());
}

TEST(LoopMotion, RepeatsAndStartsAgainFromZero)
{
    velan::test::FakeClock clock;
    LoopMotion loop(std::chrono::milliseconds(1400));
    loop.start();
    clock.advance(700);
    EXPECT_NEAR(loop.progress(), 0.5, 0.012);
    clock.advance(1400);
    // 2100 ms into a 1400 ms loop is 700 ms into the second round. The slack of 0.012 is 16.8 ms,
    // for progress that moves in frame steps.
    EXPECT_NEAR(loop.progress(), 0.5, 0.012);
    loop.stop();
    EXPECT_EQ(loop.progress(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
    loop.start();
    clock.advance(350);
    // 350 / 1400 = 0.25; going on from the stopped position would give about 0.75.
    EXPECT_NEAR(loop.progress(), 0.25, 0.012);
}

TEST(MotionVocabulary, NamesAndPresets)
{
    EXPECT_EQ(easeToken(Ease::out).text(), "verrin-ease-out");
    EXPECT_EQ(easeToken(Ease::inOut).text(), "verrin-ease-in-out");
    EXPECT_EQ(easeToken(Ease::spring).text(), "verrin-ease-spring");
    EXPECT_EQ(easeToken(Ease::exit).text(), "verrin-ease-exit");
    EXPECT_EQ(pressScaleFactor(PressScale::chip), 0.96);
    EXPECT_EQ(int(PressScale::chip), 2);

    auto tokens = Tokens::root(TokenSheet::parse(
                                   ":root { --verrin-duration-fast: 120ms; --verrin-ease-out: cubic-bezier(0.2, 0, 0, 1); }"),
                               {});
    // Called without a duration or an easing, it takes the fast duration and the out curve, the
    // two tokens this sheet defines.
    const MotionTiming timing = transition(*tokens);
    EXPECT_EQ(timing.duration, std::chrono::milliseconds(120));
    EXPECT_EQ(timing.curve, Curve::cubic(0.2, 0, 0, 1));
}

}  // namespace
