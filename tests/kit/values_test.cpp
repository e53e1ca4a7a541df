/*
 * Fixes how CSS text turns into numbers, durations, easing curves and shadows, and which errors
 * bad text raises. Tables of text and expected result drive the parameterized suites, while single
 * tests cover what a table shows badly, such as NaN, signed zero and solving a curve for time.
 * Lengths are read against a CssContext, whose em the cases can change through withEm. The last
 * test sends cut-off values through four evaluators and looks only at the type of error that comes
 * out.
 */
#include "test_names.h"
#include "tokens/colors.h"
#include "tokens/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace verrin;
using namespace std::chrono_literals;

namespace {

CssContext withEm(double em)
{
    return CssContext{}.withEm(em);
}

struct NumberCase {
    const char* text;
    double expected;
    // Rows that leave this out are read at 16, so 1em gives 16; the -0.5em row sets 13 and expects
    // -6.5.
    double em = 16;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, Evaluate)
{
    const auto& c = GetParam();
    // The text is streamed after the check so that a failing row names its input.
    EXPECT_DOUBLE_EQ(evalNumber(QString::fromUtf8(c.text), withEm(c.em)), c.expected) << c.text;
}

// A percentage counts as its plain number: 100% - 2 * 0.5rem is 100 - 2 * 8 = 84. The lower bound
// of clamp() wins when the bounds cross, so clamp(10px, 5px, 8px) is 10. Times come out in
// milliseconds and angles in degrees. Subtraction and division group from the left: 10 - 2 - 3 is
// 5, not 11, and 12 / 2 / 3 is 2, not 18. calc() with two arguments yields the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Numbers,
    ::testing::Values(NumberCase{"calc(100% - 2 * 0.5rem)", 84}, NumberCase{"-0.5em", -6.5, 13},
                      NumberCase{"2ch", 16}, NumberCase{"50vw", 195}, NumberCase{"50vh", 422},
                      NumberCase{"clamp(10px, 5px, 8px)", 10}, NumberCase{"clamp(1px, 5px, 8px)", 5},
                      NumberCase{"min(3px)", 3}, NumberCase{"max(1px, 2px, 0.5rem)", 8},
                      NumberCase{"1e3ms", 1000}, NumberCase{"1em", 16}, NumberCase{"1E-1", 0.1},
                      NumberCase{"1.375rem", 22}, NumberCase{".5rem", 8}, NumberCase{"0.2s", 200},
                      NumberCase{"0.5turn", 180}, NumberCase{"90deg", 90}, NumberCase{"  3px  ", 3},
                      NumberCase{"2 * (1px + 2px)", 6}, NumberCase{"10px - 2px - 3px", 5},
                      NumberCase{"12 / 2 / 3", 2}, NumberCase{"--1px", 1}, NumberCase{"+2px", 2},
                      NumberCase{"CALC(1PX)", 1}, NumberCase{"1 +\n2\t", 3},
                      NumberCase{"calc(1px, 99px)", 1}),
    velan::test::NamedBy<&NumberCase::text>());

// The table's tests register under Cases/Numbers, so this plain Numbers suite does not clash with
// them.
TEST(Numbers, FollowRealArithmetic)
{
    // Division by zero is no error at this level; evalDuration is the one that turns the infinity
    // away.
    EXPECT_TRUE(std::isinf(evalNumber("calc(1px / 0)")));
    EXPECT_TRUE(std::isnan(evalNumber("min(0 / 0, 1px)")));
    // NaN must win from either position. A bare std::max(1, NaN) would return 1, because its
    // comparison with NaN is false.
    EXPECT_TRUE(std::isnan(evalNumber("max(1px, 0 / 0)")));
    // 0 == -0 holds, so an equality check could not tell these apart; only the sign bit shows that
    // min() prefers -0 and max() prefers +0, whatever their order.
    EXPECT_TRUE(std::signbit(evalNumber("min(0, -0)")));
    EXPECT_FALSE(std::signbit(evalNumber("max(-0, 0)")));
}

struct ErrorCase {
    const char* text;
    const char* message;
};

class NumberErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(NumberErrors, SayWhatIsWrong)
{
    const auto& c = GetParam();
    try {
        evalNumber(QString::fromUtf8(c.text));
        // Reached only when nothing was thrown; without it a text that evaluates would pass
        // unnoticed.
        ADD_FAILURE() << "no failure for " << c.text;
    } catch (const CssFormatException& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(e.toString(), "CssFormatException: " + QString::fromUtf8(c.message));
    }
}

// The offending word is quoted in lower case but the whole text as written, as with Auto. Text
// that ends early is quoted trimmed instead. A unit takes in a following hyphen, so 1px-2px fails
// on the unit "px-" and a subtraction needs a space before its minus.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberErrors,
    ::testing::Values(ErrorCase{"2 px", R"m(unexpected "px" in "2 px")m"},
                      ErrorCase{"var(--x)", R"m("x" is not a number in "var(--x)")m"},
                      ErrorCase{"foo(1)", R"m("foo()" is not a number in "foo(1)")m"},
                      ErrorCase{"3pt", R"m(unit "pt" in "3pt")m"}, ErrorCase{"", R"m("" ends early)m"},
                      ErrorCase{"(1px", R"m(expected ")" in "(1px")m"},
                      ErrorCase{"clamp(1px, 2px)", R"m(clamp() takes three in "clamp(1px, 2px)")m"},
                      ErrorCase{" 1px) ", R"m(unexpected ")" in " 1px) ")m"},  // the text as passed in
                      ErrorCase{" 1px + ", R"m("1px +" ends early)m"},
                      ErrorCase{"#fff", R"m(unexpected "#fff" in "#fff")m"},
                      ErrorCase{"Auto", R"m("auto" is not a number in "Auto")m"},
                      ErrorCase{"min(1px 2px)", R"m(expected ")" in "min(1px 2px)")m"},
                      ErrorCase{"1px-2px", R"m(unit "px-" in "1px-2px")m"}),
    velan::test::NamedBy<&ErrorCase::message>());

TEST(Durations, AreMillisecondsToTheMicrosecond)
{
    EXPECT_EQ(evalDuration("150ms"), 150000us);
    EXPECT_EQ(evalDuration("0.2s"), 200000us);
    // A bare number counts as milliseconds.
    EXPECT_EQ(evalDuration("120"), 120000us);
    // Rounding is to the nearest microsecond: 0.0004ms is 0.4us and drops to 0, while 0.0006ms is
    // 0.6us and becomes 1.
    EXPECT_EQ(evalDuration("0.0004ms"), 0us);
    EXPECT_EQ(evalDuration("0.0006ms"), 1us);
    // An infinite result has no duration, so it raises the format error although the arithmetic
    // itself succeeds.
    EXPECT_THROW(evalDuration("1s / 0"), CssFormatException);
    EXPECT_THROW(evalDuration("fast"), CssFormatException);
}

struct CurveCase {
    const char* text;
    Curve expected;
};

class Curves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Curves, ReadKeywordsAndBeziers)
{
    EXPECT_EQ(evalCurve(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}

// A default Curve is the linear one. Keywords and function names ignore case, and blanks around
// the text are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Curves,
    ::testing::Values(CurveCase{"linear", Curve()}, CurveCase{" Ease ", Curve::cubic(0.25, 0.1, 0.25, 1)},
                      CurveCase{"ease-in", Curve::cubic(0.42, 0, 1, 1)},
                      CurveCase{"ease-out", Curve::cubic(0, 0, 0.58, 1)},
                      CurveCase{"ease-in-out", Curve::cubic(0.42, 0, 0.58, 1)},
                      CurveCase{"CUBIC-BEZIER(0.2, 0, 0, 1)", Curve::cubic(0.2, 0, 0, 1)},
                      CurveCase{"cubic-bezier(.34,1.56,.64,1)", Curve::cubic(0.34, 1.56, 0.64, 1)}),
    velan::test::NamedBy<&CurveCase::text>());

TEST(Curves, RejectWhatIsNoEasing)
{
    // Gives back the error's message, or a marker that matches no expected text, so a missing
    // error shows up as a plain mismatch.
    auto message = [](const char* text) {
        try {
            evalCurve(QString::fromUtf8(text));
        } catch (const CssFormatException& e) {
            return e.message();
        }
        return QStringLiteral("(no failure)");
    };
    EXPECT_EQ(message("cubic-bezier(0.2, 0, 1)"), R"m(cubic-bezier() takes four: "cubic-bezier(0.2, 0, 1)")m");
    EXPECT_EQ(message("steps(4)"), R"m(not an easing: "steps(4)")m");
    // The message keeps the leading blank: the text is quoted as it was passed in, not trimmed.
    EXPECT_EQ(message(" bounce"), R"m(not an easing: " bounce")m");
    EXPECT_EQ(message("cubic-bezier(0, 0, 1, 1) x"), R"m(not an easing: "cubic-bezier(0, 0, 1, 1) x")m");
    // A non-number argument is the platform's number error, not a format error.
    EXPECT_THROW(evalCurve("cubic-bezier(a, 0, 0, 1)"), std::invalid_argument);
    // The arguments must be bare numbers; a unit is refused here although evalNumber reads 1px as
    // 1.
    EXPECT_THROW(evalCurve("cubic-bezier(1px, 0, 0, 1)"), std::invalid_argument);
}

// One coordinate of a cubic Bezier that runs from 0 to 1 with control values a and b. For a =
// 0.42, b = 0.58 and u = 0.5 it gives 0.1575 + 0.2175 + 0.125 = 0.5.
double bezier(double a, double b, double u)
{
    return 3 * a * (1 - u) * (1 - u) * u + 3 * b * (1 - u) * u * u + u * u * u;
}

TEST(Curves, SolveForTime)
{
    const Curve curves[] = {Curve::cubic(0.42, 0, 0.58, 1), Curve::cubic(0.16, 1, 0.3, 1),
                            Curve::cubic(0.34, 1.56, 0.64, 1), Curve::cubic(0.4, 0, 1, 1),
                            Curve::cubic(0, 0, 1, 1)};
    for (const Curve& curve : curves) {
        // The ends must be exact, not merely near, so that an animation starts and stops on its
        // very values.
        EXPECT_EQ(curve.transform(0), 0);
        EXPECT_EQ(curve.transform(1), 1);
        for (int i = 1; i < 50; ++i) {
            const double u = i / 50.0;
            // The curve is walked by its parameter u, which gives a matching x and y without
            // solving anything. transform() gets only x and has to find its way back to the same
            // y.
            const double x = bezier(curve.x1(), curve.x2(), u);
            EXPECT_NEAR(curve.transform(x), bezier(curve.y1(), curve.y2(), u), 1e-6) << "u=" << u;
        }
    }
    EXPECT_NEAR(Curve::cubic(0.42, 0, 0.58, 1).transform(0.5), 0.5, 1e-9);  // symmetric
    EXPECT_GT(Curve::cubic(0.34, 1.56, 0.64, 1).transform(0.6), 1.0);       // overshoots
    EXPECT_EQ(Curve().transform(0.3), 0.3);
}

TEST(Shadows, ReadLayersInOrder)
{
    const auto one = evalShadows("0 1px 4px rgba(0,0,0,0.2)");
    // ASSERT rather than EXPECT, since the lines below index the list. The size of one also shows
    // that the commas inside rgba() do not split layers.
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].offset, QPointF(0, 1));
    EXPECT_EQ(one[0].blur, 4);
    EXPECT_EQ(one[0].spread, 0);
    EXPECT_FALSE(one[0].inset);
    EXPECT_NEAR(one[0].color.red, 0, 1e-9);
    EXPECT_NEAR(one[0].color.alpha, 0.2, 1e-12);

    const auto two = evalShadows("inset 0 1px 0 white, 0 2px 8px black");
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two[0].inset);
    EXPECT_NEAR(two[0].color.red, 1, 1e-9);
    EXPECT_FALSE(two[1].inset);
    EXPECT_EQ(two[1].blur, 8);

    // The lengths are x, y, blur and spread in that order, inset may stand at either end, and a
    // length may be a calc() with blanks inside.
    const auto spread = evalShadows("0 0 0 2px oklch(0.5 0.1 200 / 0.5) inset, calc(1px + 1px) -2px");
    ASSERT_EQ(spread.size(), 2);
    EXPECT_EQ(spread[0].spread, 2);
    EXPECT_TRUE(spread[0].inset);
    EXPECT_NEAR(spread[0].color.alpha, 0.5, 1e-12);
    EXPECT_EQ(spread[1].offset, QPointF(2, -2));
    EXPECT_EQ(spread[1].color, (Color{0, 0, 0, 1}));  // no colour words: opaque black

    // Empty text and none both mean no shadow and are not errors.
    EXPECT_TRUE(evalShadows("").isEmpty());
    EXPECT_TRUE(evalShadows(" NONE ").isEmpty());
    // rem stays at 16 when em is 10, so the blur is 16 and not 10.
    EXPECT_EQ(evalShadows("0 0 1rem black", withEm(10))[0].blur, 16);
}

TEST(Shadows, NeedTwoLengthsBeforeTheColour)
{
    try {
        evalShadows("0 1px black, red 0 1px");
        ADD_FAILURE();
    } catch (const CssFormatException& e) {
        // Only the layer at fault is quoted; the valid one before it is left out.
        EXPECT_EQ(e.message(), R"m(not a shadow: "red 0 1px")m");
    }
    EXPECT_THROW(evalShadows("2px"), CssFormatException);
    EXPECT_THROW(evalShadows("0 1px 2px nocolour"), CssFormatException);
}

TEST(Shadows, BlurBecomesTheBoxShadowRadius)
{
    CssShadow s;
    s.blur = 4;
    s.offset = QPointF(1, 2);
    s.spread = 3;
    const BoxShadow box = s.toBoxShadow();
    EXPECT_NEAR(box.blurRadius, 1.5 / 0.57735, 1e-12);  // deviation (r * 0.57735 + 0.5) = blur / 2
    EXPECT_EQ(box.offset, QPointF(1, 2));
    EXPECT_EQ(box.spreadRadius, 3);
    // The edge of the formula: a blur of 1 asks for a deviation of 0.5, which is the constant part
    // alone, so the radius is 0.
    s.blur = 1;
    EXPECT_EQ(s.toBoxShadow().blurRadius, 0);
}

TEST(CssContext, ComparesAllButRem)
{
    CssContext a, b;
    b.rem = 10;
    // Two contexts that differ only in rem are equal and hash alike, so in a hash keyed by context
    // they share one entry.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // withEm returns a changed copy; a itself keeps its em, and the copy keeps the other fields.
    EXPECT_NE(a, a.withEm(13));
    EXPECT_EQ(a.withEm(13).em, 13);
    EXPECT_EQ(a.withEm(13).viewportWidth, 390);
}

}  // namespace

namespace {

// Every cut of a well-formed value either evaluates or raises one of the two documented errors.
TEST(Evaluators, FailOnlyWithTheirOwnErrorsOnCutText)
{
    // Nested functions, slashes and several layers make the cuts fall inside names, numbers, units
    // and open brackets.
    const QString samples[] = {
        QStringLiteral("clamp(1px, calc(100% - 2 * 0.5rem), max(3vw, 2em))"),
        QStringLiteral("color-mix(in oklch, oklch(from #4f5bd5 calc(l + 0.1) c h / alpha) 30%, rgba(1, 2, 3, 50%))"),
        QStringLiteral("inset 0 1px 0 oklch(1 0 0 / 0.7), 0 12px 32px rgba(0, 0, 0, calc(0.08 * 1.6))"),
        QStringLiteral("cubic-bezier(0.16, 1, 0.3, 1)")};
    for (const QString& sample : samples) {
        // The bound is inclusive: n = 0 tries the empty text and n = size the whole sample.
        for (qsizetype n = 0; n <= sample.size(); ++n) {
            const QString cut = sample.left(n);
            // Each cut goes to all four evaluators, so each also meets text written for another.
            // Results are dropped; an exception of a type not caught below leaves the loop and
            // fails the test.
            for (int kind = 0; kind < 4; ++kind) {
                try {
                    switch (kind) {
                    case 0: evalNumber(cut); break;
                    case 1: evalColor(cut); break;
                    case 2: evalShadows(cut); break;
                    default: evalCurve(cut); break;
                    }
                } catch (const CssFormatException&) {
                } catch (const std::invalid_argument&) {
                }
            }
        }
    }
}

}  // namespace
