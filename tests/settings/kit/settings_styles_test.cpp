/*
 * Parses a small base sheet, adds the settings rules to it and reads tokens back through scopes,
 * to check that hues, cards and screen measures resolve as the settings need. A scope starts at
 * Tokens::root with attributes such as the theme, and child() adds a hue, a layout or a class to
 * it. Installing changes the sheet it is given, so tests that read tokens build a new one through
 * styledSheet(). The last tests cover the text style made from the font tokens and the folding of
 * text to plain lower case.
 */
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "test_names.h"
#include "tokens/names.h"

#include <gtest/gtest.h>

using namespace velan;
using verrin::Tokens;
using verrin::TokenSheet;

namespace {

// The track is declared through --app-paper-2 and not as a colour, so a scope that gets #dddddd
// instead must have had the track itself declared anew. No hue is declared here, so any hue read
// later comes from the settings rules.
const char* kBase = ":root { --app-paper-2: #eeeeee; --app-paper-3: #dddddd; --app-ink: #111111;"
                    " --verrin-segment-track: var(--app-paper-2); --verrin-bg: #fafafa; --verrin-text: #222222;"
                    " --verrin-font-sans: 'Inter', sans-serif; --verrin-font-mono: 'JetBrains Mono', monospace;"
                    " --verrin-font-weight-regular: 400; --verrin-font-weight-bold: 700; }";

std::shared_ptr<TokenSheet> styledSheet()
{
    auto sheet = TokenSheet::parse(QString::fromLatin1(kBase));
    installSettingsStyles(sheet);
    return sheet;
}

TEST(SettingsStyles, TheBuiltInSheetGivesItsRules)
{
    auto parsed = TokenSheet::parse(settingsStyleSheet());
    // Counts the rules of the built-in sheet. Adding or removing one changes this number and the
    // 23 in the next test.
    EXPECT_EQ(parsed->rules.size(), 23u);
    // Rules are kept sorted with the highest specificity last, so back() is the strongest one.
    EXPECT_EQ(parsed->rules.back().specificity, 3);  // the dark hue rule outranks the rest
}

TEST(SettingsStyles, InstalledOncePerSheet)
{
    auto sheet = TokenSheet::parse(QString::fromLatin1(kBase));
    const size_t own = sheet->rules.size();
    installSettingsStyles(sheet);
    EXPECT_EQ(sheet->rules.size(), own + 23);
    // A second install on the same sheet must add nothing, or its rules would pile up with every
    // call.
    installSettingsStyles(sheet);
    EXPECT_EQ(sheet->rules.size(), own + 23);

    // The same text parsed again is another sheet and gets the rules too, so installing is
    // remembered per sheet and not once for the whole program.
    auto fresh = TokenSheet::parse(QString::fromLatin1(kBase));
    installSettingsStyles(fresh);
    EXPECT_EQ(fresh->rules.size(), own + 23);
}

TEST(SettingsStyles, AppendedRulesComeAfterTheSheetsOwn)
{
    // The rule with :root[data-x] has specificity 2 and order 0; the other three have specificity
    // 1 and orders 1, 2 and 3. Sorting by specificity and then by order gives 1, 2, 3, 0.
    auto sheet = TokenSheet::parse(":root[data-x] { --a: 1; } :root { --a: 0; }");
    auto extra = TokenSheet::parse(":root { --a: 2; } [data-y] { --b: 1; }");
    appendTokenRules(*sheet, extra->rules);
    ASSERT_EQ(sheet->rules.size(), 4u);
    QList<int> orders;
    for (const auto& rule : sheet->rules) {
        orders << rule.order;
        if (rule.order >= 2) {
            EXPECT_FALSE(rule.subject.has_value());
        }
    }
    // Orders continue after the sheet's two rules, and everything is sorted again.
    EXPECT_EQ(orders, (QList<int>{1, 2, 3, 0}));
    // This root has no data-x, so the strongest rule doesn't match. Of the two plain :root rules
    // the appended one comes later and wins with 2 over 0.
    EXPECT_EQ(Tokens::root(sheet, {})->raw(verrin::TokenName("a")), QStringLiteral("2"));
}

// The hue is both the attribute's value and the name of the test case; the other two are its
// colours in each theme.
struct HueCase {
    const char* hue;
    const char* light;
    const char* dark;
};

class SectionHues : public ::testing::TestWithParam<HueCase> {};

TEST_P(SectionHues, FollowTheTheme)
{
    const auto& c = GetParam();
    auto sheet = styledSheet();
    // The theme is set on the root and the hue on the child, as a rule must pick the colour by a
    // theme declared further up.
    auto light = Tokens::root(sheet, {{"platform", "desktop"}, {"theme", "light"}})->child({{"hue", c.hue}});
    auto dark = Tokens::root(sheet, {{"platform", "desktop"}, {"theme", "dark"}})->child({{"hue", c.hue}});
    EXPECT_EQ(light->raw(velan::token::hue), QString::fromLatin1(c.light));
    EXPECT_EQ(dark->raw(velan::token::hue), QString::fromLatin1(c.dark));
    const verrin::Color shown = light->colorOf("var(--hue, var(--app-ink))");
    // Channels run from 0 to 1, so red is scaled to 255 and compared with the two digits after the
    // #: for blue, "0a" is 10.
    EXPECT_EQ(qRound(shown.red * 255), QString::fromLatin1(c.light).mid(1, 2).toInt(nullptr, 16));
}

// The colours repeat those of the settings sheet, so a hue changed there has to be changed here as
// well.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionHues,
    ::testing::Values(HueCase{"blue", "#0a6fe0", "#4ea1ff"}, HueCase{"purple", "#9a45c9", "#c77dff"},
                      HueCase{"red", "#dd3a30", "#ff6b61"}, HueCase{"graphite", "#5f6368", "#aeb2b8"},
                      HueCase{"coral", "#c8643f", "#f0906b"}, HueCase{"green", "#2a9d4b", "#4cd571"},
                      HueCase{"yellow", "#b58400", "#ffd43b"}, HueCase{"grey", "#7c7c82", "#a1a1a8"},
                      HueCase{"brown", "#93724e", "#c7a57f"}, HueCase{"mint", "#1f9e8f", "#5fe0cf"},
                      HueCase{"amber", "#c27c00", "#ffb84d"}, HueCase{"indigo", "#4f5bd5", "#8c95ff"},
                      HueCase{"orange", "#d9600d", "#ff9a4d"}, HueCase{"cyan", "#0a86a8", "#4cc9f0"},
                      HueCase{"lime", "#5a8a00", "#a3d93f"}, HueCase{"rose", "#d6336c", "#ff7aa8"},
                      HueCase{"magenta", "#b5279f", "#f07ae0"}, HueCase{"slate", "#4a5a70", "#8fa3bf"}),
    velan::test::NamedBy<&HueCase::hue>());

TEST(SettingsStyles, UnknownHueFallsBackToInk)
{
    auto root = Tokens::root(styledSheet(), {{"theme", "dark"}});
    auto odd = root->child({{"hue", "teal"}});
    EXPECT_FALSE(odd->raw(velan::token::hue).has_value());  // --hue-dark is not declared for it
    // With no value for --hue, var() takes its second argument, so an unknown hue shows the root's
    // ink instead of failing.
    EXPECT_EQ(odd->colorOf("var(--hue, var(--app-ink))"), root->color(velan::token::ink));
}

TEST(SettingsStyles, CardsAndGroupsTakeTheDeeperTrack)
{
    auto root = Tokens::root(styledSheet(), {{"theme", "light"}});
    // The root keeps its own track after the install; only scopes with one of the two classes get
    // the deeper one.
    EXPECT_EQ(root->raw(verrin::token::segmentTrack), QStringLiteral("#eeeeee"));
    for (const char* cls : {"setk__card", "settingsScreen__group"}) {
        auto scope = root->child({}, {QString::fromLatin1(cls)});
        EXPECT_EQ(scope->raw(verrin::token::segmentTrack), QStringLiteral("#dddddd")) << cls;
        // A hued row inside the card still sees the card's track.
        EXPECT_EQ(scope->child({{"hue", "blue"}})->raw(verrin::token::segmentTrack), QStringLiteral("#dddddd"));
    }
}

TEST(SettingsStyles, ScreenMeasures)
{
    auto root = Tokens::root(styledSheet(), {});
    auto screen = root->child({}, {"settingsScreen"});
    EXPECT_EQ(screen->raw(velan::token::sheetGround), QStringLiteral("#fafafa"));
    EXPECT_EQ(screen->lenOf("var(--settings-find-pill)"), 38.4);
    // The side width exists only below a split layout, so code reading it elsewhere must cope with
    // no value.
    EXPECT_FALSE(screen->raw(velan::token::settingsSide).has_value());
    EXPECT_EQ(screen->child({{"layout", "split"}})->len(velan::token::settingsSide), 320);
    // The ground belongs to the screen's class and must not leak to the rest of the app.
    EXPECT_FALSE(root->raw(velan::token::sheetGround).has_value());
}

TEST(PageText, DefaultsAndOptions)
{
    auto tokens = Tokens::root(styledSheet(), {});
    const verrin::TextStyle plain = pageText(*tokens, 14);
    EXPECT_EQ(plain.fontWeight, 400);
    EXPECT_EQ(plain.letterSpacing, 0);
    // The token lists 'Inter' with a fallback family; the style takes the first name, without its
    // quotes.
    EXPECT_EQ(plain.fontFamily, QStringLiteral("Inter"));
    EXPECT_EQ(plain.color, tokens->color(verrin::token::text));
    EXPECT_EQ(plain.fontSize, 14);
    EXPECT_FALSE(plain.inherit);
    EXPECT_TRUE(plain.height.has_value());  // the face's own line box

    PageTextOptions options;
    options.color = verrin::Color{1, 0, 0, 1};
    options.height = 1.5;
    options.mono = true;
    options.tracking = 2;
    // The weight is given by name and looked up in the tokens, where bold is 700.
    options.weight = QStringLiteral("bold");
    const verrin::TextStyle styled = pageText(*tokens, 26, options);
    EXPECT_EQ(styled.fontWeight, 700);
    EXPECT_EQ(styled.fontFamily, QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(styled.height, 1.5);
    EXPECT_EQ(styled.letterSpacing, 2);
    EXPECT_EQ(styled.color, options.color);
}

TEST(Fold, LowersAndStraightensQuotes)
{
    EXPECT_EQ(fold(QStringLiteral("Don\u2019t")), QStringLiteral("don't"));
    // The outer spaces stay: folding changes case and quotes but doesn't trim.
    EXPECT_EQ(fold(QStringLiteral(" \u2018A\u2019 \u201CB\u201D ")), QStringLiteral(" 'a' \"b\" "));
    // Qt compares a null string equal to an empty one, so this asks only that no text comes back.
    EXPECT_EQ(fold(QString()), QString());
}

}  // namespace
