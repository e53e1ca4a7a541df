// Calls between several members over the tests' hub, with real sealing and
// fake media: who offers, where answers and candidates go, what is dropped.

#include "voice_fixture.h"

#include "core/net/net_crypto.h"

#include <QJsonObject>

using namespace velan;
using namespace velan::test;
using Json = nlohmann::ordered_json;

namespace voice_session_test {

class VoiceSessionTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a hub that
    // listens.
    void SetUp() override { ASSERT_TRUE(hub.listen()); }

    TestHub hub;
    // GoogleTest builds the fixture anew for each test, so each one has its own hub and its own
    // channel.
    const VoiceChannel channel = VoiceChannel::make(QStringLiteral("Room"));
};

// "<absent>" sets a missing member apart from one whose name is still empty. The waits and the
// rejoin check rely on that difference.
QString nameIn(const VoiceSession& session, const QString& id)
{
    const auto m = session.member(id);
    return m ? m->name() : QStringLiteral("<absent>");
}

TEST_F(VoiceSessionTest, OnlyTheJoinerOffersAndEachLearnsTheOthersName)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    EXPECT_TRUE(a.session->joined());
    EXPECT_TRUE(a.session->members().isEmpty());
    EXPECT_TRUE(a.media->peers.isEmpty());  // an empty room: nobody to offer to

    CallMember b(hub, channel, QStringLiteral("Ben"), QStringLiteral("ben"));
    b.join();
    // The answer taken is the last step of the exchange, so the offers counted below have been
    // made by then. peerFor(a) is tested first because Ben has no connection to Ada until he has
    // learned of her.
    waitUntil([&] { return b.peerFor(a) && !b.peerFor(a)->answersTaken.isEmpty(); });

    // Ben, who joined, offered; Ada answered with the offer it took.
    ASSERT_TRUE(a.peerFor(b));
    EXPECT_EQ(b.peerFor(a)->offersMade.size(), 1);
    EXPECT_TRUE(a.peerFor(b)->offersMade.isEmpty());
    ASSERT_EQ(a.peerFor(b)->offersTaken.size(), 1);
    EXPECT_TRUE(a.peerFor(b)->offersTaken[0].contains(QStringLiteral("o=%1 to %2").arg(b.id(), a.id())));
    // The offer's text gives the bit rate in bits per second, so 64 kb/s is written as 64000.
    EXPECT_TRUE(a.peerFor(b)->offersTaken[0].contains(QStringLiteral("maxaveragebitrate=64000")));
    EXPECT_TRUE(b.peerFor(a)->answersTaken[0].contains(QStringLiteral("answer from %1 to %2").arg(a.id(), b.id())));
    // One connection for each pair: neither side opened a second one by offering as well.
    EXPECT_EQ(a.media->peers.size(), 1);
    EXPECT_EQ(b.media->peers.size(), 1);

    // Names travel in messages of their own and may come after the answer, so they need a wait of
    // their own.
    waitUntil([&] { return nameIn(*a.session, b.id()) == "Ben" && nameIn(*b.session, a.id()) == "Ada"; });
    EXPECT_EQ(a.session->member(b.id())->username(), QStringLiteral("ben"));
    // Ada was made without a username, which is kept as no value and not as an empty text.
    EXPECT_EQ(b.session->member(a.id())->username(), std::nullopt);
}

TEST_F(VoiceSessionTest, CandidatesReachOnlyTheConnectionTheyBelongTo)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    CallMember b(hub, channel, QStringLiteral("Ben"));
    b.join();
    waitUntil([&] { return b.peerFor(a) && !b.peerFor(a)->answersTaken.isEmpty(); });
    CallMember c(hub, channel, QStringLiteral("Cy"));
    c.join();
    // Cy joined last, so he offers to both. Waiting for both answers means that all three pairs
    // are connected before candidates flow.
    waitUntil([&] {
        return c.peerFor(a) && c.peerFor(b) && !c.peerFor(a)->answersTaken.isEmpty() && !c.peerFor(b)->answersTaken.isEmpty();
    });
    EXPECT_EQ(a.media->peers.size(), 2);

    // Offers have two media lines: index 0 and 1 are theirs, anything else is not.
    c.peerFor(a)->gather({QStringLiteral("cand-a1"), QStringLiteral("0"), 0});
    // Index 2 is one past the two lines, and the next candidate tries -1. Both stand between two
    // good candidates, so by the time cand-a2 is in, they have had their turn.
    c.peerFor(a)->gather({QStringLiteral("cand-a-bad"), QStringLiteral("0"), 2});
    c.peerFor(a)->gather({QStringLiteral("cand-a-neg"), QStringLiteral("0"), -1});
    // Without an index the sdpMid alone is enough. The next line tries the reverse, an index
    // without a sdpMid.
    c.peerFor(a)->gather({QStringLiteral("cand-a2"), QStringLiteral("1"), std::nullopt});
    a.peerFor(b)->gather({QStringLiteral("cand-b1"), std::nullopt, 1});
    waitUntil([&] { return a.peerFor(c)->candidates.size() == 2 && b.peerFor(a)->candidates.size() == 1; });
    drainEvents();

    // Compares the whole list, so the order and the missing index must come through unchanged.
    EXPECT_EQ(a.peerFor(c)->candidates,
              (QList<IceCandidate>{{QStringLiteral("cand-a1"), QStringLiteral("0"), 0},
                                   {QStringLiteral("cand-a2"), QStringLiteral("1"), std::nullopt}}));
    EXPECT_EQ(b.peerFor(a)->candidates, (QList<IceCandidate>{{QStringLiteral("cand-b1"), std::nullopt, 1}}));
    EXPECT_TRUE(b.peerFor(c)->candidates.isEmpty());
    EXPECT_TRUE(c.peerFor(b)->candidates.isEmpty());
    EXPECT_TRUE(a.peerFor(b)->candidates.isEmpty());
}

TEST_F(VoiceSessionTest, CandidatesThatComeBeforeTheOfferReachTheConnection)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    // A RawMember sends just the packets the test writes, in the order the test chooses, which a
    // real session would not allow.
    RawMember r(hub, channel);
    r.join();
    // Ada must know the sender first, since signalling from an id the hub did not report is
    // ignored.
    waitUntil([&] { return a.session->member(r.id()).has_value(); });

    // The offerer's candidates overtake its offer, as they do when its description takes a while to set.
    QList<IceCandidate> sent;
    for (int i = 0; i < 16; ++i) {
        // The candidates take turns between the two media lines. For i = 5 the line is 1 and the
        // port 40005, so no two candidates are alike.
        const int line = i % 2;
        const IceCandidate c{
            QStringLiteral("candidate:%1 1 udp 2122260223 127.0.0.1 %2 typ host").arg(i).arg(40000 + i),
            QString::number(line), line};
        sent.append(c);
        r.say(Json{{"t", "ice"},
                   {"to", a.id().toStdString()},
                   {"c",
                    {{"candidate", c.candidate->toStdString()},
                     {"sdpMid", c.sdpMid->toStdString()},
                     {"sdpMLineIndex", line}}}});
    }
    r.say(
        Json{{"t", "offer"}, {"to", a.id().toStdString()}, {"sdp", FakePeer::offerFor(r.id(), a.id()).toStdString()}});
    waitUntil([&] { return a.media->lastPeer(r.id()) && a.media->lastPeer(r.id())->offersTaken.size() == 1; });
    drainEvents();

    // The early candidates did not lead to a connection besides the one the offer made.
    EXPECT_EQ(a.media->peersOf(r.id()).size(), 1);
    // All sixteen are there in the order they were sent: they were held back until the offer came,
    // not dropped.
    EXPECT_EQ(a.media->lastPeer(r.id())->candidates, sent);
}

TEST_F(VoiceSessionTest, PacketsThatAreNotForThisMemberAreDropped)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    CallMember b(hub, channel, QStringLiteral("Ben"));
    b.join();
    RawMember s(hub, channel);
    s.join();
    // Both must know the sender, or the packets below would be ignored for another reason than the
    // one under test.
    waitUntil([&] { return a.session->member(s.id()) && b.session->member(s.id()); });

    // Five packets that must not touch Ada: one meant for Ben, one sealed with the wrong key, one
    // of an unknown type, one offer whose sdp is a number, and one that is an array and not an
    // object.
    s.say(Json{{"t", "me"}, {"to", b.id().toStdString()}, {"n", "Only for Ben"}});
    s.sayWrongly(Json{{"t", "me"}, {"n", "Wrong key"}});
    s.say(Json{{"t", "bye"}, {"n", "Unknown"}});
    s.say(Json{{"t", "offer"}, {"to", a.id().toStdString()}, {"sdp", 42}});
    s.say(Json::array({"me"}));
    waitUntil([&] { return nameIn(*b.session, s.id()) == "Only for Ben"; });
    // The last packet is a good one for Ada. It comes from the same sender after the bad ones, so
    // once its name shows, those have been read and the checks below do not pass too early.
    s.say(Json{{"t", "me"}, {"to", a.id().toStdString()}, {"n", "Sam"}, {"m", true}, {"g", true}});
    waitUntil([&] { return nameIn(*a.session, s.id()) == "Sam"; });

    EXPECT_TRUE(a.session->member(s.id())->muted());
    EXPECT_TRUE(a.session->member(s.id())->guest());
    EXPECT_TRUE(a.media->peersOf(s.id()).isEmpty());  // the offer without a text made nothing
    // Ben's name for the sender was changed neither by the packet with the wrong key nor by the
    // one meant for Ada.
    EXPECT_EQ(nameIn(*b.session, s.id()), "Only for Ben");
}

TEST_F(VoiceSessionTest, SignallingFromSomeoneTheHubDidNotReportIsIgnored)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    // An id from a real key pair, so that its form is not what gets it ignored.
    const QString stranger = NetKeys::generate().id();
    // The hub hands the frame straight to Ada. It is sealed properly for the channel, so the only
    // thing amiss is that the stranger was never reported as having come.
    hub.sendBinary(a.id(), roomFrame(channel.room(), stranger,
                                     sealedFor(channel, Json{{"t", "offer"}, {"to", a.id().toStdString()},
                                                             {"sdp", FakePeer::offerFor(stranger, a.id()).toStdString()}})));
    hub.sendBinary(a.id(), roomFrame(channel.room(), stranger, sealedFor(channel, Json{{"t", "me"}, {"n", "Eve"}})));
    // A member the hub did report, to know that everything before has been read.
    RawMember s(hub, channel);
    s.join();
    s.say(Json{{"t", "me"}, {"n", "Sam"}});
    waitUntil([&] { return nameIn(*a.session, s.id()) == "Sam"; });

    EXPECT_FALSE(a.session->member(stranger));
    EXPECT_TRUE(a.media->peersOf(stranger).isEmpty());
    EXPECT_EQ(a.session->members().size(), 1);
}

TEST_F(VoiceSessionTest, AMemberWhoComesAgainReplacesItsConnection)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    RawMember r(hub, channel);
    r.join();
    waitUntil([&] { return a.session->member(r.id()).has_value(); });
    r.say(Json{{"t", "me"}, {"n", "Rae"}});
    r.say(Json{{"t", "offer"}, {"to", a.id().toStdString()}, {"sdp", FakePeer::offerFor(r.id(), a.id()).toStdString()}});
    waitUntil([&] { return r.heardFrom(a.id()).size() >= 3; });  // "me" on arrival, the answer, "me" again
    // Held here because lastPeer() will give the new connection after the rejoin, while the old
    // one still has to be checked.
    const auto first = a.media->lastPeer(r.id());

    // The same id joins again, as after a connection of its own was lost.
    r.join();
    waitUntil([&] { return first->closed; });
    // The name is empty and not "<absent>": the member is listed again at once, but what it said
    // before is forgotten until it sends "me" anew.
    EXPECT_EQ(nameIn(*a.session, r.id()), QString());
    r.say(Json{{"t", "offer"}, {"to", a.id().toStdString()}, {"sdp", FakePeer::offerFor(r.id(), a.id()).toStdString()}});
    // The fake media still lists the closed connection, so two means the old one and its
    // successor.
    waitUntil([&] { return a.media->peersOf(r.id()).size() == 2 && !a.media->lastPeer(r.id())->offersTaken.isEmpty(); });
    EXPECT_FALSE(a.media->lastPeer(r.id())->closed);
    EXPECT_EQ(a.session->members().size(), 1);

    // A candidate for the new connection reaches only it.
    r.say(Json{{"t", "ice"}, {"to", a.id().toStdString()}, {"c", {{"candidate", "late"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}});
    waitUntil([&] { return !a.media->lastPeer(r.id())->candidates.isEmpty(); });
    EXPECT_TRUE(first->candidates.isEmpty());
}

TEST_F(VoiceSessionTest, MembersBeyondTheRoomSizeAreLeftOut)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    // Reports arrivals with new ids, five more than the room size. With the user holding one
    // place, six of them must be left out.
    for (int i = 0; i < VoiceSession::roomSize + 5; ++i)
        hub.sendText(a.id(), QJsonObject{{"room", channel.room()}, {"came", NetKeys::generate().id()}});
    // The room size counts the user too, so one fewer than that can be others.
    waitUntil([&] { return a.session->members().size() == VoiceSession::roomSize - 1; });
    // Reports still on their way could push the count past the limit after the wait has ended, so
    // the events are drained and the count is taken again.
    drainEvents();
    EXPECT_EQ(a.session->members().size(), VoiceSession::roomSize - 1);
}

TEST_F(VoiceSessionTest, LeavingTellsTheOthersAndReleasesEverything)
{
    CallMember a(hub, channel, QStringLiteral("Ada"));
    a.join();
    CallMember b(hub, channel, QStringLiteral("Ben"));
    b.join();
    // Leaving is tried with a finished connection, so there is something to close on both sides.
    waitUntil([&] { return b.peerFor(a) && !b.peerFor(a)->answersTaken.isEmpty(); });

    runTask(b.session->leave());
    EXPECT_FALSE(b.media->microphone);
    EXPECT_TRUE(b.peerFor(a)->closed);
    EXPECT_TRUE(b.session->members().isEmpty());
    EXPECT_EQ(b.session->stage(), VoiceSession::Stage::left);
    // Ada hears of it through the hub, later than Ben's own side is done, hence the wait before
    // her connection is checked.
    waitUntil([&] { return a.session->members().isEmpty(); });
    EXPECT_TRUE(a.peerFor(b)->closed);
    EXPECT_EQ(hub.membersOf(channel.room()), QStringList{a.id()});
}

// A row of the table: the switches in the order they are thrown, then what the media must end up
// with.
struct SwitchCase {
    const char* name;
    std::vector<std::pair<char, bool>> steps;  // 'm' mute, 'd' deafen
    bool micMuted;
    bool deafened;
};

class VoiceSessionSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(VoiceSessionSwitches, DeafeningSilencesTheMicrophoneUntilUndone)
{
    auto media = std::make_shared<FakeMedia>();
    // The session never joins, so no hub is needed: the switches reach the media without a call.
    VoiceSession session(VoiceChannel::make(QStringLiteral("x")), 64, media, QStringLiteral("n"), nullptr, false, std::nullopt);
    for (const auto& [which, on] : GetParam().steps) {
        if (which == 'm') session.setMuted(on);
        else session.setDeafened(on);
    }
    // The media gets one microphone state made from both switches: silent while muted or deafened.
    EXPECT_EQ(media->muted, GetParam().micMuted);
    EXPECT_EQ(media->deafened, GetParam().deafened);
}

// In the first case the user's own mute outlasts the deafening, so undoing the latter leaves the
// microphone silent. In the last, unmuting while deafened changes nothing for the media, because
// the deafening still holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceSessionSwitches,
    ::testing::Values(SwitchCase{"deafenWhileMutedThenUndeafen", {{'m', true}, {'d', true}, {'d', false}}, true, false},
                      SwitchCase{"deafenThenUndeafen", {{'d', true}, {'d', false}}, false, false},
                      SwitchCase{"deafened", {{'d', true}}, true, true},
                      SwitchCase{"unmuteWhileDeafened", {{'m', true}, {'d', true}, {'m', false}}, true, true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace voice_session_test
