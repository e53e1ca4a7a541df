#pragma once
// This program's phone call interface: every operation that a screen asks of
// `Sms` arrives here and is answered from what the computer holds of the
// phone's conversations, handled on the computer, refused ("That is done on
// the phone."), or sent to the phone over the link.
//
// It holds a copy of the conversation list and of the threads it has read,
// kept sealed on disk, refreshed when the phone announces a change or a
// session becomes ready; changes go out on `Sms.changes` (a thread id, or -1
// for everything). Texts to a known conversation that cannot reach the phone
// wait in an outbox until the next session.

#include "core/sms_calls.h"
#include "velan/broadcast.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class DeskCache;
template <typename Handler>
class NameTable;
class DeskStore;
class MacUpdates;
class PhoneLink;
class Timer;

// An operation was asked with an argument it cannot do without.
class ArgumentError : public Error {
public:
    using Error::Error;
};

class LinkCalls : public QObject, public CapableCalls {
    Q_OBJECT
public:
    static constexpr qint64 pageSize = 250;
    static constexpr qint64 firstPageSize = 40;  // the list's first page: its first screenful
    // A kept list longer than this is read at start-up first page first: reading the whole would be felt.
    static constexpr qint64 keptHeadFrom = 1000;
    static constexpr int pagesAhead = 4;  // pages asked at once while the phone's offsets follow the pattern
    static constexpr qint64 listSaveDelayMs = 300;
    static constexpr int fetchAheadCount = 8;
    // Threads whose messages stay in memory, the most recently read or opened; the others are read
    // again from the disk cache when opened. Room for those read ahead and a few the user went to.
    static constexpr int heldThreadCount = fetchAheadCount + 4;
    static constexpr qint64 defaultMessages = 300;     // "messages" without a limit
    static constexpr qint64 firstReadMessages = 120;   // a thread never read before
    static constexpr qint64 quickMessages = 40;        // the refresh of a thread read in full
    static constexpr qint64 versionStep = 1'000'003;   // one generation in a thread's version
    static constexpr qint64 mostPictureBytes = 12'582'912;
    static constexpr qint64 chunkBytes = 393'216;
    static constexpr qint64 mostPartBytes = 64 * 1024 * 1024;
    static constexpr int recentPartCount = 4;
    static constexpr qint64 updateLookMs = 300'000;
    static constexpr qint64 voiceTimeoutMs = 15'000;
    static constexpr qint64 meTimeoutMs = 45'000;

    static const QString refused;  // "That is done on the phone."

    LinkCalls(PhoneLink* link, DeskStore* store, QObject* parent = nullptr);
    ~LinkCalls() override;

    // Reads the desktop preferences and starts listening to the link.
    QCoro::Task<> init();
    // Whether its link holds a pairing with a phone.
    bool phonePaired() const;

    QCoro::Task<QVariant> invokeMethod(Expect expect, QString method, std::optional<QVariantMap> arguments) override;
    bool supports(const QString& name) const override { return m_capabilities.contains(name); }

    // Reads the list kept on disk for the paired phone, once, without waiting for the phone; start-up
    // has it read while the link opens, so the first frame shows it. Ends once the list's first page
    // can be answered: with the head start-up read, at once.
    QCoro::Task<> recallKeptList();
    // The kept list as start-up reads it early for the paired phone, taken by the recall instead of a
    // read: its first screenful when there is more (the list's own first page is answered with it
    // until the whole is read), and the whole as it comes.
    void keptListReadEarly(std::optional<QVariantList> head, Future<std::optional<QVariantList>> whole)
    {
        m_keptHead = std::move(head);
        m_keptEarly = std::move(whole);
    }
    // Where the cache of the store in `dir` lies, and its key for a paired phone's pair key.
    static QString cacheFolder(const QString& dir);
    static QByteArray cacheKey(const QByteArray& pairKey);

    // ---- for the desktop screens
    // Outbox entries that are not failed; `waitingChanged` follows it.
    int waiting() const;
    // Forgets everything kept, on disk too, and announces -1.
    QCoro::Task<> clearKept();
    // Forgets everything learnt from the phone: held data, the cache folder, drafts, the outbox.
    void forget();
    // The updater's changes go to `Sms.updates`; the update operations reach it.
    void attachUpdates(MacUpdates* updates);
    QVariantMap updateState() const;
    // Created on first use, in "cache" inside the store's folder.
    DeskCache& cache();

    // ---- the rules, for whoever needs them
    static std::optional<QString> pictureType(const QString& name);
    // The comparison key of an address.
    static QString digits(const QString& address);
    // A quick refresh merged into what is held; none when the two do not meet.
    static std::optional<QVariantList> merged(const QVariantList& held, const QVariantList& fresh);
    // The held list after a full read of `items`: merged by id, newest first; the threads of
    // `old` that are gone; whether it differs from `old`. An item read as `old` holds it is `old`'s.
    struct ListRebuild {
        QVariantList list;
        QList<qint64> dropped;
        bool changed = true;
    };
    static ListRebuild rebuiltList(const std::optional<QVariantList>& old, const QVariantList& items);
    // The same on a worker, answered on the event loop (at once without one).
    static Future<ListRebuild> rebuiltAway(std::optional<QVariantList> old, QVariantList items);
    // Conversations merged into the held list: one with a known "id" replaces the held one in
    // its place, a new one joins at the end, then newest first (equal dates keep that order).
    // It keeps an index by id between merges, so a page that lands after what is held (the
    // list's pages in turn) costs what the page holds, not the whole list.
    class ListMerge {
    public:
        void into(std::optional<QVariantList>& held, const QVariantList& conversations);
        // Puts `item` at `at` of the held list, for the conversation there with its id and date
        // unchanged (a flag changed): in place, the index kept, rather than a copy of the list
        // beside the one indexed and the whole index made again at the next merge.
        void replace(QVariantList& held, qsizetype at, const QVariant& item);

    private:
        // In place, when the held list is the one indexed and the page keeps its order.
        bool inOrder(QVariantList& held, const QVariantList& maps);
        void index(const QVariantList& held);

        QVariantList m_indexed;  // shares the held list's data until someone changes it
        QHash<QString, qsizetype> m_at;
    };

    // ---- what it holds (read-only)
    // The threads whose messages are held in memory, least recently used first.
    const QList<qint64>& heldThreads() const { return m_heldOrder; }
    const QSet<QString>& capabilities() const { return m_capabilities; }
    const QMap<QString, QString>& prefs() const { return m_prefs; }
    const std::optional<QVariantList>& heldList() const { return m_heldList; }
    std::optional<QVariantList> heldThread(qint64 thread) const;
    qint64 generation() const { return m_generation; }
    bool listCurrent() const { return m_listCurrent; }

Q_SIGNALS:
    // A text joined the outbox, left it or failed.
    void waitingChanged();

private:
    struct Waiting {
        QString key;
        qint64 thread = 0;
        QStringList addresses;
        QString body;
        qint64 id = 0;
        qint64 time = 0;  // ms since the epoch
        bool failed = false;

        QVariantMap message() const;
    };

    // A whole-number argument; a missing or non-numeric one fails before anything is sent.
    static qint64 intArg(const QVariantMap& args, const char* name);
    // After every change of the outbox.
    void outboxChanged();
    static std::optional<qint64> optionalInt(const QVariantMap& args, const char* name);

    // What answers one operation; a handler that serves several names is told which.
    using Route = std::function<QCoro::Task<QVariant>(LinkCalls& calls, QString method, QVariantMap args)>;
    static const NameTable<Route>& routes();

    QCoro::Task<QVariant> forward(QString method, QVariantMap args, qint64 timeoutMs);
    // Sent to the phone, then what is held is read again; the phone's answer.
    QCoro::Task<QVariant> changeOnPhone(QString method, QVariantMap args);
    // Sent only when the phone has the capability `method`; `empty` otherwise and while it is away.
    QCoro::Task<QVariant> askIfCapable(QString method, QVariantMap args, QVariant empty);
    QCoro::Task<QVariant> ask(QString method, std::optional<QVariantMap> args, qint64 timeoutMs);
    QCoro::Task<> onReady();
    QCoro::Task<> askCaps();
    void onEvent(const QString& name, const QVariantMap& args);
    void announce(qint64 thread);
    void pairingReset();

    // ---- held conversations and threads
    QCoro::Task<QVariant> conversations();
    QCoro::Task<QVariant> conversationsPage(QVariantMap args);
    QCoro::Task<QVariant> conversation(QVariantMap args);
    QCoro::Task<QVariant> archivedCount();
    QCoro::Task<QVariant> messages(QVariantMap args);
    QCoro::Task<QVariant> people(QVariantMap args);
    QCoro::Task<QVariant> markRead(QVariantMap args);

    QCoro::Task<> recallList();
    void beginRecall();
    QCoro::Task<> readKeptList();
    void remember(const QVariantList& conversations);
    // A page the phone answered while the list was not loaded, for the paging it belongs to.
    void notePaging(bool archived, qint64 offset, const QVariantList& items, const QVariant& next);
    // The held conversations that a paging which began before the list was loaded has not had yet:
    // all of them, or for the paging of the kept list's head the next `limit` of them while more follow.
    struct Rest {
        QVariantList items;
        QVariant next;
    };
    std::optional<Rest> restOfPaging(bool archived, qint64 offset, qint64 limit);
    Future<void> readList(bool quiet = false);
    // Drops the pieces one a turn.
    static QCoro::Task<> letGoInTurns(QVariantList pieces);
    QCoro::Task<> runListRead(bool quiet, Completer<void> done);
    QCoro::Task<> readListNow(bool quiet);
    // A page of the main list. While the list's own read is under way, a page asked already is
    // shared, so the list's paging and that read ask the phone each page once.
    Future<QVariant> askPage(qint64 offset, qint64 limit, bool pinned);
    void saveListSoon();
    // Reads the threads of `from` (the held list's newest when none) ahead, one after another.
    QCoro::Task<> fetchAhead(std::optional<QVariantList> from = std::nullopt);
    QCoro::Task<> recall(qint64 thread);
    QCoro::Task<> recallNow(qint64 thread);
    Future<void> read(qint64 thread, std::optional<qint64> limit = std::nullopt, bool quiet = false);
    QCoro::Task<> runThreadRead(Future<void> before, qint64 thread, std::optional<qint64> limit, bool quiet,
                                Completer<void> done);
    QCoro::Task<> readNow(qint64 thread, std::optional<qint64> limit, bool quiet);
    static bool same(const QVariant& a, const QVariant& b);
    // Whether two takes of the held list are one and the same list.
    static bool sameHeld(const std::optional<QVariantList>& a, const std::optional<QVariantList>& b);
    // Held lists that change under a rebuild on a worker before it is matched on the event loop.
    static constexpr int maxRebuildsAway = 3;
    qint64 count(qint64 thread) const;
    void stale(qint64 thread);
    bool current(qint64 thread) const;
    QCoro::Task<> readOne(qint64 thread);
    void dropThread(qint64 thread);
    // Holds a thread's messages as the most recent, letting go of the least recent beyond the bound.
    void holdThread(qint64 thread, QVariantList items);
    // The thread was opened or read: it is the last to be let go.
    void touchThread(qint64 thread);
    QCoro::Task<> changedOnPhone(qint64 thread);
    void reread();
    std::optional<QVariantMap> cached(qint64 thread) const;
    void forgetKept();

    // ---- sending, parts and the outbox
    QCoro::Task<qint64> send(QVariantMap args);
    QCoro::Task<qint64> sendPictures(QVariantMap args);
    QCoro::Task<QVariant> sendSticker(QVariantMap args);
    QCoro::Task<QVariant> voiceSend(QVariantMap args);
    QCoro::Task<QString> handOver(QByteArray bytes);
    static QString newKey();
    qint64 went(const QVariant& answer);
    // Fails with `LinkDown` while the phone is away, so nobody keeps the missing part as its answer.
    QCoro::Task<std::optional<QByteArray>> part(qint64 id);
    QCoro::Task<std::optional<QByteArray>> video(qint64 id);
    // The part to play: an away phone or a broken part fails with `away`.
    QCoro::Task<QByteArray> playable(qint64 id, QString away);
    qint64 threadOf(const QStringList& addresses) const;
    QCoro::Task<> flush();

    // ---- handled on the computer
    QCoro::Task<QVariant> voiceStart();
    QCoro::Task<QVariant> voicePlay(QVariantMap args);
    QCoro::Task<QVariant> voiceLength(QVariantMap args);
    QCoro::Task<QVariant> videoPreview(QVariantMap args);
    QCoro::Task<QVariant> videoPlay(QVariantMap args);
    QCoro::Task<QVariant> photo(QVariantMap args);
    QCoro::Task<QVariant> openLink(QVariantMap args);

    // Shared calls can outlive the desktop that made them, and its link.
    QPointer<PhoneLink> m_link;
    DeskStore* m_store;
    QMap<QString, QString> m_prefs;
    QSet<QString> m_capabilities;
    QPointer<MacUpdates> m_updates;
    qint64 m_lastUpdateLook = 0;
    QHash<qint64, QString> m_drafts;
    std::unique_ptr<DeskCache> m_cache;
    // Local files this program handed out in this run (picked pictures): the only ones "photo" reads.
    QSet<QString> m_handedOut;
    Subscription m_eventsSub;
    Subscription m_readySub;
    bool m_initialised = false;

    // Reading. `m_epoch` goes up whenever what is held is forgotten, so reads started
    // before that drop what they bring.
    std::optional<QVariantList> m_heldList;
    QHash<qint64, QVariantList> m_heldThreads;  // at most `heldThreadCount`
    QList<qint64> m_heldOrder;                  // the held threads, least recently used first
    qint64 m_generation = 0;
    QHash<qint64, qint64> m_changeCounts;
    QHash<qint64, qint64> m_readVersions;
    QHash<qint64, qint64> m_fetchedLimits;
    QSet<qint64> m_fullyRead;
    QSet<qint64> m_mustReread;
    QSet<qint64> m_endedThreads;
    QHash<qint64, Future<void>> m_threadReads;
    QHash<qint64, quint64> m_drops;  // how often each thread was dropped: a read begun before stays out
    // A paging of the list that began while the list was not loaded, one for each view (main,
    // archived): the conversations its pages gave and the offsets they named next. When the
    // list's own read ends first, the page at such an offset is the rest of the list.
    struct Paging {
        QSet<QString> given;
        QSet<qint64> named;
        bool inSlices = false;             // the kept list's head: the rest goes in pages
        std::optional<QVariantList> rest;  // once the list is loaded, what it had not had
        qsizetype restAt = 0;              // and how much of that the pages gave since
    };
    QHash<bool, Paging> m_pagings;
    ListMerge m_listMerge;
    bool m_listLoaded = false;
    bool m_listCurrent = false;
    bool m_heldAsKept = false;  // the held list is the one on disk, as read or last written
    bool m_listRecalled = false;
    std::optional<Future<std::optional<QVariantList>>> m_keptEarly;  // the kept list start-up reads, until taken
    std::optional<QVariantList> m_keptHead;                          // its first screenful, until the whole is read
    std::optional<Future<void>> m_listRecall;  // the kept list's read under way
    QHash<qint64, Future<void>> m_recalls;     // the threads' kept files being read
    std::optional<Future<void>> m_listRead;
    // The pages asked during the list's read under way, by offset, limit and pinned.
    QHash<QString, Future<QVariant>> m_pagesAsked;
    Timer* m_listSaveTimer;
    bool m_fetchingAhead = false;
    quint64 m_epoch = 0;

    // Sending.
    QList<Waiting> m_outbox;
    int m_waitingTold = 0;  // the count `waitingChanged` last told of
    qint64 m_nextWaitingId = -1;
    bool m_flushing = false;
    QList<QPair<qint64, QByteArray>> m_recentParts;  // oldest first
};

}  // namespace velan
