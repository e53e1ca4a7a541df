/*
 * Parses small style sheets into token scopes and checks the values read back from them, from raw
 * text through lengths, colours and shadows to whole text styles. Most tests build a root scope
 * from a sheet with attributes and a context, then read it by token name or by a free expression;
 * some add child scopes to see which rules match and what is inherited. Failed reads are compared
 * by the message of the exception they throw. The last tests cover the layer above, where a failed
 * read gives a fallback value instead. Expected lengths rest on a rem of 16 pixels.
 */
#include "test_names.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/tokens.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace verrin;
using namespace std::chrono_literals;

namespace verrin {
// Counts the entries in the caches behind lenOf and colorOf. A result looks the same whether it
// was kept or worked out again, so the cache limit can only be checked by size.
struct TokensProbe {
    static qsizetype lengths(const Tokens& t) { return t.m_lenOf.size(); }
    static qsizetype colours(const Tokens& t) { return t.m_colorOf.size(); }
};
}  // namespace verrin

namespace {

// The empty fourth argument is the set of env() values; a test that needs some calls Tokens::root
// itself.
std::shared_ptr<Tokens> rootOf(const QString& css, const Attributes& attributes = {}, CssContext context = {},
                               bool reduced = false)
{
    return Tokens::root(TokenSheet::parse(css), attributes, context, {}, reduced);
}

// Catches the engine's own exception and no other, so a different one still fails the test. A read
// that succeeds gives a text that matches no expected message.
QString noTokenMessage(const std::function<void()>& read)
{
    try {
        read();
    } catch (const CssFormatException& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

TEST(Tokens, ReadsLengths)
{
    auto t = rootOf(":root { --verrin-space-2: 0.5rem; --verrin-radius-lg: 0.75rem; --verrin-font-size-sm: 0.875rem;"
                    " --w: calc(var(--verrin-space-2) * 3); --saturate: 1.8; --em: 2em; }");
    EXPECT_EQ(t->space(2), 8);
    EXPECT_EQ(t->radius("lg"), 12);
    EXPECT_EQ(t->fontSize("sm"), 14);
    // 0.5rem is 8 pixels, times 3 is 24. The same read is made twice, so the repeat must agree
    // with the first.
    EXPECT_EQ(t->len(verrin::TokenName("w")), 24);
    EXPECT_EQ(t->len(verrin::TokenName("w")), 24);
    EXPECT_EQ(t->number(verrin::TokenName("saturate")), 1.8);
    // Without an em of its own a length takes 16 pixels for it, so 2em is 32; with an em of 10 it
    // is 20.
    EXPECT_EQ(t->len(verrin::TokenName("em")), 32);
    EXPECT_EQ(t->len(verrin::TokenName("em"), 10.0), 20);
    EXPECT_EQ(t->len(verrin::TokenName("em")), 32);  // a length with its own em is not cached over the plain one
    EXPECT_EQ(t->lenOf("1.375rem"), 22);
    // A reference with neither value nor fallback is replaced by nothing, which leaves calc( +
    // 4px), still a valid sum. On the next line the fallback is used: 40 less 6 is 34.
    EXPECT_EQ(t->lenOf("calc(var(--nope) + 4px)"), 4);
    EXPECT_EQ(t->lenOf("calc(var(--verrin-control-height-md, 2.5rem) - 0.375rem)"), 34);
}

struct HairlineCase {
    const char* name;
    const char* value;
    double ratio;
    double expected;
};

class Hairlines : public ::testing::TestWithParam<HairlineCase> {};

TEST_P(Hairlines, LandOnDevicePixels)
{
    const auto& c = GetParam();
    CssContext context;
    context.pixelRatio = c.ratio;
    // Both tokens get the same value, as arg() fills each %1 in the text, so only the name that is
    // read decides whether the length snaps.
    auto t = rootOf(QStringLiteral(":root { --verrin-hairline: %1; --other-line: %1; }").arg(c.value), {}, context);
    EXPECT_DOUBLE_EQ(t->len(verrin::TokenName(c.name)), c.expected) << c.name << " " << c.value << " at " << c.ratio;
}

// A hairline is cut down to whole device pixels but keeps at least one, unless it is zero. At
// ratio 2, 1.3px is 2.6 device pixels, cut to 2, so 1px; 0.3px is 0.6, raised to 1, so 0.5px. A
// ratio of 0 reads as 1 does.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hairlines,
    ::testing::Values(HairlineCase{"verrin-hairline", "1px", 2, 1}, HairlineCase{"verrin-hairline", "0.5px", 2, 0.5},
                      HairlineCase{"verrin-hairline", "0.3px", 2, 0.5}, HairlineCase{"verrin-hairline", "1.3px", 2, 1},
                      HairlineCase{"verrin-hairline", "1px", 3, 1}, HairlineCase{"verrin-hairline", "0px", 2, 0},
                      HairlineCase{"verrin-hairline", "0.2px", 1, 1}, HairlineCase{"other-line", "0.3px", 2, 0.3},  // only the kit's hairline snaps
                     
                      HairlineCase{"--verrin-hairline", "0.3px", 2, 0.3},  // only the bare names snap
                      HairlineCase{"verrin-hairline", "1px", 0, 1}),
    [](const ::testing::TestParamInfo<HairlineCase>& info) {
        // Test names must be unique within a suite and cannot hold dashes. Two cases differ only
        // in their leading dashes, so one gets the word "property". The ratio is shown as a whole
        // number, so cases that differ only in its fraction would need something more to tell them
        // apart.
        const std::string_view name = info.param.name;
        // "--verrin-hairline" is the custom property itself, not the bare name.
        const std::string shown = name.starts_with("--") ? "property " + std::string(name.substr(2)) : std::string(name);
        return velan::test::testName(shown + " " + info.param.value + " at " + std::to_string(int(info.param.ratio)));
    });

struct WeightCase {
    const char* value;
    int weight;
};

class Weights : public ::testing::TestWithParam<WeightCase> {};

TEST_P(Weights, RoundToASteps)
{
    auto t = rootOf(QStringLiteral(":root { --verrin-font-weight-x: %1; }").arg(GetParam().value));
    EXPECT_EQ(t->weight("x"), GetParam().weight) << GetParam().value;
}

// Weights go to the nearest hundred, halves upwards (450 to 500, 650 to 700), and stay within 100
// and 900. A division of zero by zero is no failure here: it ends at the lowest weight.
INSTANTIATE_TEST_SUITE_P(Cases, Weights,
                         ::testing::Values(WeightCase{"450", 500}, WeightCase{"650", 700}, WeightCase{"50", 100},
                                           WeightCase{"0", 100}, WeightCase{"1000", 900}, WeightCase{"-300", 100},
                                           WeightCase{"400", 400}, WeightCase{"calc(0 / 0)", 100}),
    velan::test::NamedBy<&WeightCase::value>());

TEST(Tokens, ReadsTypedValues)
{
    auto t = rootOf(":root { --c: #ff0000; --c2: color-mix(in srgb, var(--c) 50%, transparent);"
                    " --e: var(--verrin-ease-out); --verrin-ease-out: cubic-bezier(0.16, 1, 0.3, 1);"
                    " --d: 0.15s; --f: 'Inter Variable', ui-sans-serif, \"JetBrains Mono\", system-ui, Menlo, sans-serif;"
                    " --s: inset 0 1px 0 white, 0 2px 8px rgba(0, 0, 0, 0.25); }");
    EXPECT_EQ(t->color(verrin::TokenName("c")), (Color{1, 0, 0, 1}));
    EXPECT_NEAR(t->color(verrin::TokenName("c2")).alpha, 0.5, 1e-12);
    // The token refers to one declared after it: references are followed when a value is read, so
    // the order within the sheet does not matter.
    EXPECT_EQ(t->curve(verrin::TokenName("e")), Curve::cubic(0.16, 1, 0.3, 1));
    EXPECT_EQ(t->duration(verrin::TokenName("d")), 150ms);
    // Only the two quoted families come back, in the order of the sheet; ui-sans-serif, system-ui,
    // Menlo and sans-serif are left out.
    EXPECT_EQ(t->families(verrin::TokenName("f")), (QStringList{"Inter Variable", "JetBrains Mono"}));
    EXPECT_EQ(t->cssShadows(verrin::TokenName("s")).size(), 2);
    ASSERT_EQ(t->shadow(verrin::TokenName("s")).size(), 1);  // inset layers are the painter's own business
    EXPECT_EQ(t->shadow(verrin::TokenName("s"))[0].offset, QPointF(0, 2));
    // The token has two layers and loses the inset one; the layer written after it in the
    // expression makes two again.
    EXPECT_EQ(t->shadowOf("var(--s), 0 0 4px #f00").size(), 2);
    EXPECT_NEAR(t->colorOf("var(--c)").red, 1, 1e-9);
}

TEST(Tokens, MissingOrInvalidTokensRaise)
{
    auto t = rootOf(":root { --a: var(--a); --b: var(--a, 3px); --e: ; --m: var(--nope) 1px; --bad: 2 px; }");
    // A token that refers to itself has no value, and so it counts as missing for other tokens
    // too: --b, which names it, takes its fallback of 3px.
    EXPECT_FALSE(t->raw(verrin::TokenName("a")).has_value());
    EXPECT_EQ(noTokenMessage([&] { t->len(verrin::TokenName("a")); }), R"m(no token "--a")m");
    EXPECT_EQ(t->len(verrin::TokenName("b")), 3);
    // An empty declaration is reported in the same words as one that is not there.
    EXPECT_EQ(noTokenMessage([&] { t->len(verrin::TokenName("e")); }), R"m(no token "--e")m");
    EXPECT_EQ(noTokenMessage([&] { t->color(verrin::TokenName("nope")); }), R"m(no token "--nope")m");
    EXPECT_EQ(noTokenMessage([&] { t->curve(verrin::TokenName("nope")); }), R"m(no token "--nope")m");
    // One reference without a value makes the whole token invalid, while resolve() on the same
    // text drops the reference and keeps the rest.
    EXPECT_FALSE(t->raw(verrin::TokenName("m")).has_value());
    EXPECT_EQ(t->resolve("var(--nope) 1px"), " 1px");
    // A failed evaluation is not remembered: asking again fails again.
    EXPECT_EQ(noTokenMessage([&] { t->len(verrin::TokenName("bad")); }), R"m(unexpected "px" in "2 px")m");
    EXPECT_EQ(noTokenMessage([&] { t->len(verrin::TokenName("bad")); }), R"m(unexpected "px" in "2 px")m");
}

// Two separate scopes are needed, since a first read could leave something kept for the second.
// Starting from --b, the engine reaches --a while --b is still open, so --a has no value at that
// moment. Were that passing answer kept, a2 would be empty although a1 is 1px.
TEST(Tokens, CyclesResolveTheSameWhicheverIsAskedFirst)
{
    const QString css = ":root { --a: var(--b); --b: var(--a, 1px); }";
    auto first = rootOf(css);
    auto second = rootOf(css);
    const auto a1 = first->raw(verrin::TokenName("a")), b1 = first->raw(verrin::TokenName("b"));
    const auto b2 = second->raw(verrin::TokenName("b")), a2 = second->raw(verrin::TokenName("a"));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(a1, QStringLiteral("1px"));
}

TEST(Tokens, SubstitutesReferences)
{
    Env env{{"safe-area-inset-top", "28px"}};
    auto t = Tokens::root(TokenSheet::parse(":root { --a: 1px; --b: var( --a ) var(--a,2px); --p: xvar(--a); }"), {},
                          {}, env);
    // Spaces around the name are ignored, and the fallback of 2px goes unused because --a has a
    // value.
    EXPECT_EQ(t->raw(verrin::TokenName("b")), QStringLiteral("1px 1px"));
    EXPECT_EQ(t->raw(verrin::TokenName("p")), QStringLiteral("xvar(--a)"));  // not a reference after a letter
    EXPECT_EQ(t->lenOf("env(safe-area-inset-top)"), 28);
    EXPECT_EQ(t->lenOf("env(safe-area-inset-left, 4px)"), 4);
    EXPECT_EQ(t->resolve("var(--nope, var(--also-not, 5px))"), "5px");
    EXPECT_EQ(t->resolve("calc(var(--a) + env(x)"), "calc(1px + ");  // an unclosed reference runs to the end
}

TEST(Tokens, LaterAndMoreSpecificRulesWin)
{
    // Specificity is weighed before order. The dark rule of the first sheet beats the plain :root
    // of the second for --x, but for --y both rules are plain :root, so the later sheet wins.
    auto sheet = TokenSheet::parseAll({":root[data-theme='dark'] { --x: dark; } :root { --x: base; --y: base; }",
                                       ":root { --x: app; --y: app; }"});
    EXPECT_EQ(Tokens::root(sheet, {{"theme", "dark"}})->raw(verrin::TokenName("x")), QStringLiteral("dark"));
    EXPECT_EQ(Tokens::root(sheet, {{"theme", "light"}})->raw(verrin::TokenName("x")), QStringLiteral("app"));
    EXPECT_EQ(Tokens::root(sheet, {{"theme", "dark"}})->raw(verrin::TokenName("y")), QStringLiteral("app"));
}

TEST(Tokens, ReducedMotionRulesOnlyWhenAsked)
{
    const QString css = ":root { --d: 150ms; } @media (prefers-reduced-motion: reduce) { :root { --d: 0ms; } }";
    EXPECT_EQ(rootOf(css, {}, {}, false)->duration(verrin::TokenName("d")), 150ms);
    EXPECT_EQ(rootOf(css, {}, {}, true)->duration(verrin::TokenName("d")), 0ms);
    EXPECT_TRUE(rootOf(css, {}, {}, true)->disableAnimations());
}

// The theme is compared exactly: another case or a trailing space makes it not dark, as does
// having no theme at all.
TEST(Tokens, IsDarkOnlyForDark)
{
    EXPECT_TRUE(rootOf("", {{"theme", "dark"}})->isDark());
    EXPECT_FALSE(rootOf("", {{"theme", "Dark"}})->isDark());
    EXPECT_FALSE(rootOf("", {{"theme", "dark "}})->isDark());
    EXPECT_FALSE(rootOf("")->isDark());
}

TEST(Tokens, ChildResolvesInheritedNamesWhereTheyAreDeclared)
{
    auto root = rootOf(":root { --a: var(--b); --b: 1px; } [data-x] { --b: 2px; }");
    auto child = root->child({{"x", "1"}});
    // The root declares --a, so its reference was settled there, where --b is 1px. Passing the
    // unresolved text down instead would give 2, the child's own --b.
    EXPECT_EQ(child->len(verrin::TokenName("a")), 1);
    EXPECT_EQ(child->len(verrin::TokenName("b")), 2);
    EXPECT_EQ(child->parent(), root);
    EXPECT_EQ(child->attributes().value("x"), "1");
}

TEST(Tokens, HueScopeUnderADarkRoot)
{
    const QString css =
        ":root { --hue: root; } :root[data-theme='dark'] { --hue: dark-root; --only-root: 1; }"
        "[data-hue='blue'] { --hue: #0a6fe0; --hue-dark: #4ea1ff; }"
        ":root[data-theme='dark'] [data-hue] { --hue: var(--hue-dark); }";
    // The last rule has a descendant selector: it needs a hued scope below a dark root, so it
    // cannot match the root itself.
    auto dark = rootOf(css, {{"theme", "dark"}, {"platform", "desktop"}});
    // Two rules set --hue here. The one that also names the dark root is more specific, so the
    // value comes from --hue-dark; under the light root only the blue rule matches.
    auto blue = dark->child({{"hue", "blue"}});
    EXPECT_EQ(blue->raw(verrin::TokenName("hue")), QStringLiteral("#4ea1ff"));
    auto light = rootOf(css, {{"theme", "light"}})->child({{"hue", "blue"}});
    EXPECT_EQ(light->raw(verrin::TokenName("hue")), QStringLiteral("#0a6fe0"));
    // The child did not take the root's own dark rule again: it inherits it.
    EXPECT_EQ(blue->raw(verrin::TokenName("only-root")), QStringLiteral("1"));
    EXPECT_EQ(dark->raw(verrin::TokenName("hue")), QStringLiteral("dark-root"));
    // A scope that adds something else keeps the root's value.
    EXPECT_EQ(dark->child({{"layout", "split"}})->raw(verrin::TokenName("hue")), QStringLiteral("dark-root"));
}

TEST(Tokens, ClassRulesServeOnlyScopesThatAddTheClass)
{
    const QString css = ":root { --track: page; } .setk__card { --track: card; } .setk__card [data-hue] { --h: x; }";
    auto root = rootOf(css);
    EXPECT_EQ(root->raw(verrin::TokenName("track")), QStringLiteral("page"));
    auto card = root->child({}, {"setk__card"});
    EXPECT_EQ(card->raw(verrin::TokenName("track")), QStringLiteral("card"));
    EXPECT_FALSE(card->raw(verrin::TokenName("h")).has_value());  // its subject is a hued scope inside the card
    // This scope adds only a hue. The card class of its parent satisfies the first half of the
    // selector, --track is inherited, and classes() lists the class although it was added higher
    // up.
    auto hued = card->child({{"hue", "blue"}});
    EXPECT_EQ(hued->raw(verrin::TokenName("h")), QStringLiteral("x"));
    EXPECT_EQ(hued->raw(verrin::TokenName("track")), QStringLiteral("card"));
    EXPECT_EQ(hued->classes(), (Classes{"setk__card"}));
}

TEST(Tokens, ExpressionCachesAreBounded)
{
    auto t = rootOf(":root { --c: #000; }");
    // The texts run from 0px to one below the limit and are all different, so the cache ends
    // exactly full with nothing dropped yet.
    for (int i = 0; i < kExpressionCacheLimit; ++i) t->lenOf(QStringLiteral("%1px").arg(i));
    EXPECT_EQ(TokensProbe::lengths(*t), kExpressionCacheLimit);
    t->lenOf("0px");  // already there
    EXPECT_EQ(TokensProbe::lengths(*t), kExpressionCacheLimit);
    t->lenOf("99999px");  // the 2049th distinct one empties the cache first
    EXPECT_EQ(TokensProbe::lengths(*t), 1);

    // The result depends on the colour passed in, not on the text alone, so keeping it under the
    // text would give a wrong answer to a later caller with another colour.
    t->colorOf("#fff", Color{1, 0, 0, 1});  // with a current colour nothing is kept
    EXPECT_EQ(TokensProbe::colours(*t), 0);
    t->colorOf("#fff");
    EXPECT_EQ(TokensProbe::colours(*t), 1);
}

TEST(Tokens, ColourOfWithCurrentColour)
{
    auto t = rootOf("");
    // Mixing with transparent lowers only the opacity: blue stays at 1 while alpha is halved.
    const Color c = t->colorOf("color-mix(in srgb, currentColor 50%, transparent)", Color{0, 0, 1, 1});
    EXPECT_NEAR(c.blue, 1, 1e-6);
    EXPECT_NEAR(c.alpha, 0.5, 1e-9);
}

TEST(LineBox, SnapsToDevicePixels)
{
    const FaceMetrics face{0.9, 0.23};
    const LineBox one = normalLineBox(face, 14, 1);  // 12.6 and 3.22: nothing moves at ratio 1
    EXPECT_EQ(one.ascent, 13);
    EXPECT_EQ(one.height, 16);
    // Rounding gives 25 and 6 device pixels, 31 in all, or 15.5. The descent would lose 0.44 that
    // way, so it takes one pixel from the ascent: 24 and 7, which leaves an ascent of 12 and the
    // same height.
    const LineBox two = normalLineBox(face, 14, 2);  // 25.2 and 6.44: the descent rounded down
    EXPECT_EQ(two.ascent, 12);
    EXPECT_EQ(two.height, 15.5);
    // A ratio of zero or one that is not a number is treated as 1, which also avoids dividing by
    // it.
    const LineBox zero = normalLineBox(face, 14, 0);
    EXPECT_EQ(zero.height, one.height);
    EXPECT_EQ(normalLineBox(face, 14, std::nan("")).height, one.height);
}

// Gives the scope a measuring function with fixed metrics, so line heights do not depend on
// installed fonts, and notes each family measured. That function holds a pointer to the fixture,
// so the tokens must not be used after the test ends.
class TextStyles : public ::testing::Test {
protected:
    std::shared_ptr<Tokens> make(std::shared_ptr<const VerrinTypography> typography, double ratio = 2)
    {
        CssContext context;
        context.textPixelRatio = ratio;
        auto sheet = TokenSheet::parse(
            ":root { --verrin-font-sans: 'Inter Variable', ui-sans-serif, system-ui, sans-serif;"
            " --verrin-font-mono: 'JetBrains Mono', monospace; --verrin-font-size-sm: 0.875rem;"
            " --verrin-leading-sm: 1.43; --verrin-tracking-sm: -0.01em; --verrin-font-weight-regular: 400;"
            " --verrin-font-weight-medium: 450; --verrin-text: #101010; }");
        return Tokens::root(sheet, {}, context, {}, false, std::move(typography), [this](const TextStyle& s) {
            measured.append(s.fontFamily.value_or(QString()));
            return FaceMetrics{0.9, 0.23};
        });
    }
    QStringList measured;
};

TEST_F(TextStyles, TypeStep)
{
    auto t = make(nullptr);
    const TextStyle s = t->text("sm");
    EXPECT_EQ(s.fontSize, 14);
    EXPECT_EQ(s.height, 1.43);
    // An em in letter spacing is the step's own size, not the usual 16: -0.01 times 14 is -0.14.
    EXPECT_DOUBLE_EQ(s.letterSpacing, -0.14);  // em is the size
    EXPECT_TRUE(s.inherit);
    EXPECT_EQ(s.fontWeight, 400);
    EXPECT_EQ(s.fontFamily, QStringLiteral("Inter Variable"));
    EXPECT_FALSE(s.fontFamilyFallback.has_value());  // the generic names are dropped
    EXPECT_FALSE(s.fontFeatures.has_value());
    EXPECT_EQ(s.fontVariations,
              (QList<FontVariation>{{QStringLiteral("wght"), 400}, {QStringLiteral("opsz"), 14}}));
    EXPECT_EQ(s.color, t->color(verrin::token::text));
    EXPECT_TRUE(measured.isEmpty());  // a given height needs no measurement
}

TEST_F(TextStyles, ExactWeightOnTheAxisAndFacesLineHeight)
{
    auto typography = std::make_shared<VerrinTypography>();
    typography->features = {{QStringLiteral("cv11"), 1}};
    typography->fallbacks.insert("Inter Variable", {"Noto Color Emoji"});
    auto t = make(typography);
    const TextStyle s = t->textAt(Color{1, 0, 0, 1}, "medium", 14);
    // The font weight is rounded to a hundred, while the wght axis keeps the exact 450.
    EXPECT_EQ(s.fontWeight, 500);
    EXPECT_EQ(s.fontVariations.front().value, 450);
    EXPECT_EQ(s.fontFamilyFallback, QStringList{"Noto Color Emoji"});
    EXPECT_EQ(s.fontFeatures, typography->features);
    EXPECT_EQ(s.color, (Color{1, 0, 0, 1}));
    EXPECT_FALSE(s.inherit);
    // With metrics of 0.9 and 0.23 at 14 pixels and ratio 2, the line box is 15.5 pixels; the
    // style holds it as a multiple of the size.
    EXPECT_DOUBLE_EQ(*s.height, 15.5 / 14);  // the snapped line box at the text pixel ratio
    EXPECT_EQ(measured, QStringList{"Inter Variable"});

    TextOptions monoOptions;
    monoOptions.mono = true;
    const TextStyle mono = t->textAt(std::nullopt, "regular", 13, monoOptions);
    EXPECT_EQ(mono.fontFamily, QStringLiteral("JetBrains Mono"));
    EXPECT_FALSE(mono.fontFeatures.has_value());
    EXPECT_EQ(mono.fontVariations.size(), 1);  // no optical size for mono
    // With a size of zero there is no multiple to give, so the height stays unset.
    EXPECT_EQ(t->textAt(std::nullopt, "regular", 0).height, std::nullopt);
}

TEST(TokenGuard, FallsBackAndLogsOnce)
{
    // Static because a message handler is a plain function pointer: its lambda can capture
    // nothing, yet it can still reach a static local. Clearing it keeps a repeated run from
    // counting old messages.
    static QStringList logged;
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("verrin.tokens.warning=true"));
    auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        logged.append(text);
    });
    auto t = rootOf(":root { --ok: 2px; }");
    EXPECT_EQ(tokenOr(7.0, [&] { return t->len(verrin::TokenName("ok")); }), 2);
    EXPECT_EQ(tokenOr(7.0, [&] { return t->len(verrin::TokenName("guard-missing")); }), 7);
    EXPECT_EQ(tokenOr(7.0, [&] { return t->len(verrin::TokenName("guard-missing")); }), 7);
    EXPECT_EQ(tokenOr(Color{}, [&] { return t->colorOf("#zzzzzz"); }), Color{});
    // Put back before the first ASSERT, which leaves the test at once on failure and would
    // otherwise keep this handler installed. Two messages are expected: one for both reads of the
    // missing token, one for the bad colour.
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0], R"m(CssFormatException: no token "--guard-missing")m");
}

}  // namespace

// A sheet that lacks a colour draws the base sheet's own value for it: one
// palette for the whole kit, whichever component asks.
TEST(FallbackPalette, IsTheBaseSheetsOwnValue)
{
    QLoggingCategory::setFilterRules(QStringLiteral("verrin.tokens.warning=false"));
    // Covers both ways to lack a colour: --verrin-text is there but cannot be read as one, and the
    // other names are not declared at all.
    const auto bare = rootOf(":root { --verrin-text: not-a-colour; }", {{"theme", "dark"}});
    const auto base = baseTokens();
    for (const TokenName& name : {token::text, token::textSubtle, token::border, token::accentSolid, token::glassThick}) {
        SCOPED_TRACE(name.text().toStdString());
        EXPECT_EQ(colorOr(*bare, name), base->color(name));
        EXPECT_EQ(fallbackColor(name), base->color(name));
    }
    // Light, whatever the theme asked for.
    EXPECT_GT(colorOr(*bare, token::bg).red, 0.9);
    // A name the base sheet lacks too: a neutral grey, never a crash.
    EXPECT_EQ(fallbackColor(TokenName("no-such-colour")), (Color{0.5, 0.5, 0.5, 1}));
    // Filter rules hold for the whole process, so they are cleared again for the tests that
    // follow.
    QLoggingCategory::setFilterRules({});
}
