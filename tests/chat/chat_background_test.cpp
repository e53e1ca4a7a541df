/*
 * Checks the rules that turn saved text into a chat's background and bubble colours. One group of
 * tests feeds strings to the parsers and compares kind, value, label and colours with tables of
 * expected text. Another sets keys on an AppState and reads the choice back, for one conversation
 * or for all, to pin which setting wins. The colour tests run against real token sheets in the
 * light and the dark theme, so fills that follow the theme can be told from fixed ones.
 */
#include "chat/chat_background.h"

#include "chat/accent_sheets.h"
#include "core/app_state.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// Loads nothing and drops whatever is stored, so an AppState built on it starts with no saved
// settings and a test sees only the keys it has set itself.
class ChatMemoryPrefs : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>{}; }
    void store(const QString&, const QString&) override {}
};

std::shared_ptr<verrin::Tokens> chatTokens(const char* theme)
{
    // The sheets are loaded on the first call and kept until the program ends; only the token root
    // is built anew for each call.
    static const auto sheets = AccentSheets::load();
    return verrin::Tokens::root(sheets->base(), {{"platform", "desktop"}, {"theme", QString::fromLatin1(theme)}});
}

// Gives a missing colour a text of its own, so presence and value are checked in one comparison.
// The name comes out as lower-case #rrggbb without alpha, which is why the expected colours are
// written in lower case.
QString hexOf(const std::optional<QColor>& color)
{
    return color ? color->name(QColor::HexRgb) : QStringLiteral("(none)");
}

// Reads the expected colour from the same sheet as the code under test, so a change to the sheet's
// values does not break these tests.
QString tokenHex(const verrin::Tokens& tokens, const char* name)
{
    return verrin::qcolorOf(tokens.color(verrin::TokenName(name))).name(QColor::HexRgb);
}

TEST(ColourText, SixHexDigitsWithTheFirstHashSignAnywhere)
{
    struct Case {
        const char* text;
        const char* colour;  // nullptr: no colour
    };
    // One hash sign is dropped wherever it stands: "ab#cdef" reads as abcdef, while "##abcdef"
    // still holds a hash and fails. Outer spaces do not count. A leading plus takes one of the six
    // places, so "+0A84F" is the number 0x0A84F, padded to #00a84f; a minus, or a plus further in,
    // gives no colour.
    const Case cases[] = {
        {"#0A84FF", "#0a84ff"}, {"0a84ff", "#0a84ff"}, {" #0A84FF ", "#0a84ff"}, {"ab#cdef", "#abcdef"},
        {"##abcdef", nullptr},  {"#0A84F", nullptr},   {"#0A84FFF", nullptr},    {"red", nullptr},
        {"", nullptr},          {"+0A84F", "#00a84f"}, {"-0A84F", nullptr},  {"0A+84F", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(hexOf(readHex(c.text)), c.colour ? c.colour : "(none)") << c.text;
}

TEST(ChatBackgroundValue, ParsesEveryKindAndKeepsTheValueAsWritten)
{
    struct Case {
        const char* text;
        const char* kind;
        const char* value;
    };
    // Kind and preset id are matched by case, and only the first colon separates them, so
    // "image:/a:b" keeps "/a:b". A colour must be readable, but its value keeps the spaces and the
    // missing hash it was written with. A wash needs exactly four readable colours: three, five or
    // one bad one make the whole background none.
    const Case cases[] = {
        {"", "none", ""},
        {"none", "none", ""},
        {"wallpaper", "wallpaper", ""},
        {":sky", "none", ""},
        {"sky", "none", ""},
        {"preset:sky", "preset", "sky"},
        {"preset:Sky", "none", ""},
        {"Preset:sky", "none", ""},
        {"preset:velan", "preset", "velan"},
        {"preset:", "none", ""},
        {"color:0A84FF", "color", "0A84FF"},
        {"color:#0a84ff", "color", "#0a84ff"},
        {"color: #0A84FF ", "color", " #0A84FF "},
        {"color:#0A84F", "none", ""},
        {"wash:#EEF2F7,#DCE5F0,#0F141B,#172230", "wash", "#EEF2F7,#DCE5F0,#0F141B,#172230"},
        {"wash:#EEF2F7,#DCE5F0,#0F141B", "none", ""},
        {"wash:#EEF2F7,#DCE5F0,#0F141B,#172230,#000000", "none", ""},
        {"wash:#EEF2F7,#DCE5F0,nope,#172230", "none", ""},
        {"image:", "none", ""},
        {"image:/a:b", "image", "/a:b"},
        {"voice:x", "none", ""},
    };
    for (const Case& c : cases) {
        const ChatBackground parsed = ChatBackground::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.kind(), c.kind) << c.text;
        EXPECT_EQ(parsed.value(), c.value) << c.text;
        // The text form gives back what was parsed, but for "none", always written "none".
        EXPECT_EQ(parsed.raw(), parsed.isNone() ? QStringLiteral("none") : QString::fromLatin1(c.text)) << c.text;
    }
}

TEST(ChatBackgroundValue, LabelsBusyLinesAndWhatIsShared)
{
    struct Case {
        ChatBackground background;
        const char* label;
        bool busy;
        bool shared;
    };
    // The row with "gone" uses the constructor, which takes a preset id that parse would turn into
    // none; its label then falls back to Velan. Of these kinds, only the wallpaper has nothing to
    // share.
    const Case cases[] = {
        {ChatBackground(), "None", false, true},
        {ChatBackground::parse("wallpaper"), "My wallpaper's colours", false, false},
        {ChatBackground::parse("preset:dusk"), "Dusk", false, true},
        {ChatBackground(ChatBackground::preset, "gone"), "Velan", false, true},
        {ChatBackground::parse("color:#DCE8FB"), "A colour", true, true},
        {ChatBackground::parse("wash:#EEF2F7,#DCE5F0,#0F141B,#172230"), "Shared colours", false, true},
        {ChatBackground::parse("image:/x.png"), "A picture", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.background.label(), c.label) << c.background.raw().toStdString();
        EXPECT_EQ(c.background.busy(), c.busy) << c.background.raw().toStdString();
        const auto shared = c.background.shareable();
        EXPECT_EQ(shared.has_value(), c.shared) << c.background.raw().toStdString();
        // Reading an empty optional is undefined, and the failed EXPECT above would not stop the
        // test.
        if (shared) {
            EXPECT_EQ(*shared, c.background);
        }
    }
}

TEST(ChatBackgroundValue, ColoursForTheLightAndTheDarkTheme)
{
    struct Case {
        ChatBackground background;
        const char* light;  // "top bottom", or nullptr for none
        const char* dark;
    };
    // A wash lists light top, light bottom, dark top, dark bottom. A single colour serves as both
    // ends in both themes. Values given straight to the constructor are judged here: an unknown
    // preset takes Velan's colours, while an unreadable colour or a wash of two gives none.
    const Case cases[] = {
        {ChatBackground::parse("preset:sky"), "#e3f1fd #d3e5fb", "#0b1929 #10243d"},
        {ChatBackground::parse("preset:velan"), "#e2fafa #d0f1f4", "#001f1e #062b30"},
        {ChatBackground(ChatBackground::preset, "gone"), "#e2fafa #d0f1f4", "#001f1e #062b30"},
        {ChatBackground::parse("color: #DCE8FB "), "#dce8fb #dce8fb", "#dce8fb #dce8fb"},
        {ChatBackground(ChatBackground::color, "nope"), nullptr, nullptr},
        {ChatBackground::parse("wash:#EEF2F7,#DCE5F0,#0F141B,#172230"), "#eef2f7 #dce5f0", "#0f141b #172230"},
        {ChatBackground(ChatBackground::wash, "#EEF2F7,#DCE5F0"), nullptr, nullptr},
        {ChatBackground::parse("wallpaper"), "#eef2f7 #dfe7f1", "#10151c #182230"},
        {ChatBackground(), nullptr, nullptr},
        {ChatBackground::parse("image:/x.png"), nullptr, nullptr},
    };
    auto text = [](const std::optional<BackgroundColors>& colours) {
        return colours ? colours->top.name() + u' ' + colours->bottom.name() : QStringLiteral("(none)");
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.background.colors(false)), c.light ? c.light : "(none)") << c.background.raw().toStdString();
        EXPECT_EQ(text(c.background.colors(true)), c.dark ? c.dark : "(none)") << c.background.raw().toStdString();
    }
}

TEST(ChatBackgroundValue, AConversationWearsItsOwnElseEveryChats)
{
    // One state runs through the whole test, so each step builds on the keys set before it and
    // their order matters.
    AppState state(std::make_shared<ChatMemoryPrefs>());
    EXPECT_TRUE(ChatBackground::everyChat(state).isNone());
    EXPECT_EQ(ChatBackground::threadKey(42), "chat_bg_42");
    EXPECT_EQ(ChatBackground::own(state, 42), std::nullopt);

    state.set("chat_bg", "preset:sky");
    EXPECT_EQ(ChatBackground::of(state, 42).raw(), "preset:sky");
    state.set("chat_bg_42", "");
    EXPECT_EQ(ChatBackground::own(state, 42), std::nullopt) << "the empty text follows every chat";
    EXPECT_EQ(ChatBackground::of(state, 42).raw(), "preset:sky");
    state.set("chat_bg_42", "none");
    // An empty optional would not equal a background, so this also proves that "none" counts as a
    // choice of its own and stops the fallback to every chat.
    EXPECT_EQ(ChatBackground::own(state, 42), ChatBackground()) << "explicitly none";
    EXPECT_TRUE(ChatBackground::of(state, 42).isNone());
    state.set("chat_bg_42", "color:#0A84FF");
    EXPECT_EQ(ChatBackground::of(state, 42).raw(), "color:#0A84FF");
    EXPECT_EQ(ChatBackground::of(state, 7).raw(), "preset:sky");
}

TEST(BubbleColours, TheTableAndTheChoiceOfAConversation)
{
    // An assertion that ends the test, since first() and last() must not be called on an empty
    // list.
    ASSERT_EQ(bubbleColors().size(), 16);
    EXPECT_EQ(bubbleColors().first().id, "velan");
    EXPECT_EQ(bubbleColors().last().id, "mint");
    EXPECT_EQ(bubbleColor("wallpaper").label, "Wallpaper");
    EXPECT_EQ(bubbleColor("graphite").label, "Graphite");
    EXPECT_EQ(hexOf(bubbleColor("graphite").color), "#3a3d42");
    EXPECT_EQ(bubbleColor("nope").label, "Velan");
    // No fixed colour here means that the fill comes from the theme's tokens, as the next test
    // shows for the same id.
    EXPECT_EQ(bubbleColor("nope").color, std::nullopt);

    AppState state(std::make_shared<ChatMemoryPrefs>());
    // With nothing set the choice is white, unlike an unknown id, which falls back to Velan.
    EXPECT_EQ(bubbleChoice(state, std::nullopt), "white");
    EXPECT_EQ(bubbleChoice(state, 9), "white");
    state.set("bubble", "blue");
    // Empty text is no choice, so conversation 9 follows the general "bubble" key until it gets an
    // id of its own.
    state.set(bubbleKey(9), "");
    EXPECT_EQ(bubbleChoice(state, 9), "blue");
    state.set("bubble_9", "red");
    EXPECT_EQ(bubbleChoice(state, 9), "red");
    EXPECT_EQ(bubbleChoice(state, std::nullopt), "blue");
    EXPECT_EQ(bubbleChoice(state, 10), "blue");
}

TEST(BubbleColours, FillAndInkInBothThemes)
{
    struct Case {
        const char* id;
        const char* light;  // "fill ink"
        const char* dark;
    };
    // Fixed colours look the same in both themes. The last three ids take their fill and ink from
    // the tokens, so theirs differ between light and dark.
    const Case cases[] = {
        {"white", "#ffffff #16181d", "#ffffff #16181d"},  {"silver", "#d9dbe0 #16181d", "#d9dbe0 #16181d"},
        {"gray", "#8a8d93 #ffffff", "#8a8d93 #ffffff"},   {"blue", "#0a84ff #ffffff", "#0a84ff #ffffff"},
        {"yellow", "#f2c200 #16181d", "#f2c200 #16181d"}, {"mint", "#1f9e8f #ffffff", "#1f9e8f #ffffff"},
        {"velan", "#008b8a #ffffff", "#51fcfb #00302f"},  {"wallpaper", "#008b8a #ffffff", "#51fcfb #00302f"},
        {"nope", "#008b8a #ffffff", "#51fcfb #00302f"},
    };
    for (const Case& c : cases) {
        for (const char* theme : {"light", "dark"}) {
            // The tokens are a temporary that dies at the end of this statement, so the paint must
            // hold its colours itself.
            const BubblePaint paint = bubbleOf(*chatTokens(theme), c.id);
            EXPECT_EQ(paint.fill.name() + u' ' + paint.ink.name(), QString(theme) == "light" ? c.light : c.dark)
                << c.id << " " << theme;
        }
    }
    // Ink takes the page's own ink and paper.
    for (const char* theme : {"light", "dark"}) {
        const auto tokens = chatTokens(theme);
        const BubblePaint ink = bubbleOf(*tokens, "ink");
        EXPECT_EQ(ink.fill.name(), tokenHex(*tokens, "app-ink")) << theme;
        EXPECT_EQ(ink.ink.name(), tokenHex(*tokens, "app-paper")) << theme;
    }

    AppState state(std::make_shared<ChatMemoryPrefs>());
    state.set("bubble_3", "graphite");
    EXPECT_EQ(myBubble(*chatTokens("light"), state, 3).fill.name(), "#3a3d42");
    // Without a conversation, the choice made for number 3 plays no part and the default white
    // applies.
    EXPECT_EQ(myBubble(*chatTokens("light"), state, std::nullopt).fill.name(), "#ffffff");
}

TEST(BubbleColours, TheOtherSideWearsThePaperAndRimsShowWhereFillAndGroundAreClose)
{
    const auto light = chatTokens("light");
    const auto dark = chatTokens("dark");
    // The flag changes the colour only in the light theme; in the dark one both values give the
    // same paper.
    EXPECT_EQ(theirBubble(*light, false).name(), tokenHex(*light, "app-paper-2"));
    EXPECT_EQ(theirBubble(*light, true).name(), tokenHex(*light, "app-paper"));
    EXPECT_EQ(theirBubble(*dark, false).name(), tokenHex(*dark, "app-paper-3"));
    EXPECT_EQ(theirBubble(*dark, true).name(), tokenHex(*dark, "app-paper-3"));

    // Luminance a hair above and below 0.5.
    EXPECT_EQ(inkOn(QColor("#bcbcbc")).name(), "#16181d");
    // Grey 0xbb is 187/255, about 0.733, which becomes about 0.497 in linear light and so takes
    // white ink. One step up, 0xbc gives about 0.503 and takes the dark ink.
    EXPECT_EQ(inkOn(QColor("#bbbbbb")).name(), "#ffffff");

    // The first two pairs have contrast ratios of 1 and about 1.02 and need a rim. Blue on white,
    // at about 3.6, does not, so the limit lies between.
    EXPECT_TRUE(bubbleNeedsRim(Qt::white, Qt::white));
    EXPECT_TRUE(bubbleNeedsRim(Qt::white, QColor("#fdfdfd")));
    EXPECT_FALSE(bubbleNeedsRim(Qt::white, QColor("#0b0b0c")));
    EXPECT_FALSE(bubbleNeedsRim(QColor("#0a84ff"), Qt::white));
    EXPECT_NEAR(relativeLuminance(Qt::white), 1.0, 1e-12);
    // (1 + 0.05) / (0 + 0.05) = 21. The darker colour is passed first, so the lighter one must
    // still end up on top of the fraction.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
}

}  // namespace
