/*
 * Exercises Net alone, where sends are answered but go nowhere, and wired to a switchboard with
 * two routes: a HubCarrier talking to a test hub, and a fake lan carrier. Peers come from a fake
 * phone and are looked up by id or address; settings land in an in-memory store that the tests
 * read back. Two kinds of waiting are mixed: hub steps are awaited with waitUntil, while
 * acknowledgement delays run on a fake clock and need events drained before the clock moves.
 */
#include "core/net/net.h"
#include "core/net/net_crypto.h"
#include "core/net/net_texts.h"
#include "fake_carrier.h"
#include "fake_clock.h"
#include "run_task.h"
#include "test_hub.h"

#include <gtest/gtest.h>

using namespace velan;
using velan::test::FakeCarrier;

namespace {

// Settings held as text in a public map, so a test can see what Net wrote. A flag is true just for
// the text "on"; the fallback counts when the key is missing, so a stored "off" beats a fallback
// of true.
class FakeNetPrefs : public NetPrefs {
public:
    QString choice(const QString& key, const QString& fallback) const override { return values.value(key, fallback); }
    bool flag(const QString& key, bool fallback) const override
    {
        return values.contains(key) ? values.value(key) == QStringLiteral("on") : fallback;
    }
    void set(const QString& key, const QString& value) override { values.insert(key, value); }
    QHash<QString, QString> values;
};

class FakePhone : public NetPhone {
public:
    QCoro::Task<QList<PeerRow>> netPeers() override
    {
        // Thrown inside a coroutine, so the caller meets the error when it awaits the task, not at
        // the call.
        if (fail) throw Error(QStringLiteral("Your phone isn't reachable"));
        co_return rows;
    }
    QCoro::Task<QString> contactName(QString address) override
    {
        if (!names.contains(address)) throw Error(QStringLiteral("no such contact"));
        co_return names.value(address);
    }
    QList<PeerRow> rows;
    QHash<QString, QString> names;
    bool fail = false;
};

QString someId()
{
    return NetKeys::generate().id();
}


TEST(Net, WithoutASwitchboardEverySendAnswersThatTheRoutesAreNotSetUp)
{
    Net net;
    EXPECT_TRUE(net.on());
    EXPECT_EQ(net.hubUrl(), QString::fromLatin1(net::builtInHubUrl));
    const NetPeer withKey{someId(), NetCrypto::randomBytes(32), QStringLiteral("555 0101"), QStringLiteral("Ana")};
    const NetPeer bare{someId(), {}, {}, {}};
    for (const NetPeer& peer : {withKey, bare}) {
        const Envelope e(kinds::text, {{QStringLiteral("t"), QStringLiteral("hi")}});
        const Delivery d = test::runTask(net.send(peer, e));
        EXPECT_EQ(d.toString(), QStringLiteral("Delivery(%1 not sent: the routes are not set up)").arg(e.id()));
        EXPECT_FALSE(d.acked);
    }
    // Nothing lasting comes of the rest.
    test::runTask(net.refresh());
    test::runTask(net.setRoute(QStringLiteral("hub"), false));
    test::runTask(net.setHub(QStringLiteral("ws://127.0.0.1:1/hub")));
    test::runTask(net.want(QStringLiteral("voice"), true));
    EXPECT_TRUE(net.people().isEmpty());
    EXPECT_EQ(net.hubUrl(), QString::fromLatin1(net::builtInHubUrl));
    EXPECT_EQ(&Net::instance(), &Net::instance());
}

TEST(Net, TheLogKeepsThe30NewestLines)
{
    Net net;
    int told = 0;
    QObject::connect(&net, &Net::changed, [&] { ++told; });
    const NetPeer ana{someId(), NetCrypto::randomBytes(32), QStringLiteral("555 0101"), QStringLiteral("Ana")};
    const NetPeer unnamed{QStringLiteral("abcdef0123456789abcdef0123456789"), {}, {}, {}};
    // This line is the oldest of 31; the 30 tests to Ana push it out of the log, which has its
    // newest line first.
    test::runTask(net.test(unnamed));
    for (int i = 0; i < 30; ++i) test::runTask(net.test(ana));
    EXPECT_EQ(told, 31);
    ASSERT_EQ(net.log().size(), 30);
    EXPECT_EQ(net.log().first().text, QStringLiteral("A test to Ana could not be sent: the routes are not set up"));
    EXPECT_EQ(net.log().first().route, std::nullopt);
    EXPECT_FALSE(std::any_of(net.log().begin(), net.log().end(),
                             [](const NetEvent& e) { return e.text.contains(QStringLiteral("abcdef")); }));
}

TEST(Net, PhoneKeys)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // With 7 or more digits the last ten decide: +1 (555) 010-2030 has eleven, 15550102030, and
    // loses the leading 1. Below that the text itself is compared, so the hyphen in 12-345 counts.
    const Case cases[] = {
        {"+1 (555) 010-2030", "5550102030", true},
        {"+44 20 7946 0958", "2079460958", true},  // the last ten digits
        {"555-0102", "5550102", true},
        {"555-0102", "5550103", false},
        {" Bob ", "bob", true},       // fewer than 7 digits: trimmed, lower-cased text
        {"12345", " 12345", true},
        {"12-345", "12345", false},
        {"", "  ", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Net::phoneKey(QString::fromUtf8(c.a)) == Net::phoneKey(QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
    }
}

class NetSetUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the hub carrier takes the url of a listening hub. A failure here
        // leaves SetUp at once, and net then has no switchboard.
        ASSERT_TRUE(hub.listen());
        bob = NetPeer{someId(), NetCrypto::randomBytes(32), QStringLiteral("+1 (555) 010-2030"), QStringLiteral("Bob")};
        phone.rows = {{*bob.address, bob.id, *bob.key}, {QStringLiteral("friend@example.org"), someId(), NetCrypto::randomBytes(32)}};
        phone.names.insert(*bob.address, QStringLiteral("Bob"));
        net.attachStore(&prefs);
        net.attachPhone(&phone);
        // The board asks net for a peer by id at the moment it needs one, so peers read by a later
        // refresh are found.
        auto* board = new Switchboard(me.id(), [this](const QString& id) { return net.byId(id); },
                                      {QStringLiteral("hub"), QStringLiteral("lan")});
        hubCarrier = new HubCarrier(me, hub.url());
        board->add(hubCarrier);
        board->add(&lan);
        net.setUp(board, hubCarrier, me.id());
    }
    void TearDown() override
    {
        // lan is a member of this fixture, not a heap object like the hub carrier, so it is taken
        // off the board while both still exist. The null check covers a SetUp that stopped early;
        // gtest runs TearDown even then.
        if (net.switchboard()) net.switchboard()->remove(QStringLiteral("lan"));
    }

    // First in, last out: the carriers' timers run on it.
    velan::test::FakeClock clock;
    test::TestHub hub;
    KeysSigner me{NetKeys::generate()};
    NetPeer bob;
    FakeNetPrefs prefs;
    FakePhone phone;
    FakeCarrier lan{QStringLiteral("lan"), CarrierTraits{1400, 50, false, true, 2000}};
    // Declared after the store, phone and lan it works with, so it is destroyed before them.
    Net net;
    HubCarrier* hubCarrier = nullptr;
};

TEST_F(NetSetUp, RefreshReadsThePeersAndStartsTheRoutes)
{
    int told = 0;
    QObject::connect(&net, &Net::changed, [&] { ++told; });
    test::runTask(net.refresh());
    EXPECT_EQ(told, 1);
    ASSERT_EQ(net.people().size(), 2);
    EXPECT_EQ(net.people()[0].name, QStringLiteral("Bob"));
    EXPECT_EQ(net.people()[1].name, std::nullopt);  // no contact
    // Ten digits, 5550102030, equal to the last ten of Bob's number; the friend's address below
    // matches after trimming and lower-casing.
    EXPECT_EQ(net.byAddress(QStringLiteral("555.010.2030"))->id, bob.id);
    EXPECT_EQ(net.byAddress(QStringLiteral("FRIEND@example.org "))->id, net.people()[1].id);
    EXPECT_EQ(net.byAddress(QStringLiteral("555 010 2031")), std::nullopt);
    EXPECT_EQ(net.byId(bob.id)->key, bob.key);

    // On with peers: every route starts and the hub watches them.
    EXPECT_EQ(lan.starts, 1);
    test::waitUntil([&] { return hubCarrier->state() == CarrierState::up; });
    EXPECT_EQ(hubCarrier->watched().size(), 2);

    // A failed read keeps the peers as they were.
    phone.fail = true;
    test::runTask(net.refresh());
    EXPECT_EQ(net.people().size(), 2);
}

TEST_F(NetSetUp, OffTheHubStaysForTheServicesThatWantIt)
{
    test::runTask(net.refresh());
    test::runTask(net.setOn(false));
    EXPECT_EQ(prefs.values.value("net_on"), QStringLiteral("off"));
    EXPECT_FALSE(net.on());
    EXPECT_EQ(hubCarrier->state(), CarrierState::off);
    EXPECT_EQ(lan.state(), CarrierState::off);

    // A named want brings up the hub alone, though the net stays off; taking it back stops the hub
    // again.
    test::runTask(net.want(QStringLiteral("voice"), true));
    EXPECT_EQ(lan.state(), CarrierState::off);
    test::waitUntil([&] { return hubCarrier->state() == CarrierState::up; });

    test::runTask(net.want(QStringLiteral("voice"), false));
    EXPECT_EQ(hubCarrier->state(), CarrierState::off);
}

TEST_F(NetSetUp, SwitchingARouteOffAndOnAgain)
{
    test::runTask(net.refresh());
    const int changes = net.switchboard()->changes();
    test::runTask(net.setRoute(QStringLiteral("lan"), false));
    EXPECT_EQ(prefs.values.value("net_off"), QStringLiteral("lan"));
    EXPECT_EQ(lan.state(), CarrierState::off);
    EXPECT_GT(net.switchboard()->changes(), changes);
    // Naming lan as the one route keeps the hub from carrying the envelope instead.
    const Delivery d = test::runTask(net.send(bob, Envelope(kinds::text), false, QStringList{QStringLiteral("lan")}));
    EXPECT_EQ(d.notes, QStringList{QStringLiteral("no route reaches them now")});

    test::runTask(net.setRoute(QStringLiteral("lan"), true));
    EXPECT_EQ(prefs.values.value("net_off"), QString());
    EXPECT_EQ(lan.state(), CarrierState::up);
}

TEST_F(NetSetUp, ATestLogsHowItWent)
{
    test::runTask(net.refresh());
    const NetPeer peer = *net.byId(bob.id);
    // Bob answers every envelope over the lan with an acknowledgement, 120 ms later.
    lan.onSend = [&](const NetPeer&, const QByteArray& packet) {
        // Seal and open share Bob's key in both directions, so the test can read the envelope and
        // answer it as Bob.
        const auto opened = NetCrypto::open(*bob.key, Packet::parse(packet)->body);
        const Envelope e = *Envelope::decode(*opened);
        // The ack names the envelope it answers under i, and its false means it wants no ack of
        // its own.
        const Envelope ack(kinds::ack, {{QStringLiteral("i"), e.id()}}, false);
        // ack is captured by value because the timer fires after this handler has returned. The
        // timer runs on the fake clock.
        Timer::singleShot(120, nullptr, [this, ack] {
            lan.deliver(Packet::wrap(bob.id, NetCrypto::seal(*bob.key, ack.encode()), true));
        });
    };
    Future<std::pair<Delivery, qint64>> reached = share(net.test(peer, QStringLiteral("lan")));
    // The send has to reach lan and start the 120 ms timer before the clock moves, or the advance
    // would pass with nothing to fire.
    test::drainEvents();
    clock.advance(120);
    ASSERT_TRUE(reached.isReady());
    EXPECT_TRUE(reached.peek().first.acked);
    EXPECT_EQ(reached.peek().second, 120);
    EXPECT_EQ(net.log().first().text, QStringLiteral("A test reached Bob in 120 ms"));
    EXPECT_EQ(net.log().first().route, QStringLiteral("lan"));

    lan.onSend = nullptr;
    lan.answer = Handed::held;
    test::runTask(net.test(peer, QStringLiteral("lan")));
    EXPECT_EQ(net.log().first().text, QStringLiteral("A test is kept for Bob, who is away"));

    // Passed on but not acknowledged, since onSend is now empty: after 2000 ms the test has ended
    // and is logged as sent, not as reached.
    lan.answer = Handed::passed;
    Future<std::pair<Delivery, qint64>> unanswered = share(net.test(peer, QStringLiteral("lan")));
    test::drainEvents();
    clock.advance(2000);
    ASSERT_TRUE(unanswered.isReady());
    EXPECT_EQ(net.log().first().text, QStringLiteral("A test was sent to Bob"));
}

TEST_F(NetSetUp, ANewHubAddressMakesANewHubCarrier)
{
    test::TestHub other;
    ASSERT_TRUE(other.listen());
    test::runTask(net.refresh());
    // Waits for the first hub's connection, so that the count of zero at the end means it was
    // dropped.
    test::waitUntil([&] { return hub.accepted().size() == 1; });
    // Blanks around the address are trimmed before it is stored.
    test::runTask(net.setHub(QStringLiteral("  %1 ").arg(other.url())));
    EXPECT_EQ(prefs.values.value("net_hub"), other.url());
    EXPECT_EQ(net.hubUrl(), other.url());
    ASSERT_NE(net.hub(), nullptr);
    EXPECT_EQ(net.switchboard()->carrier(QStringLiteral("hub")), net.hub());
    EXPECT_EQ(net.hub()->address(), other.url());
    test::waitUntil([&] { return other.accepted() == QStringList{me.id()}; });
    test::waitUntil([&] { return hub.connections() == 0; });
}

TEST_F(NetSetUp, ReceivedEnvelopesReachTheHooks)
{
    test::runTask(net.refresh());
    std::vector<QString> heard;
    net.addHook([&](const Received& r) { heard.push_back(r.envelope.kind()); });
    const Envelope e(kinds::friendship, {{QStringLiteral("do"), QStringLiteral("ask")}}, false);
    lan.deliver(Packet::wrap(bob.id, NetCrypto::seal(*bob.key, e.encode()), true));
    test::waitUntil([&] { return !heard.empty(); });
    EXPECT_EQ(heard, std::vector<QString>{kinds::friendship});
}

}  // namespace
