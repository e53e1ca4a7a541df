#pragma once
// The rows of a thread's message list, made from the folded page: one bubble
// per message, grouped into runs (one sender, minutes apart, one day), notice
// lines for key, background and group events, a day heading above the first
// message of each day, the status under my newest message and under every
// message of mine still on its way or failed, and the rows for an empty thread
// and for more history.
//
// Rows come bottom-up, as the list is drawn: row 0 stands at the bottom (the
// newest message), each later row above the earlier ones. Every row has a key
// that stays the same across rebuilds while it shows the same thing, so a view
// can move its rows instead of laying everything out anew.
//
//     const QList<ThreadRow> rows = ThreadRows::build(facts);
//     for (const ThreadRow& row : rows) if (row.kind == ThreadRow::Kind::bubble) ...

#include "core/model.h"
#include "core/reactions.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace velan {

struct LucideIcon;

// What the phone offers for messages that did not go or did not arrive.
struct ThreadAbilities {
    bool resendMms = false;
    bool deleteMessage = false;
    bool retryDownload = false;

    // As `Sms::can` answers now.
    static ThreadAbilities current();
    // A failed message can be sent again: picture messages through the resend
    // operation, every other one by sending it anew and deleting the old copy.
    bool canRetry(const Message& message) const;
};

// Everything the rows are made from.
struct ThreadRowFacts {
    QList<Message> messages;                     // folded, newest first
    QHash<QString, QList<Reaction>> reactions;   // by message key
    QList<Person> people;
    QHash<QString, Person> senders;              // group senders by their address
    bool group = false;
    QSet<QString> corrected;                     // edited messages whose correction was folded away
    std::optional<QString> editingKey;
    std::optional<QString> playedKey;
    QSet<QString> revealed;
    bool more = false;
    bool effects = true;                         // the preference "effects"
    ThreadAbilities can;
};

struct ThreadRow {
    enum class Kind {
        bubble,  // a message drawn as a bubble
        notice,  // a message that only reports an event, drawn as a centred line
        day,     // the heading above the first message of a day
        hello,   // the only row of an empty thread
        older,   // the top row while older messages may exist
    };

    Kind kind = Kind::bubble;
    // Stable across rebuilds: the message key for bubbles and notices ("sms:42"),
    // "d:" and the date for day headings, "hello", "older"; a message the phone
    // lists twice gets "#2" after its key the second time.
    QString key;
    // Bubbles and notices.
    std::optional<Message> message;
    // The notice's line, the day heading, "Say hello." or "Loading earlier messages…".
    QString text;
    // Notices: users, key or picture.
    const LucideIcon* icon = nullptr;
    // Day headings: the local date.
    QDate day;

    // Bubbles.
    bool first = false;       // it starts its run
    bool last = false;        // it ends its run
    bool group = false;       // the thread is a group
    bool showAvatar = false;  // theirs in a group, last of its run
    std::optional<QString> sender;  // theirs in a group, first of its run
    std::optional<Person> person;   // theirs in a group: the sender, when known
    // The status when it shows, else the time when last of its run, else nothing.
    std::optional<QString> status;
    bool retry = false;          // failed and can be sent again
    bool retryDownload = false;  // its pictures wait to be fetched again
    QList<Reaction> reactions;
    // "Edited" or "Edited · correction sent"; a tap shows the original.
    std::optional<QString> edited;
    bool editing = false;    // the composer edits it
    bool animate = false;    // plays its bubble entrance
    bool inkHidden = true;   // invisible ink not yet uncovered
    bool plugins = false;    // the plugins may put rows under it (not while sending or waiting)
};

class ThreadRows {
public:
    static QList<ThreadRow> build(const ThreadRowFacts& facts);

    // A message that only reports an event: its notice is "key", "background" or "group".
    static bool isLine(const Message& message);
    // Whether `message` continues the run of its neighbour (an adjacent entry):
    // both mine or both theirs, the same address, less than 3 whole minutes
    // apart, and the neighbour is no notice line. Calendar days are checked apart.
    static bool joins(const Message* neighbour, const Message& message);
    // My newest message that is no notice line; the status shows under it.
    static std::optional<qsizetype> statusAnchor(const QList<Message>& messages);

    // The status line: "Sending…", "Waiting for your phone", the not-sent text,
    // or "Read · ", "Delivered · ", "Sent · " and the time.
    static QString statusText(const Message& message, bool canRetry);
    // "Not sent", with the reason when there is one and the hint when it can be retried.
    static QString notSent(const Message& message, bool canRetry);
    // Who a notice line names.
    static QString noticeWho(const Message& message, const QHash<QString, Person>& senders,
                             const QList<Person>& people);
    // The line a notice message shows, and its icon.
    static QString noticeText(const Message& message, const QString& who);
    static const LucideIcon* noticeIcon(const Message& message);

    static constexpr int kRunMinutes = 3;
};

}  // namespace velan
