/*
 * Loads the app's style sheets, lays an accent sheet over them and checks which colour each token
 * ends up with. AccentSheets::load gives the base sheet, sheetFor adds the css of one accent to
 * it, and of picks that accent from the bubble colour in AppState. Tests compare sheets by pointer
 * to see whether a parse was repeated, and read tokens through a root built with a theme to see
 * which rule won. Some tests write small sheets of their own into a temporary folder, so that
 * ranks and missing files are under their control.
 */
#include "chat/accent_sheets.h"

#include "chat/chat_background.h"
#include "core/app_state.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "tokens/names.h"
#include "tokens/tokens.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// Five :root and one attribute make a selector of six pieces. That rank lets the accent beat
// plainer rules of the base sheets, and tie with others of six, where the later rule wins.
const QString kBlue = QStringLiteral(
    ":root:root:root:root:root[data-theme='light'] { --app-accent: #0a84ff; --app-on-accent: #ffffff; }\n");
const QString kYellow = QStringLiteral(
    ":root:root:root:root:root[data-theme='light'] { --app-accent: #f2c200; --app-on-accent: #16181d; }\n");

// The parent folders are made first, since opening a file for writing does not create them. A
// failed ASSERT leaves this helper only; the calling test goes on with the failure recorded.
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(AccentSheets, LoadsTheThreeSheetsInOrder)
{
    auto sheets = AccentSheets::load();
    ASSERT_EQ(sheets->texts().size(), 3);
    // Each text is known by one token it must contain, so a changed order shows here before it
    // shows as wrong colours.
    EXPECT_TRUE(sheets->texts()[0].contains("--verrin-space-1"));
    EXPECT_TRUE(sheets->texts()[1].contains("--app-ink"));
    EXPECT_TRUE(sheets->texts()[2].contains("--verrin-accent-solid"));
    // The app's sheets come later, so they win over the kit's at equal rank.
    auto root = verrin::Tokens::root(sheets->base(), {{"theme", "light"}});
    EXPECT_EQ(root->color(verrin::token::text), root->color(velan::token::ink));
}

TEST(AccentSheets, AMissingSheetFailsTheLoad)
{
    // load takes a root folder and looks for its sheets at fixed paths below it. Two of the three
    // are written, so the error must name the third, by its path relative to that root.
    QTemporaryDir dir;
    write(dir.filePath("packages/verrin/assets/css/tokens.css"), ":root { --a: 1px; }");
    write(dir.filePath("assets/css/app.css"), ":root { --b: 1px; }");
    try {
        AccentSheets::load(dir.path());
        ADD_FAILURE() << "loaded without ink.css";
    } catch (const SheetMissing& e) {
        EXPECT_EQ(e.path(), "assets/css/ink.css");
        EXPECT_EQ(e.text(), "The style sheet assets/css/ink.css could not be read");
    }
    write(dir.filePath("assets/css/ink.css"), ":root { --c: 1px; }");
    auto sheets = AccentSheets::load(dir.path());
    // One rule in each of the three files, so three in the base.
    EXPECT_EQ(sheets->base()->rules.size(), 3u);
}

TEST(AccentSheets, ParsesAnAccentOnlyWhenItChanges)
{
    auto sheets = AccentSheets::load();
    // Without an accent the base itself is returned, not a copy, which is why comparing pointers
    // is enough throughout this test.
    EXPECT_EQ(sheets->sheetFor(std::nullopt), sheets->base());
    auto blue = sheets->sheetFor(kBlue);
    EXPECT_NE(blue, sheets->base());
    EXPECT_EQ(sheets->sheetFor(kBlue), blue);
    // Ink and back to blue: no new parse.
    EXPECT_EQ(sheets->sheetFor(std::nullopt), sheets->base());
    // The blue sheet has to survive a request for no accent: a switch to ink and back must give
    // the same pointer.
    EXPECT_EQ(sheets->sheetFor(kBlue), blue);
    auto yellow = sheets->sheetFor(kYellow);
    EXPECT_NE(yellow, blue);
}

TEST(AccentSheets, TheAccentSheetWinsAndCarriesTheSettingsRules)
{
    auto sheets = AccentSheets::load();
    auto blue = sheets->sheetFor(kBlue);
    auto light = verrin::Tokens::root(blue, {{"platform", "desktop"}, {"theme", "light"}});
    EXPECT_EQ(light->raw(velan::token::accent), QStringLiteral("#0a84ff"));
    // kBlue sets no hue, so the value in the child scope has to come from the rules the sheet
    // carries besides the accent.
    EXPECT_EQ(light->child({{"hue", "blue"}})->raw(velan::token::hue), QStringLiteral("#0a6fe0"));
    // No dark rule in this accent: the base accent stays in the dark theme.
    auto dark = verrin::Tokens::root(blue, {{"platform", "desktop"}, {"theme", "dark"}});
    auto baseDark = verrin::Tokens::root(sheets->base(), {{"platform", "desktop"}, {"theme", "dark"}});
    EXPECT_EQ(dark->color(velan::token::accent), baseDark->color(velan::token::accent));
}

// Rule for rule: what each tests, its rank, its place and what it declares.
void expectSameRules(const verrin::TokenSheet& got, const verrin::TokenSheet& want)
{
    // The sizes must agree before the loop, which indexes both lists by the same i.
    ASSERT_EQ(got.rules.size(), want.rules.size());
    for (size_t i = 0; i < got.rules.size(); ++i) {
        const verrin::TokenRule& a = got.rules[i];
        const verrin::TokenRule& b = want.rules[i];
        EXPECT_EQ(a.conditions, b.conditions) << "rule " << i;
        EXPECT_EQ(a.subject, b.subject) << "rule " << i;
        // The declarations are held by pointer, and two separate parses have separate ones, so the
        // contents are compared.
        EXPECT_EQ(*a.declarations, *b.declarations) << "rule " << i;
        EXPECT_EQ(a.specificity, b.specificity) << "rule " << i;
        EXPECT_EQ(a.order, b.order) << "rule " << i;
        EXPECT_EQ(a.reducedMotion, b.reducedMotion) << "rule " << i;
    }
}

TEST(AccentSheets, AnAccentSheetIsTheTextsAndTheAccentParsedTogetherWithTheSettingsRulesOnce)
{
    auto sheets = AccentSheets::load();
    const QString both = kBlue + kYellow;
    const auto together = verrin::TokenSheet::parseAll(sheets->texts() + QStringList{both});
    // withAccent adds to a base already parsed, yet the result must equal one parse of all the
    // texts. The order numbers are compared too, so those of the accent have to carry on from the
    // base's.
    expectSameRules(*AccentSheets::withAccent(*verrin::TokenSheet::parseAll(sheets->texts()), both), *together);

    // Start-up adds the settings rules to the base before any accent is asked for; the accent's sheet
    // carries them once, after the rules of the texts.
    installSettingsStyles(sheets->base());
    const auto worn = sheets->sheetFor(both);
    const auto settings = verrin::TokenSheet::parse(settingsStyleSheet())->rules;
    // With no settings rules the sum below would hold whether they were added once, twice or not
    // at all.
    ASSERT_FALSE(settings.empty());
    EXPECT_EQ(worn->rules.size(), together->rules.size() + settings.size());
}

// Loads nothing and drops what is stored, so AppState starts from its defaults and no test leaves
// a setting for the next.
class AccentMemoryPrefs : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>{}; }
    void store(const QString&, const QString&) override {}
};

// The result is compared with accentCss as a string, so spacing, the closing newline and the light
// rule coming before the dark one all count.
QString accentRuleFor(const char* theme, const char* accent, const char* on)
{
    return QStringLiteral(":root:root:root:root:root[data-theme='%1'] { --app-accent: %2; --app-on-accent: %3; }\n")
        .arg(theme, accent, on);
}

TEST(AccentSheets, TheAccentFollowsTheBubbleColourWhereItStandsOutFromThePaper)
{
    struct Case {
        const char* id;
        std::optional<QString> css;
    };
    const QString tealLight = accentRuleFor("light", "#008b8a", "#ffffff");
    const QString tealDark = accentRuleFor("dark", "#51fcfb", "#00302f");
    // A theme gets its rule only if the colour stands out enough from that theme's paper. Silver
    // at 1.36 on the light paper gets none, yellow at 1.65 does, so the limit lies between them.
    // Ink has no css at all, and an id that is not known gets the same teal pair as "velan".
    const Case cases[] = {
        {"ink", std::nullopt},
        {"white", accentRuleFor("dark", "#ffffff", "#16181d")},     // light contrast 1.02
        {"silver", accentRuleFor("dark", "#d9dbe0", "#16181d")},    // light contrast 1.36
        {"yellow", accentRuleFor("light", "#f2c200", "#16181d") + accentRuleFor("dark", "#f2c200", "#16181d")},
        {"graphite", accentRuleFor("light", "#3a3d42", "#ffffff") + accentRuleFor("dark", "#3a3d42", "#ffffff")},
        {"blue", accentRuleFor("light", "#0a84ff", "#ffffff") + accentRuleFor("dark", "#0a84ff", "#ffffff")},
        {"velan", tealLight + tealDark},
        {"wallpaper", tealLight + tealDark},
        {"no-such-colour", tealLight + tealDark},
    };
    for (const Case& c : cases) EXPECT_EQ(accentCss(c.id), c.css) << c.id;

    // Ink gives neither a light nor a dark pair; white gives only the dark one, matching the css
    // above.
    EXPECT_EQ(accentPair("ink"), AccentPairs{});
    const AccentPairs white = accentPair("white");
    EXPECT_FALSE(white.light);
    ASSERT_TRUE(white.dark);
    EXPECT_EQ(white.dark->onAccent, QColor("#16181d"));
    // The contrasts that decide the cases above, on the papers #FDFDFD and #0B0B0C.
    EXPECT_NEAR(contrastRatio(Qt::white, QColor("#fdfdfd")), 1.02, 0.005);
    EXPECT_NEAR(contrastRatio(QColor("#d9dbe0"), QColor("#fdfdfd")), 1.36, 0.005);
    EXPECT_NEAR(contrastRatio(QColor("#f2c200"), QColor("#fdfdfd")), 1.65, 0.005);
    EXPECT_NEAR(contrastRatio(QColor("#3a3d42"), QColor("#0b0b0c")), 1.80, 0.005);
}

TEST(AccentSheets, TheSixPieceAccentRuleOutranksTheBaseRulesAndTiesGoToTheLaterText)
{
    // For the light theme the accent is set with two pieces (#111111) and six (#222222), and the
    // text on it with two (#111111) and seven (#333333). Blue's rule has six: it ties with #222222
    // and wins by coming later, but loses to #333333.
    QTemporaryDir dir;
    write(dir.filePath("packages/verrin/assets/css/tokens.css"),
          ":root[data-theme='light'] { --app-accent: #111111; --app-on-accent: #111111; }");
    write(dir.filePath("assets/css/ink.css"),
          ":root:root:root:root:root[data-theme='light'] { --app-accent: #222222; }");
    write(dir.filePath("assets/css/app.css"),
          ":root:root:root:root:root:root[data-theme='light'] { --app-on-accent: #333333; }");
    auto sheets = AccentSheets::load(dir.path());
    const auto base = verrin::Tokens::root(sheets->base(), {{"theme", "light"}});
    EXPECT_EQ(base->raw(velan::token::accent), "#222222");
    const auto blue = verrin::Tokens::root(sheets->sheetFor(accentCss("blue")), {{"theme", "light"}});
    EXPECT_EQ(blue->raw(velan::token::accent), "#0a84ff") << "as many pieces, but later";
    EXPECT_EQ(blue->raw(velan::token::onAccent), "#333333") << "a rule of more pieces still wins";
}

TEST(AccentSheets, TheRootAsksForTheSheetOfTheGlobalBubbleColourAndEachAccentIsParsedOnce)
{
    auto sheets = AccentSheets::load();
    AppState state(std::make_shared<AccentMemoryPrefs>());
    state.set("bubble_4", "ink");  // a conversation's own colour does not colour the app

    // No global bubble colour has been set yet, so this is the default. Were the conversation's
    // "ink" above taken for it, the base would come back.
    const auto white = sheets->of(state);
    EXPECT_NE(white, sheets->base()) << "white, the default, has a dark accent";
    auto dark = verrin::Tokens::root(white, {{"platform", "desktop"}, {"theme", "dark"}});
    EXPECT_EQ(dark->raw(velan::token::accent), "#ffffff");
    EXPECT_EQ(sheets->of(state), white) << "asked again, nothing parsed";

    state.setBubble("ink");
    EXPECT_EQ(sheets->of(state), sheets->base());
    state.setBubble("white");
    // The same pointer as before ink: going through the base must not drop the white sheet.
    EXPECT_EQ(sheets->of(state), white) << "back from ink, the sheet parsed before";

    state.setBubble("blue");
    const auto blue = sheets->of(state);
    EXPECT_NE(blue, white);
    auto light = verrin::Tokens::root(blue, {{"platform", "desktop"}, {"theme", "light"}});
    EXPECT_EQ(light->raw(velan::token::accent), "#0a84ff");
    // The kit's own accent token has to follow the app's, or kit controls would keep another
    // colour.
    EXPECT_EQ(light->color(verrin::token::accentSolid), light->color(velan::token::accent));
    EXPECT_EQ(sheets->of(state), blue);
}

}  // namespace
