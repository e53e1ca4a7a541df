/*
 * Maps message texts and reactions to effects through static tables, and gives an effect's name,
 * label, run length and triggers. `effectFor` is the main path: it has `sentWith` take off a
 * trailing marker, then tries the phrase rows, then, for a text of nothing but emoji, the emoji
 * rows; the first hit wins. `effectForReaction` compares reaction emoji instead. The info table is
 * read by numeric effect value, so its order and the enum's must agree. The grapheme helpers count
 * and cut text by whole visible symbols.
 */
#include "chat/effects.h"

#include "core/reactions.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace velan {

namespace {

struct EffectsInfo {
    const char* name;
    QString label;
    int runMs;
    QString reaction;
};

// By effect index.
const QList<EffectsInfo>& effectsInfo()
{
    // `screenEffects` makes one effect per row, numbered by position, so a new effect needs its
    // row here at the index it has in the enum.
    static const QList<EffectsInfo> table{
        {"confetti", QStringLiteral("Confetti"), 3600, QStringLiteral("🎊")},
        {"balloons", QStringLiteral("Balloons"), 4600, QStringLiteral("🎈")},
        {"fireworks", QStringLiteral("Fireworks"), 4200, QStringLiteral("🎆")},
        {"celebration", QStringLiteral("Celebration"), 4200, QStringLiteral("🏮")},
        {"hearts", QStringLiteral("Hearts"), 4000, QStringLiteral("💖")},
        {"kisses", QStringLiteral("Kisses"), 4000, QStringLiteral("💋")},
        {"snow", QStringLiteral("Snow"), 6000, QStringLiteral("❄\uFE0F")},
        {"lasers", QStringLiteral("Lasers"), 3000, QStringLiteral("⚡")},
        {"velans", QStringLiteral("Velans"), 4600, QStringLiteral("👻")},
        {"wow", QStringLiteral("Wow"), 2600, QStringLiteral("🤩")},
        {"thanks", QStringLiteral("Thank you"), 4200, QStringLiteral("💐")},
        {"goodNight", QStringLiteral("Good night"), 5000, QStringLiteral("🌙")},
        {"goodMorning", QStringLiteral("Good morning"), 4400, QStringLiteral("🌞")},
        {"getWell", QStringLiteral("Get well soon"), 4400, QStringLiteral("🩹")},
        {"bye", QStringLiteral("Bye bye"), 3600, QStringLiteral("👋")},
        {"hungry", QStringLiteral("Hungry"), 4200, QStringLiteral("🍕")},
        {"sorry", QStringLiteral("Sorry"), 4400, QStringLiteral("🥺")},
        {"party", QStringLiteral("Party time"), 4200, QStringLiteral("🪩")},
        {"echo", QStringLiteral("Echo"), 3600, QStringLiteral("📣")},
        {"spotlight", QStringLiteral("Spotlight"), 3400, QStringLiteral("🔦")},
    };
    return table;
}

const EffectsInfo& effectsInfoOf(ScreenEffect effect)
{
    return effectsInfo().at(int(effect));
}

// The order reactions are looked up in; every emoji occurs once.
const QList<ScreenEffect>& effectsReactionOrder()
{
    using E = ScreenEffect;
    // `effectForReaction` walks this list, so an effect left out of it could not be found by its
    // reaction.
    static const QList<ScreenEffect> order{
        E::balloons, E::confetti, E::fireworks,   E::celebration, E::hearts, E::kisses, E::lasers,
        E::velans,   E::snow,     E::wow,         E::party,       E::thanks, E::goodMorning, E::goodNight,
        E::getWell,  E::sorry,    E::hungry,      E::bye,         E::echo,   E::spotlight,
    };
    return order;
}

// Each row of the marker table sets exactly one of the two: a marker means either a screen effect
// or a bubble effect.
struct EffectsMarker {
    std::optional<ScreenEffect> screen;
    std::optional<BubbleEffect> bubble;
};

const QHash<QString, EffectsMarker>& effectsMarkers()
{
    using E = ScreenEffect;
    using B = BubbleEffect;
    // Keys are lower case and leave out a closing "effect", the form in which `sentWith` looks
    // them up. Several names may lead to one effect, as "love" and "heart" do.
    static const QHash<QString, EffectsMarker> names{
        {QStringLiteral("echo"), {E::echo, {}}},
        {QStringLiteral("spotlight"), {E::spotlight, {}}},
        {QStringLiteral("balloons"), {E::balloons, {}}},
        {QStringLiteral("confetti"), {E::confetti, {}}},
        {QStringLiteral("love"), {E::hearts, {}}},
        {QStringLiteral("heart"), {E::hearts, {}}},
        {QStringLiteral("lasers"), {E::lasers, {}}},
        {QStringLiteral("fireworks"), {E::fireworks, {}}},
        {QStringLiteral("celebration"), {E::celebration, {}}},
        {QStringLiteral("shooting star"), {E::celebration, {}}},
        {QStringLiteral("sparkles"), {E::celebration, {}}},
        {QStringLiteral("slam"), {{}, B::slam}},
        {QStringLiteral("loud"), {{}, B::loud}},
        {QStringLiteral("gentle"), {{}, B::gentle}},
        {QStringLiteral("invisible ink"), {{}, B::invisibleInk}},
    };
    return names;
}

struct EffectsPhrase {
    QString text;
    QRegularExpression pattern;  // the phrase as whole words of a lower-cased text
};

struct EffectsPhraseRow {
    ScreenEffect effect;
    QList<EffectsPhrase> phrases;
};

const QList<EffectsPhraseRow>& effectsPhrases()
{
    using E = ScreenEffect;
    // Row order settles texts with phrases from two rows: "good night, love you" gives hearts,
    // whose row stands before goodNight. Phrases must be lower case with a straight apostrophe,
    // because `effectFor` brings the text into that form before matching.
    static const QList<EffectsPhraseRow> rows = [] {
        const QList<std::pair<ScreenEffect, QStringList>> texts{
            {E::balloons, {"happy birthday", "happy bday", "happy b-day"}},
            {E::confetti, {"congratulations", "congrats", "felicitations", "well done", "you did it", "we did it"}},
            {E::celebration,
             {"happy lunar new year", "happy chinese new year", "gong xi fa cai", "happy eid", "eid mubarak"}},
            {E::fireworks, {"happy new year", "happy 4th", "happy fourth of july", "happy diwali"}},
            {E::kisses, {"kisses", "xoxo", "mwah"}},
            {E::hearts, {"i love you", "love you", "love u", "happy valentine", "happy anniversary", "miss you"}},
            {E::snow,
             {"it's snowing", "its snowing", "let it snow", "merry christmas", "happy holidays", "snow day"}},
            {E::lasers, {"pew pew"}},
            {E::velans, {"boo", "happy halloween", "trick or treat", "spooky"}},
            {E::wow, {"wow", "woah", "whoa"}},
            {E::thanks, {"thank you so much", "thanks so much", "thank you very much", "many thanks"}},
            {E::goodNight, {"good night", "goodnight", "sweet dreams", "nighty night"}},
            {E::goodMorning, {"good morning", "rise and shine"}},
            {E::getWell, {"get well soon", "feel better soon", "feel better"}},
            {E::bye, {"bye bye", "bye-bye", "goodbye", "see you later"}},
            {E::hungry, {"i'm hungry", "im hungry", "so hungry", "i'm starving", "im starving"}},
            {E::sorry, {"i'm sorry", "im sorry", "so sorry", "i apologize", "i apologise"}},
            {E::party, {"party time", "let's party", "lets party"}},
        };
        QList<EffectsPhraseRow> out;
        for (const auto& [effect, phrases] : texts) {
            EffectsPhraseRow row{effect, {}};
            for (const QString& phrase : phrases) {
                // Just a to z count as letters at the edges, so "boo" is found in "boo!" and
                // "boo2" but not in "book" or "bamboo". Escaping keeps a phrase's own characters
                // literal.
                const QString pattern = QStringLiteral("(^|[^a-z])") + QRegularExpression::escape(phrase)
                                      + QStringLiteral("([^a-z]|$)");
                row.phrases.append({phrase, QRegularExpression(pattern)});
            }
            out.append(row);
        }
        return out;
    }();
    return rows;
}

struct EffectsEmojiRow {
    ScreenEffect effect;
    QStringList emoji;
};

// The four emoji that have a text form are kept without U+FE0F, so either form matches.
const QList<EffectsEmojiRow>& effectsEmoji()
{
    using E = ScreenEffect;
    // Order counts here as well: the search goes by row, not by position in the text, so a 🥺
    // followed by a 🎂 gives balloons.
    static const QList<EffectsEmojiRow> rows{
        {E::balloons, {"🎂", "🎈", "🥳"}},
        {E::confetti, {"🎉", "🎊", "🏆"}},
        {E::celebration, {"🧧", "🐉", "🏮"}},
        {E::fireworks, {"🎆", "🎇", "🧨"}},
        {E::kisses, {"💋", "😘", "😚"}},
        {E::hearts, {"\u2764", "😍", "🥰", "💕", "💖", "💗", "💘", "💝", "💞"}},
        {E::snow, {"\u2744", "\u2603", "⛄", "🎄"}},
        {E::velans, {"👻", "🎃"}},
        {E::wow, {"🤩", "🤯", "😮"}},
        {E::thanks, {"🙏", "💐"}},
        {E::goodNight, {"🌙", "😴", "💤", "🌛"}},
        {E::goodMorning, {"\u2600", "🌅", "🌞", "🌄"}},
        {E::getWell, {"🤒", "🩹", "🤧"}},
        {E::bye, {"👋"}},
        {E::hungry, {"🍕", "🍔", "🌮", "🤤"}},
        {E::sorry, {"🥺", "😢", "😭"}},
        {E::party, {"🪩", "🕺", "💃"}},
    };
    return rows;
}

// A marker is short: only this much of a text, before its trailing blanks, is searched.
constexpr qsizetype kEffectsMarkerWindow = 64;
// Counted in UTF-16 units of the trimmed body; a longer text can still get an effect through its
// marker.
constexpr qsizetype kEffectsLongestTrigger = 300;
constexpr int kEffectsEmojiPoints = 64;

QString effectsWithoutSelector(QString text)
{
    return text.remove(QChar(0xFE0F));
}

}  // namespace

const QList<ScreenEffect>& screenEffects()
{
    static const QList<ScreenEffect> all = [] {
        QList<ScreenEffect> out;
        for (int i = 0; i < effectsInfo().size(); ++i) out.append(ScreenEffect(i));
        return out;
    }();
    return all;
}

QString effectName(ScreenEffect effect)
{
    return QString::fromLatin1(effectsInfoOf(effect).name);
}

QString effectName(BubbleEffect effect)
{
    switch (effect) {
    case BubbleEffect::slam:
        return QStringLiteral("slam");
    case BubbleEffect::loud:
        return QStringLiteral("loud");
    case BubbleEffect::gentle:
        return QStringLiteral("gentle");
    case BubbleEffect::invisibleInk:
        return QStringLiteral("invisibleInk");
    }
    return {};
}

QString effectText(ScreenEffect effect)
{
    return QStringLiteral("ScreenEffect.") + effectName(effect);
}

QString effectText(BubbleEffect effect)
{
    return QStringLiteral("BubbleEffect.") + effectName(effect);
}

QString effectLabel(ScreenEffect effect)
{
    return effectsInfoOf(effect).label;
}

std::chrono::milliseconds effectDuration(ScreenEffect effect)
{
    return std::chrono::milliseconds(effectsInfoOf(effect).runMs);
}

QString effectReaction(ScreenEffect effect)
{
    return effectsInfoOf(effect).reaction;
}

// Returns the whole text as the body, trailing blanks included, unless a known marker ends it. "Hi
// (Sent with Love Effect)" gives the body "Hi" and hearts: case is ignored, and the lazy name
// group leaves " effect" to the optional group after it.
SentWith sentWith(const QString& text)
{
    // Trailing blanks are passed over by hand: given to the pattern, a long run
    // of them would be scanned again from every place a match could start.
    static const QRegularExpression marker(
        QStringLiteral("\\s*\\(sent with ([a-z ]+?)(?: effect)?\\)\\z"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    SentWith result{text, {}, {}};
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    // The window ends at the last character that isn't blank, so the pattern's end anchor falls
    // right after the closing bracket. The longest known marker, "(sent with invisible ink
    // effect)", takes 32 of the 64 units.
    const qsizetype from = std::max<qsizetype>(0, end - kEffectsMarkerWindow);
    const QRegularExpressionMatch match = marker.match(text.mid(from, end - from));
    if (!match.hasMatch()) return result;
    const auto known = effectsMarkers().constFind(match.captured(1).trimmed().toLower());
    // With an unknown name the bracketed words stay part of the message.
    if (known == effectsMarkers().constEnd()) return result;
    // Blanks before the window go with the marker too.
    qsizetype start = from + match.capturedStart(0);
    while (start > 0 && text.at(start - 1).isSpace()) --start;
    result.body = text.left(start);
    result.screen = known->screen;
    result.bubble = known->bubble;
    return result;
}

// A marker with a screen effect wins over the words before it. One with a bubble effect is merely
// cut off and the search goes on in the rest: "happy birthday (sent with loud)" gives balloons.
std::optional<ScreenEffect> effectFor(const QString& text)
{
    const SentWith marked = sentWith(text);
    if (marked.screen) return marked.screen;
    const QString body = marked.body.trimmed();
    if (body.isEmpty() || body.size() > kEffectsLongestTrigger) return std::nullopt;
    const QString lowered = body.toLower().replace(QChar(0x2019), QLatin1Char('\''));
    for (const EffectsPhraseRow& row : effectsPhrases()) {
        for (const EffectsPhrase& phrase : row.phrases) {
            if (phrase.pattern.match(lowered).hasMatch()) return row.effect;
        }
    }
    // Emoji count when nothing but blanks stands beside them, so a cake at the end of a sentence
    // starts nothing. `contains` finds the bare form of a heart whether or not U+FE0F follows it.
    if (emojiOnly(body) > 0) {
        for (const EffectsEmojiRow& row : effectsEmoji()) {
            for (const QString& emoji : row.emoji) {
                if (body.contains(emoji)) return row.effect;
            }
        }
    }
    return std::nullopt;
}

// Gives the number of visible symbols, or 0 if the text is blank, too long or not accepted by
// `isEmojiRun`. Blanks are left out first: a cake, a space and a balloon give 2.
int emojiOnly(const QString& text)
{
    QString rest;
    for (const QChar c : text) {
        if (!c.isSpace()) rest.append(c);
        // Past the limit already: no need to copy the rest of a long text.
        if (rest.size() > 2 * kEffectsEmojiPoints) return 0;
    }
    if (rest.isEmpty() || !isEmojiRun(rest, kEffectsEmojiPoints)) return 0;
    return graphemeCount(rest);
}

// Both sides lose U+FE0F before the comparison, so a snowflake leads to snow with or without it.
// An emoji that is no effect's reaction gives no effect.
std::optional<ScreenEffect> effectForReaction(const QString& emoji)
{
    const QString wanted = effectsWithoutSelector(emoji);
    for (ScreenEffect effect : effectsReactionOrder()) {
        if (effectsWithoutSelector(effectReaction(effect)) == wanted) return effect;
    }
    return std::nullopt;
}

// Shows at most two phrases and three emoji, the first of their rows, so the order inside a row
// decides what is seen. Lasers have a phrase but no emoji; echo and spotlight have neither and get
// the sentence naming their marker.
QString effectTriggers(ScreenEffect effect)
{
    QStringList quoted;
    for (const EffectsPhraseRow& row : effectsPhrases()) {
        if (row.effect != effect) continue;
        for (const EffectsPhrase& phrase : row.phrases.mid(0, 2)) quoted.append(u'"' + phrase.text + u'"');
    }
    QStringList emoji;
    for (const EffectsEmojiRow& row : effectsEmoji()) {
        // Assigned rather than appended, which counts on one row per effect.
        if (row.effect == effect) emoji = row.emoji.mid(0, 3);
    }
    if (quoted.isEmpty() && emoji.isEmpty())
        return QStringLiteral("From another phone's \"sent with ") + effectLabel(effect) + u'"';
    QStringList parts;
    if (!quoted.isEmpty()) parts.append(quoted.join(QStringLiteral(", ")));
    if (!emoji.isEmpty()) parts.append(emoji.join(u' '));
    return parts.join(QStringLiteral("  "));
}

// An "e" followed by a combining accent is two units but counts as 1. The finder starts at 0 and
// gives -1 past the end, which ends the loop.
int graphemeCount(const QString& text)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

// Cuts at symbol boundaries, where `left` with a plain unit count could split one. Asked for 5 of
// "abc", the finder gives 1, 2, 3, then -1; `end` stays at 3 and the whole text comes back.
QString leadingGraphemes(const QString& text, int count)
{
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

}  // namespace velan
