/*
 * Drives a Switchboard with fake carriers and checks which routes it picks, what it hands them and
 * what it takes in from them. The fixture holds a board, one known peer with a shared key, and two
 * carriers that a test must add and bring up before packets can go out through them. Sends are
 * read back from the carrier's record of sent packets. Arrivals are fed in through deliver and
 * show up on the board's broadcasts. Those are partly worked off by the event loop, so tests drain
 * events or wait before they count.
 */
#include "core/net/net_crypto.h"
#include "core/net/switchboard.h"
#include "fake_carrier.h"
#include "fake_clock.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace velan;
using velan::test::FakeCarrier;
using velan::test::FakeClock;

namespace {

template <typename T>
struct BoardHeard {
    // The listener captures this, so the object has to stay where it was built while it is
    // subscribed. It must also exist before the packets are delivered whose broadcasts it should
    // collect.
    explicit BoardHeard(Broadcast<T>& stream) : sub(stream.listen([this](const T& v) { items.push_back(v); })) {}
    // Declared before sub so that the list exists when the listener is registered and outlives the
    // subscription at destruction.
    std::vector<T> items;
    Subscription sub;
};

class SwitchboardTest : public ::testing::Test {
protected:
    // The board gets lookup as a callback that reads known at the time of the call, so filling
    // known in the body is early enough. The list at the end gives the route order: hub before
    // lan.
    SwitchboardTest()
        : me(NetKeys::generate().id()),
          bob{NetKeys::generate().id(), NetCrypto::randomBytes(32), QStringLiteral("+15550001111"), QStringLiteral("Bob")},
          board(me, [this](const QString& id) { return lookup(id); }, {QStringLiteral("hub"), QStringLiteral("lan")})
    {
        known.insert(bob.id, bob);
    }

    // An unknown id gives nullopt, which is how the board learns that a sender is a stranger.
    std::optional<NetPeer> lookup(const QString& id) const
    {
        const auto it = known.find(id);
        return it == known.end() ? std::nullopt : std::optional<NetPeer>(*it);
    }

    // What Bob would send us.
    QByteArray fromBob(const Envelope& e, bool sealed = true) const
    {
        // With sealed false the body is the plain encoding, but Bob's id still stands as the
        // sender, which lets a test imitate an unsealed packet from a peer who has a key.
        return Packet::wrap(bob.id, sealed ? NetCrypto::seal(*bob.key, e.encode()) : e.encode(), sealed);
    }
    // The envelope inside a packet we sent to Bob.
    Envelope opened(const QByteArray& packet) const
    {
        // The results are dereferenced unchecked, so this is only for whole packets sealed with
        // Bob's key, not for one part of a split packet.
        const auto p = Packet::parse(packet);
        const auto plain = NetCrypto::open(*bob.key, p->body);
        return *Envelope::decode(*plain);
    }
    // Bob acknowledges every envelope that asks for it.
    void bobAcks(FakeCarrier& c)
    {
        // The answer is delivered from inside the carrier's send hook. It carries the acknowledged
        // id under "i" and asks for no acknowledgement itself. The hook keeps a reference to c, so
        // the carrier has to outlive it.
        c.onSend = [this, &c](const NetPeer&, const QByteArray& packet) {
            const Envelope e = opened(packet);
            if (e.ack()) c.deliver(fromBob(Envelope(kinds::ack, {{QStringLiteral("i"), e.id()}}, false)), bob.id);
        };
    }

    // Declaration order matters here: me is passed to the board's constructor, and known has to
    // exist before a callback can read it, so both stand above board.
    QString me;
    NetPeer bob;
    QHash<QString, NetPeer> known;
    Switchboard board;
    FakeCarrier hub{QStringLiteral("hub"), test::hubTraits()};
    FakeCarrier lan{QStringLiteral("lan"), CarrierTraits{1400, 50, false, false, 0}};
};


TEST(Delivery, TextForms)
{
    struct Case {
        Delivery delivery;
        const char* text;
    };
    // The text is chosen in steps: without a via it says "not sent" and joins the notes with
    // semicolons. With a via the notes are left out, and e3 shows "acked" and not how it was
    // handed over.
    const Case cases[] = {
        {Delivery{"e1", {}, {}, false, {"the routes are not set up"}}, "Delivery(e1 not sent: the routes are not set up)"},
        {Delivery{"e2", {}, {}, false, {"hub: too long", "lan: gone"}}, "Delivery(e2 not sent: hub: too long; lan: gone)"},
        {Delivery{"e3", QStringLiteral("hub"), Handed::passed, true, {"hub"}}, "Delivery(e3 via hub, acked)"},
        {Delivery{"e4", QStringLiteral("hub"), Handed::held, false, {"hub"}}, "Delivery(e4 via hub, held)"},
        {Delivery{"e5", QStringLiteral("lan"), Handed::passed, false, {"lan"}}, "Delivery(e5 via lan)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.delivery.toString(), QString::fromUtf8(c.text));
}

TEST_F(SwitchboardTest, CarriersComeInRouteOrder)
{
    // This id is missing from the board's route order, so it should end up last although it is
    // added first.
    FakeCarrier extra(QStringLiteral("zz"), CarrierTraits{100, 1, false, false, 0});
    // Only differences are checked: three adds make +3, and one carrier going up makes +4.
    const int before = board.changes();
    board.add(&extra);
    board.add(&lan);
    board.add(&hub);
    EXPECT_EQ(board.changes(), before + 3);
    ASSERT_EQ(board.carriers().size(), 3);
    EXPECT_EQ(board.carriers()[0], &hub);
    EXPECT_EQ(board.carriers()[1], &lan);
    EXPECT_EQ(board.carriers()[2], &extra);

    hub.goUp();
    EXPECT_EQ(board.changes(), before + 4);
    board.remove(QStringLiteral("zz"));
    EXPECT_EQ(board.carrier(QStringLiteral("zz")), nullptr);
    EXPECT_EQ(extra.stops, 0);  // forgotten, not stopped

    // The call leaves lan switched off and stops it at once, which is the first of its two stops.
    test::runTask(board.setOn(QStringLiteral("lan")));
    EXPECT_TRUE(board.switchedOff().contains(QStringLiteral("lan")));
    EXPECT_EQ(lan.stops, 1);
    // Starting passes over the switched-off lan, while the later stop reaches it all the same and
    // brings its count to 2.
    board.start();
    test::drainEvents();
    EXPECT_EQ(hub.starts, 1);
    EXPECT_EQ(lan.starts, 0);
    test::runTask(board.stop());
    EXPECT_EQ(hub.stops, 1);
    EXPECT_EQ(lan.stops, 2);
}

TEST_F(SwitchboardTest, RouteChoice)
{
    FakeCarrier sms(QStringLiteral("sms"), CarrierTraits{140, 8, true, true, 30'000});
    board.add(&hub);
    board.add(&lan);
    board.add(&sms);
    for (FakeCarrier* c : {&hub, &lan, &sms}) c->goUp();
    const auto ids = [](const QList<Carrier*>& list) {
        QStringList out;
        for (Carrier* c : list) out.append(c->id());
        return out;
    };
    using L = QStringList;
    // The flag decides whether sms may be used at all, the list narrows the choice to the named
    // carriers when it is not empty, and the last number is the size of the whole packet in bytes.
    EXPECT_EQ(ids(board.routes(bob, false, {}, 100)), (L{"hub", "lan"}));
    EXPECT_EQ(ids(board.routes(bob, true, {}, 100)), (L{"hub", "lan", "sms"}));
    EXPECT_EQ(ids(board.routes(bob, true, L{"sms"}, 100)), (L{"sms"}));
    // Parts: the lan takes 50 × 1377 bytes of body, sms 8 × 117.
    EXPECT_EQ(ids(board.routes(bob, true, {}, 17 + 8 * 117)), (L{"hub", "lan", "sms"}));
    // A packet has 17 bytes ahead of its body. Each sms part of 140 bytes carries 117 of the body,
    // so 17 + 936 = 953 bytes just fit in 8 parts and 954 would need a ninth.
    EXPECT_EQ(ids(board.routes(bob, true, {}, 17 + 8 * 117 + 1)), (L{"hub", "lan"}));
    EXPECT_EQ(ids(board.routes(bob, true, {}, 61'440)), (L{"hub", "lan"}));
    // The hub does not split, so its limit of 61,440 holds for the whole packet, while the lan can
    // still take this one in parts.
    EXPECT_EQ(ids(board.routes(bob, true, {}, 61'441)), (L{"lan"}));
    // One byte more than the lan's 17 + 68,850 = 68,867, so no carrier is left.
    EXPECT_EQ(ids(board.routes(bob, true, {}, 17 + 50 * 1377 + 1)), L{});

    // Three separate reasons rule a carrier out: it is down, it cannot reach this peer, or it is
    // switched off.
    lan.goDown();
    hub.unreachable.insert(bob.id);
    EXPECT_EQ(ids(board.routes(bob, true, {}, 100)), (L{"sms"}));
    test::runTask(board.setOn(QStringLiteral("sms")));
    EXPECT_EQ(ids(board.routes(bob, true, {}, 100)), L{});
}

TEST_F(SwitchboardTest, ASealedSendToAPeerWithoutAKeyTouchesNoCarrier)
{
    board.add(&hub);
    hub.goUp();
    NetPeer keyless = bob;
    keyless.key.reset();
    // Sealing is the default for send, so a missing key ends it with a note instead of letting the
    // envelope go out in the open.
    const Delivery d = test::runTask(board.send(keyless, Envelope(kinds::text)));
    EXPECT_EQ(d.notes, QStringList{QStringLiteral("no key is held for them, and it was to be sealed")});
    EXPECT_FALSE(d.via.has_value());
    EXPECT_TRUE(hub.sent.isEmpty());
}

TEST_F(SwitchboardTest, ATooLongPacketFindsNoRouteOnTheHubAlone)
{
    board.add(&hub);
    hub.goUp();
    // The encoding with an empty text is measured first. The fixed id "x" and the fixed 0 keep it
    // the same size in each envelope, so every added letter adds one byte.
    const int base = int(Envelope(kinds::text, {{QStringLiteral("t"), QString()}}, false, 0, QStringLiteral("x")).encode().size());
    const auto sized = [&](int packetSize) {
        // 17 bytes go to the packet's head and 28 to sealing, so what remains after base is the
        // text that makes the packet exactly packetSize long.
        const QString text(packetSize - 17 - 28 - base, QLatin1Char('a'));
        return Envelope(kinds::text, {{QStringLiteral("t"), text}}, false, 0, QStringLiteral("x"));
    };
    const Delivery tooLong = test::runTask(board.send(bob, sized(61'441)));
    // The size is checked while routes are chosen, so the hub is never tried and has no note of
    // its own.
    EXPECT_EQ(tooLong.toString(), QStringLiteral("Delivery(x not sent: no route reaches them now)"));
    EXPECT_TRUE(hub.sent.isEmpty());

    const Delivery fits = test::runTask(board.send(bob, sized(61'440)));
    EXPECT_EQ(fits.via, QStringLiteral("hub"));
    ASSERT_EQ(hub.sent.size(), 1);
    EXPECT_EQ(hub.sent[0].size(), 61'440);
}

TEST_F(SwitchboardTest, AnAcknowledgementWithinTheWaitGivesAnAckedDelivery)
{
    board.add(&hub);
    hub.goUp();
    bobAcks(hub);
    BoardHeard<QString> acked(board.acked());
    const Envelope e(kinds::text, {{QStringLiteral("t"), QStringLiteral("hi")}});
    const Delivery d = test::runTask(board.send(bob, e));
    EXPECT_EQ(d.toString(), QStringLiteral("Delivery(%1 via hub, acked)").arg(e.id()));
    EXPECT_EQ(d.notes, QStringList{QStringLiteral("hub")});
    // The delivery is finished before this point, but the listener on acked may still be waiting
    // for the event loop.
    test::drainEvents();
    EXPECT_EQ(acked.items, std::vector<QString>{e.id()});

    // What went out is Bob's to open: sealed, from us, the same envelope.
    const auto packet = Packet::parse(hub.sent[0]);
    EXPECT_TRUE(packet->sealed);
    EXPECT_EQ(packet->sender, me);
    EXPECT_EQ(opened(hub.sent[0]).id(), e.id());
}

TEST_F(SwitchboardTest, WithoutAnAcknowledgementTheNextRouteIsTried)
{
    // The clock has to be in place before the send starts its wait, or the wait would run on real
    // time.
    FakeClock clock;
    board.add(&hub);
    hub.goUp();
    const Envelope e(kinds::text);
    Future<Delivery> alone = share(board.send(bob, e));
    // Lets the send reach its wait before the clock moves. The hub's wait is 4000 ms, so 3999 must
    // leave it open.
    test::drainEvents();
    clock.advance(3999);
    EXPECT_FALSE(alone.isReady());
    clock.advance(1);
    ASSERT_TRUE(alone.isReady());
    // With no other route left, a packet that was passed on but not acknowledged still counts as
    // sent via the hub.
    EXPECT_EQ(alone.peek().toString(), QStringLiteral("Delivery(%1 via hub)").arg(e.id()));
    EXPECT_FALSE(alone.peek().acked);

    // With a second route, it goes on there after the wait.
    board.add(&lan);
    lan.goUp();
    Future<Delivery> both = share(board.send(bob, Envelope(kinds::text)));
    test::drainEvents();
    EXPECT_TRUE(lan.sent.isEmpty());
    clock.advance(4000);
    // The clock is not advanced again, so the hand-over to the lan ends the send without a second
    // wait of 4000 ms. The via then names the later route, and the notes keep both.
    ASSERT_TRUE(both.isReady());
    EXPECT_EQ(both.peek().via, QStringLiteral("lan"));
    EXPECT_EQ(both.peek().notes, (QStringList{"hub", "lan"}));
}

TEST_F(SwitchboardTest, AHeldHandOverEndsANormalSendAndNotAnUrgentOne)
{
    board.add(&hub);
    board.add(&lan);
    hub.goUp();
    lan.goUp();
    hub.answer = Handed::held;
    // Held means the carrier keeps the packet for later, so a normal send is content with it and
    // does not go on to the lan.
    const Delivery normal = test::runTask(board.send(bob, Envelope(kinds::text)));
    EXPECT_EQ(normal.handed, Handed::held);
    EXPECT_EQ(normal.via, QStringLiteral("hub"));
    EXPECT_TRUE(lan.sent.isEmpty());

    lan.failWith = QStringLiteral("the cable is out");
    const Envelope ring(kinds::voice);
    const Delivery urgent = test::runTask(board.send(bob, ring, false, {}, true, true));
    // The fake records the attempt even though it fails. The earlier held result then stands as
    // the outcome, with the lan's error only in the notes.
    EXPECT_EQ(lan.sent.size(), 1);
    EXPECT_EQ(urgent.toString(), QStringLiteral("Delivery(%1 via hub, held)").arg(ring.id()));
    EXPECT_EQ(urgent.notes, (QStringList{"hub", "lan: the cable is out"}));

    lan.failWith.reset();
    const Delivery onward = test::runTask(board.send(bob, Envelope(kinds::voice), false, {}, true, true));
    // A route that passes the packet on replaces the held result of the one before it.
    EXPECT_EQ(onward.via, QStringLiteral("lan"));
    EXPECT_EQ(onward.handed, Handed::passed);
}

TEST_F(SwitchboardTest, NotesOfRoutesThatCouldNotTakeIt)
{
    FakeCarrier tiny(QStringLiteral("tiny"), CarrierTraits{24, 300, false, false, 0});  // one byte a part
    board.add(&hub);
    board.add(&tiny);
    hub.goUp();
    tiny.goUp();
    hub.failWith = QStringLiteral("the relay server did not answer");
    // A sealed body of 280 bytes: within 300 parts of one byte, but more than 255.
    const int base = int(Envelope(kinds::text, {{QStringLiteral("t"), QString()}}, false).encode().size());
    // Sealing adds 28 bytes to the 252 encoded ones. Route choice lets 280 parts through because
    // the traits allow 300, and only the splitting refuses them.
    const Envelope e(kinds::text, {{QStringLiteral("t"), QString(280 - 28 - base, QLatin1Char('a'))}}, false);
    const Delivery d = test::runTask(board.send(bob, e));
    EXPECT_EQ(d.toString().toStdString(),
              QStringLiteral("Delivery(%1 not sent: hub: the relay server did not answer; tiny: too long)").arg(e.id()).toStdString());
    // The refusal comes before the first part is handed over, so no incomplete packet goes out.
    EXPECT_TRUE(tiny.sent.isEmpty());
}

TEST_F(SwitchboardTest, SplitPacketsJoinAtTheOtherEnd)
{
    // Bob's own switchboard, which knows us under the same key.
    const NetPeer us{me, bob.key, {}, QStringLiteral("Us")};
    Switchboard bobs(bob.id, [&](const QString& id) { return id == me ? std::optional<NetPeer>(us) : std::nullopt; },
                     {QStringLiteral("lan")});
    FakeCarrier bobLan(QStringLiteral("lan"), CarrierTraits{1400, 50, false, false, 0});
    bobs.add(&bobLan);
    BoardHeard<Received> received(bobs.received());
    board.add(&lan);
    lan.goUp();
    // Each part goes straight into Bob's carrier as it is sent, so his board has to join them by
    // itself.
    lan.onSend = [&](const NetPeer&, const QByteArray& part) { bobLan.deliver(part); };

    const QString longText(5000, QChar(0x263A));
    const Delivery d = test::runTask(board.send(bob, Envelope(kinds::text, {{QStringLiteral("t"), longText}}, false)));
    EXPECT_EQ(d.via, QStringLiteral("lan"));
    // The sign takes three bytes in UTF-8, so the text alone is 15,000 bytes, and at 1377 bytes a
    // part that needs at least 11 parts.
    EXPECT_GT(lan.sent.size(), 10);
    test::waitUntil([&] { return !received.items.empty(); });
    EXPECT_EQ(received.items[0].envelope.body().value("t").toString(), longText);
    EXPECT_EQ(received.items[0].peer.id, me);
    EXPECT_EQ(received.items[0].via, QStringLiteral("lan"));
}

TEST_F(SwitchboardTest, ADuplicateIsPublishedOnceAndAcknowledgedTwice)
{
    board.add(&hub);
    hub.goUp();
    BoardHeard<Received> received(board.received());
    const Envelope e(kinds::text, {{QStringLiteral("t"), QStringLiteral("twice")}});
    hub.deliver(fromBob(e), bob.id);
    // The repeat is recognised by its envelope id. It is acknowledged again because the sender may
    // have missed the first answer and would otherwise keep trying.
    hub.deliver(fromBob(e), bob.id);
    test::waitUntil([&] { return hub.sent.size() == 2; });
    test::drainEvents();
    ASSERT_EQ(received.items.size(), 1u);
    EXPECT_EQ(received.items[0].envelope.id(), e.id());
    EXPECT_EQ(received.items[0].peer.name, QStringLiteral("Bob"));
    EXPECT_TRUE(received.items[0].sealed);
    for (const QByteArray& ack : hub.sent) {
        const Envelope a = opened(ack);
        EXPECT_EQ(a.kind(), kinds::ack);
        // An acknowledgement that asked for one in turn would keep both sides answering each
        // other.
        EXPECT_FALSE(a.ack());
        EXPECT_EQ(a.body().value("i").toString(), e.id());
    }
}

TEST_F(SwitchboardTest, WhatIsDroppedOnArrival)
{
    board.add(&hub);
    hub.goUp();
    BoardHeard<Received> received(board.received());
    BoardHeard<HelloRecord> hellos(board.hellos());
    const QString stranger = NetKeys::generate().id();
    // One envelope serves three deliveries below under the same id. The sealed one cannot be
    // opened and must not mark the id as seen, or the later open hello would be dropped as a
    // duplicate.
    const Envelope hello(kinds::hello, {{QStringLiteral("buddy"), QStringLiteral("ask")}});

    hub.deliver(fromBob(Envelope(kinds::text), false), bob.id);                         // unsealed from a keyed peer
    hub.deliver(Packet::wrap(stranger, NetCrypto::seal(*bob.key, hello.encode()), true));  // sealed from a stranger
    hub.deliver(Packet::wrap(stranger, Envelope(kinds::text).encode(), false));         // a stranger's text
    hub.deliver(fromBob(Envelope(kinds::text)), stranger);                              // the hub saw someone else send it
    hub.deliver(Packet::wrap(me, Envelope(kinds::hello).encode(), false));             // our own
    hub.deliver(Packet::wrap(bob.id, NetCrypto::seal(NetCrypto::randomBytes(32), Envelope(kinds::text).encode()), true));
    // After the 17 bytes of the head only 23 are left, fewer than the 28 that sealing alone adds.
    hub.deliver(fromBob(Envelope(kinds::text)).left(40));                              // cut short
    hub.deliver(Packet::wrap(stranger, hello.encode(), false), stranger);               // taken: a hello
    hub.deliver(Packet::wrap(stranger, hello.encode(), false), stranger);               // its duplicate is not
    test::drainEvents();
    test::drainEvents();

    EXPECT_TRUE(received.items.empty());
    EXPECT_TRUE(hub.sent.isEmpty());  // nothing acknowledged
    ASSERT_EQ(hellos.items.size(), 1u);
    EXPECT_EQ(hellos.items[0].from, stranger);
    EXPECT_EQ(hellos.items[0].envelope.id(), hello.id());
    EXPECT_EQ(hellos.items[0].via, QStringLiteral("hub"));
}

TEST_F(SwitchboardTest, PartsJoinNoLongerThanWhatTheirCarrierSends)
{
    board.add(&hub);
    board.add(&lan);
    hub.goUp();
    lan.goUp();
    BoardHeard<HelloRecord> hellos(board.hellos());
    const QString stranger = NetKeys::generate().id();
    // Each call builds a new envelope with its own id, so a missing hello below cannot be put down
    // to duplicate detection.
    const auto helloOf = [&](int padding) {
        const Envelope hello(kinds::hello, {{QStringLiteral("n"), QString(padding, QLatin1Char('n'))}});
        return Packet::wrap(stranger, hello.encode(), false);
    };
    // The hub carries whole packets only: two parts of up to 40 KB would join beyond what it sends.
    const auto overHub = Packet::split(helloOf(70'000), 40'000, 2);
    ASSERT_TRUE(overHub);
    for (const QByteArray& part : *overHub) hub.deliver(part, stranger);
    // The local network's parts join as long as the packet fits its traits.
    const auto overLan = Packet::split(helloOf(20'000), 1400, 50);
    ASSERT_TRUE(overLan);
    for (const QByteArray& part : *overLan) lan.deliver(part);
    test::waitUntil([&] { return !hellos.items.empty(); });
    // Gives a wrongly joined hub packet time to appear before the count is checked.
    test::drainEvents();
    ASSERT_EQ(hellos.items.size(), 1u);
    EXPECT_EQ(hellos.items[0].via, QStringLiteral("lan"));
}

TEST_F(SwitchboardTest, TheSeenSetForgetsTheOldestPast2000)
{
    board.add(&hub);
    hub.goUp();
    BoardHeard<Received> received(board.received());
    QList<Envelope> all;
    // No acknowledgement is asked for, so the hub does not have to send 2001 answers. The
    // envelopes are kept because their ids are needed again.
    for (int i = 0; i < 2001; ++i) all.append(Envelope(kinds::text, {}, false));
    for (const Envelope& e : all) hub.deliver(fromBob(e), bob.id);
    test::drainEvents();
    ASSERT_EQ(received.items.size(), 2001u);
    // The order matters: taking all[0] again adds it to the full set and pushes out the oldest
    // entry, which is all[1] by then.
    hub.deliver(fromBob(all[1]), bob.id);  // still remembered
    hub.deliver(fromBob(all[0]), bob.id);  // pushed out: taken again
    test::drainEvents();
    ASSERT_EQ(received.items.size(), 2002u);
    EXPECT_EQ(received.items.back().envelope.id(), all[0].id());
}

}  // namespace
