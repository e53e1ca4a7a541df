// The voice pane: devices as named, the levels and their boost, music mode
// standing over the sound rows, the noise mode the host can run, the sheets,
// and the note during a call.

#include "screens_fixture.h"

#include "components/switch.h"
#include "settings/kit/settings_rows.h"
#include "voice/ui/call_dock.h"
#include "voice/ui/voice_pane.h"
#include "voice/voice_fx.h"

#include "velan/messenger.h"
#include "velan/method_channel.h"

using namespace velan;
using namespace velan::test;

namespace voice_pane_test {

// A host whose voice effects offer `modes`; with `answer` unset it has no such channel.
class PaneFxHost {
public:
    // With answer false no handler is registered on the host side, so VoiceFx asks into a channel
    // that nobody serves.
    explicit PaneFxHost(bool answer)
    {
        if (!answer) return;
        // The handler captures this, so the host must stay at its address for as long as it can be
        // called. That is why the fixture keeps hosts behind unique_ptr and not by value.
        MethodChannel(VoiceFx::channelName, messenger.hostSide())
            .setMethodCallHandler([this](const MethodCall& call, std::shared_ptr<MethodResult> result) {
                // The list is read when the call comes, not when the handler is set. Other methods
                // get a plain true, so what the pane sends beyond the question for modes counts as
                // done.
                if (call.method == "modes") result->success(modes);
                else result->success(true);
            });
    }
    // Declared before fx, which is built from its app side. Members are built in this order and
    // destroyed in reverse, so the messenger outlives fx.
    Messenger messenger;
    QVariant modes = QVariantList{"rnnoise"};
    VoiceFx fx{messenger.appSide()};
};

class VoicePaneTest : public ScreensFixture {
protected:
    // Shows a new pane with a new host and returns once the devices are read, so the rows can be
    // checked at once. It may be called twice in a test. startVoice() must come first, since voice
    // is dereferenced here.
    VoicePane* showPane(bool hostAnswers = true)
    {
        hosts.push_back(std::make_unique<PaneFxHost>(hostAnswers));
        // The pane takes a raw pointer into the newest host. When the vector grows it moves only
        // the unique_ptrs, so the pointers that earlier panes hold stay good.
        auto* pane = new VoicePane(*voice, *state, &hosts.back()->fx);
        place(pane);
        waitUntil([&] { return pane->devicesRead(); }, 5000, "the devices read");
        return pane;
    }
    QString value(VoicePane* pane, const QString& title) { return pane->row(title)->options().value; }
    bool on(VoicePane* pane, const QString& title) { return pane->toggle(title)->value(); }

    // Each pane keeps the host it was shown with.
    std::vector<std::unique_ptr<PaneFxHost>> hosts;
};

TEST_F(VoicePaneTest, DevicesAreNamedAsTheSystemListsThem)
{
    // The second microphone has an id but an empty name, so the pane needs words of its own for
    // it.
    devices.insert("audioinput", {MediaDevice{"usb", "USB microphone", "audioinput"}, MediaDevice{"x1", "", "audioinput"}});
    // "usb" is in the list above and "gone" is in none, which gives one stored device that is
    // present and one that is not.
    prefs->values = {{"voice_input", "usb"}, {"voice_output", "gone"}};
    startVoice();
    VoicePane* pane = showPane();
    EXPECT_EQ(value(pane, "Microphone"), QStringLiteral("USB microphone"));
    // A stored device that is missing is told apart from no choice at all, which would read "The
    // system's own".
    EXPECT_EQ(value(pane, "Speaker or headset"), QStringLiteral("Not connected now"));
    EXPECT_EQ(VoicePane::deviceName({{"x1", ""}}, "x1"), QStringLiteral("A device"));
    EXPECT_EQ(VoicePane::deviceName({}, ""), QStringLiteral("The system's own"));

    // True picks for the microphone, as the choices below show.
    pane->pickDevice(true);
    settle();
    // The system's own stands first, and the tick is on the stored "usb".
    EXPECT_EQ(choiceTexts(), (QStringList{"The system's own", "✓  USB microphone", "A device"}));
    choose(QStringLiteral("A device"));
    // The choice reaches the settings only after a while, so the test waits for the stored id and
    // then lets the row catch up.
    waitUntil([&] { return voice->settings().input == QStringLiteral("x1"); }, 5000, "chosen");
    drainEvents();
    EXPECT_EQ(value(pane, "Microphone"), QStringLiteral("A device"));
}

TEST_F(VoicePaneTest, MusicModeStandsOverTheSoundRowsUntilTurnedOff)
{
    // Each stored value is the opposite of what Music mode shows: 128 against 510, stereo off
    // against on, gain on against off. Without that the return to the stored values could not be
    // seen.
    prefs->values = {{"voice_kbps", "128"}, {"voice_stereo", "off"}, {"voice_gain", "on"}};
    startVoice();
    VoicePane* pane = showPane();
    // A QPointer turns null when its object is deleted, so the last check notices a pane that was
    // rebuilt instead of updated.
    QPointer<VoicePane> kept(pane);
    EXPECT_EQ(value(pane, "Bit rate"), QStringLiteral("128 kb/s"));
    EXPECT_FALSE(on(pane, "Stereo"));
    EXPECT_TRUE(on(pane, "Automatic gain"));

    pane->toggle("Music mode")->activate();
    drainEvents();
    EXPECT_EQ(prefs->values.value("voice_music"), QStringLiteral("on"));
    EXPECT_EQ(value(pane, "Noise suppression"), QStringLiteral("Off in Music mode"));
    EXPECT_EQ(value(pane, "Bit rate"), QStringLiteral("510 kb/s in Music mode"));
    EXPECT_TRUE(on(pane, "Stereo"));
    EXPECT_FALSE(on(pane, "Echo cancellation"));
    EXPECT_FALSE(on(pane, "Automatic gain"));
    for (const char* title : {"Noise suppression", "Bit rate", "Stereo", "Echo cancellation", "Automatic gain"}) {
        EXPECT_TRUE(pane->row(QLatin1String(title))->isOff()) << title;
    }

    // The second press must bring back 128 kb/s, stereo off and gain on. Music mode therefore only
    // covers the stored values and does not write over them.
    pane->toggle("Music mode")->activate();
    drainEvents();
    EXPECT_EQ(value(pane, "Bit rate"), QStringLiteral("128 kb/s"));
    EXPECT_FALSE(on(pane, "Stereo"));
    EXPECT_TRUE(on(pane, "Automatic gain"));
    EXPECT_FALSE(pane->row("Bit rate")->isOff());
    EXPECT_EQ(kept.data(), pane) << "the pane is kept; its rows follow the preferences";
}

TEST_F(VoicePaneTest, AModeTheHostCannotRunReadsStandardHereOnceTheHostAnswered)
{
    // The host offers only rnnoise, so this stored mode is one it cannot run.
    prefs->values = {{"voice_noise_mode", "deepfilter"}};
    startVoice();
    hosts.push_back(std::make_unique<PaneFxHost>(true));
    // Built by hand because showPane() waits for the devices, and the label before the host's
    // answer could then not be seen.
    auto* pane = new VoicePane(*voice, *state, &hosts.back()->fx);
    place(pane);
    const QString label = noise_modes::label(NoiseMode::deepfilter);
    // The answer may already be in by now. The check is then skipped, as the earlier label has
    // gone.
    if (!pane->devicesRead()) {
        EXPECT_EQ(value(pane, "Noise suppression"), label) << "before the host answered";
    }
    waitUntil([&] { return pane->devicesRead(); }, 5000, "the host's answer");
    EXPECT_EQ(value(pane, "Noise suppression"), label + QStringLiteral(" (Standard here)"));
    pane->pickNoise();
    settle();
    const QStringList texts = choiceTexts();
    // Fatal, because the lines below index texts[1] and texts[2]. The third entry is rnnoise, and
    // choosing the second stores "webrtc".
    ASSERT_EQ(texts.size(), 3) << "deepfilter is not offered by this host";
    EXPECT_TRUE(texts[2].startsWith(noise_modes::label(NoiseMode::rnnoise) + QStringLiteral(" · ")));
    choose(texts[1]);
    EXPECT_EQ(prefs->values.value("voice_noise_mode"), QStringLiteral("webrtc"));
}

TEST_F(VoicePaneTest, LevelsBitRateAndVideoAreStoredAsTheSheetsGiveThem)
{
    // 150 lies above 100 and so counts as boosted. The output level has nothing stored and is not
    // boosted.
    prefs->values = {{"voice_in_volume", "150"}, {"voice_video", "2160"}};
    startVoice();
    VoicePane* pane = showPane();
    EXPECT_EQ(pane->inputLevel()->percentText()->text(), QStringLiteral("150%"));
    EXPECT_TRUE(pane->inputLevel()->boosted());
    EXPECT_FALSE(pane->outputLevel()->boosted());
    EXPECT_EQ(value(pane, "Quality"), QStringLiteral("4K"));

    // Dragging the microphone level to the middle stores 100.
    VolumeSlider* slider = pane->inputLevel()->slider();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, 16));
    drainEvents();
    EXPECT_EQ(prefs->values.value("voice_in_volume"), QStringLiteral("100"));
    // The boost begins above 100, so exactly 100 is not boosted.
    EXPECT_FALSE(pane->inputLevel()->boosted());

    pane->pickVideo();
    settle();
    EXPECT_EQ(choiceTexts(), (QStringList{"✓  4K · up to 25 Mb/s", "1080p · up to 12 Mb/s", "720p · up to 4 Mb/s",
                                          "480p · up to 1.5 Mb/s"}));
    choose(QStringLiteral("480p · up to 1.5 Mb/s"));
    EXPECT_EQ(prefs->values.value("voice_video"), QStringLiteral("480"));
    EXPECT_EQ(value(pane, "Quality"), QStringLiteral("480p"));

    pane->pickBitRate();
    settle();
    // No bit rate was stored in this test, so the tick shows the default, 510.
    EXPECT_EQ(choiceTexts().first(), QStringLiteral("✓  510 kb/s · the most Opus carries"));
    choose(QStringLiteral("64 kb/s"));
    EXPECT_EQ(prefs->values.value("voice_kbps"), QStringLiteral("64"));
}

TEST_F(VoicePaneTest, DuringACallTheNoteSaysWhatChangesNowAndChangesReachTheCall)
{
    startVoice();
    // Without a call there is no note. This pane stays, and the one shown after joining is a
    // second pane with its own host.
    EXPECT_EQ(showPane()->callout(), nullptr);
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    runTask(voice->join(kitchen));
    // The host without the channel still lets devicesRead() become true, so a missing answer does
    // not hold the pane up.
    VoicePane* pane = showPane(false);
    ASSERT_TRUE(pane->callout());
    EXPECT_TRUE(pane->callout()->accessibleName().startsWith(QStringLiteral("Volume, noise suppression and devices")));
    // Joining may already have applied settings. Counting first makes the wait below end only on
    // what the switch caused.
    const qsizetype before = stage()->applied.size();
    pane->toggle("Echo cancellation")->activate();
    waitUntil([&] { return stage()->applied.size() > before; }, 5000, "applied to the call");
    EXPECT_FALSE(stage()->applied.last().echo);
}

// A device the call refuses is named in the toast after the action it stopped.
TEST_F(VoicePaneTest, AMicrophoneTheCallRefusesSaysWhatCouldNotChange)
{
    devices.insert("audioinput", {MediaDevice{"usb", "USB microphone", "audioinput"}});
    startVoice();
    runTask(voice->join(keptChannel(QStringLiteral("Kitchen"))));
    // Set after the join, so the failure meets the change of microphone and not the start of the
    // call.
    stage()->inputFails = QStringLiteral("It is busy.");
    VoicePane* pane = showPane(false);
    pane->pickDevice(true);
    settle();
    choose(QStringLiteral("USB microphone"));
    // toastText() gives "(none)" while no toast stands.
    waitUntil([&] { return toastText() != QStringLiteral("(none)"); }, 5000, "a toast");
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't change the microphone: It is busy."));
    EXPECT_EQ(toastTone(), verrin::VerrinToastTone::danger);
}

}  // namespace voice_pane_test
