// The voice controller: the hub connection made once a channel exists, one
// call at a time, the call joining again after the hub comes back, the phone
// sync in virtual time, the keychain identity, names, rings and what is kept.

#include "voice_fakes.h"
#include "voice_fixture.h"

#include "chat/thread_voice.h"
#include "core/app_state.h"
#include "core/net/net_crypto.h"
#include "desktop/desk_thread_voice.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "voice/voice.h"
#include "voice/voice_identity.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace velan;
using namespace velan::test;

namespace voice_test {

using velan::test::FakeKeychain;
using velan::test::FakeWorld;
using velan::test::MemoryPrefs;

// The request of a "voice" operation, however the facade wraps it.
QVariantMap requestOf(const FakeCalls::CallPtr& call)
{
    // A call without arguments becomes an empty map, whose "op" matches nothing, so such a call is
    // skipped when operations are counted.
    const QVariantMap args = call->arguments.value_or(QVariantMap());
    return args.contains(QStringLiteral("what")) ? args.value(QStringLiteral("what")).toMap() : args;
}

// Taken from a freshly generated key, so the text is a scalar that the key code accepts, and two
// calls give different ones.
QString validScalar()
{
    return NetCrypto::hex(NetKeys::generate().scalar());
}

// Runs a real Voice against a local hub, a fake clock and fake phone calls. The switches
// (phoneBuild, phonePaired, networkCarrier) and a held or changed "voice" answer that must apply
// from the start have to be set before startVoice, because starting the controller already uses
// them.
class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hub.listen());
        // An empty map is the phone's standing answer, so the sync and the add and forget requests
        // finish in tests that do not care about them.
        calls->on("voice").answer(QVariantMap{});
    }

    // Loads the preferences and starts a controller over the fakes.
    Voice& startVoice(QMap<QString, QString> stored = {})
    {
        prefs->values = std::move(stored);
        // Replaces the state of an earlier controller, which was started with a pointer to it. A
        // test that starts a second controller therefore resets voice first.
        state = std::make_unique<AppState>(prefs);
        runTask(state->load());
        auto w = std::make_unique<FakeWorld>();
        // The controller takes ownership of the world; this raw pointer lets the test go on
        // steering it and is valid only as long as that controller lives.
        world = w.get();
        world->phone = phoneBuild;
        world->netHub = networkCarrier.get();
        voice = std::make_unique<Voice>(std::move(w));
        VoiceStart how;
        how.keychain = keychain;
        how.hubUrl = hub.url();
        how.iceServers = {};
        how.phonePaired = phonePaired;
        // Runs for each join that gets as far as media, so medias[0] belongs to the first such
        // join and medias[1] to the second. The settings it was given are kept in made, in the
        // same order.
        how.makeMedia = [this](const VoiceSettings& settings, const QList<IceServer>& servers) -> std::shared_ptr<RtcMedia> {
            EXPECT_TRUE(servers.isEmpty());
            made.append(settings);
            auto media = std::make_shared<FakeMedia>(voice->me().value_or(QString()));
            // The exchange clears the failure as it is used, so it hits one start and the next
            // join works again.
            if (nextStartFails) media->startFails = *std::exchange(nextStartFails, std::nullopt);
            if (holdNextStart) {
                // With a completer in place, the start stays pending until the test completes it,
                // which models a microphone that is slow to open.
                media->holdStart = Completer<void>();
                holdNextStart = false;
            }
            medias.append(media);
            return media;
        };
        runTask(voice->start(state.get(), how));
        return *voice;
    }

    // Makes a channel and waits until the hub has accepted the connection. The first channel is
    // what brings that connection up, and a join before there is a route fails with a
    // VoiceStateError.
    VoiceChannel keptChannel(const QString& name)
    {
        const VoiceChannel c = runTask(voice->make(name));
        waitUntil([&] { return voice->route() && voice->hub()->isAccepted(); }, 10000, "hub route");
        return c;
    }

    QString me() const { return voice->me().value_or(QString()); }

    // The phone operations share the one call name "voice", so they are told apart by the "op"
    // inside the request.
    QList<FakeCalls::CallPtr> voiceCalls(const QString& op) const
    {
        QList<FakeCalls::CallPtr> out;
        for (const auto& c : calls->callsTo("voice")) {
            if (requestOf(c).value("op") == op) out.append(c);
        }
        return out;
    }

    // Members are destroyed from the bottom up: voice goes first, while the carrier, state, hub
    // and clock it works with still exist. Keep it last when adding members.
    FakeClock clock;
    TestHub hub;
    UsingFakeCalls calls;
    std::shared_ptr<MemoryPrefs> prefs = std::make_shared<MemoryPrefs>();
    std::unique_ptr<AppState> state;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    // Owned by voice, so it dangles after voice.reset() until startVoice sets it again.
    FakeWorld* world = nullptr;
    QList<VoiceSettings> made;
    QList<std::shared_ptr<FakeMedia>> medias;
    std::optional<QString> nextStartFails;
    bool holdNextStart = false;
    bool phoneBuild = false;
    // Left empty, it does not hold the sync back; a test sets it to say whether a phone is paired.
    std::function<bool()> phonePaired;
    // Owned by the fixture and only lent to the world, which must not outlive it.
    std::unique_ptr<HubCarrier> networkCarrier;
    std::unique_ptr<Voice> voice;
};

TEST_F(VoiceTest, NoHubConnectionUntilAChannelExists)
{
    Voice& v = startVoice();
    // Gives a connection attempt the chance to show itself, so the zero below means none was
    // started.
    drainEvents();
    EXPECT_EQ(v.hub(), nullptr);
    EXPECT_EQ(hub.connectionsEver(), 0);
    try {
        runTask(v.join(VoiceChannel::make(QStringLiteral("x"))));
        FAIL() << "joined without a hub route";
    } catch (const VoiceStateError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("The relay server isn't connected."));
    }

    // A name of nothing but spaces is replaced by "Voice".
    const VoiceChannel c = keptChannel(QStringLiteral("   "));
    EXPECT_EQ(c.name(), QStringLiteral("Voice"));
    EXPECT_EQ(v.channels().size(), 1);
    // The new identity went into the keychain; the hub knows this computer by it.
    ASSERT_TRUE(keychain->items.contains(QStringLiteral("voice-key")));
    // The id is worked out again from the stored scalar, which proves that the key in the keychain
    // is the one in use and not just some key.
    EXPECT_EQ(me(), NetKeys::fromScalar(QByteArray::fromHex(keychain->items.value("voice-key").toLatin1())).id());
    // Making a channel also has the hub watch its room, with the room's token. The message travels
    // over a socket, so it is waited for.
    waitUntil([&] {
        const auto said = hub.saidBy(me());
        return std::any_of(said.begin(), said.end(), [&](const QJsonObject& o) {
            return o.value("look") == c.room() && o.value("token") == c.token();
        });
    });
    // A new channel is told to the phone once and written to the preferences, both by its seed,
    // from which the same channel can be built again.
    ASSERT_EQ(voiceCalls("add").size(), 1);
    EXPECT_EQ(requestOf(voiceCalls("add")[0]).value("s"), c.seed());
    EXPECT_TRUE(prefs->values.value("voice_channels").contains(c.seed()));
}

TEST_F(VoiceTest, ThePhoneBuildUsesTheNetworksCarrierAndDoesNotSync)
{
    phoneBuild = true;
    networkCarrier = carrierOn(hub);
    Voice& v = startVoice();
    // Here the route is there straight after the start, and it is the network's own carrier, so
    // the controller opens no hub connection and v.hub() stays null.
    EXPECT_EQ(v.route()->carrier(), networkCarrier.get());
    const VoiceChannel c = runTask(v.make(QStringLiteral("Mine")));
    // Moves past one full sync interval, after which a desktop build would have asked the phone.
    clock.advance(Voice::syncEveryMs);
    EXPECT_EQ(calls->count("voice"), 0);
    EXPECT_EQ(v.hub(), nullptr);
    EXPECT_EQ(world->wants.last(), true);
    // The identity is the carrier's signer, not a key of the controller's own, so the hub knows
    // the phone by one id.
    EXPECT_EQ(v.me(), networkCarrier->signer().id());
    waitUntil([&] {
        const auto said = hub.saidBy(networkCarrier->signer().id());
        return std::any_of(said.begin(), said.end(), [&](const QJsonObject& o) { return o.value("look") == c.room(); });
    });
}

TEST_F(VoiceTest, TheCallCarriesTheRightNamesAndJoinsAgainWhenTheHubComesBack)
{
    Voice& v = startVoice();
    world->display.clear();  // no name of any kind: the call is named with the empty text
    const VoiceChannel x = keptChannel(QStringLiteral("Kitchen"));
    CallMember ben(hub, x, QStringLiteral("Ben"));
    ben.join();
    runTask(v.join(x));
    ASSERT_EQ(medias.size(), 1);
    // An answer taken from Ben means the two sides have finished negotiating, the state the test
    // needs before it cuts the connection.
    waitUntil([&] { return medias[0]->lastPeer(ben.id()) && !medias[0]->lastPeer(ben.id())->answersTaken.isEmpty(); });
    // Names travel apart from the media negotiation, so both directions are waited for separately.
    waitUntil([&] { return v.session()->member(ben.id())->name() == "Ben" && ben.session->member(me()).has_value(); });
    drainEvents();
    EXPECT_EQ(ben.session->member(me())->name(), QString());
    EXPECT_EQ(ben.session->member(me())->username(), std::nullopt);
    EXPECT_EQ(v.nameOf(ben.id()), QStringLiteral("Ben"));
    EXPECT_EQ(v.nameOf(me()), QStringLiteral("You"));
    // The buddy list wins over the name that came with the call: "Ben" holds until a buddy with
    // the same id is known, then "Benedict" is shown.
    world->buddies.append(Buddy(QStringLiteral("benedict"), ben.id(), {}, QStringLiteral("Benedict"), {}, QStringLiteral("yes"), 0));
    EXPECT_EQ(v.nameOf(ben.id()), QStringLiteral("Benedict"));
    EXPECT_EQ(v.buddyOf(ben.id())->username(), QStringLiteral("benedict"));
    EXPECT_TRUE(v.live(x));

    hub.kick(me());
    waitUntil([&] { return v.session()->stage() == VoiceSession::Stage::reconnecting; });
    // The session object survives the cut and only its stage changes, so code that asks whether a
    // call is up has to look at joined() and not just at session().
    EXPECT_FALSE(v.session()->joined());
    EXPECT_TRUE(v.inChannel(x).isEmpty());
    EXPECT_FALSE(v.live(x)) << "cut off from the hub, the call does not look alive";
    // Ben has to see the departure first, so that the return counts as a new join on his side too.
    waitUntil([&] { return ben.session->members().isEmpty(); });

    // The retry runs on the fake clock, so nothing happens before this step.
    clock.advance(3000);
    // Joining again builds a new peer on the same media object: two peers for Ben, the old one
    // closed. Reusing the first would leave the size at 1.
    waitUntil([&] { return medias[0]->peersOf(ben.id()).size() == 2 && !medias[0]->lastPeer(ben.id())->answersTaken.isEmpty(); });
    EXPECT_TRUE(medias[0]->peersOf(ben.id()).first()->closed);
    EXPECT_EQ(v.session()->stage(), VoiceSession::Stage::joined);
    EXPECT_TRUE(v.session()->joined());
    EXPECT_EQ(ben.media->peersOf(me()).size(), 2);
    // Two members, so the hub holds no leftover entry from the connection that was cut.
    EXPECT_EQ(hub.membersOf(x.room()).size(), 2);
}

TEST_F(VoiceTest, ACallThatCannotJoinAgainEndsWithANotice)
{
    Voice& v = startVoice();
    const VoiceChannel x = keptChannel(QStringLiteral("Kitchen"));
    runTask(v.join(x));
    QSignalSpy notices(&v, &Voice::notice);

    hub.kick(me());
    waitUntil([&] { return v.session()->stage() == VoiceSession::Stage::reconnecting; });
    // The room is marked full after the cut, so that the first join succeeds and just the return
    // is refused.
    hub.fullRooms.insert(x.room());
    clock.advance(3000);
    waitUntil([&] { return !v.session(); });
    // A refusal is final: the session goes, with one notice that carries the hub's reason.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("The call ended: that room is full"));
    // The microphone is waited for, not checked at once, since its release may finish after the
    // session is gone.
    waitUntil([&] { return !medias[0]->microphone; });
}

// The text serves both as the failure that is set up and as the wording expected in the exception.
struct FailureCase {
    const char* name;
    bool microphoneFails;
    QString text;
};

class VoiceJoinFailure : public VoiceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VoiceJoinFailure, AFailureAfterTheCallBeganIsShownAndLeavesNothingBehind)
{
    Voice& v = startVoice();
    const VoiceChannel x = keptChannel(QStringLiteral("Kitchen"));
    // The two cases fail at different steps: one while the microphone starts, the other when the
    // hub is asked for the room. The clean-up has to be the same for both.
    if (GetParam().microphoneFails) nextStartFails = GetParam().text;
    else hub.fullRooms.insert(x.room());
    QSignalSpy notices(&v, &Voice::notice);
    QSignalSpy changes(&v, &Voice::changed);

    try {
        runTask(v.join(x));
        FAIL() << "the join went through";
    } catch (const JoinFailed& e) {
        EXPECT_EQ(e.text(), GetParam().text);
    }
    EXPECT_GE(changes.size(), 2);  // the call showed, then went
    ASSERT_EQ(notices.size(), 1);
    // The notice has the "Couldn't join: " prefix, while the exception holds the bare reason.
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Couldn't join: ") + GetParam().text);
    EXPECT_EQ(v.session(), nullptr);
    EXPECT_EQ(v.media(), nullptr);
    EXPECT_FALSE(medias[0]->microphone);
    // The media is stopped even when its start failed, so a half-opened device is released as
    // well.
    EXPECT_GE(medias[0]->stops, 1);
    // Lets a join message still on its way reach the hub before the room is checked for being
    // empty.
    drainEvents();
    EXPECT_TRUE(hub.membersOf(x.room()).isEmpty());

    // Joined from a thread, the failure reaches the thread as one already shown.
    installThreadVoice(v);
    // The first join used up the failure, so it is set again for the second.
    if (GetParam().microphoneFails) nextStartFails = GetParam().text;
    const Group group = Group::from(
        QVariantMap{{QStringLiteral("id"), QStringLiteral("g1")}, {QStringLiteral("name"), QStringLiteral("Trip")}});
    // The group's call has its own room, derived from the group's id and name, so filling the
    // Kitchen room does not affect it.
    if (!GetParam().microphoneFails) hub.fullRooms.insert(VoiceChannel::ofGroup(group.id(), group.name()).room());
    try {
        runTask(ThreadVoice::current().join(group));
        ADD_FAILURE() << "the join went through";
    } catch (const ThreadJoinTold& e) {
        EXPECT_EQ(e.text(), GetParam().text);
    }
    // The installed voice is reached through a static and was set up with this test's controller,
    // so it is removed before that controller goes away.
    ThreadVoice::install(nullptr);
    // One notice for each of the two failed joins, and none added by the thread.
    EXPECT_EQ(notices.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceJoinFailure,
                         ::testing::Values(FailureCase{"microphoneRefused", true, QStringLiteral("The microphone could not be started")},
                                           FailureCase{"roomFull", false, QStringLiteral("that room is full")}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(VoiceTest, ASecondJoinEndsAFirstStillOpeningTheMicrophone)
{
    Voice& v = startVoice();
    const VoiceChannel x = keptChannel(QStringLiteral("One"));
    const VoiceChannel y = keptChannel(QStringLiteral("Two"));
    QSignalSpy notices(&v, &Voice::notice);
    holdNextStart = true;
    // Sharing the task lets the first join run on while the test starts the second, and keeps its
    // outcome for later.
    Future<void> first = share(v.join(x));
    // Waits until the first join is really inside the held start; otherwise the second join would
    // replace one that had not opened anything yet.
    waitUntil([&] { return medias.size() == 1 && medias[0]->starts == 1; });

    runTask(v.join(y));
    EXPECT_EQ(v.session()->channel().room(), y.room());
    // The start succeeds only now, after its call was replaced. The first join must notice this,
    // let the microphone go and end without an error.
    medias[0]->holdStart->complete();
    waitUntil([&] { return first.isReady(); });
    EXPECT_FALSE(first.hasFailed());
    EXPECT_FALSE(medias[0]->microphone);  // opened late, released at once
    EXPECT_TRUE(medias[1]->microphone);
    // Gives a mistaken late join of the first room time to reach the hub, so that the empty room
    // below proves something.
    drainEvents();
    EXPECT_TRUE(hub.membersOf(x.room()).isEmpty());
    EXPECT_EQ(hub.membersOf(y.room()), QStringList{me()});
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(VoiceTest, ASecondJoinEndsAFirstWaitingForTheHub)
{
    Voice& v = startVoice();
    const VoiceChannel x = keptChannel(QStringLiteral("One"));
    const VoiceChannel y = keptChannel(QStringLiteral("Two"));
    QSignalSpy notices(&v, &Voice::notice);
    // The hub takes the member in but never answers, which leaves the first join waiting past the
    // microphone step.
    hub.unansweredRooms.insert(x.room());
    Future<void> first = share(v.join(x));
    waitUntil([&] { return hub.membersOf(x.room()) == QStringList{me()}; });

    runTask(v.join(y));
    waitUntil([&] { return hub.membersOf(x.room()).isEmpty(); });  // its room left
    EXPECT_FALSE(medias[0]->microphone);
    // The first join's wait for the hub runs out on the fake clock. As the call was already
    // replaced, this timeout is neither a failure nor a notice.
    clock.advance(8000);  // the hub never answers the first
    waitUntil([&] { return first.isReady(); });
    EXPECT_FALSE(first.hasFailed());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(v.session()->channel().room(), y.room());
    EXPECT_TRUE(v.session()->joined());
    // The same room again while it is the call: nothing happens.
    runTask(v.join(y));
    // Still two media objects: joining the room of the running call again does not build a third.
    EXPECT_EQ(medias.size(), 2);
}

TEST_F(VoiceTest, TheSyncAsksNothingWhileNoPhoneIsPairedAndAsksOnceOneIs)
{
    bool paired = false;
    // The controller keeps the function and asks it again on later ticks, so pairing a phone takes
    // effect without a restart.
    phonePaired = [&] { return paired; };
    Voice& v = startVoice();
    clock.advance(Voice::syncEveryMs);
    EXPECT_EQ(calls->count("voice"), 0);
    EXPECT_TRUE(v.channels().isEmpty());

    paired = true;
    const QString seed = VoiceChannel::make("a").seed();
    calls->on("voice").answer(QVariantMap{{"channels", QVariantList{QVariantMap{{"s", seed}, {"n", "One"}}}}});
    clock.advance(Voice::syncEveryMs);
    // The answer is handled through the event loop, so the channels appear only after it has run.
    drainEvents();
    EXPECT_EQ(voiceCalls("list").size(), 1);
    ASSERT_EQ(v.channels().size(), 1);
    EXPECT_EQ(v.channels()[0].seed(), seed);
}

TEST_F(VoiceTest, ThePhoneSyncWaitsForItsPassAndDropsALateAnswer)
{
    // The answers are held before the start, because starting the controller already sends the
    // first "list" request.
    calls->on("voice").hold();
    Voice& v = startVoice();
    const auto list = [&] { return voiceCalls("list"); };
    ASSERT_EQ(list().size(), 1);
    clock.advance(8000);
    EXPECT_EQ(list().size(), 1);  // the first pass still waits: no second one

    const QString s1 = VoiceChannel::make("a").seed(), s2 = VoiceChannel::make("b").seed(), s3 = VoiceChannel::make("c").seed();
    list()[0]->answer(QVariantMap{{"channels", QVariantList{QVariantMap{{"s", s1}, {"n", "One"}}}}, {"name", "Pat"}});
    drainEvents();
    ASSERT_EQ(v.channels().size(), 1);
    EXPECT_EQ(v.channels()[0].seed(), s1);

    clock.advance(8000);  // the next tick asks again
    ASSERT_EQ(list().size(), 2);
    // Counted from the start, the second request goes out at 16000 and its wait of 15000 is over
    // at 31000; the tick at 32000 can then ask again. The tick at 24000 falls inside the wait and
    // sends nothing.
    clock.advance(15000);  // unanswered: that pass is over
    clock.advance(1000);
    ASSERT_EQ(list().size(), 3);
    list()[2]->answer(QVariantMap{{"channels", QVariantList{QVariantMap{{"s", s3}, {"n", "Three"}}}}});
    drainEvents();
    // The answer to the second request comes after that of the third. It belongs to a finished
    // pass and must be dropped, or the older list would replace the newer one.
    list()[1]->answer(QVariantMap{{"channels", QVariantList{QVariantMap{{"s", s2}, {"n", "Two"}}}}});
    drainEvents();
    // One channel and not two: the phone's new list replaces its previous one, so the first
    // answer's channel is gone as well.
    ASSERT_EQ(v.channels().size(), 1);
    EXPECT_EQ(v.channels()[0].seed(), s3);
}

TEST_F(VoiceTest, ThePhonesListIsMergedWithWhatIsKeptAndForgotten)
{
    Voice& v = startVoice();
    const VoiceChannel kept = keptChannel(QStringLiteral("Kept"));
    const VoiceChannel goneThere = keptChannel(QStringLiteral("Gone there"));
    const VoiceChannel forgotten = VoiceChannel::make(QStringLiteral("Forgotten here"));
    // Forgetting works for a channel that was never kept here, and the seed is remembered so that
    // a later list cannot bring it back.
    runTask(v.forget(forgotten));
    const QString phoneSeed = VoiceChannel::make("p").seed();
    // Clears the requests made while the channels were set up, so the counts below cover the sync
    // alone.
    calls->forgetCalls();
    // The answer mixes good entries with a number, seeds that are too short and an entry that is
    // no map. The bad ones are skipped one at a time and do not spoil the rest of the list.
    calls->on("voice").answer(QVariantMap{
        {"gone", QVariantList{goneThere.seed(), qint64(5), "short"}},
        {"channels", QVariantList{QVariantMap{{"s", phoneSeed}, {"n", "Phone"}, {"g", "grp"}, {"m", qint64(1)}},
                                  QVariantMap{{"s", forgotten.seed()}, {"n", "Still listed"}},
                                  QVariantMap{{"s", "abc"}, {"n", "Bad seed"}}, QString("not a map")}},
        {"name", "Pat"},
        {"u", "pat"}});
    runTask(v.syncNow());
    drainEvents();

    const QList<VoiceChannel> all = v.channels();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].seed(), phoneSeed);  // the phone's first, then what is kept here
    EXPECT_EQ(all[0].group(), QStringLiteral("grp"));
    EXPECT_TRUE(all[0].made());
    EXPECT_EQ(all[1].seed(), kept.seed());
    // A seed the phone reports as gone is dropped from what is kept and remembered, so it is not
    // offered back to the phone as a missing channel.
    EXPECT_TRUE(v.gone().contains(goneThere.seed()));
    EXPECT_FALSE(prefs->values.value("voice_channels").contains(goneThere.seed()));
    // The phone still lists a channel forgotten here, so it is told to forget it again, and the
    // channel stays hidden meanwhile.
    ASSERT_EQ(voiceCalls("forget").size(), 1);
    EXPECT_EQ(requestOf(voiceCalls("forget")[0]).value("s"), forgotten.seed());
    // The kept channel was not in the phone's list, so the sync adds it there. The one reported
    // gone is missing from that list too, yet gets no "add".
    ASSERT_EQ(voiceCalls("add").size(), 1);
    EXPECT_EQ(requestOf(voiceCalls("add")[0]).value("s"), kept.seed());
}

// In oldPreference, too, "valid" means a generated scalar; an empty text means nothing is stored,
// and other texts are stored as they stand. preferenceEmptied also holds when there was nothing to
// empty.
struct IdentityCase {
    const char* name;
    std::optional<QString> inKeychain;  // "valid" stands for a valid scalar
    QString oldPreference;
    bool refuseWrites;
    const char* expect;  // "keychain", "preference" or "new"
    bool preferenceEmptied;
};

class VoiceIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(VoiceIdentity, TheStoredKeyIsUsedMovedOrReplaced)
{
    const IdentityCase& c = GetParam();
    // Two different scalars, so the key that comes back shows which store it was read from.
    const QString good = validScalar(), old = validScalar();
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->refuse = c.refuseWrites;
    // Seeded directly into the items, so a case can have a stored key even when the keychain
    // refuses writes.
    if (c.inKeychain) keychain->items.insert("voice-key", *c.inKeychain == "valid" ? good : *c.inKeychain);
    auto prefs = std::make_shared<MemoryPrefs>();
    if (!c.oldPreference.isEmpty()) prefs->values.insert("voice_key", c.oldPreference == "valid" ? old : c.oldPreference);
    AppState state(prefs);
    runTask(state.load());

    const NetKeys keys = runTask(voiceIdentity(keychain, &state));
    const QString got = NetCrypto::hex(keys.scalar());
    const QString expect = QString::fromLatin1(c.expect);
    const QString wanted = expect == "keychain" ? good : expect == "preference" ? old : QString();
    // An empty text stands for a new key, whose value cannot be known beforehand; it can only be
    // told apart from both stored ones.
    if (wanted.isEmpty()) {
        EXPECT_TRUE(got != good && got != old);
    } else {
        EXPECT_EQ(got, wanted);
    }
    EXPECT_EQ(state.choice("voice_key", "").isEmpty(), c.preferenceEmptied);
    // Wherever writing works, the keychain ends up with the key in use, whether it was found,
    // moved or newly made.
    if (!c.refuseWrites) {
        EXPECT_EQ(keychain->items.value("voice-key"), got);
    }
}

// A usable keychain entry wins and the old preference is emptied. A key found only in the
// preference is moved, and the preference is emptied only if the keychain took it; a refused write
// leaves it, so the identity is not lost. An entry that is no scalar or has 62 digits instead of
// 64 is replaced. A bad preference is passed over and left as it is. With nothing stored and
// writes refused, a new key is still returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceIdentity,
    ::testing::Values(
        IdentityCase{"keptInTheKeychain", QString("valid"), "valid", false, "keychain", true},
        IdentityCase{"movedFromThePreference", std::nullopt, "valid", false, "preference", true},
        IdentityCase{"refusedWriteKeepsThePreference", std::nullopt, "valid", true, "preference", false},
        IdentityCase{"notAScalarIsReplaced", QString(64, 'f'), "", false, "new", true},
        IdentityCase{"zeroIsReplaced", QString(64, '0'), "", false, "new", true},
        IdentityCase{"wrongLengthIsReplaced", QString(62, '1'), "", false, "new", true},
        IdentityCase{"badPreferenceIsIgnored", std::nullopt, QString(64, 'x'), false, "new", false},
        IdentityCase{"nothingAnywhere", std::nullopt, "", true, "new", true}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

TEST_F(VoiceTest, NamesRingsAndSharedChannels)
{
    Voice& v = startVoice();
    const QString mia = NetKeys::generate().id(), max = NetKeys::generate().id(), bea = NetKeys::generate().id(),
                  stranger = NetKeys::generate().id(), mine = NetKeys::generate().id();
    // Three kinds of member: one marked as this user, one with a name and one with just an
    // address. The second group is marked gone, which takes it out of play for rings although Mia
    // is in it.
    world->groupList = {Group::from({{"id", "g1"}, {"name", "Climbers"},
                                     {"members", QVariantList{QVariantMap{{"id", mine}, {"me", true}},
                                                              QVariantMap{{"id", mia}, {"name", "Mia"}},
                                                              QVariantMap{{"id", max}, {"address", "+15550100"}}}}}),
                        Group::from({{"id", "g2"}, {"gone", true}, {"members", QVariantList{QVariantMap{{"id", mia}}}}})};
    world->buddies = {Buddy("bea", bea, {}, "Bea", {}, "yes", 0), Buddy("sam", stranger, {}, "", {}, "asked", 0)};
    world->known = {mia};

    // Names are taken from the best source there is: a member's name, else the address; "You" for
    // the member marked as me, even though that id is not the controller's own; then a buddy's
    // name, else the username with an @; and "Someone" for an unknown id.
    EXPECT_EQ(v.nameOf(mia), "Mia");
    EXPECT_EQ(v.nameOf(max), "+15550100");
    EXPECT_EQ(v.nameOf(mine), "You");
    EXPECT_EQ(v.nameOf(bea), "Bea");
    EXPECT_EQ(v.nameOf(stranger), "@sam");
    EXPECT_EQ(v.nameOf(NetKeys::generate().id()), "Someone");

    // No name and no username: the ring says "Someone"; nobody is reached without routes.
    EXPECT_EQ(runTask(v.ring(world->groupList[0])), 0);
    ASSERT_EQ(world->sent.size(), 1);
    EXPECT_EQ(world->sent[0].to, mia);
    EXPECT_TRUE(world->sent[0].urgent);
    EXPECT_EQ(world->sent[0].body, (QVariantMap{{"t", "ring"}, {"g", "g1"}, {"n", "Someone"}}));
    // With a username the ring names the caller "@kim", and with a route the same send now counts
    // as 1.
    world->user = QStringLiteral("kim");
    world->via = QStringLiteral("hub");
    EXPECT_EQ(runTask(v.ring(world->groupList[0])), 1);
    EXPECT_EQ(world->sent[1].body.value("n"), "@kim");

    // Rings count only from a member of a group still held.
    world->receive(stranger, {{"t", "ring"}, {"g", "g1"}, {"n", "Sam"}});
    world->receive(mia, {{"t", "ring"}, {"g", "g2"}, {"n", "Mia"}});
    EXPECT_FALSE(v.ringing());
    world->receive(mia, {{"t", "ring"}, {"g", "g1"}, {"n", "Mia on the phone"}});
    ASSERT_TRUE(v.ringing());
    // The caller's text is taken from the ring itself, not from the name held for that member.
    EXPECT_EQ(v.ringing()->caller, "Mia on the phone");
    // The channel is derived from the group's id and name, so both sides reach the same room
    // without sending a seed.
    EXPECT_EQ(v.ringing()->channel.seed(), VoiceChannel::ofGroup("g1", "Climbers").seed());
    v.dismissRing();
    EXPECT_FALSE(v.ringing());

    // Shared channels count only from a buddy who is a friend.
    const VoiceChannel shared = VoiceChannel::make(QStringLiteral("Shared"));
    // Sam is in the buddy list but only "asked", so the share is ignored although its seed is
    // good. Bea is a friend, but her first message has no usable seed.
    world->receive(stranger, {{"t", "channel"}, {"s", shared.seed()}, {"n", "Shared"}});
    world->receive(bea, {{"t", "channel"}, {"s", "not a seed"}, {"n", "Bad"}});
    EXPECT_EQ(v.channels().size(), 1);  // the group's own
    world->receive(bea, {{"t", "channel"}, {"s", shared.seed()}, {"n", "Shared"}});
    ASSERT_EQ(v.channels().size(), 2);
    EXPECT_EQ(v.channels()[1].seed(), shared.seed());

    EXPECT_EQ(runTask(v.share(shared, world->buddies)), 0);
    EXPECT_EQ(world->sent.size(), 2);  // neither buddy has a known peer
    // Only a buddy with a peer that a route took it to counts as reached.
    world->known = {mia, bea};
    // Sam still has no known peer, so of the two buddies only Bea is reached.
    EXPECT_EQ(runTask(v.share(shared, world->buddies)), 1);
    world->via.reset();
    EXPECT_EQ(runTask(v.share(shared, world->buddies)), 0);
}

TEST_F(VoiceTest, WhatIsKeptIsBoundedAndReadBack)
{
    Voice& v = startVoice();
    const VoiceChannel first = VoiceChannel::make(QStringLiteral("first"));
    runTask(v.forget(first));
    // With the first one, this forgets one more than maxGone, so the oldest seed has to drop out
    // and the size stays at the limit.
    for (int i = 0; i < Voice::maxGone; ++i) runTask(v.forget(VoiceChannel::make(QStringLiteral("c"))));
    EXPECT_EQ(v.gone().size(), Voice::maxGone);
    EXPECT_FALSE(v.gone().contains(first.seed()));
    const QString second = v.gone().first();
    // Forgetting a seed that is already in the list moves it to the end and adds no second entry,
    // so it becomes the last to be dropped.
    runTask(v.forget(VoiceChannel(second, QStringLiteral("again"))));
    EXPECT_EQ(v.gone().last(), second);
    EXPECT_EQ(v.gone().size(), Voice::maxGone);

    // Volumes are limited to the range 0 to 2, so 3 is kept as 2.0 and -1 as 0.0. A peer never set
    // plays at 1.0.
    v.setVolume(QStringLiteral("a"), 3);
    v.setVolume(QStringLiteral("b"), -1);
    v.setSilenced(QStringLiteral("c"), true);
    EXPECT_EQ(v.volumeOf(QStringLiteral("a")), 2.0);
    EXPECT_EQ(v.volumeOf(QStringLiteral("b")), 0.0);
    EXPECT_EQ(v.volumeOf(QStringLiteral("never")), 1.0);
    const VoiceChannel kept = runTask(v.make(QStringLiteral("Kept")));

    // A second controller over the same preferences reads it all back.
    const auto stored = prefs->values;
    voice.reset();
    Voice& again = startVoice(stored);
    EXPECT_EQ(again.gone().size(), Voice::maxGone);
    EXPECT_EQ(again.volumeOf(QStringLiteral("a")), 2.0);
    EXPECT_TRUE(again.silenced(QStringLiteral("c")));
    ASSERT_FALSE(again.channels().isEmpty());
    EXPECT_EQ(again.channels()[0].seed(), kept.seed());
    EXPECT_TRUE(again.channels()[0].made());

    // A value that cannot be read stops the reading there; what came before stays.
    auto broken = stored;
    // The order in which the stored keys are read decides what survives: the channels come before
    // this key and are kept, while the gone list and the volumes come after it and fall back to
    // empty and 1.0. Changing that order changes what is lost.
    broken.insert("voice_seen", "[[[");
    voice.reset();
    Voice& third = startVoice(broken);
    EXPECT_EQ(third.channels().size(), 1);
    EXPECT_TRUE(third.gone().isEmpty());
    EXPECT_EQ(third.volumeOf(QStringLiteral("a")), 1.0);
}

TEST_F(VoiceTest, TheRunningCallTakesChangesAndEndsWhenItsChannelIsForgotten)
{
    Voice& v = startVoice({{"voice_music", "on"}, {"voice_kbps", "64"}});
    const VoiceChannel x = keptChannel(QStringLiteral("Kitchen"));
    // Set before there is a call, so the join itself has to pass these on to the new media.
    v.setVolume(QStringLiteral("kept"), 0.5);
    v.setSilenced(QStringLiteral("quiet"), true);
    runTask(v.join(x));
    // What was kept reaches the call's media; music mode sends at the highest rate, in stereo.
    EXPECT_EQ(medias[0]->peerVolume.value("kept"), 0.5);
    EXPECT_TRUE(medias[0]->peerMuted.value("quiet"));
    // The stored 64 gives way to 510 because music mode is on.
    EXPECT_EQ(v.session()->kbps(), 510);
    EXPECT_TRUE(v.session()->stereo());
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0].music);

    // During a call a volume goes straight to the running media.
    v.setVolume(QStringLiteral("someone"), 1.5);
    EXPECT_EQ(medias[0]->peerVolume.value("someone"), 1.5);
    // Stores the choice for later calls and switches the microphone of the running one, without
    // making new media.
    runTask(v.useInput(QStringLiteral("mic-2")));
    EXPECT_EQ(state->choice("voice_input", ""), "mic-2");
    EXPECT_EQ(medias[0]->inputs, QStringList{"mic-2"});
    state->set(QStringLiteral("voice_in_volume"), QStringLiteral("150"));
    // Writing the preference alone does not reach the call; settingsChanged reads the settings
    // again and applies them. The count of 1 shows that useInput did not go this way.
    runTask(v.settingsChanged());
    ASSERT_EQ(medias[0]->applied.size(), 1);
    EXPECT_EQ(medias[0]->applied[0].inVolume, 150);

    // Forgetting the channel of the running call ends the call first: the session goes, the
    // microphone is released and the room is left.
    runTask(v.forget(x));
    EXPECT_EQ(v.session(), nullptr);
    EXPECT_FALSE(medias[0]->microphone);
    EXPECT_TRUE(v.channels().isEmpty());
    // The hub is also told to stop watching the room, the counterpart of the "look" sent when the
    // channel was made.
    waitUntil([&] {
        const auto said = hub.saidBy(me());
        return std::any_of(said.begin(), said.end(), [&](const QJsonObject& o) { return o.value("unlook") == x.room(); });
    });
    EXPECT_TRUE(hub.membersOf(x.room()).isEmpty());
}

}  // namespace voice_test
