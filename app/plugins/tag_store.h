#pragma once
// Classifies the conversations of the list in the background, so that sorting
// the list never runs a classifier itself. New and changed conversations wait
// in a queue, oldest first, and are classified in slices on the UI thread: the
// first slice after a load or a bind does at least 64 at once (the first
// screenful), every slice goes on while under 2 ms, and the rest follows on
// zero-delay timers, one at a time. A conversation is classified again only
// when its date, contact flag or text changed, or when a plugin was switched.
// The notices of changed tags are gathered: whoever hears one sorts and places
// the whole list again, so a notice after every slice would cost the square of
// the list's length; one after each eighth of the list (at least 64 classified)
// and one when the queue is empty cost the list's length a few times over.
//
// Away (the program's way, `setAwayByDefault`), nothing is classified on the UI
// thread: the queue goes in batches, one at a time, to a pool of the program's own
// (`OwnPool::matching`), with copies of the facts and of the classifiers that are
// on; the first batch after a rest is a screenful, each next one twice as long up
// to `kAwayMost`. Each batch's tags come back to the UI thread and are applied at
// most once a frame, with the notices gathered as above; a thread whose facts
// changed while its batch was away waits for the next one.

#include "core/model.h"
#include "plugins/plugin_facts.h"
#include "plugins/plugin_prefs.h"
#include "plugins/plugin_registry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <deque>
#include <functional>
#include <optional>

namespace velan {

class Timer;

class TagStore : public QObject {
    Q_OBJECT
public:
    using Arrived = std::function<void(const MessageFacts& facts, const TagSet& tags)>;

    static constexpr int kFirstSlice = 64;     // items of a first slice, whatever the time
    static constexpr qint64 kBudgetUs = 2000;  // a slice stops once this much time has passed
    static constexpr int kNoticesPerList = 8;  // at most this many notices while a whole list is classified
    static constexpr int kAwayMost = 2048;     // items of the longest batch classified away
    static constexpr qint64 kApplyGapMs = 16;  // a frame: at most one batch applied in one

    // Whether the tag stores made from now on classify away; off unless the program turns it on.
    static void setAwayByDefault(bool away);

    // `arrived` hears of every conversation just classified.
    explicit TagStore(PluginRegistry& registry, Arrived arrived = {}, QObject* parent = nullptr);
    ~TagStore() override;

    // Queues what is new or changed, then runs a first slice.
    void take(const QList<Conversation>& conversations);
    // Sets the preference store; after a plugin was switched on or off, queues every
    // held conversation again. Then runs a first slice.
    void bind(const AppStore& store);

    // The newest facts of a thread (pending ones first); none when it was never taken.
    std::optional<MessageFacts> facts(qint64 thread) const;
    // The tags of its last classification; empty while it was never classified.
    TagSet of(qint64 thread) const;
    // Goes up by one after each slice that changed some tags.
    qint64 version() const { return m_version; }
    // Changes whenever the thread's facts or tags do; -1 while it was never taken. What is
    // worked out from a thread's facts and tags stands while its stamp stays the same.
    qint64 stampOf(qint64 thread) const;
    // Conversations waiting to be classified (away: their batch's tags not applied yet included).
    qsizetype pending() const { return m_pending.size(); }
    bool isAway() const { return m_away; }

    // Forgets every thread not in `existing`: after the whole list was read again.
    void keepOnly(const QSet<qint64>& existing);

    // Stops all work for good.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // Later slices changed some tags (first slices run inside take and bind, whose callers rebuild
    // anyway): once an eighth of what is held was classified since the last notice, and once the
    // queue is empty.
    void changed();

private:
    struct Key {
        std::optional<QDateTime> date;  // compared as times, without a trip through the time zone
        bool contact = false;
        QString text;
        bool operator==(const Key&) const = default;
    };
    // What a thread was classified by is its facts' key: the facts change without it only while it stays the same.
    struct Held {
        MessageFacts facts;
        TagSet tags;
        qint64 stamp = 0;
    };

    // One conversation's tags as classified away, at the batch's generation.
    struct Found {
        qint64 thread = 0;
        TagSet tags;
        QList<Classifying::Failure> failures;
    };

    static Key keyOf(const MessageFacts& facts);
    void queue(qint64 thread, Held entry);
    void work(bool first);
    // The tags of one classified conversation, kept; false once disposed by whoever heard of it.
    bool keep(qint64 thread, Held entry, const TagSet& tags, bool& anyChanged);
    void notice(qsizetype done, bool anyChanged);
    // Away: sends the next batch unless one is away; takes a batch back; applies what came.
    void send();
    void back(qint64 generation, QList<Found> found);
    void applyFound();
    // Away: what was sent goes back in the queue, and its tags, when they come, are dropped.
    void recall();

    PluginRegistry& m_registry;
    Arrived m_arrived;
    std::optional<AppStore> m_store;
    std::optional<QString> m_switches;
    QHash<qint64, Held> m_held;
    QList<qint64> m_heldOrder;
    QHash<qint64, Held> m_pending;
    std::deque<qint64> m_queue;  // the pending threads, oldest first
    Timer* m_timer;
    bool m_disposed = false;
    qint64 m_version = 0;
    bool m_unsaid = false;        // tags changed since the last notice
    qsizetype m_sinceNotice = 0;  // classified since the last notice
    qint64 m_stamps = 0;

    bool m_away;
    QSet<qint64> m_sent;        // away: the threads sent whose tags were not applied yet
    QList<qint64> m_sentOrder;  // in the order sent, since the last rest (some taken again since)
    bool m_inFlight = false;
    qint64 m_generation = 0;  // of the batches: one sent before a recall comes back to nothing
    int m_batch = kFirstSlice;
    QList<Found> m_found;  // back, not applied yet
    std::optional<qint64> m_appliedAt;
    Timer* m_applyTimer;
};

}  // namespace velan
