/*
 * Checks how colour text becomes an Oklch value, and how Oklch values convert to and from sRGB,
 * mix and print. Two parameterised suites run tables through evalColor: one compares pairs of
 * spellings of the same colour, the other compares the message of the CssFormatException raised.
 * The plain tests then cover hue and percentage ranges, relative colours, color-mix() weights and
 * the Oklch arithmetic itself. The expectNear overloads compare with tolerances where rounding is
 * expected, while EXPECT_EQ marks results that must be exact.
 */
#include "test_names.h"
#include "tokens/colors.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace verrin;

namespace {

void expectNear(const Oklch& a, const Oklch& b, const char* what)
{
    EXPECT_NEAR(a.l, b.l, 1e-7) << what;
    EXPECT_NEAR(a.c, b.c, 1e-7) << what;
    // Hue is an angle around the grey axis, so near zero chroma it is only rounding noise and is
    // not compared. The comparison is a plain difference: 0 and 359.9999999 would count as far
    // apart.
    if (a.c > 1e-6) {
        EXPECT_NEAR(a.h, b.h, 1e-6) << what;
    }
    EXPECT_NEAR(a.alpha, b.alpha, 1e-12) << what;
}

// The default tolerance is far below one 8-bit step (1/255, about 0.0039), so a channel that is
// off by one fails.
void expectNear(const Color& a, const Color& b, double tolerance = 1e-6)
{
    EXPECT_NEAR(a.red, b.red, tolerance);
    EXPECT_NEAR(a.green, b.green, tolerance);
    EXPECT_NEAR(a.blue, b.blue, tolerance);
    EXPECT_NEAR(a.alpha, b.alpha, tolerance);
}

// Only the three channels are divided by 255; alpha is already a fraction, so a hex alpha must be
// divided by the caller.
Color rgb255(int r, int g, int b, double alpha = 1)
{
    return {r / 255.0, g / 255.0, b / 255.0, alpha};
}

struct SameCase {
    const char* a;
    const char* b;
};

class SameColour : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameColour, FromEitherSpelling)
{
    const auto& c = GetParam();
    expectNear(evalColor(QString::fromUtf8(c.a)), evalColor(QString::fromUtf8(c.b)), c.a);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameColour,
    ::testing::Values(SameCase{"#4f5bd5", "#4F5BD5"}, SameCase{"#4f5bd5", "rgb(79 91 213)"},
                      SameCase{"#4f5bd5", "rgb(79, 91, 213)"}, SameCase{"#abcd", "#aabbccdd"},
                      SameCase{"#abc", "#aabbcc"}, SameCase{"rgba(255, 0, 0, 0.5)", "rgb(255 0 0 / 50%)"},
                      SameCase{"rgba(255, 0, 0, 0.5)", "rgb(100% 0% 0% / 0.5)"},
                      SameCase{"rgb(255 0 0 0.5 / 0.9)", "rgba(255, 0, 0, 0.5)"},  // the fourth channel wins
                      SameCase{" WHITE ", "#fff"}, SameCase{"Black", "rgb(0 0 0)"},
                      SameCase{"RGB(0 0 0)", "black"}, SameCase{"oklch(from #4f5bd5 l c h)", "#4f5bd5"}),
    [](const ::testing::TestParamInfo<SameCase>& info) {
        // Both spellings go into the name because "#4f5bd5" is the first one in several cases, and
        // gtest needs distinct names within a suite.
        return velan::test::testName(std::string(info.param.a) + " as " + info.param.b);
    });

struct ErrorCase {
    const char* text;
    const char* message;
};

class ColourErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ColourErrors, SayWhatIsWrong)
{
    const auto& c = GetParam();
    try {
        evalColor(QString::fromUtf8(c.text));
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and gtest reports it as a failure too.
        ADD_FAILURE() << "no failure for " << c.text;
    } catch (const CssFormatException& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
}

// Messages quote the trimmed text, or only the arguments or the single value at fault. The raw
// strings need the "m" delimiter because a text such as "f(a)(b)" contains the )" that would end a
// plain one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColourErrors,
    ::testing::Values(ErrorCase{" #12345 ", R"m(not a colour: "#12345")m"},
                      ErrorCase{"red", R"m(not a colour: "red")m"},
                      ErrorCase{"rgb(1 2)", R"m(rgb() takes three channels: "1 2")m"},
                      ErrorCase{"rgb(1 2 3) x", R"m(not a colour: "rgb(1 2 3) x")m"},
                      ErrorCase{"f(a)(b)", R"m(not a colour: "f(a)(b)")m"},
                      ErrorCase{"hsl(0 0% 50%)", R"m(not a colour: "hsl(0 0% 50%)")m"},
                      ErrorCase{"oklch(0.5 0.1)", R"m(oklch() takes three channels: "0.5 0.1")m"},
                      ErrorCase{"color-mix(in srgb, red)", R"m(color-mix() takes a space and two colours: "in srgb, red")m"},
                      ErrorCase{"rgb(1 2 x)", R"m("x" is not a number in "x")m"}),
    velan::test::NamedBy<&ErrorCase::text>());

TEST(Colours, HexPairsThatAreNoNumberRaiseTheNumberError)
{
    // Six digits have a valid length, so these get past the "not a colour" error and fail on a
    // pair instead. In "#12345g" the last pair, "5g", must fail although it starts with a digit.
    EXPECT_THROW(evalColor("#zzzzzz"), std::invalid_argument);
    EXPECT_THROW(evalColor("#12345g"), std::invalid_argument);
}

TEST(Colours, HexAlphaAndChannels)
{
    const Color c = evalColor("#aabbccdd").toColor();
    expectNear(c, rgb255(0xaa, 0xbb, 0xcc, 221 / 255.0));
}

TEST(Colours, OklchChannels)
{
    // Hues are brought into 0 to 360, so -30 becomes 330 and 720deg becomes 0. A chroma percentage
    // is a share of 0.4, which makes 50% equal 0.2.
    const Oklch a = evalColor("oklch(0.5 0.1 -30)");
    EXPECT_DOUBLE_EQ(a.h, 330);
    EXPECT_EQ(a.alpha, 1);
    const Oklch b = evalColor("oklch(70% 50% 0.5turn)");
    EXPECT_DOUBLE_EQ(b.l, 0.7);
    EXPECT_DOUBLE_EQ(b.c, 0.2);
    EXPECT_DOUBLE_EQ(b.h, 180);
    EXPECT_EQ(evalColor("oklch(0.5 0.1 none)").h, 0);
    EXPECT_DOUBLE_EQ(evalColor("oklch(0.5 0.1 720deg / 25%)").h, 0);
    EXPECT_DOUBLE_EQ(evalColor("oklch(0.5 0.1 10 / 25%)").alpha, 0.25);
}

TEST(Colours, RelativeOklch)
{
    const Oklch red = evalColor("#ff0000");
    const Oklch translucent = evalColor("#ff000080");
    // The origin's alpha is not inherited: without "/ alpha" the result is opaque, even though
    // 0x80 gives the origin 128/255.
    EXPECT_EQ(evalColor("oklch(from #ff000080 l c h)").alpha, 1);
    EXPECT_DOUBLE_EQ(evalColor("oklch(from #ff000080 l c h / alpha)").alpha, 128 / 255.0);
    const Oklch lighter = evalColor("oklch(from #ff0000 calc(l + 0.1) c h)");
    EXPECT_NEAR(lighter.l, red.l + 0.1, 1e-12);
    EXPECT_NEAR(lighter.c, red.c, 1e-12);
    // The "c" of calc and the "h" of 2ch are not keywords.
    EXPECT_DOUBLE_EQ(evalColor("oklch(from #ff0000 l 2ch h)").c, 16);
    EXPECT_NEAR(evalColor("oklch(from #ff0000 l calc(c / 2) h / calc(alpha / 2))").alpha, 0.5, 1e-12);
    EXPECT_NEAR(evalColor("oklch(from oklch(0.5 0.1 20 / 0.4) l c h / alpha)").alpha, 0.4, 1e-12);
    EXPECT_NEAR(translucent.alpha, 128 / 255.0, 1e-12);
    const Oklch current{0.3, 0.1, 120, 0.8};
    EXPECT_NEAR(evalColor("oklch(from currentColor l c h / alpha)", {}, current).h, 120, 1e-12);
}

TEST(Colours, CurrentColour)
{
    const Oklch current{0.6, 0.12, 40, 0.5};
    EXPECT_EQ(evalColor("currentcolor", {}, current), current);
    EXPECT_EQ(evalColor("currentColor"), (Oklch{0, 0, 0, 1}));
}

TEST(ColourMix, SrgbIsPremultiplied)
{
    const Color c = evalColor("color-mix(in srgb, #4f5bd5 22%, transparent)").toColor();
    // Weighting by alpha keeps the channels at full strength and leaves only alpha at 0.22; mixing
    // them unweighted would darken the colour towards transparent's zeros.
    expectNear(c, rgb255(0x4f, 0x5b, 0xd5, 0.22));
    const Color half = evalColor("color-mix(in srgb, #ffffff, #000000)").toColor();
    expectNear(half, Color{0.5, 0.5, 0.5, 1});  // gamma-encoded channels mixed
    EXPECT_EQ(evalColor("color-mix(in srgb, transparent, transparent)"), Oklch::transparent());
}

TEST(ColourMix, WeightsAndAlphaFactor)
{
    const Oklch current = evalColor("#4f5bd5");
    const Oklch mixed = evalColor("color-mix(in oklab, currentColor 12%, transparent)", {}, current);
    expectNear(mixed, current.withAlpha(0.12), "currentColor 12%");

    const Oklch red = evalColor("#ff0000"), blue = evalColor("#0000ff");
    // The percentages add up to 60%, so they are scaled to 0.5 and 0.5 and the missing 40% shows
    // up as an alpha factor of 0.6.
    const Oklch both = evalColor("color-mix(in oklch, #ff0000 30%, #0000ff 30%)");
    const Oklch even = Oklch::mix(red, blue, 0.5, 0.5);
    expectNear(both, even.withAlpha(0.6), "30% and 30%");
    EXPECT_EQ(evalColor("color-mix(in oklch, #f00 0%, #00f 0%)"),
              Oklch::transparent());
    // A missing percentage is the rest of the other; a leading one works too.
    expectNear(evalColor("color-mix(in oklch, #f00, 25% #00f)"), Oklch::mix(red, blue, 0.75, 0.25), "leading");
    expectNear(evalColor("color-mix(in oklch, #f00 25%, #00f)"), Oklch::mix(red, blue, 0.25, 0.75), "missing");
}

TEST(Oklch, MixesAlongTheShorterArc)
{
    // The hues are 20 degrees apart through 0, where a plain average would give 180. With weights
    // 0.75 and 0.25 the result is 350 + 20 * 0.25 = 355.
    const Oklch a{0.6, 0.1, 350, 1}, b{0.6, 0.1, 10, 1};
    EXPECT_NEAR(Oklch::mix(a, b, 0.5, 0.5).h, 0, 1e-9);
    EXPECT_NEAR(Oklch::mix(b, a, 0.5, 0.5).h, 0, 1e-9);
    EXPECT_NEAR(Oklch::mix(a, b, 0.75, 0.25).h, 355, 1e-9);
    // A grey has no hue to pull.
    EXPECT_EQ(Oklch::mix(Oklch{0.5, 0, 200, 1}, b, 0.5, 0.5).h, 10);
    EXPECT_EQ(Oklch::mix(Oklch{0.5, 0, 200, 1}, Oklch{0.2, 0, 100, 1}, 0.5, 0.5).h, 0);
    // Lightness and chroma are premultiplied; a fully transparent side adds nothing.
    const Oklch clear{0.1, 0.3, 90, 0};
    // Lightness is (0.6 * 0.4 + 0.1 * 0) / 0.4 = 0.6, so the clear side lowers only alpha.
    const Oklch m = Oklch::mix(b, clear, 0.4, 0.6);
    EXPECT_DOUBLE_EQ(m.l, 0.6);
    EXPECT_DOUBLE_EQ(m.c, 0.1);
    EXPECT_NEAR(m.alpha, 0.4, 1e-12);
    EXPECT_EQ(Oklch::mix(clear, clear, 0.5, 0.5), Oklch::transparent());
}

TEST(Oklch, RoundTripsThroughSrgb)
{
    const Color samples[] = {rgb255(79, 91, 213), rgb255(255, 0, 0), rgb255(0, 255, 0), rgb255(0, 0, 255),
                             rgb255(18, 52, 86, 0.3), rgb255(250, 250, 250), rgb255(1, 1, 1)};
    for (const Color& c : samples) expectNear(Oklch::fromColor(c).toColor(), c);
    const Oklch grey = Oklch::fromSrgb(0.5, 0.5, 0.5);
    // Exactly zero, not merely small: a rounding residue in chroma would give a grey a meaningless
    // hue.
    EXPECT_EQ(grey.c, 0);
    const Oklch white = Oklch::fromSrgb(1, 1, 1);
    EXPECT_NEAR(white.l, 1, 1e-6);
}

TEST(Oklch, ClipsEachChannelOnlyWhenShown)
{
    // Too vivid for sRGB: green lands above 1 and red below 0, and alpha starts out of range as
    // well.
    const Oklch vivid{0.9, 0.4, 150, 1.5};
    const Color shown = vivid.toColor();
    for (double ch : {shown.red, shown.green, shown.blue}) {
        EXPECT_GE(ch, 0);
        EXPECT_LE(ch, 1);
    }
    EXPECT_EQ(shown.green, 1);
    EXPECT_EQ(shown.red, 0);
    EXPECT_EQ(shown.alpha, 1);
    EXPECT_EQ(vivid.c, 0.4);  // the value itself keeps its chroma
    // Comparisons with NaN are false, so a simple clamp would let it through; the channel must
    // still come out as 0.
    const Color undefined = Oklch{std::nan(""), 0, 0, 1}.toColor();
    EXPECT_EQ(undefined.red, 0);
}

TEST(Oklch, TextForm)
{
    EXPECT_EQ((Oklch{0.5, 0.1, 330, 1}.toString()), "oklch(0.5 0.1 330 / 1)");
    // The sum is not exactly 0.3, and the text keeps every digit needed to tell the two apart.
    EXPECT_EQ((Oklch{0.1 + 0.2, 0, 0, 0.25}.toString()), "oklch(0.30000000000000004 0 0 / 0.25)");
}

}  // namespace
