/*
 * Pins how token CSS text turns into rules, from splitting a string outside brackets up to parsing
 * whole sheets. Tables of cases feed the splitter, the selector parser and the block parser;
 * single tests check order, sharing, values and what a rule says about a scope. The parsed rules
 * come sorted for applying, lower specificity first and then source order, so an index in `rules`
 * need not match the place in the text. Unusable input is expected to cost rules, not to raise an
 * error.
 */
#include "test_names.h"
#include "tokens/sheet.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

// "theme=dark", "hue", "!platform=desktop", ".card": one condition each.
QString describe(const std::vector<TokenCondition>& conditions)
{
    QStringList parts;
    for (const auto& c : conditions) {
        QString s = c.negated ? QStringLiteral("!") : QString();
        if (c.isClass) s += u'.';
        s += c.name;
        // A value that is present but empty still prints its sign, which tells [data-x=] ("x=")
        // from [data-hue] ("hue").
        if (c.value) s += u'=' + *c.value;
        parts << s;
    }
    return parts.join(u',');
}

struct SplitCase {
    const char* text;
    char separator;
    QStringList pieces;
};

class SplitTop : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTop, SplitsOutsideBrackets)
{
    const auto& c = GetParam();
    EXPECT_EQ(splitTop(QString::fromUtf8(c.text), QLatin1Char(c.separator)), c.pieces) << c.text;
}

// A comma keeps empty pieces, so ",a,," gives four and empty text gives one. A space takes a run
// of whitespace as one break and drops empty pieces, so empty text gives none. Round and square
// brackets shield what is inside them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTop,
    ::testing::Values(SplitCase{",a,,", ',', {"", "a", "", ""}}, SplitCase{"", ',', {""}},
                      SplitCase{"a (b, c), d", ',', {"a (b, c)", "d"}},
                      SplitCase{"rgb(1,2,3) [x,y] ,z", ',', {"rgb(1,2,3) [x,y]", "z"}},
                      SplitCase{"  a  b\n\tc ", ' ', {"a", "b", "c"}},
                      SplitCase{"f(a b) [c d]", ' ', {"f(a b)", "[c d]"}}, SplitCase{"", ' ', {}},
                      SplitCase{")a,b(", ',', {")a,b("}},  // below depth 0 nothing splits
                      SplitCase{"--x: calc(1px; 2px); --y: 1", ';', {"--x: calc(1px; 2px)", "--y: 1"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
        // The separator is part of the name because the empty text occurs twice, and GoogleTest
        // needs unique names within a suite.
        const std::string by = info.param.separator == ' ' ? "spaces" : std::string(1, info.param.separator);
        return velan::test::testName(std::string(info.param.text) + " by " + by);
    });

// One selector and what it should parse to. For an unusable one the test stops after finding no
// rule, so the last three fields stay at their defaults.
struct SelectorCase {
    const char* selector;
    bool usable;
    int specificity = 0;
    const char* conditions = "";
    const char* subject = "";
};

class Selectors : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(Selectors, ParseIntoConditions)
{
    const auto& c = GetParam();
    // The selector gets a block with one custom property, since a block without any yields no rule
    // whatever its selector.
    auto sheet = TokenSheet::parse(QStringLiteral("%1 { --x: 1px; }").arg(QString::fromUtf8(c.selector)));
    if (!c.usable) {
        EXPECT_TRUE(sheet->rules.empty()) << c.selector;
        return;
    }
    ASSERT_EQ(sheet->rules.size(), 1u) << c.selector;
    const TokenRule& rule = sheet->rules.front();
    EXPECT_EQ(rule.specificity, c.specificity) << c.selector;
    EXPECT_EQ(describe(rule.conditions), QString::fromUtf8(c.conditions)) << c.selector;
    ASSERT_TRUE(rule.subject.has_value());
    EXPECT_EQ(describe(*rule.subject), QString::fromUtf8(c.subject)) << c.selector;
}

// Each :root, class or attribute adds one to the specificity, and :not() adds what it holds, so
// ":root:not([data-platform='desktop'])" is 1 + 1 = 2. :root leaves no condition. The conditions
// gather the whole selector, the subject just the last compound without its negated ones, so
// "[data-x='a'] :not([data-y])" has an empty subject.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selectors,
    ::testing::Values(
        SelectorCase{":root", true, 1},
        SelectorCase{":root[data-theme='dark'] [data-hue]", true, 3, "theme=dark,hue", "hue"},
        SelectorCase{":root:root:root:root:root[data-theme='light']", true, 6, "theme=light", "theme=light"},
        SelectorCase{":root:not([data-platform='desktop'])", true, 2, "!platform=desktop", ""},
        SelectorCase{".settingsScreen[data-layout='split']", true, 2, ".settingsScreen,layout=split",
                     ".settingsScreen,layout=split"},
        SelectorCase{".setk__card [data-hue=blue]", true, 2, ".setk__card,hue=blue", "hue=blue"},
        SelectorCase{"[data-x=\"a']", true, 1, "x=a", "x=a"},  // quotes need not match
        SelectorCase{"[data-x=]", true, 1, "x=", "x="},
        SelectorCase{"[data-x='a'] :not([data-y])", true, 2, "x=a,!y", ""},
        SelectorCase{"", true, 0},
        SelectorCase{"div", false}, SelectorCase{"*", false}, SelectorCase{"#id", false},
        SelectorCase{":root > [data-x]", false}, SelectorCase{":hover", false},
        SelectorCase{"[theme=dark]", false}, SelectorCase{"[data-x~=y]", false}, SelectorCase{".1a", false},
        SelectorCase{":root::before", false}, SelectorCase{"[data-]", false}),
    velan::test::NamedBy<&SelectorCase::selector>());

TEST(TokenSheet, LaterSheetComesLaterAtEqualSpecificity)
{
    auto sheet = TokenSheet::parseAll({QStringLiteral(":root[data-theme='dark'] { --x: 1px; } :root { --x: 2px; }"),
                                       QStringLiteral(":root { --x: 3px; }")});
    ASSERT_EQ(sheet->rules.size(), 3u);
    QStringList applied;
    for (const auto& r : sheet->rules) applied << r.declarations->value("--x");
    // Applied in this order, so the last wins: the earlier sheet's more specific rule outranks both.
    EXPECT_EQ(applied, (QStringList{"2px", "3px", "1px"}));
    // `order` is the place in the source, counted on across sheets: the dark rule is 0, its
    // neighbour 1 and the second sheet's rule 2.
    EXPECT_EQ(sheet->rules[0].order, 1);
    EXPECT_EQ(sheet->rules[1].order, 2);
    EXPECT_EQ(sheet->rules[2].order, 0);
}

struct SheetCase {
    const char* name;
    const char* text;
    int rules;
    bool reducedMotion = false;
};

class SheetBlocks : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetBlocks, KeepOnlyUsableRules)
{
    const auto& c = GetParam();
    auto sheet = TokenSheet::parse(QString::fromUtf8(c.text));
    ASSERT_EQ(int(sheet->rules.size()), c.rules) << c.name;
    for (const auto& r : sheet->rules) EXPECT_EQ(r.reducedMotion, c.reducedMotion) << c.name;
}

// Both values of prefers-reduced-motion set the flag. A nested block costs the whole outer rule,
// its --x included. Stray text runs on into the next prelude, so "--x: 1px; :root" becomes one
// unusable selector. A block left open ends with the text and still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetBlocks,
    ::testing::Values(
        SheetCase{"reduce", "@media (prefers-reduced-motion: reduce) { :root { --x: 0ms; } }", 1, true},
        SheetCase{"no preference counts too", "@media (prefers-reduced-motion: no-preference) { :root { --x: 0ms; } }",
                  1, true},
        SheetCase{"other media", "@media (min-width: 40rem) { :root { --x: 1px; } }", 0},
        SheetCase{"other at-rules", "@supports (x: y) { :root { --x: 1px; } } @font-face { --x: 1px; }", 0},
        SheetCase{"nested block", ":root { --x: 1px; .a { --y: 2px; } }", 0},
        SheetCase{"only ordinary properties", ":root { color: red; }", 0},
        SheetCase{"empty block", ":root { }", 0},
        SheetCase{"comments", "/* :root { --a: 1px; } */ :root { /* --b: x; */ --c: 1px; }", 1},
        SheetCase{"statements", "@charset \"utf-8\"; @import url(x.css); :root { --c: 1px; }", 1},
        SheetCase{"stray text joins the next prelude", "--x: 1px; :root { --c: 1px; }", 0},
        SheetCase{"unclosed block", ":root { --c: 1px;", 1},
        SheetCase{"text after the last block", ":root { --c: 1px; } :root --d: 2px", 1}),
    velan::test::NamedBy<&SheetCase::name>());

TEST(TokenSheet, DropsABadSelectorAloneAndOrdinaryProperties)
{
    auto sheet = TokenSheet::parse(QStringLiteral("a .b, :root[data-theme=dark] { --x: 1px; color: red }"));
    ASSERT_EQ(sheet->rules.size(), 1u);
    EXPECT_EQ(describe(sheet->rules[0].conditions), "theme=dark");
    EXPECT_EQ(*sheet->rules[0].declarations, (Declarations{{"--x", "1px"}}));
}

TEST(TokenSheet, SelectorListsShareOneDeclarationMap)
{
    auto sheet = TokenSheet::parse(QStringLiteral(".settingsScreen__group, .setk__card { --y: 2px; }"));
    ASSERT_EQ(sheet->rules.size(), 2u);
    // Pointers are compared, not contents: an equal copy would not do.
    EXPECT_EQ(sheet->rules[0].declarations.get(), sheet->rules[1].declarations.get());
    EXPECT_EQ(sheet->rules[0].order + 1, sheet->rules[1].order);
    // An empty item of a list is the empty selector; "a" is dropped.
    EXPECT_EQ(TokenSheet::parse(QStringLiteral("a,,:root { --z: 1px; }"))->rules.size(), 2u);
}

TEST(TokenSheet, ReadsDeclarationValues)
{
    auto sheet = TokenSheet::parse(QStringLiteral(
        ":root { --x:   1px\n   solid; --c: calc(1px; 2px); --e: ; --i: 1px !important; --x2 : a; --x2: b; -y: 1px }"));
    ASSERT_EQ(sheet->rules.size(), 1u);
    const Declarations& d = *sheet->rules[0].declarations;
    // The line break and the spaces inside the value shrink to one space.
    EXPECT_EQ(d.value("--x"), "1px solid");
    EXPECT_EQ(d.value("--c"), "calc(1px; 2px)");
    // value() also gives an empty string for a missing key, so it takes contains() to show that an
    // empty declaration is kept.
    EXPECT_TRUE(d.contains("--e"));
    EXPECT_EQ(d.value("--e"), "");
    EXPECT_EQ(d.value("--i"), "1px !important");
    // The space before the colon is not part of the name, so both declarations share one key and
    // the later wins.
    EXPECT_EQ(d.value("--x2"), "b");
    EXPECT_FALSE(d.contains("-y"));
}

TEST(TokenCondition, TestsAttributesAndClasses)
{
    const Attributes attributes{{"theme", "dark"}, {"hue", "blue"}};
    const Classes classes{"setk__card"};
    // The fields are name, value, negated and isClass. A condition without a value asks just that
    // the attribute exists.
    EXPECT_TRUE((TokenCondition{"theme", QStringLiteral("dark")}.holds(attributes, classes)));
    EXPECT_FALSE((TokenCondition{"theme", QStringLiteral("Dark")}.holds(attributes, classes)));
    EXPECT_TRUE((TokenCondition{"hue", std::nullopt}.holds(attributes, classes)));
    EXPECT_FALSE((TokenCondition{"hue", std::nullopt, true}.holds(attributes, classes)));
    // A negated condition also holds when the attribute is missing altogether.
    EXPECT_TRUE((TokenCondition{"platform", QStringLiteral("desktop"), true}.holds(attributes, classes)));
    EXPECT_TRUE((TokenCondition{"setk__card", std::nullopt, false, true}.holds(attributes, classes)));
    // Classes and attributes are looked up apart: there is an attribute `theme` but no such class.
    EXPECT_FALSE((TokenCondition{"theme", std::nullopt, false, true}.holds(attributes, classes)));
}

TEST(TokenRule, AsksForAndAboutScope)
{
    auto sheet = TokenSheet::parse(QStringLiteral(
        ":root[data-theme='dark'] [data-hue] { --a: 1; } :root:not([data-hue]) { --b: 1; } .card [data-hue] { --c: 1; }"));
    ASSERT_EQ(sheet->rules.size(), 3u);
    const QSet<QString> hue{"hue"};
    const TokenRule& notHue = sheet->rules[0];   // specificity 2, first
    const TokenRule& cardHue = sheet->rules[1];  // specificity 2, later
    const TokenRule& darkHue = sheet->rules[2];  // specificity 3
    EXPECT_EQ(describe(notHue.conditions), "!hue");
    EXPECT_FALSE(notHue.asksFor(hue, {}));  // negated conditions never ask
    EXPECT_TRUE(darkHue.asksFor(hue, {}));
    EXPECT_TRUE(darkHue.aboutScope(hue, {}));
    EXPECT_FALSE(darkHue.asksFor({"theme"}, {}) && darkHue.aboutScope({"theme"}, {}));
    EXPECT_TRUE(cardHue.asksFor({}, {"card"}));
    EXPECT_FALSE(cardHue.aboutScope({}, {"card"}));  // its subject is the hued scope below the card
    TokenRule appended = darkHue;
    // With no subject, the rule counts as being about a scope even when that scope names no
    // attribute and no class.
    appended.subject.reset();
    EXPECT_TRUE(appended.aboutScope({}, {}));
}

}  // namespace

namespace {

TEST(TokenSheet, NeverFailsOnTruncatedOrGarbledText)
{
    QFile file(QStringLiteral(":/packages/verrin/assets/css/tokens.css"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const size_t full = TokenSheet::parse(text)->rules.size();
    EXPECT_GT(full, 0u);
    // Cuts the text at every third position, wherever that falls; a shortened sheet must not give
    // more rules than the full one.
    for (qsizetype n = 0; n < text.size(); n += 3) {
        EXPECT_LE(TokenSheet::parse(text.left(n))->rules.size(), full);
    }
    const QString noise = QStringLiteral("{}()[]:;,'\"/*@ -.");
    QString garbled = text;
    // The fixed start value and unsigned arithmetic, which wraps at 2^32, give the same garbling
    // on each run.
    quint32 seed = 7;
    for (int round = 0; round < 400; ++round) {
        seed = seed * 1103515245u + 12345u;
        // The damage adds up over the rounds, since the same string is changed again. The place
        // comes from the whole seed, the character from its upper 16 bits.
        garbled[qsizetype(seed % quint32(garbled.size()))] = noise[qsizetype((seed >> 16) % quint32(noise.size()))];
        // Nothing is asserted: the parse just has to return.
        TokenSheet::parse(garbled);
    }
}

}  // namespace
