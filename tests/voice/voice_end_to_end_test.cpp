// Two voice controllers, each with the program's own engine on loopback, meet
// in one channel through the tests' hub and hear each other: one makes the
// channel and shares it, the other takes it from a friend and joins.

#include "run_task.h"
#include "voice_fakes.h"
#include "voice_fixture.h"

#include "engine_maker.h"
#include "fake_calls.h"
#include "voice/engine_media.h"
#include "voice/ui/voice_look.h"
#include "voice/voice_fx.h"

#include "velan/messenger.h"

#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace voice_end_to_end_test {

constexpr int callWaitMs = 30000;
// The library's pulsed noise is far above this, silence far below.
constexpr double heard = 0.02;

// One copy of the program's voice side: preferences, a world, the controller and its engine.
struct Side {
    Side(TestHub& hub, const QString& name, VoiceFx* fx)
    {
        state = std::make_unique<AppState>(prefs);
        runTask(state->load());
        auto w = std::make_unique<FakeWorld>();
        world = w.get();
        world->display = name;
        voice = std::make_unique<Voice>(std::move(w));
        VoiceStart how;
        how.hubUrl = hub.url();
        how.iceServers = {};
        how.makeMedia = [fx](const VoiceSettings& settings, const QList<IceServer>& ice) -> std::shared_ptr<RtcMedia> {
            rtc::EngineOptions options;
            options.audio = rtc::EngineOptions::Audio::pulsedNoise;
            options.noiseAmplitude = 12000;
            options.loopback = true;
            auto engine = rtc::makeEngine(options);
            if (!engine) return nullptr;
            return std::make_shared<EngineMedia>(settings, ice, std::move(engine), fx);
        };
        runTask(voice->start(state.get(), how));
    }
    ~Side()
    {
        if (voice && voice->session()) runTask(voice->leave(), callWaitMs);
        voice.reset();
    }

    QString me() const { return voice->me().value_or(QString()); }
    double levelOf(const QString& id) const { return voice_look::levels(*voice).value(id, 0.0); }

    std::shared_ptr<MemoryPrefs> prefs = std::make_shared<MemoryPrefs>();
    std::unique_ptr<AppState> state;
    FakeWorld* world = nullptr;
    std::unique_ptr<Voice> voice;
};

TEST(VoiceEndToEnd, TwoControllersJoinOneChannelThroughTheHubAndHearEachOther)
{
    TestHub hub;
    ASSERT_TRUE(hub.listen());
    UsingFakeCalls calls;
    calls->on("voice").answer(QVariantMap{});
    Messenger messenger;
    VoiceFx fx(messenger.appSide());

    Side ann(hub, QStringLiteral("Ann"), &fx);
    Side ben(hub, QStringLiteral("Ben"), &fx);
    const VoiceChannel kitchen = runTask(ann.voice->make(QStringLiteral("Kitchen")));
    waitUntil([&] { return ann.voice->route() && ann.voice->hub()->isAccepted(); }, callWaitMs, "Ann on the hub");

    // Ann shares the kitchen with Ben, her friend; his controller keeps it and goes on the hub.
    ann.world->known = {QStringLiteral("ben-net")};
    ann.world->via = QStringLiteral("hub");
    const Buddy benBuddy(QStringLiteral("ben"), QStringLiteral("ben-net"), {}, QStringLiteral("Ben"), {},
                         QStringLiteral("yes"), 0);
    EXPECT_EQ(runTask(ann.voice->share(kitchen, {benBuddy})), 1);
    ASSERT_EQ(ann.world->sent.size(), 1);
    ben.world->buddies = {Buddy(QStringLiteral("ann"), QStringLiteral("ann-net"), {}, QStringLiteral("Ann"), {},
                                QStringLiteral("yes"), 0)};
    ben.world->receive(QStringLiteral("ann-net"), ann.world->sent[0].body);
    ASSERT_EQ(ben.voice->channels().size(), 1);
    EXPECT_EQ(ben.voice->channels()[0].seed(), kitchen.seed());
    waitUntil([&] { return ben.voice->route() && ben.voice->hub()->isAccepted(); }, callWaitMs, "Ben on the hub");

    runTask(ann.voice->join(kitchen), callWaitMs);
    runTask(ben.voice->join(ben.voice->channels()[0]), callWaitMs);
    waitUntil(
        [&] {
            return ann.voice->session() && ann.voice->session()->member(ben.me()) && ben.voice->session() &&
                   ben.voice->session()->member(ann.me());
        },
        callWaitMs, "each in the other's call");
    waitUntil([&] { return ann.voice->nameOf(ben.me()) == QStringLiteral("Ben"); }, callWaitMs, "Ben's name");
    waitUntil([&] { return ann.levelOf(ben.me()) > heard && ben.levelOf(ann.me()) > heard; }, callWaitMs,
              "each hearing the other");

    // Ben mutes: Ann's level of him falls to about nothing.
    ben.voice->session()->setMuted(true);
    waitUntil([&] { return ann.levelOf(ben.me()) < heard; }, callWaitMs, "Ben silent");
    EXPECT_GT(ben.levelOf(ann.me()), heard);
}

}  // namespace voice_end_to_end_test
