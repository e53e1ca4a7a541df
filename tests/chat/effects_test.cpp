/*
 * Runs the effect functions against fixed tables of input and expected result, then checks that
 * the seeded random source repeats itself. The table tests loop over local rows with EXPECT
 * checks, so one wrong row is reported and the rest still run. The tests share no changeable
 * state, only two string helpers and one constant emoji. Order matters in the random test, where a
 * value depends on how many were drawn before it.
 */
#include "chat/effects.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

using E = ScreenEffect;
using B = BubbleEffect;

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Four emoji and three joiners: 4 × 2 + 3 = 11 UTF-16 code units, yet one symbol to a reader.
// Cutting by units or code points would break it.
const QString kFamily = u8("👨\u200d👩\u200d👧\u200d👦");

TEST(EffectModel, EveryEffectHasItsNameLabelRunLengthAndReactionInOrder)
{
    // Fatal on failure, because first() and last() need a list that is not empty.
    ASSERT_EQ(screenEffects().size(), 20);
    EXPECT_EQ(screenEffects().first(), E::confetti);
    EXPECT_EQ(screenEffects().last(), E::spotlight);
    struct Row {
        ScreenEffect effect;
        const char* name;
        const char* label;
        int ms;
        const char* reaction;
    };
    const Row rows[] = {
        {E::confetti, "confetti", "Confetti", 3600, "🎊"},
        {E::snow, "snow", "Snow", 6000, "❄\uFE0F"},
        {E::thanks, "thanks", "Thank you", 4200, "💐"},
        {E::goodNight, "goodNight", "Good night", 5000, "🌙"},
        {E::getWell, "getWell", "Get well soon", 4400, "🩹"},
        {E::party, "party", "Party time", 4200, "🪩"},
        {E::spotlight, "spotlight", "Spotlight", 3400, "🔦"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(effectName(row.effect), row.name);
        EXPECT_EQ(effectLabel(row.effect), u8(row.label)) << row.name;
        EXPECT_EQ(effectDuration(row.effect).count(), row.ms) << row.name;
        EXPECT_EQ(effectReaction(row.effect), u8(row.reaction)) << row.name;
    }
    EXPECT_EQ(effectText(E::goodNight), "ScreenEffect.goodNight");
    EXPECT_EQ(effectText(B::invisibleInk), "BubbleEffect.invisibleInk");
    // Each reaction emoji belongs to one effect, in both directions.
    for (ScreenEffect effect : screenEffects()) EXPECT_EQ(effectForReaction(effectReaction(effect)), effect);
}

TEST(EffectModel, TheSentWithMarkerEndsTheTextAndNamesAKnownEffect)
{
    struct Case {
        QString text;
        QString body;
        std::optional<ScreenEffect> screen;
        std::optional<BubbleEffect> bubble;
    };
    const QString padded = u8("hi") + QString(100, u' ') + u8("(sent with love)");
    // 20000 × 6 + 18 = 120018 code units. The marker is 18 long with one blank before it, so its
    // row expects the text without the last 19.
    const QString longText = repeated(u8("words "), 20000) + u8("(sent with lasers)");
    // No row expects a screen and a bubble effect together. The shooting star row shows that a
    // marker need not use the effect's own name. Without a usable marker the text comes back
    // whole, so even 100000 blanks stay untrimmed.
    const Case cases[] = {
        {u8("Happy birthday! (sent with Balloons)"), u8("Happy birthday!"), E::balloons, {}},
        {u8("Nice (SENT WITH CONFETTI EFFECT)   "), u8("Nice"), E::confetti, {}},
        {u8("(sent with Slam)"), u8(""), {}, B::slam},
        {u8("Psst\n(sent with Invisible Ink)\n"), u8("Psst"), {}, B::invisibleInk},
        {u8("Look (sent with shooting star effect)"), u8("Look"), E::celebration, {}},
        {u8("Hey (sent with  gentle )"), u8("Hey"), {}, B::gentle},
        // The marker must end the text, and name an effect this program knows.
        {u8("See you (sent with confetti)."), u8("See you (sent with confetti)."), {}, {}},
        {u8("Ta-da (sent with Magic)"), u8("Ta-da (sent with Magic)"), {}, {}},
        {u8("(sent with echo effect) later"), u8("(sent with echo effect) later"), {}, {}},
        {u8("Plain text"), u8("Plain text"), {}, {}},
        {u8(""), u8(""), {}, {}},
        // Blanks before the marker go with it, however many.
        {padded, u8("hi"), E::hearts, {}},
        {longText, longText.left(longText.size() - 19), E::lasers, {}},
        {QString(100000, u' '), QString(100000, u' '), {}, {}},
    };
    for (const Case& c : cases) {
        const SentWith read = sentWith(c.text);
        EXPECT_EQ(read.body, c.body) << c.text.left(60).toStdString();
        EXPECT_EQ(read.screen, c.screen) << c.text.left(60).toStdString();
        EXPECT_EQ(read.bubble, c.bubble) << c.text.left(60).toStdString();
    }
}

TEST(EffectModel, AMessageTextSetsOffAScreenEffect)
{
    struct Case {
        QString text;
        std::optional<ScreenEffect> effect;
    };
    // 15 code units, so 285 exclamation marks fill the text to exactly 300, and 286 make it one
    // too long.
    const QString congrats = u8("Congratulations");
    // A bubble marker gives no screen effect, while an unknown one leaves the words to decide, so
    // Magic still ends in balloons. A letter after a phrase breaks the match but a digit does not,
    // as Boom and boo2 show. Emoji count only when nothing but blanks stands with them.
    const Case cases[] = {
        // The marker wins over what the text says.
        {u8("Congratulations! (sent with Echo)"), E::echo},
        {u8("(sent with Slam)"), {}},
        {u8("Happy birthday (sent with Magic)"), E::balloons},
        // Phrases stand as whole words, any case, curly apostrophes folded.
        {u8("Congrats!!"), E::confetti},
        {u8("Boom"), {}},
        {u8("boo2"), E::velans},
        {u8("I’m SO hungry"), E::hungry},
        {u8("pew pew pew"), E::lasers},
        {u8("happy b-day, Sam"), E::balloons},
        // Row order decides, not the place in the text.
        {u8("happy lunar new year"), E::celebration},
        {u8("love you, happy birthday"), E::balloons},
        // Emoji only, any of a row.
        {u8("❤️❤️"), E::hearts},
        {u8("☃"), E::snow},
        {u8("☀️ 🌄"), E::goodMorning},
        {u8("👍"), {}},
        {u8("nice 🎉"), {}},
        {u8("🎉 congrats"), E::confetti},
        // Nothing past 300 code units is read.
        {congrats + QString(300 - congrats.size(), u'!'), E::confetti},
        {congrats + QString(301 - congrats.size(), u'!'), {}},
        {repeated(u8("congrats "), 11112), {}},
        {u8("   "), {}},
        {u8("See you at 7"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(effectFor(c.text), c.effect) << c.text.left(60).toStdString();
}

TEST(EffectModel, EmojiOnlyCountsWhatAReaderSeesAsOneSymbol)
{
    struct Case {
        QString text;
        int count;
    };
    // Zero covers three outcomes: nothing to count, something other than emoji and blanks, and too
    // long a run. A flag is a pair of code points, so the four in the flags row make 2.
    const Case cases[] = {
        {u8("👍 👍"), 2},
        {kFamily, 1},                           // joined by zero-width joiners
        {u8("👍🏽"), 1},                           // with a skin tone
        {u8("👩🏽\u200d💻"), 1},                     // skin tone and joiner
        {u8("🇫🇷🇩🇪"), 2},                         // flags
        {u8("❤️"), 1},                            // with U+FE0F
        {u8("1️⃣"), 0},                           // keycaps on digits or # are not emoji runs
        {u8("#\uFE0F\u20E3"), 0},
        {u8("ab"), 0},
        {u8(""), 0},
        {u8(" \n\t"), 0},
        {repeated(u8("😀"), 64), 64},
        {repeated(u8("😀"), 65), 0},             // more than 64 code points
        {repeated(u8("😀 "), 50000), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(emojiOnly(c.text), c.count) << c.text.left(40).toStdString();
}

TEST(EffectModel, ReactionsPlayTheirEffectWithOrWithoutTheVariationSelector)
{
    struct Case {
        const char* emoji;
        std::optional<ScreenEffect> effect;
    };
    // The whole string must be one reaction, so a doubled 🎊 finds nothing. This lookup is separate
    // from message text: the red heart plays hearts there, but not as a reaction.
    const Case cases[] = {
        {"❄️", E::snow}, {"❄", E::snow}, {"💖", E::hearts}, {"🎈", E::balloons},
        {"❤️", {}},      {"👍", {}},     {"", {}},           {"🎊🎊", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(effectForReaction(u8(c.emoji)), c.effect) << c.emoji;
}

TEST(EffectModel, TheHelpLineShowsTwoPhrasesAndThreeEmojiOrWhereTheEffectComesFrom)
{
    struct Case {
        ScreenEffect effect;
        const char* line;
    };
    // Phrases are quoted and parted by commas, and emoji follow after two blanks. A missing part
    // leaves no blanks behind, as lasers shows.
    const Case cases[] = {
        {E::confetti, "\"congratulations\", \"congrats\"  🎉 🎊 🏆"},
        {E::hearts, "\"i love you\", \"love you\"  \u2764 😍 🥰"},
        {E::bye, "\"bye bye\", \"bye-bye\"  👋"},
        {E::lasers, "\"pew pew\""},
        {E::echo, "From another phone's \"sent with Echo\""},
        {E::spotlight, "From another phone's \"sent with Spotlight\""},
    };
    for (const Case& c : cases) EXPECT_EQ(effectTriggers(c.effect), u8(c.line)) << effectName(c.effect).toStdString();
}

TEST(EffectModel, GraphemesAreCountedAndCutWholeThroughTheBoundaryFinder)
{
    EXPECT_EQ(graphemeCount(kFamily + u8("ab🇫🇷")), 4);
    EXPECT_EQ(graphemeCount(u8("")), 0);
    // Two symbols here are 12 code units, 11 for the family and 1 for the letter.
    EXPECT_EQ(leadingGraphemes(kFamily + u8("ab"), 2), kFamily + u8("a"));
    EXPECT_EQ(leadingGraphemes(u8("e\u0301xyz"), 1), u8("e\u0301"));  // a combining accent stays with its letter
    EXPECT_EQ(leadingGraphemes(u8("ab"), 5), u8("ab"));
    EXPECT_EQ(leadingGraphemes(u8("ab"), 0), u8(""));
}

TEST(EffectRandomness, TheSameSeedDrawsTheSameValuesOnEveryBuild)
{
    // The generator's sequence is fixed by the standard; values come from its raw bits.
    EffectRandom standard(5489);
    // 5489 is the default seed of std::mt19937 and 3499211612 its first output. Dividing by 2 to
    // the 32nd is exact in a double, which allows a strict comparison.
    EXPECT_EQ(standard.next(), 3499211612.0 / 4294967296.0);
    // Takes the second output, so it must follow the next() above. 581869302 × 10 = 5818693020,
    // and shifting by 32 leaves 1. The product passes 32 bits, hence the ull.
    EXPECT_EQ(standard.pick(10), int((581869302ull * 10) >> 32));

    EffectRandom a(0x5BD1 ^ 4242);
    EffectRandom b(0x5BD1 ^ 4242);
    EffectRandom other(4242);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const double r = a.next();
        EXPECT_EQ(r, b.next());
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        const int n = 1 + i % 13;
        const int pick = a.pick(n);
        EXPECT_EQ(pick, b.pick(n));
        EXPECT_GE(pick, 0);
        EXPECT_LT(pick, n);
        differs = differs || r != other.next();
        // a and b draw twice a round, so other does too until a difference is found. After that
        // the short circuit skips its first draw, which no longer matters because differs stays
        // true.
        other.next();
    }
    EXPECT_TRUE(differs);
    // A pick always draws, so the values after it do not shift.
    EffectRandom c(7);
    EffectRandom d(7);
    // The picked value is ignored; what counts is the draw it uses up, even for a range of 0.
    c.pick(0);
    d.next();
    EXPECT_EQ(c.next(), d.next());
}

}  // namespace
