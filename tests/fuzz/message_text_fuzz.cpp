// A message text from anyone, through everything that reads it before it is
// shown: the link finder, the reaction and correction readers and their folding
// into a thread, the effect marker and the emoji classifiers. Each line of the
// input is one message of a small thread; the whole input is one text as well.
// Found links lie inside the text, in order, with openable addresses.

#include "chat/effects.h"
#include "core/message_link.h"
#include "core/reactions.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

void messageTextCheckLinks(const QString& text)
{
    qsizetype after = 0;
    for (const velan::MessageLink& link : velan::MessageLink::find(text)) {
        if (link.start() < after || link.end() <= link.start() || link.end() > text.size()) std::abort();
        if (!velan::MessageLink::openable(text.mid(link.start(), link.end() - link.start()))) std::abort();
        after = link.end();
    }
}

void messageTextClassify(const QString& text)
{
    messageTextCheckLinks(text);
    (void)velan::isEmojiRun(text);
    if (const auto reaction = velan::parseReaction(text)) {
        if (reaction->emoji.isEmpty() || (!reaction->media && !reaction->quote)) std::abort();
    }
    (void)velan::reactionSnippet(text);
    const velan::SentWith with = velan::sentWith(text);
    if (with.body.size() > text.size() || !text.startsWith(with.body)) std::abort();
    (void)velan::effectFor(text);
    (void)velan::emojiOnly(text);
    (void)velan::leadingGraphemes(text, 28);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    const QString whole = QString::fromUtf8(velan::fuzz::bytesOf(data, size));
    messageTextClassify(whole);

    // A thread, newest first, alternately mine and theirs; every third one edited.
    QList<velan::Message> thread;
    qint64 id = 0;
    for (const QByteArray& line : velan::fuzz::linesOf(data, size)) {
        ++id;
        const QString body = QString::fromUtf8(line);
        if (id <= 6) messageTextClassify(body);
        thread.prepend(velan::Message::from(QVariantMap{{QStringLiteral("id"), id},
                                                        {QStringLiteral("kind"), QStringLiteral("sms")},
                                                        {QStringLiteral("address"), QStringLiteral("+15550101")},
                                                        {QStringLiteral("body"), body},
                                                        {QStringLiteral("date"), id * 1000},
                                                        {QStringLiteral("outgoing"), id % 2 == 0},
                                                        {QStringLiteral("edited"), id % 3 == 0}}));
        if (thread.size() >= 64) break;
        if (line.size() > 1) (void)velan::quoteMatches(body, whole);
    }
    const velan::EditFold edits = velan::foldCorrections(thread);
    if (edits.visible.size() > thread.size()) std::abort();
    const velan::Folded folded = velan::foldReactions(edits.visible);
    if (folded.visible.size() > edits.visible.size() || folded.order.size() != folded.reactions.size()) std::abort();
    return 0;
}
