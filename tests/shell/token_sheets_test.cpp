// The real token sheets, as start-up loads them: every token name the code
// reads evaluates in both themes, with reduced motion on and off, and the
// values make sense to a person looking at them.

#include "chat/accent_sheets.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "token_catalog.h"
#include "tokens/names.h"
#include "tokens/tokens.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

#include <cmath>

using namespace velan;
using velan::test::TokenKind;
using verrin::Color;
using verrin::Tokens;

namespace {

// One parameter of the suite. The theme string goes unchanged into the root's "theme" attribute
// and is compared with "dark" in the tests, so its spelling matters.
struct Variant {
    const char* theme;
    bool reducedMotion;
};

// Turns a variant into the suffix of its test name. The suffix must be unique and made of letters,
// digits or underscores: light with reduced motion gives "lightReduced".
std::string variantName(const ::testing::TestParamInfo<Variant>& info)
{
    return std::string(info.param.theme) + (info.param.reducedMotion ? "Reduced" : "Moving");
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Channels must be in 0 to
// 1. Alpha is ignored, so a translucent colour has to go through over() first.
double luminance(const Color& c)
{
    auto lin = [](double x) { return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.red) + 0.7152 * lin(c.green) + 0.0722 * lin(c.blue);
}

// The order of the arguments does not matter, since the lighter one always goes on top. Equal
// colours give 1; black and white give 1.05 / 0.05 = 21.
double contrast(const Color& a, const Color& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a colour looks like once laid over the page.
Color over(const Color& top, const Color& page)
{
    // Plain source-over blending with the page taken as opaque: a channel of 0 at alpha 0.1 over a
    // page of 1 gives 0.9.
    auto ch = [&](double t, double p) { return t * top.alpha + p * (1 - top.alpha); };
    return {ch(top.red, page.red), ch(top.green, page.green), ch(top.blue, page.blue), 1};
}

// Loads the sheets once for the whole process, at the first call, and shares them among the tests.
// The settings styles are installed on the base sheet inside the initialiser, so no caller can get
// the sheets before that is done.
std::shared_ptr<AccentSheets> sheets()
{
    static const std::shared_ptr<AccentSheets> loaded = [] {
        auto s = AccentSheets::load();
        installSettingsStyles(s->base());
        return s;
    }();
    return loaded;
}

// Builds the root scope for a fixed desktop window, so that theme and motion are all that differs
// between variants of one sheet.
std::shared_ptr<Tokens> rootFor(const std::shared_ptr<const verrin::TokenSheet>& sheet, const Variant& v)
{
    verrin::CssContext context;
    context.viewportWidth = 1200;
    context.viewportHeight = 800;
    context.pixelRatio = 2;
    context.textPixelRatio = 2;
    const verrin::Env env{{"safe-area-inset-top", "0px"}, {"safe-area-inset-bottom", "0px"},
                          {"safe-area-inset-left", "0px"}, {"safe-area-inset-right", "0px"}};
    return Tokens::root(sheet, {{"platform", "desktop"}, {"theme", QString::fromLatin1(v.theme)}}, context, env,
                        v.reducedMotion);
}

// Reads one token as the code reads it and checks it is a sensible value of its kind.
void readAsTheCodeDoes(const Tokens& t, const velan::test::TokenName& token)
{
    const verrin::TokenName& n = token.name;
    // One test walks the whole catalogue, so a failure has to carry the token's name to be
    // traceable.
    SCOPED_TRACE(n.text().toStdString());
    switch (token.kind) {
    case TokenKind::length: {
        const double v = t.len(n);
        EXPECT_TRUE(std::isfinite(v));
        // Zero is a valid length, a negative one is not. Tracking may be negative and therefore
        // has its own case, bounded on both sides.
        EXPECT_GE(v, 0);
        break;
    }
    case TokenKind::number:
        EXPECT_GT(t.number(n), 0);
        // Weights are read a second time through weight(), which takes only the step. The prefix
        // is 19 characters long, so "verrin-font-weight-bold" becomes "bold".
        if (n.text().startsWith(QLatin1String("verrin-font-weight-"))) {
            const int w = t.weight(n.text().mid(19));
            EXPECT_GE(w, 100);
            EXPECT_LE(w, 900);
        }
        break;
    case TokenKind::tracking:
        EXPECT_LT(std::abs(t.len(n, 14.0)), 2);
        break;
    case TokenKind::families:
        // ASSERT leaves this function when the list is empty, which keeps front() below from
        // reading an empty list; the caller's loop still goes on to the next token.
        ASSERT_FALSE(t.families(n).isEmpty());
        EXPECT_TRUE(QFontDatabase::families().contains(t.families(n).front())) << "font not installed";
        break;
    case TokenKind::duration:
        // There is no lower bound above zero, because reduced motion sets durations to 0.
        EXPECT_LE(t.duration(n).count(), 1'000'000);
        break;
    case TokenKind::curve:
        // An easing has to end at 1, or the animated value would jump when the animation finishes.
        // Values in between are not checked, as a spring may pass 1 on its way.
        EXPECT_NEAR(t.curve(n).transform(1), 1, 1e-12);
        break;
    case TokenKind::shadows:
        EXPECT_FALSE(t.shadow(n).isEmpty());
        break;
    case TokenKind::colour: {
        const Color c = t.color(n);
        EXPECT_GE(c.alpha, 0);
        EXPECT_LE(c.alpha, 1);
        break;
    }
    }
}

class TokenSheets : public ::testing::TestWithParam<Variant> {};

TEST_P(TokenSheets, EveryNameTheCodeReadsEvaluates)
{
    auto root = rootFor(sheets()->base(), GetParam());
    for (const auto& token : velan::test::tokenCatalog()) readAsTheCodeDoes(*root, token);
    // The same names through the scopes the app adds: a settings card, a group, a hued row.
    for (const auto& scope : {root->child({}, {"setk__card"}), root->child({}, {"settingsScreen__group"}),
                              root->child({{"hue", "indigo"}})}) {
        // A scope can redefine a variable that other tokens refer to, so the whole catalogue is
        // read again in each one.
        for (const auto& token : velan::test::tokenCatalog()) readAsTheCodeDoes(*scope, token);
    }
    for (const char* step : {"xs", "sm", "md"}) {
        for (const char* weight : {"regular", "medium", "semibold", "bold"}) {
            EXPECT_NO_THROW(root->text(QString::fromLatin1(step), std::nullopt, QString::fromLatin1(weight)));
        }
    }
    // Whole expressions, with var() nested in calc(), in a list of shadows and in color-mix().
    // Only that they evaluate is checked, not what they give.
    EXPECT_NO_THROW(root->lenOf("calc(var(--verrin-control-height-md) - 0.375rem)"));
    EXPECT_NO_THROW(root->shadowOf("inset 0 var(--verrin-hairline) 0 var(--verrin-glass-highlight), var(--verrin-shadow-2)"));
    EXPECT_NO_THROW(root->colorOf("color-mix(in srgb, var(--verrin-bg) 82%, transparent)"));
}

TEST_P(TokenSheets, ReadableInBothThemes)
{
    auto root = rootFor(sheets()->base(), GetParam());
    const Color page = root->color(verrin::token::bg);
    const bool dark = QByteArray(GetParam().theme) == "dark";
    // Ties the theme's name to its look: if the attribute matched no rule, both themes would get
    // the same page and one of them would fail here.
    EXPECT_EQ(luminance(page) < 0.1, dark);
    // 7 and 4.5 are the WCAG contrast levels AAA and AA for text of normal size.
    EXPECT_GE(contrast(root->color(verrin::token::text), page), 7);
    EXPECT_GE(contrast(root->color(verrin::token::textMuted), page), 4.5);
    EXPECT_GE(contrast(root->color(velan::token::ink2), root->color(velan::token::paper2)), 4.5);
    EXPECT_GE(contrast(root->color(verrin::token::accentContrast), root->color(verrin::token::accentSolid)), 4.5);
    // contrast() ignores alpha, so the border is laid over the page before it is measured. It only
    // has to be visible, hence the low bound.
    EXPECT_GE(contrast(over(root->color(verrin::token::border), page), page), 1.15);
    for (const char* tone : {"info", "success", "warning", "danger"}) {
        const Color text = root->color(verrin::TokenName(QStringLiteral("verrin-%1-text").arg(QLatin1String(tone))));
        const Color soft =
            over(root->color(verrin::TokenName(QStringLiteral("verrin-%1-soft").arg(QLatin1String(tone)))), page);
        EXPECT_GE(contrast(text, soft), 4.5) << tone;
    }
    // The card's track stands apart from the card.
    auto card = root->child({}, {"setk__card"});
    EXPECT_NE(card->color(verrin::token::segmentTrack), root->color(verrin::token::segmentTrack));
    EXPECT_EQ(card->color(verrin::token::segmentTrack), root->color(velan::token::paper3));
}

TEST_P(TokenSheets, ReducedMotionShortensTransitions)
{
    auto root = rootFor(sheets()->base(), GetParam());
    if (GetParam().reducedMotion) {
        EXPECT_EQ(root->duration(verrin::token::durationFast).count(), 0);
        EXPECT_EQ(root->duration(verrin::token::durationNormal).count(), 0);
        EXPECT_LE(root->curve(verrin::token::easeSpring).transform(0.7), 1);  // no overshoot
    } else {
        // Together these two also prove that the normal duration is above zero.
        EXPECT_GT(root->duration(verrin::token::durationFast).count(), 0);
        EXPECT_GT(root->duration(verrin::token::durationNormal), root->duration(verrin::token::durationFast));
    }
}

TEST_P(TokenSheets, AnAccentSheetTakesOverTheAccent)
{
    // Repeating :root raises the selector's specificity: five pseudo-classes and one attribute
    // count as six, which beats a shorter selector wherever it stands in the sheets.
    const QString accent = QStringLiteral(
        ":root:root:root:root:root[data-theme='light'] { --app-accent: #0a84ff; --app-on-accent: #ffffff; }\n"
        ":root:root:root:root:root[data-theme='dark'] { --app-accent: #51fcfb; --app-on-accent: #00302f; }\n");
    auto root = rootFor(sheets()->sheetFor(accent), GetParam());
    for (const auto& token : velan::test::tokenCatalog()) readAsTheCodeDoes(*root, token);
    const bool dark = QByteArray(GetParam().theme) == "dark";
    EXPECT_EQ(root->raw(velan::token::accent), dark ? QStringLiteral("#51fcfb") : QStringLiteral("#0a84ff"));
    // These two tokens must follow the replaced accent, while the hued row below keeps its own
    // blue in either theme.
    EXPECT_EQ(root->color(verrin::token::accentSolid), root->color(velan::token::accent));
    EXPECT_EQ(root->color(verrin::token::segmentThumb), root->color(velan::token::accent));
    EXPECT_EQ(root->child({{"hue", "blue"}})->raw(velan::token::hue), dark ? QStringLiteral("#4ea1ff") : QStringLiteral("#0a6fe0"));
}

INSTANTIATE_TEST_SUITE_P(Sheets, TokenSheets,
                         ::testing::Values(Variant{"light", false}, Variant{"light", true}, Variant{"dark", false},
                                           Variant{"dark", true}),
                         variantName);

TEST(TokenSheets, DeclareNothingTheParserDrops)
{
    // Every block of the asset sheets gives rules: a typo in a selector would silently drop a theme.
    for (const QString& text : sheets()->texts()) {
        const auto parsed = verrin::TokenSheet::parse(text);
        // Each rule closes one brace, and an @media wrapper closes one more without being a rule.
        // One plain rule and an @media holding two give 4 - 1 = 3. The count relies on the sheets
        // having no braces in comments or strings and no other block that wraps rules.
        const int blocks = int(text.count(u'}')) - int(text.count(QLatin1String("@media")));
        EXPECT_EQ(int(parsed->rules.size()), blocks);
    }
}

}  // namespace
