#pragma once
// What a message sets off: a screen effect over the whole thread or an entrance
// of its own bubble. Sending phones name the effect in a marker at the end of
// the text ("(sent with Confetti)"); other texts set off a screen effect by a
// phrase or by being nothing but certain emoji; reactions by their emoji.
// Everything here is pure and keeps no state.

#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

namespace velan {

// In the order every list of effects is shown in; the painter uses the index.
enum class ScreenEffect {
    confetti,
    balloons,
    fireworks,
    celebration,
    hearts,
    kisses,
    snow,
    lasers,
    velans,
    wow,
    thanks,
    goodNight,
    goodMorning,
    getWell,
    bye,
    hungry,
    sorry,
    party,
    echo,
    spotlight,
};

enum class BubbleEffect { slam, loud, gentle, invisibleInk };

// Every screen effect, in order.
const QList<ScreenEffect>& screenEffects();

// The identifier ("goodNight"), which also names the effect's picture files.
QString effectName(ScreenEffect effect);
QString effectName(BubbleEffect effect);
// As text: "ScreenEffect.goodNight", "BubbleEffect.slam".
QString effectText(ScreenEffect effect);
QString effectText(BubbleEffect effect);

// The label shown to the user ("Good night").
QString effectLabel(ScreenEffect effect);
// How long the effect runs.
std::chrono::milliseconds effectDuration(ScreenEffect effect);
// The reaction emoji that plays the effect (the snowflake with U+FE0F).
QString effectReaction(ScreenEffect effect);

// A text read for a trailing marker.
struct SentWith {
    // The text without the marker and the blanks before it; the whole text
    // when there is no marker this program knows.
    QString body;
    std::optional<ScreenEffect> screen;
    std::optional<BubbleEffect> bubble;  // never set together with `screen`
};

// Reads the marker "(sent with <name>)" or "(sent with <name> effect)" that
// ends a text (blanks may follow), in any case. Only the end of the text is
// looked at, so a long text costs no more than a short one.
SentWith sentWith(const QString& text);

// The screen effect a message text sets off: the marker's, else the first
// phrase that stands as whole words in a text of at most 300 code units, else
// for a text of emoji only the first row of trigger emoji it holds.
std::optional<ScreenEffect> effectFor(const QString& text);

// How many symbols a reader sees in a text of emoji only (blanks ignored, at
// most 64 code points); 0 for any other text.
int emojiOnly(const QString& text);

// The effect whose reaction emoji this is, U+FE0F ignored on both sides.
std::optional<ScreenEffect> effectForReaction(const QString& emoji);

// The help line under an effect in the list of effects: its first two phrases
// in quotes and its first three emoji, or where it comes from when it has none.
QString effectTriggers(ScreenEffect effect);

// Extended grapheme clusters: what a reader sees as one symbol each.
int graphemeCount(const QString& text);
// The first `count` clusters of the text (all of it when it has fewer).
QString leadingGraphemes(const QString& text, int count);

// The random values an effect draws with. A generator whose sequence the
// standard fixes, turned into values from its raw bits by integer arithmetic,
// so a frame is the same whichever compiler built the program.
class EffectRandom {
public:
    explicit EffectRandom(std::uint32_t seed) : m_engine(seed) {}

    // A uniform value in [0, 1).
    double next() { return double(m_engine()) * (1.0 / 4294967296.0); }
    // A uniform whole number from 0 to n - 1 (0 when n is not above 0).
    // Draws one value whatever n is, so later values do not shift.
    int pick(int n)
    {
        const std::uint64_t bits = m_engine();
        return n <= 0 ? 0 : int((bits * std::uint64_t(n)) >> 32);
    }

private:
    std::mt19937 m_engine;
};

}  // namespace velan
