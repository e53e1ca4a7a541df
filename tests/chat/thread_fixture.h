/*
 * Lets a test run a ThreadScreenState with no phone, network or screen behind it. The fixture
 * gives each port to the Groups or Friends object that uses it and keeps a raw pointer, so a test
 * changes the port's fields and the state meets the result through those objects. Answers and port
 * fields that matter at the start have to be set before open(), which gathers the services,
 * attaches the listeners, starts the state and drains the events. Toasts, effects and sent texts
 * collect in lists that the test reads afterwards.
 */
#pragma once
// A thread screen's state against a scripted phone: the fake calls object
// answers, fails or holds each operation; the test clock drives the draft
// timer; groups and friends run on ports the test fills; effects are recorded.

#include "chat/effect_player.h"
#include "chat/thread_state.h"
#include "core/app_state.h"
#include "core/friends/friends.h"
#include "core/friends/groups.h"
#include "core/net/switchboard.h"
#include "core/phone_errors.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace velan::test {

// Builds the phone's maps of messages.
struct ThreadMessages {
    // A local time; days are counted from the test clock's day.
    static qint64 at(int day, int hour, int minute, int second = 0)
    {
        // Both conversions use local time, so the hour given is the hour a row shows in whatever
        // zone the test runs. Day -1 is yesterday: at(-1, 23, 59) comes one minute before at(0, 0,
        // 0).
        const QDate today = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000).date();
        return QDateTime(today.addDays(day), QTime(hour, minute, second)).toMSecsSinceEpoch();
    }
    static QVariantMap incoming(qint64 id, qint64 when, QVariantMap extra = {})
    {
        QVariantMap m{{"id", id},           {"kind", "sms"}, {"address", "+15550101"},
                      {"body", QStringLiteral("text %1").arg(id)}, {"date", when}, {"outgoing", false}};
        // Inserted last, so an extra with the same key replaces the default, such as another
        // "address" or "body".
        m.insert(extra);
        return m;
    }
    static QVariantMap mine(qint64 id, qint64 when, QVariantMap extra = {})
    {
        QVariantMap m = incoming(id, when, extra);
        m.insert("outgoing", true);
        // The extras go in a second time because the line above would otherwise overwrite an
        // "outgoing" given among them.
        m.insert(extra);
        return m;
    }
    // `count` incoming texts a minute apart, newest first, ids count..1.
    static QVariantList page(qint64 count)
    {
        QVariantList out;
        // A count of 3 gives ids 3, 2, 1 at 9:03, 9:02 and 9:01; a count of 0 gives an empty list.
        for (qint64 id = count; id >= 1; --id) out.append(incoming(id, at(0, 9, 0) + id * 60'000));
        return out;
    }
    static Message message(const QVariantMap& map) { return Message::from(map); }
};

// Loads nothing and drops what is stored, so no setting passes from one test to the next.
class ThreadMemoryPrefs : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>(); }
    void store(const QString&, const QString&) override {}
};

// Groups kept by the test: a group is made with its thread and whether it is gone.
class ThreadGroupsPort : public GroupsPort {
public:
    Broadcast<Received>& received() override { return m_received; }
    QCoro::Task<nlohmann::ordered_json> draft(QString id, QString name, QStringList) override
    {
        co_return nlohmann::ordered_json{{"id", id.toStdString()}, {"name", name.toStdString()}};
    }
    QCoro::Task<nlohmann::ordered_json> member(QString) override { co_return nlohmann::ordered_json::object(); }
    // The members are fixed, me as admin and Ann, whatever list the group was drafted with. The
    // thread and the gone flag are read at the moment of saving, so they must be set before that.
    QCoro::Task<Group> save(nlohmann::ordered_json state) override
    {
        QVariantMap map{{"id", QString::fromStdString(state.value("id", std::string()))},
                        {"name", QString::fromStdString(state.value("name", std::string()))},
                        {"thread", nextThread},
                        {"members", QVariantList{QVariantMap{{"i", "me"}, {"me", true}, {"admin", true}},
                                                 QVariantMap{{"i", "ann"}, {"a", "+15550101"}}}}};
        // The key is left out for a living group instead of being sent as false.
        if (nextGone) map.insert("gone", true);
        co_return Group::from(map);
    }
    QCoro::Task<> note(QString, QString) override { co_return; }
    QCoro::Task<qint64> storeOut(QString, QString text) override
    {
        texts.append(text);
        co_return 1;
    }
    QCoro::Task<> rowState(qint64, QString) override { co_return; }
    // Reports no internet, and peer() below finds nobody, unlike the friends port, where both
    // succeed by default.
    bool internet() override { return false; }
    QCoro::Task<> wake(NetPeer) override { co_return; }
    std::optional<NetPeer> peer(const QString&) override { return std::nullopt; }
    QCoro::Task<Delivery> send(NetPeer, Envelope envelope) override { co_return Delivery{envelope.id(), {}, {}, false, {}}; }

    qint64 nextThread = -1;
    bool nextGone = false;
    QStringList texts;

private:
    Broadcast<Received> m_received;
};

// Friends whose texts always reach them; counts the probes of the friend route.
class ThreadFriendsPort : public FriendsPort {
public:
    Broadcast<Received>& received() override { return m_received; }
    Broadcast<QString>& acked() override { return m_acked; }
    bool internet() override { return up; }
    // Answers false even while internet() says true, so a test can count the probes without the
    // probe itself ever succeeding.
    QCoro::Task<bool> probe() override
    {
        ++probes;
        co_return false;
    }
    // Keeps only the "t" field of the body. An envelope without it still adds an entry, an empty
    // string, so the length of the list equals the number of sends.
    QCoro::Task<Delivery> send(NetPeer, Envelope envelope, bool, bool, std::optional<QStringList>) override
    {
        sent.append(envelope.body().value("t").toString());
        co_return Delivery{envelope.id(), QStringLiteral("hub"), Handed::passed, true, {}};
    }
    // Any address gets a peer with the same id and key; only the address differs.
    std::optional<NetPeer> peer(const QString& address) override
    {
        return NetPeer{QStringLiteral("ann"), QByteArray(32, 'k'), address, std::nullopt};
    }
    // Built anew from friendsWith at each call, so an address added later shows up only when the
    // states are asked for again.
    QCoro::Task<QList<E2eState>> states() override
    {
        QList<E2eState> out;
        for (const QString& a : friendsWith)
            out.append(E2eState::from({{"address", a}, {"state", "on"}, {"friend", "yes"}}));
        co_return out;
    }
    QCoro::Task<> setFriend(QString, QString) override { co_return; }
    QCoro::Task<> offerKeys(QString) override { co_return; }
    QCoro::Task<qint64> storeOut(QString, QString) override { co_return 1; }
    QCoro::Task<> rowState(qint64, QString) override { co_return; }
    QCoro::Task<> dropRow(qint64) override { co_return; }

    QStringList friendsWith;
    QStringList sent;
    int probes = 0;
    bool up = true;

private:
    Broadcast<Received> m_received;
    Broadcast<QString> m_acked;
};

// Records effects instead of drawing them; a test clears `shown` to act as a screen that is out of
// sight.
class ThreadPlayer : public EffectPlayer {
public:
    bool onScreen() const override { return shown; }
    void play(ScreenEffect effect, const QString& text) override { played.append({effect, text}); }

    bool shown = true;
    QList<std::pair<ScreenEffect, QString>> played;
};

class ThreadFixture : public ::testing::Test {
protected:
    ThreadFixture()
    {
        auto gp = std::make_unique<ThreadGroupsPort>();
        // Taken before the move, which leaves the unique pointer empty. It stays valid only as
        // long as the port's new owner keeps the port.
        groupsPort = gp.get();
        groups = std::make_unique<Groups>(std::move(gp));
        auto fp = std::make_unique<ThreadFriendsPort>();
        friendsPort = fp.get();
        friends = std::make_unique<Friends>(std::move(fp));

        // Default answers for a quiet thread: no messages, no encryption, and a send that succeeds
        // with 7.
        calls->on("messages").answer(QVariantList{});
        calls->on("e2e").answer(QVariantMap{{"state", "none"}});
        calls->on("send").answer(7);
        calls->setCapabilities({"deleteMessage", "resendMms", "retryDownload", "editMessage"});
    }

    ThreadServices services()
    {
        ThreadServices s;
        s.groups = groups.get();
        s.friends = friends.get();
        s.prefs = &prefs;
        // Reads the flag through the fixture at each call, so a test may flip it after open(). The
        // registry below is copied as a pointer now and has to be chosen earlier.
        s.onPhone = [this] { return phone; };
        s.registry = registry;
        return s;
    }

    // A state for thread 7 with Ann, started, with its first answers in.
    std::unique_ptr<ThreadScreenState> open(QList<Person> people = {ann()},
                                            std::optional<QString> draft = QString(), qint64 thread = 7)
    {
        auto state = std::make_unique<ThreadScreenState>(ThreadOpening{thread, std::move(people), std::move(draft)},
                                                         services());
        // The player and the toast listener are attached before start(), so nothing raised while
        // starting is lost. The state keeps pointers into the fixture and must be gone before the
        // fixture is.
        state->setEffectPlayer(&player);
        QObject::connect(state.get(), &ThreadScreenState::toastWanted,
                         [this](const QString& text, bool) { toasts.append(text); });
        state->start();
        drainEvents();
        return state;
    }

    // A friend-network group of thread `thread`, gone or not.
    void makeGroup(qint64 thread, bool gone)
    {
        // Set before create(), because the port reads both fields when the group is saved.
        groupsPort->nextThread = thread;
        groupsPort->nextGone = gone;
        runTask(groups->create(QStringLiteral("Trip"), {QStringLiteral("+15550101")}));
        drainEvents();
    }

    // The same digits as the address in incoming(), written another way, so the two match only
    // where the formatting is ignored.
    static Person ann() { return Person(QStringLiteral("+1 (555) 010-1"), QStringLiteral("Ann")); }
    static Person bob() { return Person(QStringLiteral("+15550102"), QStringLiteral("Bob")); }

    // The limits of every read of messages so far.
    QList<qint64> limits() const
    {
        // A read without a limit is listed as 0, since a missing argument converts to zero.
        QList<qint64> out;
        for (const auto& c : calls->callsTo("messages")) out.append(c->arg("limit").toLongLong());
        return out;
    }

    // The clock and the fake calls are declared first, so they exist before the objects below and
    // outlast them when the fixture is torn down.
    FakeClock clock;
    UsingFakeCalls calls;
    ThreadGroupsPort* groupsPort = nullptr;
    std::unique_ptr<Groups> groups;
    ThreadFriendsPort* friendsPort = nullptr;
    std::unique_ptr<Friends> friends;
    AppState prefs{std::make_shared<ThreadMemoryPrefs>()};
    bool phone = false;
    PluginRegistry* registry = nullptr;  // the app's when none
    ThreadPlayer player;
    QStringList toasts;
};

}  // namespace velan::test
