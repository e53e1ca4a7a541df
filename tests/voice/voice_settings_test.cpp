// The call settings read from the preferences, the noise mode in force, the
// video limits, and the client of the host's voice-effects channel.

#include "voice/voice_fx.h"
#include "voice/voice_settings.h"

#include "core/app_state.h"
#include "run_task.h"

#include "velan/messenger.h"
#include "velan/method_channel.h"

#include <gtest/gtest.h>

using namespace velan;
using velan::test::runTask;

namespace voice_settings_test {

// Preferences held in memory for one test: load finishes with a copy of the seeded map and store
// drops the write, so what a test reads comes from its seed alone.
class SettingsPrefs : public PrefsBackend {
public:
    explicit SettingsPrefs(QMap<QString, QString> values) : values(std::move(values)) {}
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>(values); }
    void store(const QString&, const QString&) override {}
    QMap<QString, QString> values;
};

// Goes through a real AppState, which has to be loaded before VoiceSettings::of reads it. The
// settings come back by value, so they stay usable after the state is destroyed on return.
VoiceSettings settingsOf(QMap<QString, QString> prefs)
{
    AppState state(std::make_shared<SettingsPrefs>(std::move(prefs)));
    runTask(state.load());
    return VoiceSettings::of(&state);
}

TEST(VoiceSettings, WithoutPreferencesTheDefaultsHold)
{
    const VoiceSettings none = VoiceSettings::of(nullptr);
    EXPECT_EQ(none, VoiceSettings());
    // A null state and a loaded but empty one must give the same result, so a missing key and a
    // missing state share one set of defaults.
    EXPECT_EQ(none, settingsOf({}));
    EXPECT_EQ(none.input, QString());
    EXPECT_EQ(none.kbps, 510);
    EXPECT_TRUE(none.stereo);
    EXPECT_TRUE(none.echo);
    EXPECT_EQ(none.noise, NoiseMode::rnnoise);
    EXPECT_FALSE(none.gain);
    EXPECT_FALSE(none.music);
    EXPECT_EQ(none.inVolume, 100);
    EXPECT_EQ(none.outVolume, 100);
    EXPECT_EQ(none.video, 1080);
}

TEST(VoiceSettings, EveryPreferenceIsRead)
{
    // The values differ from the defaults asserted in the test above, so a key that is no longer
    // read shows up as its default here.
    const VoiceSettings s = settingsOf({{"voice_input", "mic-2"}, {"voice_output", "hdmi"}, {"voice_kbps", "64"},
                                        {"voice_stereo", "off"}, {"voice_echo", "off"}, {"voice_noise_mode", "off"},
                                        {"voice_gain", "on"}, {"voice_music", "on"}, {"voice_in_volume", "150"},
                                        {"voice_out_volume", "80"}, {"voice_video", "720"}});
    EXPECT_EQ(s.input, "mic-2");
    EXPECT_EQ(s.output, "hdmi");
    // The stored rate stays 64 in the field although music is on; the raise to 510 belongs to
    // sendKbps.
    EXPECT_EQ(s.kbps, 64);
    EXPECT_FALSE(s.stereo);
    EXPECT_FALSE(s.echo);
    EXPECT_EQ(s.noise, NoiseMode::off);
    EXPECT_TRUE(s.gain);
    EXPECT_TRUE(s.music);
    EXPECT_EQ(s.inVolume, 150);
    EXPECT_EQ(s.outVolume, 80);
    EXPECT_EQ(s.video, 720);
    // An argument of nullopt keeps the field, so the output is still "hdmi" when just the input
    // changes.
    EXPECT_EQ(s.copyWith(QStringLiteral("mic-3"), std::nullopt).input, "mic-3");
    EXPECT_EQ(s.copyWith(QStringLiteral("mic-3"), std::nullopt).output, "hdmi");
}

struct NumberCase {
    const char* name;
    const char* key;
    const char* stored;
    int expected;
};

class VoiceSettingsNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(VoiceSettingsNumbers, FallBackAndStayInBounds)
{
    const NumberCase& c = GetParam();
    const VoiceSettings s = settingsOf({{QString::fromLatin1(c.key), QString::fromLatin1(c.stored)}});
    const QString key = QString::fromLatin1(c.key);
    // Picks the field that belongs to the key. A key other than the three named here is checked
    // against video, so a case for a further setting needs its own branch.
    const int got = key == "voice_kbps" ? s.kbps : key == "voice_in_volume" ? s.inVolume : key == "voice_out_volume" ? s.outVolume : s.video;
    EXPECT_EQ(got, c.expected);
}

// A whole number out of range is moved to the nearest bound, while text that does not read as an
// int gives the default. So an input volume of 250 becomes 200 and -5 becomes 0, but the 21-digit
// output volume overflows and gives the default 100, not the bound 200. For the bitrate the
// default and the upper bound are both 510. A video height of 600 is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceSettingsNumbers,
    ::testing::Values(NumberCase{"inVolumeAbove", "voice_in_volume", "250", 200},
                      NumberCase{"inVolumeNegative", "voice_in_volume", "-5", 0},
                      NumberCase{"inVolumeNotANumber", "voice_in_volume", "loud", 100},
                      NumberCase{"outVolumeAbove", "voice_out_volume", "999999999999999999999", 100},
                      NumberCase{"kbpsAbove", "voice_kbps", "1000", 510},
                      NumberCase{"kbpsBelow", "voice_kbps", "2", 6},
                      NumberCase{"kbpsNegative", "voice_kbps", "-64", 6},
                      NumberCase{"kbpsNotAnInteger", "voice_kbps", "64.5", 510},
                      NumberCase{"videoNotAnInteger", "voice_video", "hd", 1080},
                      NumberCase{"videoAnyHeight", "voice_video", "600", 600}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// One stored choice seen from two sides: chosen is what the preferences say, inForce is what
// noiseOn makes of it with the modes the host offers.
struct NoiseCase {
    const char* name;
    QMap<QString, QString> prefs;
    QList<NoiseMode> available;
    NoiseMode chosen;
    NoiseMode inForce;
};

class VoiceSettingsNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(VoiceSettingsNoise, TheModeInForce)
{
    const VoiceSettings s = settingsOf(GetParam().prefs);
    EXPECT_EQ(s.noise, GetParam().chosen);
    EXPECT_EQ(s.noiseOn(GetParam().available), GetParam().inForce);
}

// Music mode wins over the choice and gives off. Otherwise rnnoise and deepfilter hold only if the
// host offers them, and fall back to webrtc if not, which is also why empty preferences without a
// host end at webrtc. The older voice_noise flag counts when voice_noise_mode is missing or
// unknown: "on" means webrtc, and "off" gives rnnoise, not off.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceSettingsNoise,
    ::testing::Values(
        NoiseCase{"deepfilterMissingFallsBackToStandard", {{"voice_noise_mode", "deepfilter"}}, {NoiseMode::rnnoise},
                  NoiseMode::deepfilter, NoiseMode::webrtc},
        NoiseCase{"musicSwitchesItOff", {{"voice_noise_mode", "deepfilter"}, {"voice_music", "on"}}, {NoiseMode::deepfilter},
                  NoiseMode::deepfilter, NoiseMode::off},
        NoiseCase{"offeredByTheHost", {{"voice_noise_mode", "rnnoise"}}, {NoiseMode::rnnoise}, NoiseMode::rnnoise,
                  NoiseMode::rnnoise},
        NoiseCase{"olderFlagOn", {{"voice_noise", "on"}}, {NoiseMode::rnnoise}, NoiseMode::webrtc, NoiseMode::webrtc},
        NoiseCase{"olderFlagOff", {{"voice_noise", "off"}}, {NoiseMode::rnnoise}, NoiseMode::rnnoise, NoiseMode::rnnoise},
        NoiseCase{"unknownNameUsesTheOlderFlag", {{"voice_noise_mode", "loud"}, {"voice_noise", "on"}}, {},
                  NoiseMode::webrtc, NoiseMode::webrtc},
        NoiseCase{"nothingStoredAndNoHost", {}, {}, NoiseMode::rnnoise, NoiseMode::webrtc}),
    [](const ::testing::TestParamInfo<NoiseCase>& info) { return std::string(info.param.name); });

TEST(VoiceSettings, NoiseModesByName)
{
    EXPECT_EQ(noise_modes::named(QStringLiteral("webrtc")), NoiseMode::webrtc);
    // Lookup goes by the enumerator's name, not its label: "Standard" is the label of webrtc, yet
    // it finds nothing.
    EXPECT_EQ(noise_modes::named(QStringLiteral("Standard")), std::nullopt);
    EXPECT_EQ(noise_modes::label(NoiseMode::webrtc), "Standard");
    EXPECT_EQ(noise_modes::label(NoiseMode::deepfilter), "DeepFilterNet");
    EXPECT_EQ(noise_modes::description(NoiseMode::off), "The room as it is");
    EXPECT_EQ(noise_modes::text(NoiseMode::rnnoise), "NoiseMode.rnnoise");
}

TEST(VoiceSettings, VideoSizesCapsAndLabels)
{
    VoiceSettings s;
    // 600 is accepted as a preference but has no frame size of its own, so it is sent as 1280x720.
    s.video = 600;
    EXPECT_EQ(s.videoSize(), QSize(1280, 720));
    EXPECT_EQ(s.videoCap(), 4'000'000);
    s.video = 480;
    EXPECT_EQ(s.videoSize(), QSize(854, 480));
    s.video = 2160;
    EXPECT_EQ(s.videoSize(), QSize(3840, 2160));
    EXPECT_EQ(VoiceSettings::videoLabel(720), "720p");
    EXPECT_EQ(VoiceSettings::videoLabel(2160), "4K");
    // Heights above 2160 share the 4K label.
    EXPECT_EQ(VoiceSettings::videoLabel(4320), "4K");
}

TEST(VoiceSettings, VideoSendingFollowsThePeers)
{
    VoiceSettings s;
    // The scale divides the captured height. From the default 1080 a scale of 1.5 leaves 720 lines
    // for two peers; from 2160 a scale of 6.0 leaves 360 for five. The bitrate falls as peers are
    // added, from 25'000'000 for one to 1'000'000 for five.
    VideoSend two = s.sendTo(2, videoFor(2));
    EXPECT_EQ(two.bitrate, 4'000'000);
    EXPECT_DOUBLE_EQ(two.scale, 1.5);
    s.video = 2160;
    const VideoSend one = s.sendTo(1, videoFor(1));
    EXPECT_EQ(one.bitrate, 25'000'000);
    EXPECT_DOUBLE_EQ(one.scale, 1.0);
    const VideoSend five = s.sendTo(5, videoFor(5));
    EXPECT_EQ(five.bitrate, 1'000'000);
    EXPECT_DOUBLE_EQ(five.scale, 6.0);
    s.music = true;
    s.kbps = 64;
    // Music overrides the chosen 64 when sending, and audioBitrate gives the same rate in bits:
    // 510 x 1000.
    EXPECT_EQ(s.sendKbps(), 510);
    EXPECT_EQ(s.audioBitrate(), 510'000);
}

// ---- the voice-effects client

class FxHost {
public:
    // The handler captures this, so an FxHost must stay where it was built. Calls are recorded
    // before the answer is chosen, so failed ones are counted too.
    FxHost()
    {
        MethodChannel(VoiceFx::channelName, messenger.hostSide()).setMethodCallHandler([this](const MethodCall& call, std::shared_ptr<MethodResult> result) {
            calls.append(call);
            if (error) {
                result->error(QStringLiteral("broken"), QStringLiteral("the processor is broken"));
            } else if (call.method == "modes") {
                result->success(modes);
            } else {
                result->success(true);
            }
        });
    }
    Messenger messenger;
    // A deliberately untidy answer: an unknown name, a number and a repeat. Just one rnnoise may
    // come out of it.
    QVariant modes = QVariantList{"rnnoise", "other", qint64(3), "rnnoise"};
    bool error = false;
    QList<MethodCall> calls;
};

TEST(VoiceFx, TheHostsModesAreAskedOnce)
{
    FxHost host;
    VoiceFx fx(host.messenger.appSide());
    // Building the client asks nothing. The first modes() call does, and the second is served from
    // what was learned, so the host sees one call.
    EXPECT_FALSE(fx.asked());
    EXPECT_EQ(runTask(fx.modes()), QList<NoiseMode>{NoiseMode::rnnoise});
    EXPECT_EQ(runTask(fx.modes()), QList<NoiseMode>{NoiseMode::rnnoise});
    EXPECT_EQ(host.calls.size(), 1);
    EXPECT_TRUE(fx.asked());
}

TEST(VoiceFx, AHostWithoutTheChannelOrFailingItOffersNothing)
{
    // A messenger without a handler and a handler that answers with an error must look alike to
    // the caller: no modes, the question marked as asked, and configure ending without an
    // exception.
    Messenger empty;
    VoiceFx none(empty.appSide());
    EXPECT_TRUE(runTask(none.modes()).isEmpty());
    EXPECT_TRUE(none.asked());
    runTask(none.configure(NoiseMode::rnnoise, 1.0));  // dropped, no failure

    FxHost broken;
    broken.error = true;
    VoiceFx fx(broken.messenger.appSide());
    EXPECT_TRUE(runTask(fx.modes()).isEmpty());
    EXPECT_TRUE(fx.asked());
    runTask(fx.configure(NoiseMode::deepfilter, 0.5));
}

TEST(VoiceFx, ApplySendsTheModeInForceAndTheInputVolume)
{
    FxHost host;
    VoiceFx fx(host.messenger.appSide());
    VoiceSettings s;
    s.noise = NoiseMode::deepfilter;  // not offered: the engine's own suppression, the host "off"
    s.inVolume = 150;
    runTask(fx.apply(s));
    // The first call is the question for the modes, the second is configure: apply has to know
    // what the host offers before it can tell which mode is in force.
    ASSERT_EQ(host.calls.size(), 2);
    EXPECT_EQ(host.calls[1].method, "configure");
    EXPECT_EQ(host.calls[1].argumentMap().value("mode"), "off");
    // The gain is the volume in percent divided by 100, so 150 gives 1.5.
    EXPECT_DOUBLE_EQ(host.calls[1].argumentMap().value("gain").toDouble(), 1.5);

    // This mode is offered, so the host gets it by name. Volume 0 must arrive as a gain of 0.0 and
    // not be taken for a missing value.
    s.noise = NoiseMode::rnnoise;
    s.inVolume = 0;
    runTask(fx.apply(s));
    EXPECT_EQ(host.calls.last().argumentMap().value("mode"), "rnnoise");
    EXPECT_DOUBLE_EQ(host.calls.last().argumentMap().value("gain").toDouble(), 0.0);
}

}  // namespace voice_settings_test
