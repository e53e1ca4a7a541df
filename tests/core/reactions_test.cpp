// Reactions and corrections as plain texts: writing, reading and folding them into a thread.

#include "core/reactions.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// These have to match the code unit for unit. The heart and the double exclamation mark end in the
// variation selector U+FE0F, and without it the heart counts as some other emoji.
const QString heart = QStringLiteral("\u2764\uFE0F");
const QString like = QStringLiteral("\U0001F44D");
const QString dislike = QStringLiteral("\U0001F44E");
const QString laugh = QStringLiteral("\U0001F602");
const QString bang = QStringLiteral("\u203C\uFE0F");
const QString question = QStringLiteral("\u2753");
const QString party = QStringLiteral("\U0001F389");
const QString openMark = QStringLiteral("\u201C");
const QString closeMark = QStringLiteral("\u201D");

QString q(const QString& text)
{
    return openMark + text + closeMark;
}

// A thread message; ids count up with time.
struct Make {
    // Shared by all the builders below, so the order of the calls decides ids and dates, whoever
    // the sender is.
    qint64 next = 1;

    Message text(const QString& body, const QString& address = QStringLiteral("+15550101"), bool outgoing = false)
    {
        return make(body, address, outgoing, {}, false);
    }
    // My own messages have an empty address, and so a reaction of mine gets an empty sender when
    // it is folded.
    Message mine(const QString& body, bool edited = false) { return make(body, {}, true, {}, edited); }
    Message media(const QString& type, const QString& body = {}, const QString& address = QStringLiteral("+15550101"))
    {
        return make(body, address, false, type, false);
    }
    Message make(const QString& body, const QString& address, bool outgoing, const QString& partType, bool edited)
    {
        // Each message is one second later than the one before it: id 3 is dated 3000 ms after the
        // base.
        const qint64 id = next++;
        QVariantMap map{{"id", id},
                        {"kind", "sms"},
                        {"address", address},
                        {"body", body},
                        {"date", qint64(1'700'000'000'000) + id * 1000},
                        {"outgoing", outgoing},
                        {"edited", edited}};
        // Parts are added only when a type is given, since having parts is what makes a message a
        // target for media reactions and keeps it from being folded as one.
        if (!partType.isEmpty()) map.insert("parts", QVariantList{QVariantMap{{"id", id * 10}, {"type", partType}}});
        return Message::from(map);
    }
};

// Newest first, as the phone lists them, from a list written oldest first.
QList<Message> newestFirst(QList<Message> oldestFirst)
{
    // The list is taken by value, so the caller's own list keeps its order and can be extended and
    // folded again.
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    return oldestFirst;
}

// Comparing keys checks both which messages are left and in which order.
QStringList keys(const QList<Message>& messages)
{
    QStringList out;
    for (const Message& m : messages) out.append(m.key());
    return out;
}

QStringList emojiOf(const QList<Reaction>& reactions)
{
    QStringList out;
    for (const Reaction& r : reactions) out.append(r.emoji);
    return out;
}

}  // namespace

// The six known emoji have a verb for adding and a noun for removing, and neither can be worked
// out from the other, so both texts are listed. Any other emoji is written into the sentence
// itself.
TEST(Reactions, TextsWrittenForTheSixAndForOthers)
{
    Make make;
    const Message target = make.text("See you at 7");
    struct Case {
        QString emoji;
        QString added;
        QString removed;
    };
    const QList<Case> cases{
        {heart, "Loved " + q("See you at 7"), "Removed a heart from " + q("See you at 7")},
        {like, "Liked " + q("See you at 7"), "Removed a like from " + q("See you at 7")},
        {dislike, "Disliked " + q("See you at 7"), "Removed a dislike from " + q("See you at 7")},
        {laugh, "Laughed at " + q("See you at 7"), "Removed a laugh from " + q("See you at 7")},
        {bang, "Emphasized " + q("See you at 7"), "Removed an exclamation from " + q("See you at 7")},
        {question, "Questioned " + q("See you at 7"), "Removed a question mark from " + q("See you at 7")},
        {party, "Reacted " + party + " to " + q("See you at 7"), "Removed " + party + " from " + q("See you at 7")},
        // A heart without its variation selector is not one of the six.
        {QStringLiteral("\u2764"), QStringLiteral("Reacted \u2764 to ") + q("See you at 7"),
         QStringLiteral("Removed \u2764 from ") + q("See you at 7")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reactionText(c.emoji, target, false), c.added);
        EXPECT_EQ(reactionText(c.emoji, target, true), c.removed);
    }
}

TEST(Reactions, QuotesAreCutAtTheirLengthsAndBlankBodiesNameTheirMedia)
{
    Make make;
    // 95 letters, 5 blanks and 21 letters make 121, one over the longest body that is quoted
    // whole. The cut falls among the blanks, which are trimmed before the ellipsis is added, so 95
    // letters remain.
    const QString hundred = QString(95, 'a') + "     ";  // the cut ends in blanks, which go
    const Message long121 = make.text(hundred + QString(21, 'b'));
    EXPECT_EQ(reactionText(heart, long121, false), "Loved " + q(QString(95, 'a') + QStringLiteral("\u2026")));

    // The limit is inclusive: 120 characters are still quoted in full and get no ellipsis.
    const Message exactly120 = make.text(QString(120, 'c'));
    EXPECT_EQ(reactionText(heart, exactly120, false), "Loved " + q(QString(120, 'c')));

    const Message padded = make.text("   hi there  ");
    EXPECT_EQ(reactionText(like, padded, false), "Liked " + q("hi there"));

    EXPECT_EQ(reactionText(heart, make.media("video/mp4"), false), "Loved a video");
    // A body of blanks counts as empty, so the part's type names the message.
    EXPECT_EQ(reactionText(heart, make.media("image/jpeg", "  "), false), "Loved an image");
    // With neither a text nor a part to go by, the wording falls back to an image.
    EXPECT_EQ(reactionText(heart, make.text(""), true), "Removed a heart from an image");
}

TEST(Reactions, EmojiRuns)
{
    struct Case {
        QString text;
        int max;
        bool run;
    };
    // The limit does not count UTF-16 units: twelve party signs are 24 units and still pass a
    // limit of 12. Joiners and variation selectors may stand inside a run, but blanks, letters and
    // an empty text are refused.
    const QList<Case> cases{
        {party, 12, true},
        {heart, 12, true},
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 12, true},  // a family: joined by ZWJ
        {QStringLiteral("1\uFE0F\u20E3"), 12, false},                               // a keycap starts with a digit
        {QStringLiteral("\u00A9\u00AE\u2049\u203C"), 12, true},
        {party.repeated(12), 12, true},
        {party.repeated(13), 12, false},
        {party.repeated(13), 20, true},
        {"", 12, false},
        {party + " " + party, 12, false},
        {party + "a", 12, false},
        {QString(QChar(0xD83C)), 12, false},  // a lone high surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(isEmojiRun(c.text, c.max), c.run) << c.text.toStdString();
}

TEST(Reactions, ParsingEveryForm)
{
    struct Case {
        QString body;
        std::optional<ParsedReaction> want;
    };
    // A reaction names either a quote or a medium, never both. These two helpers build the
    // expected result for each kind, so a case only states what differs.
    auto quoted = [](const QString& e, const QString& quote, bool removed = false) {
        return std::optional<ParsedReaction>(ParsedReaction{e, quote, false, removed});
    };
    auto media = [](const QString& e, bool removed = false) {
        return std::optional<ParsedReaction>(ParsedReaction{e, std::nullopt, true, removed});
    };
    // More is read than reactionText writes: verbs in any case, the spelling "Emphasised", the
    // nouns "exclamation mark" and "emphasis", straight quotes, and an emoji without "Reacted"
    // before it. The emoji is kept as it came, so a bare heart does not turn into the one with the
    // selector. A blank quote, an unknown noun or a run of 13 emoji leaves the text an ordinary
    // message.
    const QList<Case> cases{
        {"Loved " + q("See you at 7"), quoted(heart, "See you at 7")},
        {"liked " + q("ok"), quoted(like, "ok")},
        {"DISLIKED " + q("rain"), quoted(dislike, "rain")},
        {"Laughed at " + q("joke"), quoted(laugh, "joke")},
        {"Emphasized " + q("now"), quoted(bang, "now")},
        {"Emphasised " + q("now"), quoted(bang, "now")},
        {"Questioned " + q("why"), quoted(question, "why")},
        // The quote keeps its own case and inner blanks; any of the marks may wrap it.
        {"  Loved \" Mixed Case \"  ", quoted(heart, " Mixed Case ")},
        {"Loved 'single'", quoted(heart, "single")},
        {QStringLiteral("Loved \u2018curly\u2019"), quoted(heart, "curly")},
        {QStringLiteral("Loved \u201Elow\u201C"), quoted(heart, "low")},
        {QStringLiteral("Loved \u201Elow\u201E"), std::nullopt},  // the low mark opens but never closes
        {"Loved " + q("   "), std::nullopt},
        {"Loved an image", media(heart)},
        {"Liked A Photo", media(like)},
        {"Loved a voice message", media(heart)},
        {"Loved a GIF", media(heart)},
        {"Loved a painting", std::nullopt},
        {"Loved", std::nullopt},
        {"Reacted " + party + " to " + q("done"), quoted(party, "done")},
        {"reacted " + party + " to an image", media(party)},
        {"Reacted x to " + q("done"), std::nullopt},
        {"Reacted " + party.repeated(13) + " to " + q("done"), std::nullopt},
        {QStringLiteral("Reacted \u2764 to ") + q("hi"), quoted(QStringLiteral("\u2764"), "hi")},
        {party + " to " + q("done"), quoted(party, "done")},
        {"x to " + q("done"), std::nullopt},
        {"Removed a heart from " + q("hi"), quoted(heart, "hi", true)},
        {"removed A LIKE from a photo", media(like, true)},
        {"Removed an exclamation mark from " + q("hi"), quoted(bang, "hi", true)},
        {"Removed an emphasis from " + q("hi"), quoted(bang, "hi", true)},
        {"Removed " + party + " from " + q("hi"), quoted(party, "hi", true)},
        {"Removed a hug from " + q("hi"), std::nullopt},
        {"Reacted " + party + " to " + q("two\nlines"), quoted(party, "two\nlines")},
        {"", std::nullopt},
        {"See you at 7", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parseReaction(c.body);
        // Has to stop the test on a mismatch, because the checks below dereference both values.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.body.toStdString();
        // Both sides are empty here, so there is nothing further to compare.
        if (!got) continue;
        EXPECT_EQ(got->emoji, c.want->emoji) << c.body.toStdString();
        EXPECT_EQ(got->quote, c.want->quote) << c.body.toStdString();
        EXPECT_EQ(got->media, c.want->media) << c.body.toStdString();
        EXPECT_EQ(got->removed, c.want->removed) << c.body.toStdString();
    }
}

TEST(Reactions, ATextOver2000CodeUnitsIsNeverAReaction)
{
    const QString prefix = "Loved " + openMark;
    // The prefix is 7 units long and the closing mark is 1, so 1992 letters bring the text to
    // exactly 2000. The second text has one letter more and is otherwise just as well formed, so
    // only its length can be the reason it is refused.
    const QString at2000 = prefix + QString(2000 - prefix.size() - 1, 'a') + closeMark;
    ASSERT_EQ(at2000.size(), 2000);
    EXPECT_TRUE(parseReaction(at2000));
    const QString at2001 = prefix + QString(2001 - prefix.size() - 1, 'a') + closeMark;
    EXPECT_FALSE(parseReaction(at2001));
}

TEST(Reactions, QuoteMatching)
{
    struct Case {
        QString quote;
        QString body;
        bool matches;
    };
    // Both sides are compared without regard to case, with runs of blanks and line breaks taken as
    // one blank and curly marks taken as straight ones. A quote ending in an ellipsis needs only
    // to be a prefix, but of at least three characters: "See" is enough and "Se" is not. Without
    // the ellipsis the whole text has to be equal, and an empty quote matches nothing, not even an
    // empty body.
    const QList<Case> cases{
        {"See you at 7", "see   you at 7", true},
        {"See you at 7", "See you\nat 7 ", true},
        {QStringLiteral("It\u2019s \u201Cfine\u201D"), "it's \"fine\"", true},
        {QStringLiteral("See you\u2026"), "See you at 7", true},
        {"See you...", "See you at 7", true},
        {QStringLiteral("See \u2026"), "See you at 7", true},  // the prefix is trimmed to "see"
        {QStringLiteral("Se\u2026"), "See you at 7", false},
        {QStringLiteral("Other\u2026"), "See you at 7", false},
        {"See you", "See you at 7", false},
        {"", "", false},
        {"  ", "  ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quoteMatches(c.quote, c.body), c.matches) << c.quote.toStdString() << " / " << c.body.toStdString();
}

TEST(Reactions, AReactionFoldsOntoTheMessageItQuotes)
{
    Make make;
    const Message target = make.mine("see   you at 7");
    // Stands between the target and the reaction, so the fold has to go by the quoted text and
    // cannot just take the nearest message.
    const Message other = make.text("anything else");
    const Message loved = make.text("Loved " + q("See you at 7"));
    const Folded folded = foldReactions(newestFirst({target, other, loved}));

    // The reaction's own message leaves the list, and the rest stay newest first.
    EXPECT_EQ(keys(folded.visible), keys(newestFirst({target, other})));
    ASSERT_EQ(folded.reactions.size(), 1);
    const QList<Reaction> on = folded.reactions.value(target.key());
    ASSERT_EQ(on.size(), 1);
    EXPECT_EQ(on[0].emoji, heart);
    EXPECT_EQ(on[0].sender, "+15550101");
    // The time is that of the reaction's message, not of the message it belongs to.
    EXPECT_EQ(on[0].at, loved.date());
}

// Messages of a megabyte are compared by their start, as far as a reaction can quote,
// and still only a whole text equal to the quote counts as the same text.
TEST(Reactions, LongMessagesFoldByWhatAReactionCanQuote)
{
    Make make;
    const QString start = QStringLiteral("Meet at the station ");
    // Far over the quoting limit, so the reaction carries only its start and an ellipsis and has
    // to be matched as a prefix.
    const Message longText = make.text(start + QString(1 << 20, u'x'));
    const Message spaced = make.text(QStringLiteral("ok") + QString(1 << 20, u' '));
    // Only the very last character sets this text apart from a plain "ok". A comparison that
    // stopped after the start would see nothing but blanks there and take the two for equal.
    const Message wideSpaced = make.text(QStringLiteral("ok") + QString(1 << 20, QChar(0x00A0)) + u'!');
    const Message onLong = make.mine(reactionText(like, longText, false));
    // The quote has no ellipsis, so it needs a whole text equal to "ok", which the message with a
    // megabyte of trailing blanks is once those are trimmed.
    const Message onOk = make.text("Loved " + q("ok"));
    const Folded folded = foldReactions(newestFirst({wideSpaced, longText, spaced, onLong, onOk}));

    EXPECT_EQ(keys(folded.visible), keys(newestFirst({wideSpaced, longText, spaced})));
    EXPECT_EQ(emojiOf(folded.reactions.value(longText.key())), QStringList{like});
    // Blanks at its end are not part of a text; blanks before a last sign are.
    EXPECT_EQ(emojiOf(folded.reactions.value(spaced.key())), QStringList{heart});
    EXPECT_FALSE(folded.reactions.contains(wideSpaced.key()));
}

TEST(Reactions, TheFoldKeepsTheOrderInWhichReactionListsBegan)
{
    Make make;
    const Message first = make.text("first");
    const Message second = make.text("second");
    const Message onSecond = make.text("Loved " + q("second"));
    const Message onFirst = make.text("Liked " + q("first"));
    // A second person's heart joins the list that the second message already has and does not move
    // it in the order.
    const Message again = make.text("Loved " + q("second"), QStringLiteral("+15550102"));
    Folded folded = foldReactions(newestFirst({first, second, onSecond, onFirst, again}));
    // The second message comes first because its reaction came first, although the message itself
    // is the newer one.
    EXPECT_EQ(folded.order, (QStringList{second.key(), first.key()}));

    // A list emptied and begun again goes to the end.
    const Message takenBack = make.text("Removed a like from " + q("first"));
    const Message likedAgain = make.text("Liked " + q("first"));
    const Message lastOnSecond = make.text("Laughed at " + q("second"));
    // The first message's list begins before the second's, but the removal empties it. Its new
    // like then begins a list after the second's, and the last laugh only adds to one that already
    // exists.
    folded = foldReactions(newestFirst({first, second, onFirst, onSecond, takenBack, likedAgain, lastOnSecond}));
    EXPECT_EQ(folded.order, (QStringList{second.key(), first.key()}));
    // A key left over from the emptied list, or one entered twice, would make the order longer
    // than the map.
    EXPECT_EQ(folded.order.size(), folded.reactions.size());
}

TEST(Reactions, ShortenedQuotesFoldOnlyWithAPrefixOfThreeOrMore)
{
    Make make;
    const Message target = make.text("See you at 7");
    const Message shortened = make.mine("Loved " + q(QStringLiteral("See you\u2026")));
    const Message tooShort = make.mine("Loved " + q(QStringLiteral("Se\u2026")));
    // Both quotes are prefixes of the target. The one of two letters could fit too many messages,
    // so it stays visible as an ordinary text.
    const Folded folded = foldReactions(newestFirst({target, shortened, tooShort}));

    EXPECT_EQ(keys(folded.visible), keys(newestFirst({target, tooShort})));
    const QList<Reaction> on = folded.reactions.value(target.key());
    ASSERT_EQ(on.size(), 1);
    EXPECT_EQ(on[0].sender, "");  // my own
}

TEST(Reactions, MediaReactionsLookForTheNearestMessageWithPartsWithin400)
{
    Make make;
    const Message farPicture = make.media("image/png");
    QList<Message> thread{farPicture};
    // With the picture in front, the 399 texts make 400 messages ahead of the reaction, which is
    // exactly the reach of the search.
    for (int i = 0; i < 399; ++i) thread.append(make.text(QString::number(i)));
    const Message liked = make.text("Liked an image");
    thread.append(liked);

    // 400 messages before the reaction: the picture is the last one in reach.
    Folded folded = foldReactions(newestFirst(thread));
    EXPECT_EQ(emojiOf(folded.reactions.value(farPicture.key())), QStringList{like});
    EXPECT_FALSE(keys(folded.visible).contains(liked.key()));

    // One more text in between puts it out of reach: the reaction stays a text.
    thread.insert(1, make.text("one more"));
    folded = foldReactions(newestFirst(thread));
    EXPECT_TRUE(folded.reactions.isEmpty());
    EXPECT_TRUE(keys(folded.visible).contains(liked.key()));

    // The nearest one with parts wins.
    Make fresh;
    const Message older = fresh.media("image/png");
    const Message newer = fresh.media("video/mp4");
    const Message plain = fresh.text("words");
    const Message reaction = fresh.text("Loved a photo");
    folded = foldReactions(newestFirst({older, newer, plain, reaction}));
    // The reaction says "photo" and still lands on the video: the word only tells that some medium
    // is meant and is not compared with the part's type. The plain text in between is passed over
    // because it has no parts.
    EXPECT_EQ(folded.reactions.keys(), QStringList{newer.key()});
}

TEST(Reactions, TheLastWordWinsPerPersonAndEmoji)
{
    Make make;
    // The same number is written in two ways below, with and without the country code and
    // punctuation. Senders have to be matched as numbers, since comparing the strings would make
    // two people of one.
    const QString ann = "+1 (555) 010-1234";
    const Message target = make.mine("hi");
    const Message annLoves = make.text("Loved " + q("hi"), ann);
    const Message bobLoves = make.text("Loved " + q("hi"), "+15550109999");
    const Message annLaughs = make.text("Laughed at " + q("hi"), ann);
    const Message annLovesAgain = make.text("Loved " + q("hi"), "5550101234");  // the same person, written plainly
    Folded folded = foldReactions(newestFirst({target, annLoves, bobLoves, annLaughs, annLovesAgain}));

    QList<Reaction> on = folded.reactions.value(target.key());
    // Ann's second heart takes the place of her first and goes to the end, so the list runs Bob's
    // heart, Ann's laugh, Ann's heart. Her laugh is kept because only the same emoji from the same
    // person is replaced.
    EXPECT_EQ(emojiOf(on), (QStringList{heart, laugh, heart}));
    EXPECT_EQ(on[0].sender, "+15550109999");
    EXPECT_EQ(on[2].at, annLovesAgain.date());
    EXPECT_EQ(keys(folded.visible), QStringList{target.key()});

    // Ann takes her heart back; Bob's stays, and so does her laugh.
    const Message annRemoves = make.text("Removed a heart from " + q("hi"), ann);
    folded = foldReactions(newestFirst({target, annLoves, bobLoves, annLaughs, annLovesAgain, annRemoves}));
    on = folded.reactions.value(target.key());
    EXPECT_EQ(emojiOf(on), (QStringList{heart, laugh}));
    EXPECT_EQ(on[0].sender, "+15550109999");

    // When the last reaction goes, the message has no entry at all.
    Make single;
    const Message t = single.mine("yo");
    const Message on1 = single.text("Liked " + q("yo"));
    const Message off1 = single.text("Removed a like from " + q("yo"));
    folded = foldReactions(newestFirst({t, on1, off1}));
    EXPECT_TRUE(folded.reactions.isEmpty());
    // The text that takes a reaction back is hidden as well, once it has done its work.
    EXPECT_EQ(keys(folded.visible), QStringList{t.key()});
}

TEST(Reactions, AReactionWithAPictureIsNeverFolded)
{
    Make make;
    const Message target = make.text("hi");
    // The body alone would be a perfect reaction to the target. Folding it would hide the whole
    // message and the picture with it, so having a part rules it out.
    const Message withPicture = make.media("image/png", "Loved " + q("hi"));
    const Folded folded = foldReactions(newestFirst({target, withPicture}));
    EXPECT_TRUE(folded.reactions.isEmpty());
    EXPECT_EQ(folded.visible.size(), 2);
}

TEST(Reactions, Snippets)
{
    // The snippet is built from the parsed reaction, so every verb becomes "Reacted" with the
    // emoji, and a removal names the emoji in place of its noun.
    EXPECT_EQ(reactionSnippet("Loved " + q("hi")), "Reacted " + heart + " to " + q("hi"));
    // A medium is always put as "a picture" here, whatever word the text used.
    EXPECT_EQ(reactionSnippet("Liked a photo"), "Reacted " + like + " to a picture");
    EXPECT_EQ(reactionSnippet("Removed a heart from " + q("hi")), "Removed " + heart + " from " + q("hi"));
    // An empty result tells the caller that this is no reaction and the text should be shown as it
    // is.
    EXPECT_EQ(reactionSnippet("hello"), std::nullopt);
}

TEST(Corrections, OnlyTheNewestCorrectionOfAnEditIsHidden)
{
    // The new text is appended unchanged, its outer blanks included, which gives two blanks after
    // the colon here. Trimming is left to the comparison in foldCorrections.
    EXPECT_EQ(correctionText(" new text "), "Correction:  new text ");

    Make make;
    const Message edited = make.mine("fixed text", true);
    const Message olderCorrection = make.mine(correctionText("fixed text"));
    // Differs from the edited text only by outer blanks and so still matches. Being the newest
    // match it is the one hidden, while the older correction stays in the thread.
    const Message newerCorrection = make.mine(correctionText("  fixed text "));
    const EditFold fold = foldCorrections(newestFirst({edited, olderCorrection, newerCorrection}));
    EXPECT_EQ(keys(fold.visible), keys(newestFirst({edited, olderCorrection})));
    // The set holds the key of the edited message, not that of the correction that was hidden.
    EXPECT_EQ(fold.matched, QSet<QString>{edited.key()});
}

TEST(Corrections, CorrectionsThatMatchNothingStay)
{
    Make make;
    // Each message in this thread lacks just one condition. This one is mine and has the right
    // text but was not edited.
    const Message notEdited = make.mine("fixed text");
    // Edited and with the right text, but from someone else. It is built with make directly
    // because text() has no way to set the edited flag.
    const Message incomingEdit = make.make("fixed text", "+15550101", false, {}, true);
    const Message mismatch = make.mine(correctionText("other text"));
    // Unlike the verbs of reactions, the prefix of a correction is read with its case, so a small
    // "c" makes it an ordinary text.
    const Message wrongCase = make.mine("correction: fixed text");
    const Message incoming = make.text(correctionText("fixed text"));
    // A proper correction of mine that finds no target: one message with its text is not edited
    // and the other is not mine. It has to stay visible, or its words would be lost from the
    // thread.
    const Message unmatched = make.mine(correctionText("fixed text"));
    const QList<Message> thread = newestFirst({notEdited, incomingEdit, mismatch, wrongCase, incoming, unmatched});
    const EditFold fold = foldCorrections(thread);
    EXPECT_EQ(keys(fold.visible), keys(thread));
    EXPECT_TRUE(fold.matched.isEmpty());
}
