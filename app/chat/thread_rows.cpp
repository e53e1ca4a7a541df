/*
 * Turns a thread's messages, newest first, into the rows its list draws from the bottom up.
 * build() reads the message times once, finds the message that carries the status, then walks the
 * list, adding a notice or bubble per message and a day heading wherever the next older message
 * falls on another day. Runs are found by comparing a message with both its neighbours, so the
 * list must come in order. What the phone can do is asked in ThreadAbilities::current() and handed
 * in with the other facts.
 */
#include "chat/thread_rows.h"

#include "core/sms.h"
#include "shell/art/icons.h"
#include "shell/ui/common/dates.h"

#include <vector>

namespace velan {
namespace {

// For literals with characters outside ASCII, such as "…" and "·": their bytes are read as UTF-8.
inline QString rowsText(const char* text)
{
    return QString::fromUtf8(text);
}

// A message's time read once: the instant and the local calendar day.
struct RowsWhen {
    qint64 ms = 0;
    QDate day;
};

RowsWhen rowsWhenOf(const Message& message)
{
    // Messages carry local times; asking a local time for its instant costs a time-zone lookup.
    const QDateTime& at = message.date();
    // A local time gives its date directly; one in another time spec is converted first, or a
    // message near midnight could land under the wrong day.
    const QDate day = at.timeSpec() == Qt::LocalTime ? at.date() : at.toLocalTime().date();
    return RowsWhen{message.ms(), day};
}

// Only the neighbour is tested for being a notice line, so a caller that cares about `message`
// itself checks it first, as build() does.
bool rowsJoin(const Message& neighbour, const RowsWhen& nw, const Message& message, const RowsWhen& mw)
{
    if (ThreadRows::isLine(neighbour)) return false;
    if (neighbour.outgoing() != message.outgoing()) return false;
    if (neighbour.address() != message.address()) return false;
    // Whole minutes, cut toward zero.
    const qint64 minutes = (nw.ms - mw.ms) / 60000;
    // 179,999 ms apart gives 2 minutes and joins; 180,000 ms gives 3 and starts a new run. The
    // absolute value lets the neighbour be the older or the newer one.
    return qAbs(minutes) < ThreadRows::kRunMinutes;
}

bool rowsOnTheWay(const QString& state)
{
    return state == QLatin1String("failed") || state == QLatin1String("sending") || state == QLatin1String("waiting");
}

// The sender's name over a bubble: the known sender's name, else an address.
QString rowsSenderLabel(const Message& message, const QHash<QString, Person>& senders)
{
    const auto it = senders.constFind(message.address());
    if (it == senders.constEnd()) return message.address();
    const auto& name = it->name();
    return name && !name->isEmpty() ? *name : it->address();
}

// Keys stay unique even when the phone sends one message twice.
QString rowsUnique(QSet<QString>& used, QString key)
{
    if (!used.contains(key)) {
        used.insert(key);
        return key;
    }
    // A third "sms:42" finds "sms:42" and "sms:42#2" taken and becomes "sms:42#3". The suffix
    // follows list order, so the first one met keeps the plain key.
    for (int n = 2;; ++n) {
        QString next = key + QLatin1Char('#') + QString::number(n);
        if (!used.contains(next)) {
            used.insert(next);
            return next;
        }
    }
}

}  // namespace

ThreadAbilities ThreadAbilities::current()
{
    // The values fill the struct by position. All three are bools, so a changed field order would
    // still compile and swap their meanings.
    return ThreadAbilities{Sms::can(QStringLiteral("resendMms")), Sms::can(QStringLiteral("deleteMessage")),
                           Sms::can(QStringLiteral("retryDownload"))};
}

bool ThreadAbilities::canRetry(const Message& message) const
{
    return message.kind() == QLatin1String("mms") ? resendMms : deleteMessage;
}

bool ThreadRows::isLine(const Message& message)
{
    // A message with any other notice value is still drawn as a bubble.
    const auto& notice = message.notice();
    return notice && (*notice == QLatin1String("key") || *notice == QLatin1String("background") ||
                      *notice == QLatin1String("group"));
}

bool ThreadRows::joins(const Message* neighbour, const Message& message)
{
    if (!neighbour) return false;
    return rowsJoin(*neighbour, rowsWhenOf(*neighbour), message, rowsWhenOf(message));
}

std::optional<qsizetype> ThreadRows::statusAnchor(const QList<Message>& messages)
{
    // The list runs newest first, so the first match is the newest one.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].outgoing() && !isLine(messages[i])) return i;
    }
    return std::nullopt;
}

QString ThreadRows::notSent(const Message& message, bool canRetry)
{
    const auto& why = message.why();
    // With the reason "no signal" and a retry possible this reads "Not sent: no signal. Tap to try
    // again."
    QString text = why && !why->isEmpty() ? QStringLiteral("Not sent: ") + *why : QStringLiteral("Not sent");
    if (canRetry) text += QStringLiteral(". Tap to try again.");
    return text;
}

QString ThreadRows::statusText(const Message& message, bool canRetry)
{
    const QString& state = message.state();
    if (state == QLatin1String("sending")) return rowsText("Sending…");
    if (state == QLatin1String("waiting")) return QStringLiteral("Waiting for your phone");
    if (state == QLatin1String("failed")) return notSent(message, canRetry);
    if (state == QLatin1String("read")) return rowsText("Read · ") + clock(message.date());
    if (state == QLatin1String("delivered")) return rowsText("Delivered · ") + clock(message.date());
    // Any state not named above, an empty one included, reads as sent.
    return rowsText("Sent · ") + clock(message.date());
}

QString ThreadRows::noticeWho(const Message& message, const QHash<QString, Person>& senders,
                              const QList<Person>& people)
{
    if (message.outgoing()) return QStringLiteral("You");
    const auto it = senders.constFind(message.address());
    if (it != senders.constEnd()) {
        const auto& name = it->name();
        return name && !name->isEmpty() ? *name : it->address();
    }
    // With one person in the thread, an incoming notice can only be theirs, even when its address
    // is not among the senders.
    if (people.size() == 1) {
        const auto& name = people.first().name();
        return name && !name->isEmpty() ? *name : people.first().address();
    }
    return message.address().isEmpty() ? QStringLiteral("They") : message.address();
}

QString ThreadRows::noticeText(const Message& message, const QString& who)
{
    const QString notice = message.notice().value_or(QString());
    if (notice == QLatin1String("key")) {
        return message.outgoing() ? QStringLiteral("You sent your encryption key")
                                  : who + QStringLiteral(" sent an encryption key");
    }
    if (notice == QLatin1String("background")) return who + QStringLiteral(" changed the chat background");
    // Group events bring their own wording in the body, so `who` is not used for them.
    return message.body();
}

const LucideIcon* ThreadRows::noticeIcon(const Message& message)
{
    const QString notice = message.notice().value_or(QString());
    if (notice == QLatin1String("key")) return &icons::keyRound;
    if (notice == QLatin1String("background")) return &icons::image;
    return &icons::users;
}

QList<ThreadRow> ThreadRows::build(const ThreadRowFacts& facts)
{
    const QList<Message>& messages = facts.messages;
    const qsizetype n = messages.size();

    std::vector<RowsWhen> when;
    when.reserve(size_t(n));
    for (const Message& m : messages) when.push_back(rowsWhenOf(m));
    auto sameDay = [&](qsizetype a, qsizetype b) { return when[size_t(a)].day == when[size_t(b)].day; };
    // Whether message i joins its neighbour j on the same day.
    auto runsOn = [&](qsizetype j, qsizetype i) {
        // The bounds come first: the loop asks for neighbours -1 and n at the two ends, and those
        // must not reach `when` or `messages`.
        return j >= 0 && j < n && sameDay(i, j) && rowsJoin(messages[j], when[size_t(j)], messages[i], when[size_t(i)]);
    };

    const std::optional<qsizetype> anchor = statusAnchor(messages);

    QList<ThreadRow> rows;
    // The worst case is a row and a day heading for each message, plus the row for older ones.
    rows.reserve(n * 2 + 1);
    QSet<QString> used;
    used.reserve(n * 2 + 2);

    for (qsizetype i = 0; i < n; ++i) {
        const Message& m = messages[i];
        const QString key = m.key();
        ThreadRow row;
        row.key = rowsUnique(used, key);
        row.message = m;

        if (isLine(m)) {
            row.kind = ThreadRow::Kind::notice;
            row.icon = noticeIcon(m);
            row.text = noticeText(m, noticeWho(m, facts.senders, facts.people));
        } else {
            row.kind = ThreadRow::Kind::bubble;
            // Index i + 1 is the older message, drawn above. For three joined messages at 0, 1 and
            // 2, row 2 is first and row 0 is last; a lone message is both.
            row.first = !runsOn(i + 1, i);
            row.last = !runsOn(i - 1, i);
            row.group = facts.group;
            const bool theirsInGroup = facts.group && !m.outgoing();
            if (theirsInGroup) {
                if (row.first) row.sender = rowsSenderLabel(m, facts.senders);
                const auto it = facts.senders.constFind(m.address());
                if (it != facts.senders.constEnd()) row.person = *it;
                row.showAvatar = row.last;
            }
            const QString& state = m.state();
            const bool canRetry = facts.can.canRetry(m);
            // A sent message shows its status only at the anchor, but one that failed or is still
            // on its way shows it wherever it stands. Other bubbles get just the time, at the end
            // of their run.
            if (m.outgoing() && ((anchor && *anchor == i) || rowsOnTheWay(state))) {
                row.status = statusText(m, canRetry);
            } else if (row.last) {
                row.status = clock(m.date());
            }
            row.retry = state == QLatin1String("failed") && canRetry;
            row.retryDownload = state == QLatin1String("pending_download") && facts.can.retryDownload;
            // Lookups here and below use the message's own key, not row.key: a repeated message
            // has "#2" in its row key, which the facts do not know.
            row.reactions = facts.reactions.value(key);
            if (m.edited()) {
                row.edited = facts.corrected.contains(key) ? rowsText("Edited · correction sent")
                                                          : QStringLiteral("Edited");
            }
            row.editing = facts.editingKey && *facts.editingKey == key;
            row.animate = facts.effects && facts.playedKey && *facts.playedKey == key;
            row.inkHidden = !facts.revealed.contains(key);
            row.plugins = state != QLatin1String("sending") && state != QLatin1String("waiting");
        }
        rows.append(std::move(row));

        // The day heading stands above the oldest message of each day.
        if (i + 1 >= n || !sameDay(i, i + 1)) {
            ThreadRow day;
            day.kind = ThreadRow::Kind::day;
            day.day = when[size_t(i)].day;
            // A day met twice, should the messages be out of date order, still gets two different
            // keys.
            day.key = rowsUnique(used, QStringLiteral("d:") + day.day.toString(Qt::ISODate));
            day.text = dayHeading(m.date());
            rows.append(std::move(day));
        }
    }

    if (n == 0) {
        ThreadRow hello;
        hello.kind = ThreadRow::Kind::hello;
        hello.key = QStringLiteral("hello");
        hello.text = QStringLiteral("Say hello.");
        rows.append(std::move(hello));
    }
    // Appended last so that it is the top row; it can also follow the hello row when nothing on
    // the page is visible.
    if (facts.more) {
        ThreadRow older;
        older.kind = ThreadRow::Kind::older;
        older.key = QStringLiteral("older");
        older.text = rowsText("Loading earlier messages…");
        rows.append(std::move(older));
    }
    return rows;
}

}  // namespace velan
