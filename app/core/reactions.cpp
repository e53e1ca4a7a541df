/*
 * Turns reaction and correction texts into structure and back. Parsing tries a table of known
 * verbs first, then the general wordings, and accepts a text only if what follows is wholly a
 * quotation or a media phrase. Folding walks a thread from oldest to newest, ties each parsed
 * reaction to a nearby older message by comparing normalised texts, and hides it only when such a
 * target is found. Corrections go through a separate pass that pairs them with edited outgoing
 * messages. The only state shared between calls is constant tables and patterns.
 */
#include "core/plain.h"
#include "core/reactions.h"

#include <QRegularExpression>
#include <vector>

namespace velan {
namespace {


// `verb` and `removal` are the wordings written out; the two lists are the wordings recognised.
// The lists must be lower case, because they are compared with text already lowered.
struct Known {
    QString emoji;
    QString verb;
    QString removal;
    QStringList verbsRead;
    QStringList removalsRead;
};

const QList<Known>& known()
{
    static const QList<Known> all{
        {QStringLiteral(u"\u2764\uFE0F"), K("Loved"), K("a heart"), {K("loved")}, {K("a heart")}},
        {QStringLiteral(u"\U0001F44D"), K("Liked"), K("a like"), {K("liked")}, {K("a like")}},
        {QStringLiteral(u"\U0001F44E"), K("Disliked"), K("a dislike"), {K("disliked")}, {K("a dislike")}},
        {QStringLiteral(u"\U0001F602"), K("Laughed at"), K("a laugh"), {K("laughed at")}, {K("a laugh")}},
        {QStringLiteral(u"\u203C\uFE0F"), K("Emphasized"), K("an exclamation"), {K("emphasized"), K("emphasised")},
         {K("an exclamation"), K("an exclamation mark"), K("an emphasis")}},
        {QStringLiteral(u"\u2753"), K("Questioned"), K("a question mark"), {K("questioned")}, {K("a question mark")}},
    };
    return all;
}

// The comparison is exact, variation selector included: a heart without U+FE0F is not found here,
// and `reactionText` then uses the general "Reacted ... to" wording.
const Known* knownEmoji(const QString& emoji)
{
    for (const Known& k : known()) {
        if (k.emoji == emoji) return &k;
    }
    return nullptr;
}

std::optional<QString> emojiOfRemoval(const QString& name)
{
    for (const Known& k : known()) {
        if (k.removalsRead.contains(name)) return k.emoji;
    }
    return std::nullopt;
}

// The quoting marks other phones write around the message they react to.
bool opensQuote(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x22 || u == 0x201C || u == 0x201D || u == 0x201E || u == 0x201F || u == 0x27 || u == 0x2018 ||
           u == 0x2019;
}

// U+201E only ever opens. Otherwise the marks need not pair up, so a curly opening with a straight
// closing is accepted.
bool closesQuote(QChar c)
{
    return c.unicode() != 0x201E && opensQuote(c);
}

// Takes one mark off each end and leaves the inside as it was, blanks included. The size check
// stops a single mark from serving as both opening and closing.
std::optional<QString> quoted(const QString& rest)
{
    const QString r = rest.trimmed();
    if (r.size() < 2 || !opensQuote(r.front()) || !closesQuote(r.back())) return std::nullopt;
    return r.mid(1, r.size() - 2);
}

const QRegularExpression& mediaNoun()
{
    static const QRegularExpression re(
        QStringLiteral("^(an? )(image|photo|picture|video|gif|attachment|movie|sticker|audio message|voice message)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The rest must be a quotation or a media phrase from end to end. This is what keeps a plain
// sentence such as "Liked the film" from being taken for a reaction.
std::optional<ParsedReaction> target(const QString& emoji, const QString& rest, bool removed)
{
    if (const auto quote = quoted(rest); quote && !quote->trimmed().isEmpty())
        return ParsedReaction{emoji, *quote, false, removed};
    if (mediaNoun().match(rest.trimmed()).hasMatch()) return ParsedReaction{emoji, std::nullopt, true, removed};
    return std::nullopt;
}

// A reaction's whole text is at most this long, so what it quotes is too.
constexpr qsizetype kMostReactionText = 2000;

// Curly quotes made straight, each run of ASCII white space one blank, trimmed,
// lower case: `text` is all of it. A text longer than `most` afterwards is made
// only a little past that (`whole` false): its start is all a quote is compared
// with, and a long message is not copied whole for every reaction.
struct Normed {
    QString text;
    bool whole = true;
};

Normed normUpTo(const QString& text, qsizetype most)
{
    Normed out;
    out.text.reserve(std::min(text.size(), most + 1));
    qsizetype i = 0;
    // What the trimming would take from the front anyway.
    while (i < text.size() && text.at(i).isSpace()) ++i;
    bool blank = false;
    for (; i < text.size(); ++i) {
        // Tested only while input remains, so a whole text can be one longer than `most`. With
        // `most` 3, "abcd" stays whole, while "abcde" gives "abcd" with `whole` false.
        if (out.text.size() > most) {
            out.whole = false;
            break;
        }
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == u' ' || (u >= 0x09 && u <= 0x0D)) {
            if (!blank) out.text.append(QLatin1Char(' '));
            blank = true;
            continue;
        }
        blank = false;
        if (u >= 0x201C && u <= 0x201F) {
            out.text.append(QLatin1Char('"'));
        } else if (u == 0x2018 || u == 0x2019) {
            out.text.append(QLatin1Char('\''));
        } else {
            out.text.append(c);
        }
    }
    // Only a whole text has its end trimmed: the blanks at a cut are followed by more.
    if (out.whole) out.text = out.text.trimmed();
    out.text = std::move(out.text).toLower();
    return out;
}

// Room past the longest quote, for a character that lower-cases to two.
constexpr qsizetype kNormSlack = 4;

// Keeping only the end lets a number with a country code equal the same number without it. Fewer
// than ten digits are kept as they are, and no digits give an empty string.
QString lastTenDigits(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    return digits.size() > 10 ? digits.right(10) : digits;
}

// The blank at the end belongs to the mark, and `foldCorrections` looks for it case-sensitively.
// Writing and reading share this one constant so they cannot drift apart.
const QString correctionMark = QStringLiteral("Correction: ");

}  // namespace

// Two empty texts are equal and an empty one never equals a number, which `foldReactions` relies
// on for my own reactions.
bool samePerson(const QString& a, const QString& b)
{
    const QString da = lastTenDigits(a);
    if (!da.isEmpty()) return da == lastTenDigits(b);
    return a == b;
}

bool isEmojiRun(const QString& text, int max)
{
    if (text.isEmpty()) return false;
    QList<char32_t> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair counts as one code point, so U+1F44D uses one of `max` and a heart with
        // its U+FE0F uses two. A lone surrogate is kept as it is and fails the range test below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            points.append(c.unicode());
        }
        if (points.size() > max) return false;
    }
    for (char32_t p : points) {
        const bool emoji = p >= 0x1F000 || (p >= 0x2190 && p <= 0x2BFF) || p == 0x00A9 || p == 0x00AE ||
                           p == 0x200D || p == 0x203C || p == 0x2049 || p == 0x20E3 || p == 0xFE0F;
        if (!emoji) return false;
    }
    return true;
}

QString reactionText(const QString& emoji, const Message& message, bool removed)
{
    QString quote;
    QString body = message.body().trimmed();
    if (!body.isEmpty()) {
        // Bodies up to 120 characters are quoted whole. One of 150 is cut to its first 100, loses
        // blanks at the cut and gains an ellipsis, which `normedQuoteMatches` later treats as a
        // prefix.
        if (body.size() > 120) {
            body = body.left(100);
            while (!body.isEmpty() && body.back().isSpace()) body.chop(1);
            body += QChar(0x2026);
        }
        quote = QChar(0x201C) + body + QChar(0x201D);
    } else {
        // One video among the parts is enough for the video wording. Both phrases must stay within
        // what `mediaNoun` matches, or the app could not read its own reactions.
        const bool video = std::any_of(message.parts().begin(), message.parts().end(),
                                       [](const Attachment& a) { return a.type().startsWith(QLatin1String("video/")); });
        quote = video ? K("a video") : K("an image");
    }
    const Known* k = knownEmoji(emoji);
    if (removed) return K("Removed ") + (k ? k->removal : emoji) + K(" from ") + quote;
    if (k) return k->verb + QLatin1Char(' ') + quote;
    return K("Reacted ") + emoji + K(" to ") + quote;
}

std::optional<ParsedReaction> parseReaction(const QString& body)
{
    const QString text = body.trimmed();
    if (text.isEmpty() || text.size() > kMostReactionText) return std::nullopt;

    // Only the verb is looked up in lower case; the quote is cut from `text` and keeps its
    // capitals. For `Liked "Hi"` the verb has 5 characters, so the rest starts at 6.
    const QString lower = text.toLower();
    for (const Known& k : known()) {
        for (const QString& verb : k.verbsRead) {
            if (!lower.startsWith(verb + QLatin1Char(' '))) continue;
            if (auto r = target(k.emoji, text.mid(verb.size() + 1), false)) return r;
        }
    }

    // The first group is lazy so that the split falls on the first " to ". In a reaction quoting
    // "go to bed", a greedy group would swallow half the quote and fail `isEmojiRun`. The dot also
    // matches line breaks, for quotes of several lines.
    static const QRegularExpression reacted(QStringLiteral("^Reacted (.+?) to (.+)$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = reacted.match(text); m.hasMatch() && isEmojiRun(m.captured(1))) {
        if (auto r = target(m.captured(1), m.captured(2), false)) return r;
    }

    static const QRegularExpression removedForm(QStringLiteral("^Removed (.+?) from (.+)$"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = removedForm.match(text); m.hasMatch()) {
        // Known names such as "a like" are tried first and give their emoji; otherwise the removed
        // thing must itself be an emoji run.
        std::optional<QString> emoji = emojiOfRemoval(m.captured(1).toLower());
        if (!emoji && isEmojiRun(m.captured(1))) emoji = m.captured(1);
        if (emoji) {
            if (auto r = target(*emoji, m.captured(2), true)) return r;
        }
    }

    // With no verb to go by, the emoji test on the first word is what tells this form from
    // ordinary text such as `Back to "work"`.
    static const QRegularExpression bare(QStringLiteral("^(\\S+) to (.+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = bare.match(text); m.hasMatch() && isEmojiRun(m.captured(1))) {
        if (auto r = target(m.captured(1), m.captured(2), false)) return r;
    }
    return std::nullopt;
}

namespace {

// `quoteMatches` on texts already through `normUpTo`; `b` reaches at least
// `kNormSlack` past `q` when it is not whole.
bool normedQuoteMatches(const QString& q, const Normed& b)
{
    if (q.isEmpty() || b.text.isEmpty()) return false;
    // A cut body can't be equal to the quote, only begin with it, so equality counts only for a
    // whole one.
    if (b.whole && q == b.text) return true;
    for (const QString& ellipsis : {QString(QChar(0x2026)), QStringLiteral("...")}) {
        if (!q.endsWith(ellipsis)) continue;
        const QString prefix = q.chopped(ellipsis.size()).trimmed();
        // "see you tom..." matches a body starting "see you tom". At least three characters are
        // required, since a shorter start would fit too many messages.
        if (prefix.size() >= 3 && b.text.startsWith(prefix)) return true;
    }
    return false;
}

}  // namespace

bool quoteMatches(const QString& quote, const QString& body)
{
    // No reaction quotes more than its whole text can hold.
    const Normed q = normUpTo(quote, kMostReactionText);
    if (!q.whole) return false;
    // The body is normalised only as far as this quote needs, however long the message is.
    return normedQuoteMatches(q.text, normUpTo(body, q.text.size() + kNormSlack));
}

Folded foldReactions(const QList<Message>& messages)
{
    const qsizetype n = messages.size();
    // Oldest first, so that the last word counts.
    auto at = [&](qsizetype i) -> const Message& { return messages[n - 1 - i]; };
    // A long thread looks back over many candidates for each reaction: keys and
    // normalised bodies are made once each, the bodies only when first compared.
    std::vector<QString> keys(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) keys[size_t(i)] = at(i).key();
    std::vector<std::optional<Normed>> bodies(static_cast<size_t>(n));
    auto bodyOf = [&](qsizetype j) -> const Normed& {
        auto& body = bodies[size_t(j)];
        if (!body) body = normUpTo(at(j).body(), kMostReactionText + kNormSlack);
        return *body;
    };
    QSet<QString> consumed;
    Folded out;
    for (qsizetype i = 0; i < n; ++i) {
        const Message& m = at(i);
        if (!m.parts().isEmpty()) continue;
        const auto parsed = parseReaction(m.body());
        if (!parsed) continue;
        const QString quote = parsed->media ? QString() : normUpTo(*parsed->quote, kMostReactionText).text;
        std::optional<qsizetype> found;
        // Searches from the nearest older message back through at most 400, so among repeated
        // bodies the latest one before the reaction wins. Messages already folded away as
        // reactions are passed over.
        for (qsizetype j = i - 1; j >= 0 && j >= i - 400; --j) {
            if (consumed.contains(keys[size_t(j)])) continue;
            const bool fits = parsed->media ? !at(j).parts().isEmpty() : normedQuoteMatches(quote, bodyOf(j));
            if (fits) {
                found = j;
                break;
            }
        }
        // A reaction without a target stays visible as an ordinary text.
        if (!found) continue;
        consumed.insert(keys[size_t(i)]);
        const QString& targetKey = keys[size_t(*found)];
        const QString sender = m.outgoing() ? QString() : m.address();
        QList<Reaction> list = out.reactions.value(targetKey);
        // The same emoji from the same person replaces the earlier one and moves to the end with
        // the new date; different emoji from one person stand side by side. A removal stops after
        // this step.
        list.removeIf([&](const Reaction& r) { return r.emoji == parsed->emoji && samePerson(r.sender, sender); });
        if (!parsed->removed) list.append(Reaction{parsed->emoji, sender, m.date()});
        if (list.isEmpty()) {
            // `order` must change together with `reactions`: a key leaves both when its last
            // reaction goes, and is appended only when its list begins.
            if (out.reactions.remove(targetKey)) out.order.removeOne(targetKey);
        } else {
            if (!out.reactions.contains(targetKey)) out.order.append(targetKey);
            out.reactions.insert(targetKey, list);
        }
    }
    out.visible.reserve(n - consumed.size());
    for (qsizetype i = 0; i < n; ++i) {
        // `keys` runs oldest first but `messages` newest first, hence the mirrored index: with 5
        // messages, `messages[0]` has `keys[4]`.
        if (consumed.isEmpty() || !consumed.contains(keys[size_t(n - 1 - i)])) out.visible.append(messages[i]);
    }
    return out;
}

// Uses the general wording even for known verbs, so `Liked "Hi"` is shown as "Reacted", the emoji
// and the quote. Every media phrase becomes "a picture".
std::optional<QString> reactionSnippet(const QString& body)
{
    const auto parsed = parseReaction(body);
    if (!parsed) return std::nullopt;
    const QString quote = parsed->media ? K("a picture") : QChar(0x201C) + *parsed->quote + QChar(0x201D);
    if (parsed->removed) return K("Removed ") + parsed->emoji + K(" from ") + quote;
    return K("Reacted ") + parsed->emoji + K(" to ") + quote;
}

QString correctionText(const QString& text)
{
    return correctionMark + text;
}

EditFold foldCorrections(const QList<Message>& messages)
{
    QSet<QString> hidden;
    EditFold out;
    out.visible.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        if (!m.outgoing() || !m.body().startsWith(correctionMark)) continue;
        const QString fixed = m.body().mid(correctionMark.size()).trimmed();
        // Higher indexes are older, so only messages before the correction are considered, nearest
        // first.
        for (qsizetype j = i + 1; j < messages.size(); ++j) {
            const Message& c = messages[j];
            // An edited message absorbs one correction at most: with two identical corrections,
            // the second needs another edited message or stays visible. So does a correction whose
            // text differs from the message's present body.
            if (c.outgoing() && c.edited() && !out.matched.contains(c.key()) && c.body().trimmed() == fixed) {
                hidden.insert(m.key());
                out.matched.insert(c.key());
                break;
            }
        }
    }
    for (const Message& m : messages) {
        if (hidden.isEmpty() || !hidden.contains(m.key())) out.visible.append(m);
    }
    return out;
}

}  // namespace velan
