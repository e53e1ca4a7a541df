/*
 * Exercises HubCarrier against a TestHub over real local sockets, from the signed hello to sends,
 * rooms, presence, retries and malformed frames. The fixture brings up a fresh hub and two
 * identities, and a test then starts one or two carriers and waits for `up` before relying on the
 * connection. Network progress is real and has to be polled with waitUntil, while tests about
 * delays put a FakeClock in place first and move it by hand to the millisecond before and the
 * millisecond of a deadline. Carrier output is gathered by CarrierHeard, which must subscribe
 * before the event it is meant to catch. Hub behaviour is switched through public fields such as
 * refuseWith, nakWith and silentOnSends, which keep their value until a test changes them.
 */
#include "core/net/hub_carrier.h"
#include "fake_clock.h"
#include "run_task.h"
#include "test_hub.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::FakeClock;
using velan::test::TestHub;
using velan::test::waitUntil;

namespace {

// A fresh key pair and the peer made from it. peer() fills in only the id and leaves the other
// three parts empty, so whatever a carrier does with it has to work from the id alone.
struct Identity {
    KeysSigner signer{NetKeys::generate()};
    NetPeer peer() const { return NetPeer{signer.id(), {}, {}, {}}; }
};

// Collects what a stream delivers.
template <typename T>
struct CarrierHeard {
    // The callback captures this, so the object must stay where it was built: a copy's
    // subscription would still append to the first object's items.
    explicit CarrierHeard(Broadcast<T>& stream) : sub(stream.listen([this](const T& v) { items.push_back(v); })) {}
    std::vector<T> items;
    // Declared after items on purpose. Members are built in order and destroyed in reverse, so the
    // vector exists before listen() can deliver and outlives the subscription.
    Subscription sub;
};

// Polls until the carrier is in state s. The states between are not recorded, so a state that is
// already current returns at once; wait on something else when the carrier has to leave a state
// and come back to it.
void waitState(const HubCarrier& c, CarrierState s)
{
    try {
        waitUntil([&] { return c.state() == s; }, 10000, "carrier state");
    } catch (const test::TimedOut&) {
        // Adds the state actually reached and the carrier's problem to the report. ADD_FAILURE
        // does not end the test, so the rethrow does that.
        ADD_FAILURE() << "carrier is " << toString(c.state()).toStdString() << ": "
                      << c.problem().value_or(QString()).toStdString();
        throw;
    }
}

// Waits for f to finish and hands back its exception. Callers give the result to
// std::rethrow_exception, which must not get a null pointer, so this is for futures that are
// expected to fail.
template <typename T>
std::exception_ptr failureOf(Future<T> f)
{
    velan::test::waitUntil([&] { return f.isReady(); }, 10000, "result");
    return f.error();
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number has to be read before close(), because a
    // server that is not listening reports 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class HubCarrierTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so tests can take a listening hub
    // for granted. Carriers are locals of the body and are therefore gone before hub and the
    // signers are destroyed.
    void SetUp() override { ASSERT_TRUE(hub.listen()); }
    TestHub hub;
    Identity a, b;
};


TEST_F(HubCarrierTest, TheSignedHelloIsAccepted)
{
    HubCarrier carrier(a.signer, hub.url());
    EXPECT_EQ(carrier.state(), CarrierState::off);
    EXPECT_FALSE(carrier.reaches(b.peer()));
    test::runTask(carrier.start());
    // start() finishes before the connection is accepted, so its completion does not mean that
    // sending is possible.
    EXPECT_EQ(carrier.state(), CarrierState::connecting);
    waitState(carrier, CarrierState::up);
    EXPECT_EQ(hub.accepted(), QStringList{a.signer.id()});
    // b has not connected at all. reaches() turns on this carrier's own connection, not on whether
    // the peer is present.
    EXPECT_TRUE(carrier.reaches(b.peer()));
    EXPECT_EQ(carrier.problem(), std::nullopt);
    EXPECT_EQ(carrier.traits().maxPacket, 61440);
    EXPECT_EQ(carrier.name(), QStringLiteral("Relay server"));

    test::runTask(carrier.stop());
    EXPECT_EQ(carrier.state(), CarrierState::off);
    // The carrier is off at once, but the hub learns of the closed socket later, hence the wait.
    waitUntil([&] { return hub.connections() == 0; });
}

TEST_F(HubCarrierTest, ADirectFrameGoesBothWays)
{
    HubCarrier ca(a.signer, hub.url()), cb(b.signer, hub.url());
    CarrierHeard<Arrived> atA(ca.arrived()), atB(cb.arrived());
    test::runTask(ca.start());
    test::runTask(cb.start());
    // Both must be up before the first send: with b not yet connected the hub would answer `held`
    // instead of `passed`.
    waitState(ca, CarrierState::up);
    waitState(cb, CarrierState::up);

    EXPECT_EQ(test::runTask(ca.send(b.peer(), "to b")), Handed::passed);
    waitUntil([&] { return !atB.items.empty(); });
    EXPECT_EQ(atB.items[0].bytes, "to b");
    EXPECT_EQ(atB.items[0].via, QStringLiteral("hub"));
    EXPECT_EQ(atB.items[0].sender, a.signer.id());
    EXPECT_EQ(atB.items[0].address, std::nullopt);

    EXPECT_EQ(test::runTask(cb.send(a.peer(), "to a")), Handed::passed);
    waitUntil([&] { return !atA.items.empty(); });
    EXPECT_EQ(atA.items[0].bytes, "to a");

    // Someone away: the hub keeps it.
    Identity c;
    EXPECT_EQ(test::runTask(ca.send(c.peer(), "later")), Handed::held);
}

TEST_F(HubCarrierTest, SendingNeedsAnAcceptedConnection)
{
    HubCarrier carrier(a.signer, hub.url());
    try {
        test::runTask(carrier.send(b.peer(), "x"));
        FAIL() << "sent without a connection";
    } catch (const CarrierError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("not connected to the relay server"));
    }
    // The room id has the same 32 characters as the hex of 16 random bytes used elsewhere, so the
    // missing connection is what makes the join fail.
    EXPECT_THROW(test::runTask(carrier.join(QString(32, 'a'), "t")), CarrierError);
    // Unlike send and join, sayHandles reports a missing connection by returning false rather than
    // by an exception.
    EXPECT_FALSE(carrier.sayHandles({{QStringLiteral("dir"), QStringLiteral("handles")}}));
}

TEST_F(HubCarrierTest, RoomFrames)
{
    const QString room = NetCrypto::hex(NetCrypto::randomBytes(16));
    HubCarrier ca(a.signer, hub.url()), cb(b.signer, hub.url());
    CarrierHeard<RoomEvent> eventsA(ca.roomEvents());
    CarrierHeard<RoomPacket> packetsB(cb.roomPackets());
    test::runTask(ca.start());
    test::runTask(cb.start());
    waitState(ca, CarrierState::up);
    waitState(cb, CarrierState::up);

    // sendRoom throws from the call itself; there is no task to run and no answer to wait for.
    EXPECT_THROW(ca.sendRoom(room, "early"), CarrierError);  // not in that room
    // join yields the members who were there before: none for a, then a alone when b joins.
    EXPECT_EQ(test::runTask(ca.join(room, "token")), QStringList());
    EXPECT_EQ(test::runTask(cb.join(room, "token")), QStringList{a.signer.id()});
    // Two events are due at a: its own join, with neither came nor went set, and then b's arrival.
    waitUntil([&] { return eventsA.items.size() >= 2; });
    EXPECT_EQ(eventsA.items[0].room, room);
    EXPECT_FALSE(eventsA.items[0].came || eventsA.items[0].went);  // joined
    EXPECT_EQ(eventsA.items[1].came, b.signer.id());

    ca.sendRoom(room, "all of you");
    waitUntil([&] { return !packetsB.items.empty(); });
    EXPECT_EQ(packetsB.items[0].bytes, "all of you");
    EXPECT_EQ(packetsB.items[0].from, a.signer.id());
    EXPECT_EQ(packetsB.items[0].room, room);

    // The answer to look() comes through the looks() stream and not as a return value, so the
    // listener is set up first. It counts a and b, which makes 2.
    CarrierHeard<LookResult> looks(ca.looks());
    ca.look(room, "token");
    waitUntil([&] { return !looks.items.empty(); });
    EXPECT_EQ(looks.items[0].members.size(), 2);

    cb.leave(room);
    waitUntil([&] { return eventsA.items.size() >= 3; });
    EXPECT_EQ(eventsA.items[2].went, b.signer.id());

    hub.fullRooms.insert(QString(32, 'f'));
    try {
        test::runTask(ca.join(QString(32, 'f'), "token"));
        FAIL() << "joined a full room";
    } catch (const CarrierError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("that room is full"));
    }
    // The refused room must not stay in the list, since joined rooms are joined again after a
    // reconnect.
    EXPECT_EQ(ca.joinedRooms(), QStringList{room});
}

TEST_F(HubCarrierTest, PresenceOfWatchedPeers)
{
    HubCarrier ca(a.signer, hub.url());
    // Called before start(), so the carrier has to keep the ids and send them once it is accepted.
    ca.watch({b.signer.id()});
    test::runTask(ca.start());
    waitState(ca, CarrierState::up);
    waitUntil([&] { return !hub.saidBy(a.signer.id()).isEmpty(); });
    EXPECT_EQ(hub.saidBy(a.signer.id())[0].value("watch").toArray().size(), 1);
    EXPECT_TRUE(ca.present().isEmpty());

    {
        HubCarrier cb(b.signer, hub.url());
        test::runTask(cb.start());
        waitUntil([&] { return ca.present().contains(b.signer.id()); });
        // Watching an id already watched sends nothing.
        ca.watch({b.signer.id()});
        Identity c;
        ca.watch({b.signer.id(), c.signer.id()});
        // Exactly two messages prove both rules. Had the repeated watch been sent, it would be
        // entry 1 and would hold b; instead entry 1 holds only c, the id that was added.
        waitUntil([&] { return hub.saidBy(a.signer.id()).size() == 2; });
        EXPECT_EQ(hub.saidBy(a.signer.id())[1].value("watch").toArray(), QJsonArray{c.signer.id()});
    }
    waitUntil([&] { return ca.present().isEmpty(); });
}

TEST_F(HubCarrierTest, TheHubGoingAwayAndComingBack)
{
    // Declared before the carrier, so the fake time is in place when the carrier is built and goes
    // away after it.
    FakeClock clock;
    const QString room = NetCrypto::hex(NetCrypto::randomBytes(16));
    HubCarrier ca(a.signer, hub.url());
    CarrierHeard<RoomEvent> events(ca.roomEvents());
    ca.watch({b.signer.id()});
    test::runTask(ca.start());
    waitState(ca, CarrierState::up);
    test::runTask(ca.join(room, "token"));
    // With no answer from the hub, the send is still pending when the connection drops.
    hub.silentOnSends = true;
    Future<Handed> pending = share(ca.send(b.peer(), "x"));
    waitUntil([&] { return hub.membersOf(room).size() == 1; });

    hub.shutDown();
    waitState(ca, CarrierState::down);
    EXPECT_EQ(ca.problem(), QStringLiteral("The connection to the relay server was lost"));
    EXPECT_FALSE(ca.reaches(b.peer()));
    try {
        // The clock has not moved, so it is the loss itself that fails the pending send, not its 8
        // s limit.
        std::rethrow_exception(failureOf(pending));
    } catch (const CarrierError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the connection was lost"));
    }
    waitUntil([&] { return events.items.size() >= 2; });
    EXPECT_EQ(events.items.back().room, room);  // lost the room

    // The hub has to listen again before the clock moves, because the retry due at 3000 ms must
    // find it. One millisecond earlier, at 2999, the carrier is still down.
    ASSERT_TRUE(hub.listen());
    clock.advance(2999);
    EXPECT_EQ(ca.state(), CarrierState::down);
    clock.advance(1);
    waitState(ca, CarrierState::up);
    EXPECT_EQ(ca.problem(), std::nullopt);
    // The watch and the room are sent again after the new acceptance.
    waitUntil([&] { return hub.membersOf(room) == QStringList{a.signer.id()}; });
    EXPECT_EQ(hub.saidBy(a.signer.id()).first().value("watch").toArray(), QJsonArray{b.signer.id()});
}

TEST_F(HubCarrierTest, ARefusalIsReportedAndRetried)
{
    FakeClock clock;
    // refuseWith is an optional: an empty string refuses without a reason, text refuses with that
    // reason, and reset() accepts again.
    hub.refuseWith = QString();
    HubCarrier carrier(a.signer, hub.url());
    test::runTask(carrier.start());
    waitState(carrier, CarrierState::down);
    EXPECT_EQ(carrier.problem(), QStringLiteral("The relay server refused this app: no reason given"));

    hub.refuseWith = QStringLiteral("banned");
    clock.advance(3000);
    // Waits for the new text and not for `down`: the carrier is already down from the first
    // refusal, so a wait on the state could end before the retry has happened.
    waitUntil([&] { return carrier.problem() == QStringLiteral("The relay server refused this app: banned"); });
    EXPECT_EQ(carrier.state(), CarrierState::down);

    hub.refuseWith.reset();
    // The second delay is 6000 and not 3000, because a refusal does not reset the back-off; only
    // an acceptance does.
    clock.advance(6000);
    waitState(carrier, CarrierState::up);
    // An "ok" after acceptance is no new acceptance.
    hub.sendText(a.signer.id(), {{QStringLiteral("ok"), false}});
    // The expected outcome is that nothing changes, so there is no condition to wait for; the
    // events are drained to let the message be handled.
    test::drainEvents();
    EXPECT_EQ(carrier.state(), CarrierState::up);
}

TEST_F(HubCarrierTest, RetriesBackOffAndStartAgainAfterAnAcceptance)
{
    FakeClock clock;
    const quint16 nowhere = closedPort();
    HubCarrier carrier(a.signer, QStringLiteral("ws://127.0.0.1:%1/hub").arg(nowhere));
    int tries = 0;
    // Counts attempts: the comparison adds 1 on a change to `connecting` and 0 on other changes.
    QObject::connect(&carrier, &Carrier::stateChanged, [&](CarrierState s) { tries += s == CarrierState::connecting; });
    test::runTask(carrier.start());
    waitState(carrier, CarrierState::down);
    EXPECT_EQ(carrier.problem(), QStringLiteral("The relay server could not be reached"));
    // The delay doubles from 3000 up to 24000; the next doubling would give 48000 and is capped at
    // 30000, which then repeats.
    for (const qint64 delay : {3000, 6000, 12000, 24000, 30000, 30000}) {
        SCOPED_TRACE(delay);
        const int before = tries;
        clock.advance(delay - 1);
        EXPECT_EQ(tries, before);
        clock.advance(1);
        EXPECT_EQ(tries, before + 1);
        // The attempt has to fail before the clock moves again, since the next delay runs from
        // that failure.
        waitState(carrier, CarrierState::down);
    }
    test::runTask(carrier.stop());
    EXPECT_EQ(carrier.state(), CarrierState::off);
    // Twice the longest delay, so a retry left behind by stop() would have fired by now.
    clock.advance(60000);
    EXPECT_EQ(carrier.state(), CarrierState::off);

    // After an acceptance the next loss waits 3 s again.
    HubCarrier good(a.signer, hub.url());
    test::runTask(good.start());
    waitState(good, CarrierState::up);
    hub.shutDown();
    waitState(good, CarrierState::down);
    ASSERT_TRUE(hub.listen());
    clock.advance(3000);
    waitState(good, CarrierState::up);
    hub.shutDown();
    waitState(good, CarrierState::down);
    ASSERT_TRUE(hub.listen());
    // This is the second loss for this carrier. Without the reset on acceptance its delay would be
    // 6000, and advancing by 3000 would leave it down.
    clock.advance(3000);
    waitState(good, CarrierState::up);
}

TEST_F(HubCarrierTest, OpeningTimesOutAfterTenSeconds)
{
    FakeClock clock;
    QTcpServer silent;  // takes the connection, never answers the handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    HubCarrier carrier(a.signer, QStringLiteral("ws://127.0.0.1:%1/hub").arg(silent.serverPort()));
    test::runTask(carrier.start());
    // Ensures the TCP connection exists first, so what runs out is the wait for the handshake and
    // not a failed connect. 9999 ms still counts as connecting; 10000 ms gives up.
    waitUntil([&] { return silent.hasPendingConnections(); });
    test::drainEvents();
    clock.advance(9999);
    EXPECT_EQ(carrier.state(), CarrierState::connecting);
    clock.advance(1);
    waitState(carrier, CarrierState::down);
    EXPECT_EQ(carrier.problem(), QStringLiteral("The relay server could not be reached"));
}

TEST_F(HubCarrierTest, StopWhileOpeningClosesTheNewSocket)
{
    HubCarrier carrier(a.signer, hub.url());
    test::runTask(carrier.start());
    test::runTask(carrier.stop());
    EXPECT_EQ(carrier.state(), CarrierState::off);
    // Both halves are needed: connections() is also 0 before the socket has opened, and
    // connectionsEver() shows that it did open.
    waitUntil([&] { return hub.connectionsEver() == 1 && hub.connections() == 0; }, 10000,
              "the socket to open and close");
    EXPECT_EQ(carrier.state(), CarrierState::off);
    EXPECT_EQ(hub.acceptances(), 0);
}

TEST_F(HubCarrierTest, AnswersToSends)
{
    FakeClock clock;
    HubCarrier ca(a.signer, hub.url()), cb(b.signer, hub.url());
    test::runTask(ca.start());
    test::runTask(cb.start());
    waitState(ca, CarrierState::up);
    waitState(cb, CarrierState::up);

    // A reason the hub gives for turning a send down, and the message the carrier makes of it.
    struct Case {
        std::optional<QString> nak;
        QString failure;
    };
    for (const Case& c : {Case{QStringLiteral("full"), QStringLiteral("the relay server is holding too much for them already")},
                          Case{QStringLiteral("no"), QStringLiteral("the relay server would not take it")}}) {
        hub.nakWith = c.nak;
        try {
            test::runTask(ca.send(b.peer(), "x"));
            ADD_FAILURE() << "taken";
        } catch (const CarrierError& e) {
            EXPECT_EQ(e.message(), c.failure);
        }
    }
    hub.nakWith.reset();

    // No answer: after 8 s the send fails and a late answer is ignored.
    hub.silentOnSends = true;
    // This is the third send on ca, after the two turned down above, so its number is 3; the acks
    // below rely on that count.
    Future<Handed> unanswered = share(ca.send(b.peer(), "x"));
    waitUntil([&] { return hub.silentOnSends && ca.state() == CarrierState::up; });
    test::drainEvents();
    clock.advance(7999);
    EXPECT_FALSE(unanswered.isReady());
    clock.advance(1);
    try {
        std::rethrow_exception(failureOf(unanswered));
    } catch (const CarrierError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("the relay server did not answer"));
    }
    // Send 3 has already failed, so this ack has nothing to settle. It says here is true, which
    // would show up as `passed` if it were wrongly credited to the next send.
    hub.sendText(a.signer.id(), {{QStringLiteral("ack"), 3}, {QStringLiteral("here"), true}});

    // "here" false or absent: held.
    Future<Handed> held = share(ca.send(b.peer(), "y"));
    test::drainEvents();
    hub.sendText(a.signer.id(), {{QStringLiteral("ack"), 4}});
    waitUntil([&] { return held.isReady(); });
    EXPECT_EQ(held.peek(), Handed::held);
}

TEST_F(HubCarrierTest, FramesFromTheHub)
{
    HubCarrier ca(a.signer, hub.url());
    CarrierHeard<Arrived> arrived(ca.arrived());
    CarrierHeard<RoomPacket> roomPackets(ca.roomPackets());
    CarrierHeard<QVariantMap> directory(ca.directory());
    test::runTask(ca.start());
    waitState(ca, CarrierState::up);

    const QString id = a.signer.id();
    // A 0x01 frame is 1 type byte, 16 bytes of id and then the payload. 17 bytes leave the payload
    // empty, so 18 is the shortest that is delivered.
    hub.sendBinary(id, QByteArray(1, 0x01) + QByteArray(16, 'i'));               // 17 bytes: ignored
    hub.sendBinary(id, QByteArray(1, 0x01) + QByteArray(16, 'i') + 'p');         // 18 bytes
    hub.sendBinary(id, QByteArray(1, 0x02) + QByteArray(32, 'r'));               // 33 bytes: ignored
    // A 0x02 frame carries 16 bytes of room and 16 of sender after the type byte: 1 + 16 + 16 =
    // 33, so the 34th byte is the first of the payload.
    hub.sendBinary(id, QByteArray(1, 0x02) + QByteArray(16, 'r') + QByteArray(16, 's') + 'q');  // 34 bytes
    hub.sendBinary(id, QByteArray(40, 0x07));                                    // unknown: ignored
    hub.sendText(id, {{QStringLiteral("dir"), QStringLiteral("found")}, {QStringLiteral("n"), 2}});
    // The text was sent last on the same connection, and messages arrive in order, so once it is
    // here the binary frames before it have been dealt with.
    waitUntil([&] { return !directory.items.empty(); });
    test::drainEvents();

    ASSERT_EQ(arrived.items.size(), 1u);
    EXPECT_EQ(arrived.items[0].bytes, "p");
    ASSERT_EQ(roomPackets.items.size(), 1u);
    EXPECT_EQ(roomPackets.items[0].bytes, "q");
    EXPECT_EQ(roomPackets.items[0].room, NetCrypto::hex(QByteArray(16, 'r')));
    EXPECT_EQ(roomPackets.items[0].from, NetCrypto::hex(QByteArray(16, 's')));
    EXPECT_EQ(directory.items[0].value("n").toLongLong(), 2);

    EXPECT_TRUE(ca.sayHandles({{QStringLiteral("dir"), QStringLiteral("handles")}}));
    waitUntil([&] { return !hub.saidBy(id).isEmpty(); });
    EXPECT_EQ(hub.saidBy(id).last().value("dir").toString(), QStringLiteral("handles"));
}

TEST_F(HubCarrierTest, MessagesPastTheHubsBoundsAreNotHeld)
{
    HubCarrier ca(a.signer, hub.url());
    CarrierHeard<Arrived> arrived(ca.arrived());
    CarrierHeard<QVariantMap> directory(ca.directory());
    test::runTask(ca.start());
    waitState(ca, CarrierState::up);
    const QString id = a.signer.id();

    // Nesting past the bound is dropped like any malformed text, and the connection stays.
    hub.sendRawText(id, QStringLiteral("{\"dir\":\"found\",\"x\":%1%2}").arg(QString(30'000, '['), QString(30'000, ']')));
    hub.sendText(id, {{QStringLiteral("dir"), QStringLiteral("after")}});
    waitUntil([&] { return !directory.items.empty(); });
    ASSERT_EQ(directory.items.size(), 1u);
    EXPECT_EQ(directory.items[0].value("dir").toString(), QStringLiteral("after"));

    // A message of the largest size arrives; one byte more closes the connection.
    const QByteArray head = QByteArray(1, 0x01) + QByteArray(16, 'i');
    // head is 17 bytes, so a payload of maxMessage - 17 makes the whole message exactly
    // maxMessage. The bound covers the header too, not just the payload.
    hub.sendBinary(id, head + QByteArray(HubCarrier::maxMessage - head.size(), 'p'));
    waitUntil([&] { return arrived.items.size() == 1; });
    hub.sendBinary(id, head + QByteArray(HubCarrier::maxMessage - head.size() + 1, 'p'));
    waitState(ca, CarrierState::down);
    EXPECT_EQ(ca.problem(), QStringLiteral("The connection to the relay server was lost"));
    test::drainEvents();
    // Still one item: the message that was too large closed the connection and was not delivered,
    // even in part.
    EXPECT_EQ(arrived.items.size(), 1u);
}

}  // namespace
