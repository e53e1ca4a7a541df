// Calls on the program's engine over loopback: members joined through the
// tests' hub with real sessions, each with its own engine whose microphone is
// the library's pulsed noise and whose camera is a drawn test picture, with
// loopback addresses allowed and no ICE servers.

#include "capture_processing.h"
#include "desk_voice_fx.h"
#include "engine_maker.h"
#include "media_mesh.h"
#include "pulse_server.h"
#include "run_task.h"
#include "voice_fixture.h"

#include "voice/engine_media.h"
#include "voice/voice_fx.h"

#include "velan/capture_hook.h"
#include "velan/messenger.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <thread>

using namespace velan;
using namespace velan::test;

namespace engine_call_test {

// Runs real calls between engines in one process and checks connections, sound levels, video
// limits, device changes and teardown. An EngineMember holds one member's carrier, route, engine,
// media and session; EngineCall::join adds members to one channel one after another and waits
// until each pair is connected. Tests then act through a member's session or media and poll the
// other side with a time limit, because sound and state arrive there in their own time. Later
// tests leave out layers: the capture and peer tests connect EngineMedia objects without a
// session, and one call runs over a PulseAudio server instead of generated noise.
constexpr int connectWaitMs = 30000;
// A level the pulsed noise is far above and silence far below.
constexpr double heardLevel = 0.02;
// The own level of the pulsed noise after the engine's echo cancellation (which works hard on noise) is lower.
constexpr double ownLevel = 0.005;

// Each call makes a new engine, so two members never share a microphone or a camera.
std::shared_ptr<rtc::Engine> testEngine()
{
    rtc::EngineOptions options;
    options.audio = rtc::EngineOptions::Audio::pulsedNoise;
    options.noiseAmplitude = 12000;
    options.loopback = true;
    options.syntheticCamera = true;
    auto engine = rtc::makeEngine(options);
    EXPECT_TRUE(engine);
    return engine;
}

// A host without voice effects: no modes, configurations ignored.
struct NoEffects {
    // Declared before fx because fx is built from its app side. Members are built in this order
    // and torn down in the reverse, so the messenger also outlives fx.
    Messenger messenger;
    VoiceFx fx{messenger.appSide()};
};

// The test engine, but no camera opens: as on a computer without one.
class NoCameraEngine : public rtc::Engine {
public:
    // Keeps a share in the inner engine and passes on everything but the opening of a camera, so
    // the microphone and the connections work as in the other tests.
    explicit NoCameraEngine(std::shared_ptr<rtc::Engine> inner) : m_inner(std::move(inner)) {}
    Future<QList<MediaDevice>> devices(QString kind) override { return m_inner->devices(kind); }
    Future<std::shared_ptr<rtc::Track>> openMicrophone(rtc::AudioConstraints c) override
    {
        return m_inner->openMicrophone(c);
    }
    Future<std::shared_ptr<rtc::Track>> openCamera(rtc::VideoConstraints) override
    {
        // The refusal travels in the future and is not thrown from this call, so the caller meets
        // it where it waits for the camera. The future has already failed when it is handed out.
        Completer<std::shared_ptr<rtc::Track>> refused;
        refused.failWith(Error(QStringLiteral("No camera was found.")));
        return refused.future();
    }
    Future<void> selectOutput(QString deviceId) override { return m_inner->selectOutput(deviceId); }
    std::shared_ptr<rtc::Connection> connect(const rtc::ConnectionConfig& config, rtc::ConnectionEvents events) override
    {
        return m_inner->connect(config, std::move(events));
    }
    rtc::CaptureEnergy captureEnergy() const override { return m_inner->captureEnergy(); }

private:
    std::shared_ptr<rtc::Engine> m_inner;
};

struct EngineMember {
    // The layers are built in the order in which the members are declared: the route needs the
    // carrier, the media needs the engine, and the session needs both media and route. The session
    // and the route hold plain pointers to the layer below, so that order has to be kept. Without
    // an engine passed in, the member makes a test engine of its own.
    EngineMember(TestHub& hub, const VoiceChannel& channel, const QString& name, VoiceFx* fx,
                 VoiceSettings settings = VoiceSettings(), std::shared_ptr<rtc::Engine> withEngine = nullptr)
        : carrier(carrierOn(hub)), route(std::make_unique<HubVoiceRoute>(carrier.get())),
          engine(withEngine ? std::move(withEngine) : testEngine()),
          media(std::make_shared<EngineMedia>(settings, QList<IceServer>(), engine, fx)),
          session(std::make_shared<VoiceSession>(channel, settings.sendKbps(), media, name, route.get(),
                                                 settings.music || settings.stereo, std::nullopt))
    {
    }
    // Leaves the call if the test has not done so, then lets go of the layers from the top down.
    // The session must be gone before the route, and the route before the carrier, since each was
    // given a plain pointer to the next.
    ~EngineMember()
    {
        if (!left) leave();
        session.reset();
        media.reset();
        route.reset();
        carrier.reset();
    }

    QString id() const { return carrier->signer().id(); }
    void join() { runTask(session->join(), connectWaitMs); }
    void leave()
    {
        // Set before the leave runs, so a leave that throws is not tried a second time by the
        // destructor.
        left = true;
        runTask(session->leave(), connectWaitMs);
    }
    // A member without a reading counts as 0.0. Waiting for a high level therefore also waits for
    // the member to appear, while a low level alone does not show that the member is there.
    double levelOf(const QString& who) const { return media->levels().value(who, 0.0); }

    std::unique_ptr<HubCarrier> carrier;
    std::unique_ptr<HubVoiceRoute> route;
    std::shared_ptr<rtc::Engine> engine;
    std::shared_ptr<EngineMedia> media;
    std::shared_ptr<VoiceSession> session;
    bool left = false;
};

using Members = std::vector<std::unique_ptr<EngineMember>>;

// Looks at each pair from both ends, since one side can be connected before the other: three
// members make six checks. A connection that does not exist yet counts as not connected, and a
// single member gives true at once.
bool everyoneConnected(const Members& members)
{
    for (const auto& m : members) {
        for (const auto& other : members) {
            if (other == m) continue;
            const auto pc = m->media->connectionOf(other->id());
            if (!pc || pc->connectionState() != QLatin1String("connected")) return false;
        }
    }
    return true;
}

// Also asks in both directions, so one member who cannot hear another is enough for false.
bool everyoneHeard(const Members& members)
{
    for (const auto& m : members) {
        for (const auto& other : members) {
            if (other != m && m->levelOf(other->id()) <= heardLevel) return false;
        }
    }
    return true;
}

class EngineCall : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so no member tries to join
    // through a hub that is not listening.
    void SetUp() override { ASSERT_TRUE(hub.listen()); }

    // Each member finishes joining before the next is made, so the members enter the channel in
    // the order of their index. The connections are awaited once, after the last join, and a test
    // that gets the list back can use connectionOf between any two of them.
    Members join(int n, VoiceSettings settings = VoiceSettings())
    {
        Members members;
        for (int i = 0; i < n; ++i) {
            members.push_back(std::make_unique<EngineMember>(hub, channel, QStringLiteral("Member %1").arg(i),
                                                             &effects.fx, settings));
            members.back()->join();
        }
        waitUntil([&] { return everyoneConnected(members); }, connectWaitMs, "every connection connected");
        return members;
    }

    // Members live in the test body and are gone before the fixture's own fields, so the hub and
    // the effects they use outlast them.
    TestHub hub;
    VoiceChannel channel = VoiceChannel::make(QStringLiteral("Loopback"));
    NoEffects effects;
};

class EngineCallOfSize : public EngineCall, public ::testing::WithParamInterface<int> {};

TEST_P(EngineCallOfSize, MembersConnectHearEachOtherAndSpeakTheOpusParameters)
{
    VoiceSettings settings;
    // These settings come back in the description below: 64 kbit/s as maxaveragebitrate=64000, and
    // no stereo as stereo=0 and sprop-stereo=0.
    settings.kbps = 64;
    settings.stereo = false;
    Members members = join(GetParam(), settings);
    waitUntil([&] { return everyoneHeard(members); }, connectWaitMs, "every member heard by every other");
    // The own level is a moving reading of the microphone; a loaded machine can catch it between words.
    waitUntil(
        [&] {
            // "me" is the key under which a member finds the level of its own microphone; the
            // other members are found under their ids.
            return std::all_of(members.begin(), members.end(),
                               [](const auto& m) { return m->levelOf(QStringLiteral("me")) > ownLevel; });
        },
        connectWaitMs, "every member's own level");

    for (const auto& m : members) {
        for (const auto& other : members) {
            if (other == m) continue;
            // The remote description was written at the other end, so this checks what was really
            // sent across and not just what was set locally.
            const auto remote = m->media->connectionOf(other->id())->remoteDescription();
            ASSERT_TRUE(remote);
            // The engine writes the parameters back in an order of its own.
            const QRegularExpressionMatch fmtp =
                QRegularExpression(QStringLiteral("a=fmtp:111 ([^\\r\\n]*)")).match(*remote);
            ASSERT_TRUE(fmtp.hasMatch()) << "no Opus parameters in the description from the other member";
            const QStringList parameters = fmtp.captured(1).split(QLatin1Char(';'));
            for (const char* p : {"stereo=0", "sprop-stereo=0", "maxaveragebitrate=64000", "maxplaybackrate=48000",
                                  "cbr=1", "usedtx=0"})
                EXPECT_TRUE(parameters.contains(QString::fromLatin1(p))) << p;
            EXPECT_TRUE(m->media->remote().value(other->id()).audio);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loopback, EngineCallOfSize, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Whatever is not 2 is named ThreeMembers, which fits the two sizes
                             // listed. A further size needs a name of its own here, because test
                             // names within a suite must differ.
                             return info.param == 2 ? std::string("TwoMembers") : std::string("ThreeMembers");
                         });

// The video sender of one member's connection to another.
rtc::SendParameters videoSent(const EngineMember& from, const EngineMember& to)
{
    // Takes the first video transceiver of a connection that must already exist. Without one a
    // failure is recorded and empty parameters come back, for which encodings.value(0) gives a
    // default instead of failing.
    for (const auto& t : from.media->connectionOf(to.id())->transceivers()) {
        if (t->kind() == rtc::MediaKind::video) return t->sender()->parameters();
    }
    ADD_FAILURE() << "no video sender";
    return {};
}

TEST_F(EngineCall, TheVideoSendersLimitsFollowTheNumberOfMembers)
{
    Members members = join(2);
    EngineMember& a = *members[0];
    EngineMember& b = *members[1];
    // One peer at 1080p: the quality's cap.
    waitUntil([&] { return videoSent(a, b).encodings.value(0).maxBitrate == 12'000'000; }, connectWaitMs, "one peer");

    // The third member joins here and not at the start, because the limit with a single peer has
    // to be seen first.
    members.push_back(std::make_unique<EngineMember>(hub, channel, QStringLiteral("Third"), &effects.fx));
    members.back()->join();
    waitUntil([&] { return everyoneConnected(members); }, connectWaitMs, "three connected");
    runTask(a.session->setVideo(true), connectWaitMs);
    // Member a has a sender for each of the others, and both must get the lower limits. A scale of
    // 1.5 turns 1080 lines into 720.
    for (const EngineMember* to : {&b, members[2].get()}) {
        waitUntil([&] {
            const rtc::SendParameters p = videoSent(a, *to);
            return p.encodings.value(0).maxBitrate == 4'000'000 && p.encodings.value(0).scaleResolutionDownBy == 1.5 &&
                   p.degradationPreference == QStringLiteral("balanced");
        }, connectWaitMs, "two peers: 4 Mbit/s scaled by 1.5");
    }

    members[2]->leave();
    // The limits follow the number of peers, so the test first waits until a has dropped its
    // connection to the third, then for the full rate and size to return.
    waitUntil([&] { return !a.media->connectionOf(members[2]->id()); }, connectWaitMs, "the third gone");
    waitUntil([&] {
        const rtc::SendParameters p = videoSent(a, b);
        return p.encodings.value(0).maxBitrate == 12'000'000 && p.encodings.value(0).scaleResolutionDownBy == 1.0;
    }, connectWaitMs, "one peer again");
}

TEST_F(EngineCall, MutingBringsTheRemoteLevelToAboutZero)
{
    Members members = join(2);
    EngineMember& a = *members[0];
    EngineMember& b = *members[1];
    // The silence checked below means something only if a was heard before it.
    waitUntil([&] { return b.levelOf(a.id()) > heardLevel; }, connectWaitMs, "a heard");

    a.session->setMuted(true);
    waitUntil([&] { return b.levelOf(a.id()) < 0.005 && a.levelOf(QStringLiteral("me")) < 0.005; }, connectWaitMs,
              "a silent for b and for itself");
    // Muting works in one direction: a still hears b.
    EXPECT_GT(a.levelOf(b.id()), heardLevel);

    a.session->setMuted(false);
    waitUntil([&] { return b.levelOf(a.id()) > heardLevel; }, connectWaitMs, "a heard again");
}

TEST_F(EngineCall, TheCameraComesAndGoesWithoutRenegotiation)
{
    VoiceSettings settings;
    settings.video = 480;
    Members members = join(2, settings);
    EngineMember& a = *members[0];
    EngineMember& b = *members[1];
    const auto toB = a.media->connectionOf(b.id());
    const auto toA = b.media->connectionOf(a.id());
    // Both descriptions are kept from before the camera is used. If they are unchanged at the end,
    // video went on and off without a new offer or answer.
    const std::optional<QString> offered = toB->localDescription();
    const std::optional<QString> answered = toA->localDescription();

    runTask(a.session->setVideo(true), connectWaitMs);
    ASSERT_TRUE(a.media->camera());
    waitUntil([&] { return a.media->camera()->count() > 0; }, connectWaitMs, "the own preview");
    // 480 lines wide-screen; the engine may scale the camera down while the machine is busy, keeping its shape.
    const QSize own = a.media->camera()->frame().size();
    EXPECT_GT(own.height(), 0);
    EXPECT_LE(own.height(), 480);
    // The expected shape is 854 / 480, about 1.779. A picture scaled to 640 by 360 gives 1.778 and
    // passes, while a 4:3 picture gives 1.333 and fails. The max keeps a height of 0, already
    // reported above, from becoming a division by zero.
    EXPECT_NEAR(double(own.width()) / std::max(1, own.height()), 854.0 / 480.0, 0.01)
        << own.width() << "x" << own.height();
    waitUntil([&] {
        const auto video = b.media->remote().value(a.id()).video;
        // Several frames are asked for, so a single picture that then stands still is not enough.
        return video && video->count() > 5;
    }, connectWaitMs, "b sees a's camera");

    runTask(a.session->setVideo(false), connectWaitMs);
    EXPECT_FALSE(a.media->camera());
    // The track is still used after the camera has gone: for b the video stops delivering frames,
    // but its track is not taken away.
    const auto video = b.media->remote().value(a.id()).video;
    // Frames on their way may still land; then none come.
    QThread::msleep(500);
    drainEvents();
    const qint64 settled = video->count();
    QThread::msleep(700);
    drainEvents();
    // The number was taken after half a second for late frames. If it is the same 700 ms later, no
    // frame came in between.
    EXPECT_EQ(video->count(), settled);

    EXPECT_EQ(toB->localDescription(), offered);
    EXPECT_EQ(toA->localDescription(), answered);
    EXPECT_EQ(toB->signalingState(), QStringLiteral("stable"));
    EXPECT_EQ(toA->signalingState(), QStringLiteral("stable"));
}

TEST_F(EngineCall, ACameraThatCannotOpenLeavesVideoOffAndSaysSo)
{
    // Only the camera is refused here. The microphone comes from a working test engine, so the
    // join itself succeeds.
    EngineMember a(hub, channel, QStringLiteral("Ada"), &effects.fx, VoiceSettings(),
                   std::make_shared<NoCameraEngine>(testEngine()));
    a.join();
    // A raw member keeps the messages it received, so the test can read exactly what a told the
    // others.
    RawMember r(hub, channel);
    r.join();
    // The first message is awaited before the camera is tried, so a second one further down must
    // have been sent later.
    waitUntil([&] { return !r.heardFrom(a.id()).isEmpty(); }, connectWaitMs, "a's \"me\"");

    try {
        runTask(a.session->setVideo(true), connectWaitMs);
        ADD_FAILURE() << "the camera opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), QStringLiteral("No camera was found."));
    }
    EXPECT_FALSE(a.session->video());
    EXPECT_FALSE(a.media->camera());
    // A failed attempt still has to be followed by a new message, so that the others end up with a
    // state that matches a's session.
    waitUntil([&] { return r.heardFrom(a.id()).size() >= 2; }, connectWaitMs, "a's \"me\" again");
    const QVariantMap said = r.heardFrom(a.id()).last();
    EXPECT_EQ(said.value(QStringLiteral("t")), QStringLiteral("me"));
    EXPECT_EQ(said.value(QStringLiteral("v")), false);
}

TEST_F(EngineCall, AnotherMicrophoneIsSentWithoutRenegotiation)
{
    Members members = join(2);
    EngineMember& a = *members[0];
    EngineMember& b = *members[1];
    const auto toB = a.media->connectionOf(b.id());
    const std::optional<QString> offered = toB->localDescription();
    a.session->setMuted(true);
    waitUntil([&] { return b.levelOf(a.id()) < 0.005; }, connectWaitMs, "a muted");

    // An empty device id is passed straight to the media while a is muted. This replaces the
    // microphone within the running call.
    runTask(a.media->setInput(QString()), connectWaitMs);
    // The new microphone keeps the old one's mute.
    QThread::msleep(600);
    drainEvents();
    // If the mute had been lost, noise from the new microphone would have reached b in the 600 ms
    // before this. Read at once, the level would show just the old silence.
    EXPECT_LT(b.levelOf(a.id()), 0.005);
    a.session->setMuted(false);
    waitUntil([&] { return b.levelOf(a.id()) > heardLevel; }, connectWaitMs, "the new microphone heard");
    // The same description as before means the new microphone went into the existing connection
    // without a new offer.
    EXPECT_EQ(toB->localDescription(), offered);
}

TEST_F(EngineCall, LeavingClosesTheConnections)
{
    Members members = join(3);
    EngineMember& a = *members[0];
    EngineMember& c = *members[2];
    // The connections are kept before the leave, so their final state can still be read once the
    // call has let go of them.
    const auto cToA = c.media->connectionOf(a.id());
    const auto cToB = c.media->connectionOf(members[1]->id());

    c.leave();
    // Checked without waiting: when leave has run to its end, the leaver's own connections are
    // already closed. The others learn of it later, so they are polled below.
    EXPECT_EQ(cToA->connectionState(), QStringLiteral("closed"));
    EXPECT_EQ(cToB->connectionState(), QStringLiteral("closed"));
    EXPECT_TRUE(c.media->remote().isEmpty());
    for (const EngineMember* m : {&a, members[1].get()}) {
        waitUntil([&] { return !m->media->connectionOf(c.id()) && !m->media->remote().contains(c.id()); },
                  connectWaitMs, "the others forget the one who left");
    }
    // Only the connections to the one who left may go; the two who stay keep theirs.
    EXPECT_TRUE(a.media->connectionOf(members[1]->id()));
}

TEST_F(EngineCall, PlaybackFollowsVolumesSilencesAndDeafening)
{
    VoiceSettings settings;
    // An output volume of 200 % is a factor of 2 on top of each member's own volume: 2.0 becomes
    // 4.0, and 1.0 becomes 2.0.
    settings.outVolume = 200;
    Members members = join(2, settings);
    EngineMember& a = *members[0];
    const QString b = members[1]->id();
    waitUntil([&] { return a.media->playbackOf(b).has_value(); }, connectWaitMs, "b heard");

    // The cases run in order on the same call, and each starts from what the one before left
    // behind. "silenced" expects a volume of 0.0 because the case before it set that, so the cases
    // cannot be reordered on their own.
    struct Case {
        const char* what;
        std::function<void()> act;
        // Whether the track plays is kept apart from how loud it is: a volume of 0 is still on,
        // while deafening turns it off and keeps the volume at 2.0 for later.
        bool on;
        double volume;
    };
    const Case cases[] = {
        {"volume 2 at 200 %", [&] { a.media->setPeerVolume(b, 2.0); }, true, 4.0},
        {"volume 0", [&] { a.media->setPeerVolume(b, 0.0); }, true, 0.0},
        {"silenced", [&] { a.media->setPeerMuted(b, true); }, false, 0.0},
        {"no longer silenced but deafened",
         [&] {
             a.media->setPeerMuted(b, false);
             a.media->setPeerVolume(b, 1.0);
             a.media->setDeafened(true);
         },
         false, 2.0},
        {"hearing again", [&] { a.media->setDeafened(false); }, true, 2.0},
    };
    for (const Case& c : cases) {
        c.act();
        // Read directly after the act, so the change must have been applied by the time the call
        // returns. Comparing with a filled optional also fails if b has no playback at all.
        EXPECT_EQ(a.media->playbackOf(b), std::make_optional(std::pair{c.on, c.volume})) << c.what;
    }
    // A silenced member is not heard.
    a.media->setPeerMuted(b, true);
    waitUntil([&] { return a.levelOf(b) < 0.005; }, connectWaitMs, "b silenced");
}

// ---- the host's capture hook on the engine's capture path

TEST(EngineCapture, AVoiceEffectsGainOfZeroSilencesTheRemoteLevel)
{
    // Made first, gone last: the engines' capture threads call into them.
    host::CapturePostProcessing capture;
    host::DeskVoiceFx deskFx(capture);
    Messenger messenger;
    deskFx.registerWith(messenger.hostSide());
    VoiceFx fx(messenger.appSide());
    capture.attachToEngine();
    // The hook belongs to the whole process, so it must be cleared before capture goes.
    // Destruction runs in reverse: the engines declared below go first, then this clears the hook,
    // then capture is destroyed. It also works when an assertion returns early.
    struct Unhook {
        ~Unhook() { rtc::setCaptureHook(nullptr); }
    } unhook;

    VoiceSettings silent;
    // Noise reduction is off so that the gain alone decides whether the level is zero.
    silent.noise = NoiseMode::off;
    silent.inVolume = 0;  // the gain the host applies to every captured buffer
    const auto a = std::make_shared<EngineMedia>(silent, QList<IceServer>(), testEngine(), &fx);
    const auto b = std::make_shared<EngineMedia>(silent, QList<IceServer>(), testEngine(), &fx);
    runTask(a->start(), connectWaitMs);
    // Checked before any level is read, since silence would prove nothing if the effects were not
    // attached to the capture path.
    ASSERT_TRUE(deskFx.attached());
    runTask(b->start(), connectWaitMs);
    // The two ends are connected straight to each other, without hub or session. The names given
    // here are the ids under which playback and levels are looked up below.
    const QList<MeshMember> mesh{{QStringLiteral("a"), a}, {QStringLiteral("b"), b}};
    runTask(connectMesh(mesh), connectWaitMs);
    waitUntil([&] { return meshConnected(mesh); }, connectWaitMs, "connected");
    // A missing reading counts as 0.0, so the silence below would hold even before any sound could
    // arrive. Waiting for a's track at b rules that out.
    waitUntil([&] { return b->playbackOf(QStringLiteral("a")).has_value(); }, connectWaitMs, "a's track at b");
    // Levels are read long enough to settle.
    QThread::msleep(2000);
    drainEvents();
    EXPECT_LT(b->levels().value(QStringLiteral("a"), 0.0), 0.005);
    EXPECT_LT(a->levels().value(QStringLiteral("me"), 0.0), 0.005);

    VoiceSettings loud = silent;
    loud.inVolume = 100;
    // The gain goes from 0 to 1 within the same call. Hearing a afterwards shows that the silence
    // came from the gain and not from a broken path; b keeps its gain of 0.
    runTask(a->applyLive(loud), connectWaitMs);
    waitUntil([&] { return b->levels().value(QStringLiteral("a"), 0.0) > heardLevel; }, connectWaitMs,
              "heard at gain 1");
    runTask(a->stop(), connectWaitMs);
    runTask(b->stop(), connectWaitMs);
}

// ---- over the sound system

// Plays a tone into a sink, or measures what reaches a source, through the sound system on a thread of
// its own: 10 ms frames of 48 kHz mono.
class PulseStream {
public:
    enum class Role { play, measure };
    static constexpr int frame = 480;
    static constexpr double toneAmplitude = 0.3;

    // The thread starts in the constructor's body, when all the other fields have their values, so
    // run never sees one that is not yet set.
    PulseStream(Role role, const QString& device) : m_role(role), m_device(device.toStdString())
    {
        m_thread = std::thread([this] { run(); });
    }
    // Run looks at the flag once per frame, so the join returns after the read or write in hand
    // has ended. Joining is needed because the thread uses this object's fields.
    ~PulseStream()
    {
        m_stop.store(true);
        m_thread.join();
    }

    // The root mean square of the last 200 ms, 0..1.
    double level() const { return m_level.load(); }
    // Set when the stream could not be opened. The test looks at it while waiting, so it can stop
    // at once instead of running to the time limit.
    bool failed() const { return m_failed.load(); }

private:
    void run()
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
        // Sizes are in bytes, and uint32_t(-1) leaves a field to the server. A frame of 480
        // samples at 2 bytes is 960 bytes: playing asks for a buffer of four frames, 3840 bytes or
        // 40 ms, and recording for pieces of one frame, 10 ms.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.tlength = frame * 2 * 4;
        attr.fragsize = frame * 2;
        const bool play = m_role == Role::play;
        int error = 0;
        pa_simple* s = pa_simple_new(nullptr, "velan-test", play ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD,
                                     m_device.c_str(), play ? "tone" : "measure", &spec, nullptr, &attr, &error);
        if (!s) {
            m_failed.store(true);
            return;
        }
        std::vector<int16_t> samples(frame);
        std::vector<double> window;  // the squares of the last 20 frames
        // Runs on from frame to frame, so the sine continues across the frame borders without a
        // jump that would be heard as a click.
        size_t phase = 0;
        while (!m_stop.load()) {
            if (play) {
                for (int16_t& v : samples)
                    v = int16_t(toneAmplitude * 32767 * std::sin(2 * M_PI * 440.0 * double(phase++) / 48000));
                // The write blocks while the server's buffer is full, which keeps this loop at the
                // speed of the sound without any sleep.
                if (pa_simple_write(s, samples.data(), samples.size() * 2, &error) < 0) break;
                continue;
            }
            if (pa_simple_read(s, samples.data(), samples.size() * 2, &error) < 0) break;
            double sum = 0;
            for (const int16_t v : samples) sum += (v / 32768.0) * (v / 32768.0);
            // The mean square of one frame. The root is taken later over the whole window, because
            // averaging the roots would not give the true level.
            window.push_back(sum / frame);
            // Twenty frames of 10 ms are 200 ms. Until the window is full, the mean is taken over
            // the frames there are.
            if (window.size() > 20) window.erase(window.begin());
            double mean = 0;
            for (const double w : window) mean += w;
            m_level.store(std::sqrt(mean / double(window.size())));
        }
        // A failed read or write leaves the loop and ends here too, so an opened stream is freed
        // either way.
        pa_simple_free(s);
    }

    Role m_role;
    std::string m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<double> m_level{0};
    std::thread m_thread;
};

std::shared_ptr<rtc::Engine> soundSystemEngine()
{
    // Sound goes through the system's devices here, which lets a test choose what each member
    // records and plays. The camera stays synthetic, so none has to be present.
    rtc::EngineOptions options;
    options.audio = rtc::EngineOptions::Audio::system;
    options.loopback = true;
    options.syntheticCamera = true;
    auto engine = rtc::makeEngine(options);
    EXPECT_TRUE(engine);
    return engine;
}

TEST(EngineCallOverPulseAudio, AToneIntoOneMicrophoneIsHeardAtTheOthersSpeakerUntilMuted)
{
    // A tone played into "tone" is Ada's microphone (its monitor); Ben plays the call into "heard", whose
    // monitor is measured. Ada hears Ben, who stays muted, into "tone" too.
    PulseServer server({QStringLiteral("module-null-sink sink_name=tone sink_properties=device.description=Tone"),
                        QStringLiteral("module-null-sink sink_name=heard sink_properties=device.description=Heard")});
    // A machine that cannot run a sound server says nothing about the call, so the test is skipped
    // with the reason instead of failing.
    if (!server.up())
        GTEST_SKIP() << "No PulseAudio server for the call over the sound system: " << server.why().toStdString();
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    const VoiceChannel channel = VoiceChannel::make(QStringLiteral("Sound"));
    NoEffects effects;
    VoiceSettings direct;
    // Echo cancellation, gain control and noise reduction are off, so the tone passes unshaped.
    // Such processing could take a steady tone for noise and weaken it.
    direct.echo = false;
    direct.gain = false;
    direct.noise = NoiseMode::off;
    VoiceSettings ada = direct;
    // In PulseAudio the monitor of a sink is a source that records whatever is played into it, so
    // Ada's microphone picks up the tone.
    ada.input = QStringLiteral("tone.monitor");
    ada.output = QStringLiteral("tone");
    VoiceSettings ben = direct;
    ben.input = QStringLiteral("heard.monitor");
    ben.output = QStringLiteral("heard");

    Members members;
    members.push_back(
        std::make_unique<EngineMember>(hub, channel, QStringLiteral("Ada"), &effects.fx, ada, soundSystemEngine()));
    members.back()->join();
    members.push_back(
        std::make_unique<EngineMember>(hub, channel, QStringLiteral("Ben"), &effects.fx, ben, soundSystemEngine()));
    members.back()->join();
    EngineMember& a = *members[0];
    EngineMember& b = *members[1];
    // Ben's microphone is the monitor of the sink his own speaker plays into. Unmuted, he would
    // send Ada's tone back to her, where it would be played into her microphone's sink and go
    // round in a loop.
    b.session->setMuted(true);
    waitUntil([&] { return everyoneConnected(members); }, connectWaitMs, "connected");

    // Both streams are declared after the server, so their threads are joined before the server is
    // taken down.
    PulseStream tone(PulseStream::Role::play, QStringLiteral("tone"));
    PulseStream heard(PulseStream::Role::measure, QStringLiteral("heard.monitor"));
    constexpr double heardAbove = 0.05;  // the tone's own level is 0.3 / sqrt(2), about 0.21
    constexpr double silentBelow = 0.005;
    waitUntil([&] { return heard.level() > heardAbove || heard.failed() || tone.failed(); }, connectWaitMs,
              "the tone at Ben's speaker");
    ASSERT_FALSE(tone.failed() || heard.failed()) << "the test's own streams could not open";
    // The level covers the last 200 ms, so after 300 ms more the window holds none of the time
    // before the tone arrived.
    QThread::msleep(300);
    const double playing = heard.level();
    EXPECT_GT(playing, heardAbove);

    a.session->setMuted(true);
    // A busy machine's jitter buffer may still hold some of the tone, with gaps: silence must last.
    QElapsedTimer quiet;
    waitUntil(
        [&] {
            // A level of 0.005 or more stops the timer and the next quiet reading starts it
            // afresh, so gaps do not add up: 600 ms of quiet, a burst and another 600 ms are not
            // enough.
            if (heard.level() >= silentBelow)
                quiet.invalidate();
            else if (!quiet.isValid())
                quiet.start();
            return quiet.isValid() && quiet.elapsed() > 1000;
        },
        connectWaitMs, "a second of silence at Ben's speaker");
    const double muted = heard.level();
    // Both levels go into the test report and to the output as measurements; the checks themselves
    // are the waits and comparisons above.
    RecordProperty("heardWhilePlaying", std::to_string(playing));
    RecordProperty("heardWhileMuted", std::to_string(muted));
    std::printf("Far-end level while the tone plays: %.4f; after mute: %.5f\n", playing, muted);
}

// ---- no sound system

TEST(EngineMediaWithoutSound, ACallFailsToStartWithAReasonAndNoDevicesAreListed)
{
    // The new directory is empty, so the socket path made from it below leads to no server.
    QTemporaryDir nowhere;
    const QByteArray previous = qgetenv("PULSE_SERVER");
    // A server that is named is never started on demand.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("none"))).toUtf8());
    // Puts the variable back even when an assertion returns early, because later tests in the same
    // process would otherwise look for the missing server. An empty old value is treated as one
    // that was not set.
    struct Restore {
        QByteArray previous;
        ~Restore()
        {
            if (previous.isEmpty()) qunsetenv("PULSE_SERVER");
            else qputenv("PULSE_SERVER", previous);
        }
    } restore{previous};

    NoEffects effects;
    // Made without the test options and after the variable is set, so it turns to the sound system
    // instead of the generated noise.
    const std::shared_ptr<rtc::Engine> engine = rtc::makeEngine();
    ASSERT_TRUE(engine);
    // Having no sound server gives empty lists rather than an error, so a menu can still be shown.
    for (const char* kind : {"audioinput", "audiooutput"})
        EXPECT_TRUE(runTask(EngineMedia::devices(engine, QString::fromLatin1(kind))).isEmpty()) << kind;
    const auto media = std::make_shared<EngineMedia>(VoiceSettings(), QList<IceServer>(), engine, &effects.fx);
    try {
        runTask(media->start());
        ADD_FAILURE() << "the call started without a microphone";
    } catch (const Error& e) {
        // Only the beginning is compared, because the rest is the reason given from below.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("The microphone could not be opened: "))) << e.text().toStdString();
    }
    // Stopping has to work after a start that failed, as there may be parts to put away.
    runTask(media->stop());
}

// ---- candidates and descriptions without a hub

TEST(EngineMediaPeer, CandidatesThatComeBeforeTheDescriptionAreAddedOnceItIsSet)
{
    NoEffects effects;
    const auto a = std::make_shared<EngineMedia>(VoiceSettings(), QList<IceServer>(), testEngine(), &effects.fx);
    const auto b = std::make_shared<EngineMedia>(VoiceSettings(), QList<IceServer>(), testEngine(), &effects.fx);
    runTask(a->start());
    runTask(b->start());
    QList<IceCandidate> fromA;
    // The callback gets the candidates that a gathers for b. They are held in a list here so that
    // the test decides when b sees them, while b's own go to a as they come, each in a spawned
    // task because the callback cannot wait.
    const auto toB = a->peer(QStringLiteral("b"), [&](const IceCandidate& c) { fromA.append(c); });
    const auto toA = b->peer(QStringLiteral("a"), [&](const IceCandidate& c) { spawn(toB->addCandidate(c)); });

    const QString offer = runTask(toB->makeOffer());
    waitUntil([&] { return !fromA.isEmpty(); }, connectWaitMs, "a's candidates");
    QThread::msleep(300);
    // Further candidates may follow the first, so 300 ms are allowed before the list is taken as
    // it stands.
    drainEvents();
    // All of a's candidates reach b before its offer does.
    for (const IceCandidate& c : std::as_const(fromA)) runTask(toA->addCandidate(c));
    const auto early = b->connectionOf(QStringLiteral("a"));
    // With the offer not yet taken, b has no connection or one without a remote description. The
    // candidates given above therefore had to be held back until there was one.
    EXPECT_FALSE(early && early->remoteDescription());
    const QString answer = runTask(toA->takeOffer(offer));
    runTask(toB->takeAnswer(answer));
    const QList<MeshMember> mesh{{QStringLiteral("a"), a}, {QStringLiteral("b"), b}};
    waitUntil([&] { return meshConnected(mesh); }, connectWaitMs, "connected");

    // The lambda is a coroutine that refers to local variables. That works because runTask
    // finishes it within this same statement, while the lambda and the variables still exist.
    const QList<QVariantMap> stats = runTask([&]() -> QCoro::Task<QList<QVariantMap>> {
        auto reading = b->connectionOf(QStringLiteral("a"))->stats();
        co_return co_await std::move(reading);
    }());
    // Without them b would know a only from a's checks (peer-reflexive), never as a host candidate a gave.
    QSet<qint64> earlyPorts;
    for (const IceCandidate& c : std::as_const(fromA)) {
        // A candidate line begins with foundation, component, transport, priority, address and
        // port, so the port is part 5 counted from 0. A candidate without text or with fewer parts
        // is passed over.
        const QStringList parts = c.candidate.value_or(QString()).split(QLatin1Char(' '));
        if (parts.size() > 5) earlyPorts.insert(parts[5].toLongLong());
    }
    bool given = false;
    // The kind, the type and the port must all match. A peer-reflexive entry with the same port
    // does not count, since b could have found that one without being given anything.
    for (const QVariantMap& s : stats) {
        if (s.value(QStringLiteral("type")) == QStringLiteral("remote-candidate") &&
            s.value(QStringLiteral("candidateType")) == QStringLiteral("host") &&
            earlyPorts.contains(s.value(QStringLiteral("port")).toLongLong()))
            given = true;
    }
    EXPECT_TRUE(given) << "no candidate given early was added";
    runTask(a->stop());
    runTask(b->stop());
}

TEST(EngineMediaPeer, AMemberWhoseConnectionWasReplacedKeepsTheNewOne)
{
    NoEffects effects;
    const auto a = std::make_shared<EngineMedia>(VoiceSettings(), QList<IceServer>(), testEngine(), &effects.fx);
    runTask(a->start());
    // Nobody answers in this test, so the candidates are dropped. It is about which connection a
    // keeps under the name "b".
    const auto first = a->peer(QStringLiteral("b"), [](const IceCandidate&) {});
    runTask(first->makeOffer());
    // The session closes the old connection before it asks for a new one.
    runTask(first->close());
    const auto second = a->peer(QStringLiteral("b"), [](const IceCandidate&) {});
    // After a close, asking for the same member must give a new peer and not the closed one.
    EXPECT_NE(first, second);
    runTask(second->makeOffer());
    const auto made = a->connectionOf(QStringLiteral("b"));
    ASSERT_TRUE(made);
    // This second close of the old peer comes when "b" already stands for the new connection.
    // Closing must remove a peer's own connection only; if it went by the name alone, the new one
    // would be lost here.
    runTask(first->close());
    EXPECT_EQ(a->connectionOf(QStringLiteral("b")), made);
    runTask(a->stop());
}

}  // namespace engine_call_test
