/*
 * Pins down the byte layout of packets, how they are split for a carrier and joined again, the
 * limits on what PartJoiner holds, and the JSON form of envelopes. A whole packet is one byte of
 * version and flags, a 16-byte sender id and the body; a part puts a 4-byte group, an index and a
 * count before its piece. Packet::split turns the first form into the second, and PartJoiner::add
 * takes parsed parts and returns the whole packet with the part that completes it.
 */
#include "core/net/envelope.h"
#include "core/net/net_crypto.h"
#include "core/net/packet.h"
#include "fake_clock.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

const QString alice = QStringLiteral("00112233445566778899aabbccddeeff");
const QString bob = QStringLiteral("ffeeddccbbaa99887766554433221100");

QByteArray frame(std::initializer_list<int> head, int bodyLength)
{
    QByteArray out;
    for (int b : head) out.append(char(b));
    return out + QByteArray(bodyLength, 'x');
}

// Builds a part by hand, with the group's highest byte first: group 9 is written 00 00 00 09.
// Index and count take one byte each, so neither can pass 255.
QByteArray part(const QString& sender, quint32 group, int index, int count, const QByteArray& piece, bool sealed = true)
{
    // High nibble 1 is the version, bit 0 means sealed, bit 1 means a part; a whole packet starts
    // with 0x11 or 0x10.
    QByteArray out(1, char(sealed ? 0x13 : 0x12));
    out += NetCrypto::unhex(sender);
    out += char(group >> 24);
    out += char(group >> 16);
    out += char(group >> 8);
    out += char(group);
    out += char(index);
    out += char(count);
    return out + piece;
}

Packet parsed(const QByteArray& bytes)
{
    auto p = Packet::parse(bytes);
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value; on
    // failure the caller goes on with a default Packet.
    EXPECT_TRUE(p.has_value());
    return p.value_or(Packet{});
}

}  // namespace

TEST(Packet, WrapAndParse)
{
    const QByteArray sealed = Packet::wrap(alice, "body", true);
    EXPECT_EQ(sealed.toHex(), QByteArray("11") + alice.toLatin1() + QByteArray("body").toHex());
    const Packet p = parsed(sealed);
    EXPECT_EQ(p.sender, alice);
    EXPECT_TRUE(p.sealed);
    EXPECT_EQ(p.body, "body");
    EXPECT_FALSE(p.isPart());
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(uchar(Packet::wrap(alice, "b", false)[0]), 0x10);
    EXPECT_THROW(Packet::wrap(QStringLiteral("abc"), "b", false), NetFormatError);
}

TEST(Packet, ParseRefusesWhatIsNotAPacket)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        bool packet;
    };
    const QByteArray id(16, '\x01');
    // The shortest whole packet has 17 bytes of header and 1 of body; the shortest part has 23 and
    // 1. 0x1c sets bits 2 and 3 but not bit 1, so it is still read as a whole packet.
    const Case cases[] = {
        {"17 bytes", frame({0x10}, 16), false},
        {"18 bytes: a 1-byte body", frame({0x10}, 17), true},
        {"version nibble 2", frame({0x21}, 20), false},
        {"bits 2 and 3 are not examined", frame({0x1c}, 17), true},
        {"a part of 23 bytes", frame({0x12}, 22), false},
        {"a part of 24 bytes", QByteArray(1, 0x12) + id + QByteArray(4, 'g') + char(0) + char(1) + 'x', true},
        {"count 0", QByteArray(1, 0x12) + id + QByteArray(4, 'g') + char(0) + char(0) + 'x', false},
        {"index not below count", QByteArray(1, 0x12) + id + QByteArray(4, 'g') + char(2) + char(2) + 'x', false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Packet::parse(c.bytes).has_value(), c.packet) << c.what;
    }
    // Index 5 is the accepted 24-byte part, so a case put in before it would shift this. The four
    // g bytes, 0x67, show as eight hex digits.
    const Packet p = parsed(cases[5].bytes);
    EXPECT_EQ(p.group, QStringLiteral("67676767"));
    EXPECT_EQ(p.body, "x");
}

TEST(Packet, SplitsWithinTheCarriersLimits)
{
    // The hub: one part of at most 61,440 bytes.
    EXPECT_EQ(Packet::split(Packet::wrap(alice, QByteArray(61440 - 17, 'a'), true), 61440, 1)->size(), 1);
    EXPECT_EQ(Packet::split(Packet::wrap(alice, QByteArray(61441 - 17, 'a'), true), 61440, 1), std::nullopt);

    QByteArray body;
    for (int i = 0; i < 400; ++i) body.append(char(i));
    const QByteArray whole = Packet::wrap(alice, body, true);
    ASSERT_EQ(whole.size(), 417);
    // A part of 100 bytes has 77 for its piece after the 23-byte header. The 400-byte body makes
    // five pieces of 77 and a last one of 15, six parts in all.
    const auto parts = Packet::split(whole, 100, 8);
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 6);
    QByteArray group;
    for (int i = 0; i < 6; ++i) {
        const QByteArray& p = parts->at(i);
        EXPECT_LE(p.size(), 100);
        EXPECT_EQ(p.size(), 23 + (i < 5 ? 77 : 15));
        EXPECT_EQ(uchar(p[0]), 0x13);
        EXPECT_EQ(p.mid(1, 16), whole.mid(1, 16));
        if (i == 0) group = p.mid(17, 4);
        EXPECT_EQ(p.mid(17, 4), group);
        EXPECT_EQ(int(p[21]), i);
        EXPECT_EQ(int(p[22]), 6);
    }
    EXPECT_EQ(Packet::split(whole, 100, 5), std::nullopt);
    EXPECT_EQ(Packet::split(whole, 23, 100), std::nullopt);    // no room for a piece
    EXPECT_EQ(Packet::split(whole, 24, 1000), std::nullopt);   // more than 255 parts
}

TEST(PartJoiner, JoinsPartsInAnyOrder)
{
    QByteArray body;
    for (int i = 0; i < 400; ++i) body.append(char(i * 7));
    const QByteArray whole = Packet::wrap(alice, body, true);
    auto parts = *Packet::split(whole, 100, 8);
    std::reverse(parts.begin(), parts.end());
    parts.insert(2, parts[1]);  // a repeated part changes nothing

    // The order is now 5, 4, 4, 3, 2, 1, 0: part 0 comes last, so the packet is complete at the
    // seventh add.
    PartJoiner joiner;
    std::optional<Packet> joined;
    for (int i = 0; i < parts.size(); ++i) {
        EXPECT_FALSE(joined.has_value()) << "completed early at part " << i;
        joined = joiner.add(parsed(parts[i]));
    }
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->sender, alice);
    EXPECT_TRUE(joined->sealed);
    EXPECT_EQ(joined->body, body);
    EXPECT_FALSE(joined->isPart());
    EXPECT_EQ(joiner.openGroups(), 0);

    // A whole packet passes straight through; a one-part group joins at once.
    EXPECT_EQ(joiner.add(parsed(Packet::wrap(bob, "w", false)))->body, "w");
    EXPECT_EQ(joiner.add(parsed(part(bob, 9, 0, 1, "x")))->body, "x");
}

TEST(PartJoiner, DropsAPartWhoseCountDisagrees)
{
    PartJoiner joiner;
    // The first part fixes the group's count at 2. The one claiming 3 is dropped without harming
    // the group, so c still completes it.
    EXPECT_FALSE(joiner.add(parsed(part(alice, 1, 0, 2, "a"))));
    EXPECT_FALSE(joiner.add(parsed(part(alice, 1, 1, 3, "b"))));  // dropped
    EXPECT_EQ(joiner.add(parsed(part(alice, 1, 1, 2, "c")))->body, "ac");
}

TEST(PartJoiner, KeepsAtMost64OpenGroups)
{
    PartJoiner joiner;
    for (quint32 g = 0; g < 65; ++g) joiner.add(parsed(part(alice, g, 0, 2, "a")));
    EXPECT_EQ(joiner.openGroups(), 64);
    // The second group is still there; the first was pushed out, so its second part opens a new group.
    EXPECT_EQ(joiner.add(parsed(part(alice, 1, 1, 2, "b")))->body, "ab");
    EXPECT_FALSE(joiner.add(parsed(part(alice, 0, 1, 2, "b"))));
    // The same group number from another sender is another group.
    EXPECT_FALSE(joiner.add(parsed(part(bob, 2, 1, 2, "b"))));
}

TEST(PartJoiner, ForgetsGroupsOlderThanTenMinutes)
{
    test::FakeClock clock;
    PartJoiner joiner;
    // Group 1 starts at 0 s and group 2 at 300 s. The add at 601 s drops group 1 and opens
    // another, so the count stays 3; group 2 is then 301 s old and still joins.
    joiner.add(parsed(part(alice, 1, 0, 2, "a")));
    clock.advance(300'000);
    joiner.add(parsed(part(alice, 2, 0, 2, "a")));
    clock.advance(300'000);  // exactly 600 s: still kept
    EXPECT_EQ(joiner.add(parsed(part(bob, 3, 0, 2, "a"))), std::nullopt);
    EXPECT_EQ(joiner.openGroups(), 3);
    clock.advance(1'000);  // the first group is now 601 s old
    EXPECT_EQ(joiner.add(parsed(part(bob, 4, 0, 2, "a"))), std::nullopt);
    EXPECT_EQ(joiner.openGroups(), 3);
    EXPECT_EQ(joiner.add(parsed(part(alice, 1, 1, 2, "b"))), std::nullopt);  // its first part is gone
    EXPECT_EQ(joiner.add(parsed(part(alice, 2, 1, 2, "b")))->body, "ab");
}

TEST(PartJoiner, HoldsNoMoreThanItsCapsAndNothingBeyondWhatTheCarrierSends)
{
    test::FakeClock clock;
    PartJoiner joiner;
    const QByteArray piece(61'000, 'p');
    // A part whose group would join beyond the carrier's longest packet goes, and its group with it.
    const qsizetype largest = Packet::headerSize + 2 * piece.size();
    // Judged by the bytes held, not by the count of 3: two pieces reach the limit exactly and
    // stay, and one more byte is too much.
    EXPECT_FALSE(joiner.add(parsed(part(alice, 1, 0, 3, piece)), largest));
    EXPECT_FALSE(joiner.add(parsed(part(alice, 1, 1, 3, piece)), largest));
    EXPECT_EQ(joiner.heldBytes(), 2 * piece.size());
    EXPECT_FALSE(joiner.add(parsed(part(alice, 1, 2, 3, "x")), largest));
    EXPECT_EQ(joiner.openGroups(), 0);
    EXPECT_EQ(joiner.heldBytes(), 0);
    // A repeated index replaces its piece and counts once.
    EXPECT_FALSE(joiner.add(parsed(part(alice, 2, 0, 2, piece)), largest));
    EXPECT_FALSE(joiner.add(parsed(part(alice, 2, 0, 2, piece)), largest));
    EXPECT_EQ(joiner.heldBytes(), piece.size());
    EXPECT_EQ(joiner.add(parsed(part(alice, 2, 1, 2, piece)), largest)->body.size(), 2 * piece.size());

    // One sender makes room among its own groups only, oldest first, and no group grows past its cap.
    const auto idOf = [](int n) { return QString(30, QLatin1Char('0')) + QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0')); };
    // A count of 255 keeps these groups from completing. Ten pieces are 610,000 bytes; the next
    // group's pieces push the sum over the sender's cap, and the older group goes as a whole.
    for (int i = 0; i < 10; ++i) joiner.add(parsed(part(alice, 10, i, 255, piece)));
    for (int i = 0; i < 10; ++i) {
        joiner.add(parsed(part(alice, 11, i, 255, piece)));
        EXPECT_LE(joiner.heldBytes(), PartJoiner::maxHeldPerSender);
    }
    EXPECT_EQ(joiner.openGroups(), 1) << "the older group made room";
    EXPECT_EQ(joiner.heldBytes(), 10 * piece.size());
    // Group 11 has 10 pieces and grows to 18. 17 pieces, 1,037,000 bytes, still fit; the 18th
    // makes 1,098,000, and the group goes, with no older one left to make room.
    for (int i = 10; i < 18; ++i) joiner.add(parsed(part(alice, 11, i, 255, piece)));
    EXPECT_EQ(joiner.openGroups(), 0) << "a group that alone outgrows the cap goes";
    EXPECT_EQ(joiner.heldBytes(), 0);

    // Strangers together stay under the whole cap; the oldest groups make room.
    for (int sender = 0; sender < 8; ++sender) {
        // 17 pieces keep each sender under its own cap, so what is tested is the cap on the sum:
        // the eight send 8,296,000 bytes together.
        for (int i = 0; i < 17; ++i) {
            joiner.add(parsed(part(idOf(sender), 20, i, 255, piece)));
            EXPECT_LE(joiner.heldBytes(), PartJoiner::maxHeld);
        }
    }
    // Room is made a whole group at a time, at most 17 pieces here, so the total can't fall
    // further below the cap than that.
    EXPECT_GT(joiner.heldBytes(), PartJoiner::maxHeld - 17 * piece.size()) << "room is made only as needed";
    // The newest sender's group still joins.
    EXPECT_FALSE(joiner.add(parsed(part(idOf(9), 999, 0, 2, "a"))));
    EXPECT_EQ(joiner.add(parsed(part(idOf(9), 999, 1, 2, "b")))->body, "ab");
}

TEST(Envelope, NestingPastTheBoundIsNoEnvelope)
{
    // Two parts' worth of nested lists: what once ran out of stack is refused at once.
    const QByteArray deep = R"({"i":"a","k":"text","b":{"t":)" + QByteArray(40'000, '[') + QByteArray(40'000, ']') + "}}";
    // The brackets balance, so the depth of 40,000 is what refuses this; the 200 levels below are
    // accepted.
    EXPECT_FALSE(Envelope::decode(deep));
    const QByteArray shallow = R"({"i":"a","k":"text","b":{"t":)" + QByteArray(200, '[') + QByteArray(200, ']') + "}}";
    ASSERT_TRUE(Envelope::decode(shallow));
    EXPECT_EQ(Envelope::decode(shallow)->kind(), "text");
}

TEST(Envelope, NewEnvelopesTakeARandomIdAndTheTime)
{
    test::FakeClock clock(1'700'000'123'456);
    const Envelope e(kinds::text, {{QStringLiteral("t"), QStringLiteral("hi")}});
    EXPECT_EQ(e.id().size(), 16);
    EXPECT_EQ(e.id(), e.id().toLower());
    EXPECT_EQ(e.at(), 1'700'000'123'456);
    EXPECT_TRUE(e.ack());
    EXPECT_NE(Envelope(kinds::text).id(), e.id());
    EXPECT_EQ(Envelope(kinds::ping, {}, true, 5, QStringLiteral("abc")).toString(), QStringLiteral("Envelope(ping abc)"));
}

TEST(Envelope, EncodesItsKeysInOrder)
{
    const Envelope full(kinds::group,
                        {{QStringLiteral("g"), QStringLiteral("g1")}, {QStringLiteral("do"), QStringLiteral("text")},
                         {QStringLiteral("n"), qint64(2)}},
                        false, 1700000000000, QStringLiteral("ab12"));
    // The outer keys keep a fixed order: i, k, a, b, n. The body is sorted by key, so do comes
    // before g though g was given first. An envelope that wants no ack says so with n set to 1.
    EXPECT_EQ(full.encode(), QByteArray(R"({"i":"ab12","k":"group","a":1700000000000,"b":{"do":"text","g":"g1","n":2},"n":1})"));
    const Envelope plain(kinds::ping, {}, true, 7, QStringLiteral("x"));
    // An empty body and a wanted ack are the defaults and are left out; decoding reads the missing
    // n as a wanted ack.
    EXPECT_EQ(plain.encode(), QByteArray(R"({"i":"x","k":"ping","a":7})"));

    const auto back = Envelope::decode(full.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id(), full.id());
    EXPECT_EQ(back->kind(), full.kind());
    EXPECT_EQ(back->at(), full.at());
    EXPECT_EQ(back->body(), full.body());
    EXPECT_FALSE(back->ack());
    EXPECT_TRUE(Envelope::decode(plain.encode())->ack());
}

TEST(Envelope, DecodesStrictly)
{
    struct Case {
        const char* json;
        bool envelope;
    };
    // An id has 1 to 64 characters; the two long ones have 64 and 65. A null a or b counts as
    // missing and unknown keys are passed over, but a wrong type in i, k, a or b refuses the
    // envelope.
    const Case cases[] = {
        {R"({"i":"a","k":"text"})", true},
        {R"({"i":"","k":"text"})", false},
        {R"({"i":"1234567890123456789012345678901234567890123456789012345678901234","k":"t"})", true},
        {R"({"i":"12345678901234567890123456789012345678901234567890123456789012345","k":"t"})", false},
        {R"({"i":"a","k":5})", false},
        {R"({"i":5,"k":"text"})", false},
        {R"({"k":"text"})", false},
        {R"({"i":"a","k":"text","b":[1]})", false},
        {R"({"i":"a","k":"text","b":"x"})", false},
        {R"({"i":"a","k":"text","b":null,"a":null})", true},
        {R"({"i":"a","k":"text","a":"5"})", false},
        {R"({"i":"a","k":"text","z":{"unknown":true}})", true},
        {R"(["i","a"])", false},
        {R"({"i":"a","k":"text")", false},
        {"{\"i\":\"\xff\",\"k\":\"t\"}", false},  // not UTF-8
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Envelope::decode(QByteArray(c.json)).has_value(), c.envelope) << c.json;
    }
    // Fractions are cut towards zero, 5.7 to 5 and -5.7 to -5; a time past the 64-bit range is
    // held at the largest value, and a missing one is 0.
    EXPECT_EQ(Envelope::decode(R"({"i":"a","k":"t","a":5.7})")->at(), 5);
    EXPECT_EQ(Envelope::decode(R"({"i":"a","k":"t","a":-5.7})")->at(), -5);
    EXPECT_EQ(Envelope::decode(R"({"i":"a","k":"t","a":1e300})")->at(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(Envelope::decode(R"({"i":"a","k":"t"})")->at(), 0);
    // The number 1, also written 1.0, turns the ack off; 2 and the text "1" leave it on.
    EXPECT_TRUE(Envelope::decode(R"({"i":"a","k":"t","n":2})")->ack());
    EXPECT_TRUE(Envelope::decode(R"({"i":"a","k":"t","n":"1"})")->ack());
    EXPECT_FALSE(Envelope::decode(R"({"i":"a","k":"t","n":1.0})")->ack());
    const auto e = Envelope::decode(R"({"i":"a","k":"t","b":{"t":"héllo","x":[1,2.5,null,{"y":false}]}})");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->body().value("t").toString(), QStringLiteral("héllo"));
    EXPECT_EQ(e->body().value("x").toList().at(1).toDouble(), 2.5);
    EXPECT_EQ(e->body().value("x").toList().at(3).toMap().value("y"), QVariant(false));
}

TEST(NetPeer, TextForm)
{
    // The first six characters of the id, then the name if there is one; an id shorter than six is
    // shown whole.
    EXPECT_EQ((NetPeer{alice, {}, {}, QStringLiteral("Ana")}).toString(), QStringLiteral("Peer(001122 Ana)"));
    EXPECT_EQ((NetPeer{QStringLiteral("abc"), {}, {}, {}}).toString(), QStringLiteral("Peer(abc)"));
}
