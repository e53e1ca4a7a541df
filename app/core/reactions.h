#pragma once
// Reactions and corrections travel as ordinary texts, so phones without the
// app still understand them and the texts other phones write are understood
// here. These functions write those texts, read them back and fold them into
// a thread: a reaction is hidden and attached to the message it names; a
// correction is hidden once the corrected message shows the new text.
//
// Message lists are newest first, as the phone gives them.

#include "core/model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace velan {

// One reaction folded onto a message.
struct Reaction {
    QString emoji;
    QString sender;  // the reaction message's address when it came in; empty for my own
    QDateTime at;
};

struct Folded {
    QList<Message> visible;
    QHash<QString, QList<Reaction>> reactions;  // by the target's key, oldest first
    // The keys of `reactions` in the order their lists began (a list emptied
    // and begun again moves to the end), for walks that must be repeatable.
    QStringList order;
};

struct ParsedReaction {
    QString emoji;
    std::optional<QString> quote;
    bool media = false;    // names a picture or other media instead of quoting text
    bool removed = false;  // takes a reaction back
};

struct EditFold {
    QList<Message> visible;
    QSet<QString> matched;  // keys of the edited messages whose correction was hidden
};

// A short run of nothing but emoji, at most `max` code points.
bool isEmojiRun(const QString& text, int max = 12);
QString reactionText(const QString& emoji, const Message& message, bool removed);
std::optional<ParsedReaction> parseReaction(const QString& body);
// Whether the body is the message a reaction quotes.
bool quoteMatches(const QString& quote, const QString& body);
// Whether two addresses name one person: the last 10 digits when the first has
// any digit, else the exact texts.
bool samePerson(const QString& a, const QString& b);
Folded foldReactions(const QList<Message>& messages);
// How the conversation list shows a reaction message.
std::optional<QString> reactionSnippet(const QString& body);
QString correctionText(const QString& text);
EditFold foldCorrections(const QList<Message>& messages);

}  // namespace velan
