// Friends: the friendship handshake, texts over the friend network and its
// wake-ups, and what this program does with no routes set up.

#include "core/app_state.h"
#include "core/friends/friends.h"
#include "core/phone_errors.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "run_task.h"
#include "test_hub.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::runTask;
using velan::test::UsingFakeCalls;

namespace {

// One entry as the phone lists it, in the form that E2eState::from reads. An empty friend state
// means that nothing has been asked or agreed.
QVariantMap stateMap(const QString& address, const QString& e2e, const QString& friendState, bool hasVelan = true)
{
    return {{"address", address}, {"state", e2e}, {"friend", friendState}, {"hasVelan", hasVelan}};
}

// Records what Friends asks of the phone and the network, in order.
class FriendsFakePort : public FriendsPort {
public:
    Broadcast<Received>& received() override { return m_received; }
    Broadcast<QString>& acked() override { return m_acked; }
    // Read at the time of the call, so a test can cut the internet between two steps.
    bool internet() override { return up; }
    QCoro::Task<bool> probe() override
    {
        ++probes;
        co_return greets;
    }
    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool metered, bool sealed,
                               std::optional<QStringList> only) override
    {
        // Envelopes without a "do" leave a gap here, which simplified() closes below: a plain text
        // gives "send peer-ann text".
        QString line = QStringLiteral("send %1 %2 %3").arg(peer.id, envelope.kind(), envelope.body().value("do").toString());
        // A word is added only where a send departs from the usual one, which is not metered,
        // sealed, acknowledged and free to use any route.
        if (metered) line += " metered";
        if (!sealed) line += " open";
        if (!envelope.ack()) line += " noack";
        if (only) line += " only:" + only->join(',');
        log.append(line.simplified());
        envelopes.append(envelope);
        // Thrown after logging, so an attempt that fails still shows in the log.
        if (sendFails) throw CarrierError("broken");
        Delivery d = delivery;
        // The envelope's own id goes into the prepared answer, because Friends remembers
        // unacknowledged texts by it.
        d.id = envelope.id();
        co_return d;
    }
    // Compares keys and not spellings, so "5550101234" finds the peer stored as "+1 (555)
    // 010-1234".
    std::optional<NetPeer> peer(const QString& address) override
    {
        for (const NetPeer& p : peers) {
            if (Friends::addressKey(p.address.value_or("")) == Friends::addressKey(address)) return p;
        }
        return std::nullopt;
    }
    QCoro::Task<QList<E2eState>> states() override
    {
        log.append("states");
        if (statesFail) throw LinkDown("Your phone isn't reachable");
        QList<E2eState> out;
        for (const QVariantMap& m : phoneStates) out.append(E2eState::from(m));
        co_return out;
    }
    QCoro::Task<> setFriend(QString address, QString state) override
    {
        // Ending a friendship sets an empty state. Trimming then leaves "friendSet 5550101234"
        // with no space at the end.
        log.append(QStringLiteral("friendSet %1 %2").arg(address, state).trimmed());
        // Refuses before anything changes, so phoneStates keeps the old state.
        if (refuse) throw PhoneError("That is done on the phone.");
        for (QVariantMap& m : phoneStates) {
            // Needs the exact spelling, unlike peer(). A state set under another spelling is
            // logged but does not show in the next states().
            if (m.value("address") == address) m.insert("friend", state);
        }
        co_return;
    }
    QCoro::Task<> offerKeys(QString address) override
    {
        log.append("e2eOffer " + address);
        co_return;
    }
    QCoro::Task<qint64> storeOut(QString address, QString text) override
    {
        log.append("netTextOut " + address + " " + text);
        // Rows count up from 1 and a dropped row's number is not used again, so the tests can name
        // rows by the order of the texts.
        co_return ++rows;
    }
    QCoro::Task<> rowState(qint64 row, QString state) override
    {
        log.append(QStringLiteral("netTextState %1 %2").arg(row).arg(state));
        co_return;
    }
    QCoro::Task<> dropRow(qint64 row) override
    {
        log.append(QStringLiteral("netTextDrop %1").arg(row));
        co_return;
    }

    QList<QVariantMap> phoneStates;
    QList<NetPeer> peers;
    QStringList log;
    QList<Envelope> envelopes;
    // By default the hub passes the envelope on and the peer acknowledges it. Tests replace this
    // for texts that are held, unacknowledged or lost.
    Delivery delivery{{}, QStringLiteral("hub"), Handed::passed, true, {}};
    bool up = true;
    bool greets = true;
    bool statesFail = false;
    bool refuse = false;
    bool sendFails = false;
    int probes = 0;
    qint64 rows = 0;

private:
    Broadcast<Received> m_received;
    Broadcast<QString> m_acked;
};

// Friends on a fake port that knows one peer, Ann. Her address is written with a country code and
// punctuation, so tests that use "5550101234" also rely on the matching of addresses.
struct Fixture {
    Fixture()
    {
        auto owned = std::make_unique<FriendsFakePort>();
        // Kept before the port moves into Friends, which owns it from then on.
        port = owned.get();
        friends = std::make_unique<Friends>(std::move(owned));
        port->peers = {NetPeer{"peer-ann", QByteArray(32, 'k'), "+1 (555) 010-1234", "Ann"}};
    }
    FriendsFakePort* port;
    std::unique_ptr<Friends> friends;
};

}  // namespace

TEST(Friends, AddressKeys)
{
    // Numbers compare by their last ten digits: +1 (555) 010-1234 has eleven and loses the 1.
    // Shorter numbers keep all their digits.
    EXPECT_EQ(Friends::addressKey("+1 (555) 010-1234"), Friends::addressKey("5550101234"));
    EXPECT_EQ(Friends::addressKey("+44 (20) 7946-0958"), "2079460958");
    EXPECT_EQ(Friends::addressKey("555-0101"), "5550101");
    // An address with letters is a name: it is trimmed and put in lower case, and digits in it
    // stay where they are.
    EXPECT_EQ(Friends::addressKey("  Ann Lee "), Friends::addressKey("ann lee"));
    EXPECT_EQ(Friends::addressKey("Room 42"), "room 42");
}

TEST(Friends, AddOnAnInvitationAccepts)
{
    Fixture f;
    f.port->phoneStates = {stateMap("5550101234", "on", "invited")};
    // Loads the phone's list. add decides by it whether to accept, to ask or to offer keys first.
    runTask(f.friends->refresh());
    f.port->log.clear();
    runTask(f.friends->add("+1 (555) 010-1234"));
    // The phone records the answer before the peer is told, so a refusal by the phone leaves
    // nothing sent.
    EXPECT_EQ(f.port->log, (QStringList{"friendSet +1 (555) 010-1234 yes", "send peer-ann friend yes metered"}));
    // Found under a third spelling, since the lookup goes by the address key.
    EXPECT_TRUE(f.friends->isFriend("555 010 1234"));
    EXPECT_EQ(f.friends->friends().size(), 1);
}

TEST(Friends, AddWithEncryptionOnAsksWithMeteredRoutesAllowed)
{
    Fixture f;
    f.port->phoneStates = {stateMap("5550101234", "on", "")};
    runTask(f.friends->refresh());
    f.port->log.clear();
    runTask(f.friends->add("5550101234"));
    // With encryption already on the request goes out at once, so the state skips "want" and
    // becomes "asked".
    EXPECT_EQ(f.port->log, (QStringList{"friendSet 5550101234 asked", "send peer-ann friend ask metered"}));
    EXPECT_EQ(f.friends->of("5550101234")->friendState(), "asked");
}

TEST(Friends, AddOfAStrangerOffersKeysAndTheRequestFollowsOnceEncryptionIsOn)
{
    Fixture f;
    f.port->phoneStates = {stateMap("5550101234", "none", "")};
    // There was no refresh before this, so Friends knows nothing of the address and treats it as
    // one without encryption.
    runTask(f.friends->add("5550101234"));
    // "want" notes on the phone that a request is due, and reading the states again brings it into
    // the list.
    EXPECT_EQ(f.port->log, (QStringList{"e2eOffer 5550101234", "friendSet 5550101234 want", "states"}));
    EXPECT_EQ(f.friends->of("5550101234")->friendState(), "want");

    // The phone exchanged keys: the next refresh sends the request, not metered.
    f.port->log.clear();
    f.port->phoneStates[0].insert("state", "on");
    QSignalSpy told(f.friends.get(), &Friends::changed);
    runTask(f.friends->refresh());
    // The refresh finds "want" together with encryption that is on, and sends the request without
    // another call to add.
    EXPECT_EQ(f.port->log, (QStringList{"states", "friendSet 5550101234 asked", "send peer-ann friend ask"}));
    EXPECT_EQ(f.friends->of("5550101234")->friendState(), "asked");
    // The number of signals is left open; at least one must tell of the new state.
    EXPECT_GE(told.count(), 1);
}

TEST(Friends, AnswersAndEnds)
{
    Fixture f;
    f.port->phoneStates = {stateMap("5550101234", "on", "yes"), stateMap("5550109999", "on", "invited")};
    runTask(f.friends->refresh());
    f.port->log.clear();
    runTask(f.friends->remove("5550101234"));
    runTask(f.friends->decline("5550109999"));  // no known peer: nothing is sent
    // remove tells the peer "end", on unmetered routes, after the phone has cleared the state.
    EXPECT_EQ(f.port->log, (QStringList{"friendSet 5550101234", "send peer-ann friend end", "friendSet 5550109999"}));
    EXPECT_TRUE(f.friends->friends().isEmpty());

    // Failures of the envelope are dropped; failures of the phone are not.
    f.port->sendFails = true;
    // runTask would pass on an error, so merely getting past this line shows that the failed send
    // was swallowed.
    runTask(f.friends->accept("5550101234"));
    f.port->refuse = true;
    try {
        runTask(f.friends->accept("5550101234"));
        FAIL() << "accepted without the phone";
    } catch (const PhoneError& e) {
        EXPECT_EQ(e.message(), "That is done on the phone.");
    }
}

TEST(Friends, ANewFriendStateKeepsEveryOtherField)
{
    Fixture f;
    QVariantMap full = stateMap("5550101234", "on", "invited");
    // Gives every further field a value that can be told from a default where possible, so one
    // lost in the copy would show.
    full.insert({{"verified", true}, {"changed", true}, {"safety", "12 34"}, {"declined", false}, {"plain", 3},
                 {"person", QVariantMap{{"address", "5550101234"}, {"name", "Ann"}, {"photo", "content://1"}}}});
    f.port->phoneStates = {full};
    runTask(f.friends->refresh());
    // accept does not read the phone's states again, so what follows is the copy that Friends made
    // with the new friend state.
    runTask(f.friends->accept("5550101234"));
    const E2eState s = *f.friends->of("5550101234");
    EXPECT_EQ(s.friendState(), "yes");
    EXPECT_TRUE(s.on());
    EXPECT_TRUE(s.verified());
    EXPECT_TRUE(s.changed());
    EXPECT_EQ(s.safety(), "12 34");
    EXPECT_TRUE(s.hasVelan());
    EXPECT_EQ(s.plain(), 3);
    // The person is optional, and the lines below dereference it.
    ASSERT_TRUE(s.person());
    EXPECT_EQ(s.person()->name(), "Ann");
    EXPECT_EQ(s.person()->photo(), "content://1");
}

TEST(Friends, ARefreshThatFailsChangesNothing)
{
    Fixture f;
    f.port->phoneStates = {stateMap("5550101234", "on", "yes")};
    runTask(f.friends->refresh());
    f.port->statesFail = true;
    // The lost link raises no error here, and the list from the first refresh stays in use.
    runTask(f.friends->refresh());
    EXPECT_TRUE(f.friends->isFriend("5550101234"));
}

TEST(Friends, OffersNeedTheNetwork)
{
    Fixture f;
    f.port->up = false;
    // In turn: no encryption yet, encryption on but no friendship, a contact without Velan, and
    // one already asked. The first two can be offered friendship once the network is up.
    f.port->phoneStates = {stateMap("1", "none", ""), stateMap("2", "on", ""), stateMap("3", "none", "", false),
                           stateMap("4", "on", "asked")};
    runTask(f.friends->refresh());
    // Copies, so both rounds below judge the same states.
    const QList<E2eState> all{*f.friends->of("1"), *f.friends->of("2"), *f.friends->of("3"), *f.friends->of("4")};
    EXPECT_FALSE(f.friends->available());
    for (const E2eState& s : all) EXPECT_FALSE(f.friends->offers(s));

    f.port->up = true;
    EXPECT_TRUE(f.friends->available());
    QList<bool> offered;
    for (const E2eState& s : all) offered.append(f.friends->offers(s));
    EXPECT_EQ(offered, (QList<bool>{true, true, false, false}));

    // Seen once with the network up, it stays available.
    runTask(f.friends->refresh());
    f.port->up = false;
    EXPECT_TRUE(f.friends->available());
}

TEST(Friends, TheHubIsProbedAtMostEveryTenMinutes)
{
    // Made before Friends, so the times of its probes come from this clock.
    test::FakeClock clock;
    Fixture f;
    f.port->up = false;
    // The hub does not answer, so availability stays off and the wait alone decides about the next
    // probe.
    f.port->greets = false;
    runTask(f.friends->look());
    runTask(f.friends->look());
    EXPECT_EQ(f.port->probes, 1);
    // 599,999 ms is one short of ten minutes. One more makes 600,000, which is enough, so the
    // limit itself counts as passed. The failed probe started the wait like any other.
    clock.advance(599'999);
    runTask(f.friends->look());
    EXPECT_EQ(f.port->probes, 1);
    clock.advance(1);
    f.port->greets = true;
    QSignalSpy told(f.friends.get(), &Friends::changed);
    runTask(f.friends->look());
    EXPECT_EQ(f.port->probes, 2);
    EXPECT_TRUE(f.friends->available());
    // Told once, when the hub's greeting made friends available.
    EXPECT_EQ(told.count(), 1);
    clock.advance(600'000);
    runTask(f.friends->look());  // available: no more probes
    EXPECT_EQ(f.port->probes, 2);
}

TEST(Friends, TheProbeKeepsToTheStoredChoices)
{
    UsingFakeCalls calls;
    AppState store;
    // With the network switched off by choice there is no probe, not even a first one.
    store.setFlag("net_on", false);
    auto owned = std::make_unique<FriendsFakePort>();
    FriendsFakePort* port = owned.get();
    port->up = false;
    Friends friends(std::move(owned), &store);
    runTask(friends.look());
    EXPECT_EQ(port->probes, 0);
    store.setFlag("net_on", true);
    runTask(friends.look());
    EXPECT_EQ(port->probes, 1);
    // The successful probe is written to the store, and that is what makes the second Friends
    // below available without internet or a probe of its own.
    EXPECT_EQ(store.choice("friends_seen", ""), "on");

    // Seen before, in an earlier run.
    auto offline = std::make_unique<FriendsFakePort>();
    offline->up = false;
    Friends later(std::move(offline), &store);
    EXPECT_TRUE(later.available());
}

TEST(Friends, TextsGoOverTheNetworkOnlyToLoadedFriendsWithAPeer)
{
    Fixture f;
    f.port->phoneStates = {stateMap("5550101234", "on", "yes"), stateMap("5550109999", "on", "yes")};
    runTask(f.friends->refresh());
    f.port->log.clear();
    EXPECT_FALSE(runTask(f.friends->sendText("5550101234", "hi")));  // not loaded
    f.friends->setLoaded(true);
    EXPECT_FALSE(runTask(f.friends->sendText("5550109999", "hi")));  // no peer
    f.port->up = false;
    EXPECT_FALSE(runTask(f.friends->sendText("5550101234", "hi")));  // no internet
    f.port->up = true;
    // None of the three refusals left a trace: no row was stored and nothing was sent.
    EXPECT_TRUE(f.port->log.isEmpty());

    EXPECT_TRUE(runTask(f.friends->sendText("5550101234", "hi")));
    EXPECT_EQ(f.port->log,
              (QStringList{"netTextOut 5550101234 hi", "send peer-ann text", "netTextState 1 delivered"}));
    EXPECT_EQ(f.port->envelopes.last().body(), (QVariantMap{{"t", "hi"}}));
    EXPECT_TRUE(f.friends->unacknowledged().isEmpty());

    // Handed but not acknowledged: sent, and remembered for the acknowledgement.
    f.port->log.clear();
    f.port->delivery.acked = false;
    EXPECT_TRUE(runTask(f.friends->sendText("5550101234", "again")));
    EXPECT_EQ(f.port->log.last(), "netTextState 2 sent");
    // The id of the envelope leads to row 2, so a late acknowledgement can find the text it
    // belongs to.
    EXPECT_EQ(f.friends->unacknowledged().value(f.port->envelopes.last().id()), 2);

    // Not handed, or the send broke: the row goes.
    f.port->log.clear();
    // No route took the text, so the delivery names neither a route nor a way it was handed over.
    f.port->delivery = Delivery{{}, {}, {}, false, {"the routes are not set up"}};
    EXPECT_FALSE(runTask(f.friends->sendText("5550101234", "lost")));
    f.port->sendFails = true;
    // An error during the send ends like a text that was not handed over: the answer is false and
    // the row is dropped, with no exception for the caller.
    EXPECT_FALSE(runTask(f.friends->sendText("5550101234", "broken")));
    EXPECT_EQ(f.port->log, (QStringList{"netTextOut 5550101234 lost", "send peer-ann text", "netTextDrop 3",
                                        "netTextOut 5550101234 broken", "send peer-ann text", "netTextDrop 4"}));
}

TEST(Friends, HeldTextsWakeThePeerOncePerTenMinutes)
{
    test::FakeClock clock;
    Fixture f;
    f.port->phoneStates = {stateMap("5550101234", "on", "yes")};
    runTask(f.friends->refresh());
    f.friends->setLoaded(true);
    // The hub keeps the text for a peer who is not connected. That counts as sent, so sendText
    // still answers true.
    f.port->delivery = Delivery{{}, QStringLiteral("hub"), Handed::held, false, {}};
    f.port->log.clear();

    EXPECT_TRUE(runTask(f.friends->sendText("5550101234", "one")));
    EXPECT_TRUE(runTask(f.friends->sendText("5550101234", "two")));
    // Two held texts led to one wake. It goes by SMS alone, which is why metered routes are
    // allowed, and it is neither sealed nor acknowledged.
    EXPECT_EQ(f.port->log.filter("wake"), QStringList{"send peer-ann wake metered open noack only:sms"});
    // Envelope 0 is the first text and 1 the wake that follows it. The wake has an empty body, so
    // it gives away nothing of the text.
    EXPECT_TRUE(f.port->envelopes[1].body().isEmpty());

    // Exactly ten minutes, which is enough for the next wake.
    clock.advance(600'000);
    EXPECT_TRUE(runTask(f.friends->sendText("5550101234", "three")));
    EXPECT_EQ(f.port->log.filter("wake").size(), 2);
}

TEST(Friends, OnThisProgramThePhoneRefusesAndNothingIsSent)
{
    UsingFakeCalls calls;
    calls->setCapabilities({"e2eList"});
    calls->on("e2eList").answer(QVariantList{stateMap("5550101234", "on", "invited")});
    calls->on("e2eOffer").answer(stateMap("5550109999", "none", ""));
    // The calls that would change something on the phone fail, while listing states and offering
    // keys work.
    for (const char* refused : {"friendSet", "netTextOut", "netTextState", "netTextDrop"})
        calls->on(refused).fail(PhoneError("That is done on the phone."));
    Friends friends(Friends::appPort());

    EXPECT_FALSE(friends.available());
    EXPECT_FALSE(friends.online());
    runTask(friends.refresh());
    EXPECT_EQ(friends.of("5550101234")->friendState(), "invited");
    EXPECT_FALSE(friends.offers(*friends.of("5550101234")));

    // The first address is invited and goes straight to friendSet. The second is unknown, so its
    // keys are offered first and the refusal comes at "want".
    for (const QString address : {"5550101234", "5550109999"}) {
        try {
            runTask(friends.add(address));
            ADD_FAILURE() << "added";
        } catch (const PhoneError& e) {
            EXPECT_EQ(e.message(), "That is done on the phone.");
        }
    }
    // A refused friendSet ends the add: there is no second e2eList and no send after it.
    EXPECT_EQ(calls->methods(), (QStringList{"e2eList", "friendSet", "e2eOffer", "friendSet"}));
    EXPECT_EQ(calls->last("friendSet")->arguments, (QVariantMap{{"address", "5550109999"}, {"state", "want"}}));
    EXPECT_EQ(calls->last("e2eOffer")->arguments, (QVariantMap{{"address", "5550109999"}}));

    friends.setLoaded(true);
    // Without the network sendText gives up before storing, as the count of netTextOut below
    // confirms.
    EXPECT_FALSE(runTask(friends.sendText("5550101234", "hi")));
    // A wake with no routes ends quietly; an exception would fail the test here.
    runTask(friends.wake(NetPeer{"abc", {}, {}, {}}));
    EXPECT_EQ(calls->count("netTextOut"), 0);

    // The port itself: no switchboard, so the routes are not set up.
    auto port = Friends::appPort();
    const Envelope e(kinds::friendship, {{"do", "ask"}});
    const Delivery d = runTask(port->send(NetPeer{"abc", {}, {}, {}}, e));
    // The delivery carries the envelope's id even when nothing was sent, and the note gives the
    // reason.
    EXPECT_EQ(d.id, e.id());
    EXPECT_FALSE(d.via);
    EXPECT_EQ(d.notes, QStringList{"the routes are not set up"});
    EXPECT_EQ(port->peer("5550101234"), std::nullopt);
}

TEST(Friends, TheProbeWantsTheHubsGreeting)
{
    test::TestHub hub;
    ASSERT_TRUE(hub.listen());
    EXPECT_TRUE(runTask(probeHub(hub.url())));
    // The hub sees the connection go, so the probe does not leave its socket open.
    test::waitUntil([&] { return hub.connections() == 0; });

    // Port 0 asks the system for a free port. Once the server is closed nothing listens there, so
    // the probe meets a port that refuses it.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    // Read before closing, because a closed server reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_FALSE(runTask(probeHub(QStringLiteral("ws://127.0.0.1:%1/hub").arg(port))));
}
