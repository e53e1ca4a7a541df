// The call dock: mute, deafen, camera and leave; the device pills' menus; the
// volume slider's snap and steps.

#include "screens_fixture.h"

#include "components/menu.h"
#include "shell/art/icons.h"
#include "test_names.h"
#include "shell/ui/ripple_avatar/ripple_avatar.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "voice/ui/call_dock.h"
#include "voice/ui/voice_screen.h"

#include <QAccessible>

using namespace velan;
using namespace velan::test;

namespace call_dock_test {

// Presses the controls of a call dock and a volume slider and checks the labels, fills, menus and
// toasts that follow. The dock's button and device menu tests start from dockInCall, which has
// voice started and a channel joined before the dock exists; they press a control, drain events or
// wait for the session, and read the dock again. The refusal tests build on the same fixture, with
// the media stage told to fail before the press. The slider's arithmetic is checked through static
// functions without any widget, then again through mouse, key and accessibility input.
class CallDockTest : public ScreensFixture {
protected:
    CallDock* dockInCall()
    {
        startVoice();
        const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
        runTask(voice->join(kitchen));
        auto* dock = new CallDock(*voice, voice->session());
        place(dock);
        return dock;
    }

    // Flattens a menu into strings so that a whole menu can be compared at once. Items give their
    // label, section labels are put in brackets, and an entry of any other kind becomes three
    // dashes, which in these menus marks the separator.
    static QStringList menuTexts(const verrin::VerrinMenu* menu)
    {
        QStringList out;
        for (const verrin::VerrinMenuEntry& entry : menu->items()) {
            if (const auto* item = std::get_if<verrin::VerrinMenuItem>(&entry)) out << item->label;
            else if (const auto* label = std::get_if<verrin::VerrinMenuLabel>(&entry)) out << "[" + label->text + "]";
            else out << QStringLiteral("---");
        }
        return out;
    }
};

// The computer draws the dock at 0.8 of its size and a member's avatar at 52;
// the phone build draws the dock whole and the avatar at 40.
TEST_F(CallDockTest, ThePhoneBuildHasItsOwnSizes)
{
    CallDock* computer = dockInCall();
    auto* computerLine = new PersonLine(*voice, voice->session(), QStringLiteral("me"));
    place(computerLine);
    // The flag changes between the two pairs of widgets: the first pair is already built as the
    // computer's, and the pair below is built as the phone's. Set before dockInCall, it would
    // leave nothing to compare with.
    world->phone = true;
    auto* phone = new CallDock(*voice, voice->session());
    auto* phoneLine = new PersonLine(*voice, voice->session(), QStringLiteral("me"));
    place(phone);
    place(phoneLine);
    settle();
    // The computer's dock is 0.8 of the full size, so phone width over computer width should be 1
    // / 0.8 = 1.25. One side is cast to double because whole-number division would give 1, and the
    // tolerance of 0.05 leaves room for rounding to whole pixels.
    EXPECT_NEAR(phone->video()->width() / double(computer->video()->width()), 1 / 0.8, 0.05);
    EXPECT_NEAR(phone->microphone()->height() / double(computer->microphone()->height()), 1 / 0.8, 0.05);
    EXPECT_EQ(computerLine->findChild<RippleAvatar*>()->sizeHint(), QSize(52, 52));
    EXPECT_EQ(phoneLine->findChild<RippleAvatar*>()->sizeHint(), QSize(40, 40));
}

TEST_F(CallDockTest, MuteAndDeafenFillTheirPillsAndAreKeptApart)
{
    CallDock* dock = dockInCall();
    EXPECT_EQ(dock->microphone()->toggle()->label(), QStringLiteral("Mute"));
    EXPECT_EQ(dock->output()->toggle()->label(), QStringLiteral("Deafen"));
    EXPECT_FALSE(dock->microphone()->isOn());

    // Deafened but not muted: only the output pill is filled; the microphone still says "Mute".
    dock->output()->toggle()->activate();
    drainEvents();
    EXPECT_TRUE(voice->session()->deafened());
    EXPECT_TRUE(dock->output()->isOn());
    EXPECT_EQ(dock->output()->toggle()->label(), QStringLiteral("Hear again"));
    EXPECT_FALSE(dock->microphone()->isOn());
    EXPECT_EQ(dock->microphone()->toggle()->label(), QStringLiteral("Mute"));

    dock->microphone()->toggle()->activate();
    drainEvents();
    EXPECT_TRUE(voice->session()->muted());
    // The session's flag alone would not show that the mute got as far as the media, so the stage
    // is asked as well.
    EXPECT_TRUE(stage()->muted);
    EXPECT_TRUE(dock->microphone()->isOn());
    EXPECT_EQ(dock->microphone()->toggle()->label(), QStringLiteral("Unmute"));

    // Both toggles are pressed before events are drained once, so neither may depend on the
    // other's events having been handled first.
    dock->output()->toggle()->activate();
    dock->microphone()->toggle()->activate();
    drainEvents();
    EXPECT_FALSE(voice->session()->muted());
    EXPECT_FALSE(voice->session()->deafened());
    EXPECT_FALSE(dock->output()->isOn());
}

TEST_F(CallDockTest, TheCameraButtonTurnsVideoOnAndOffAndLeaveEndsTheCall)
{
    CallDock* dock = dockInCall();
    EXPECT_EQ(dock->video()->label(), QStringLiteral("Turn video on"));
    EXPECT_FALSE(dock->video()->isOn());
    dock->video()->activate();
    // The camera opens asynchronously. The test waits for the session to say that video is on,
    // then drains events so that the button's label and fill can follow.
    waitUntil([&] { return voice->session()->video(); }, 5000, "video on");
    drainEvents();
    EXPECT_EQ(dock->video()->label(), QStringLiteral("Turn video off"));
    EXPECT_TRUE(dock->video()->isOn());
    // Compared by address: the button must refer to the shared icon object itself.
    EXPECT_EQ(&dock->video()->icon(), &icons::video);
    dock->video()->activate();
    waitUntil([&] { return !voice->session()->video(); }, 5000, "video off");

    dock->leave()->activate();
    // Leaving ends with no session at all. The dock was built on that session, so nothing on the
    // dock is read after this point.
    waitUntil([&] { return voice->session() == nullptr; }, 5000, "left");
}

TEST_F(CallDockTest, TheDeviceMenusListWhatTheEngineHasAndChooseOne)
{
    // The second device has an empty name, which the menu must replace with "A device". No list is
    // set here for the speakers; the end of the test relies on that.
    devices.insert(QStringLiteral("audioinput"),
                   {MediaDevice{QStringLiteral("usb"), QStringLiteral("USB microphone"), QStringLiteral("audioinput")},
                    MediaDevice{QStringLiteral("x1"), QString(), QStringLiteral("audioinput")}});
    CallDock* dock = dockInCall();
    DevicePill* mic = dock->microphone();
    EXPECT_EQ(mic->chooser()->label(), QStringLiteral("Choose a microphone"));
    EXPECT_EQ(dock->output()->chooser()->label(), QStringLiteral("Choose a speaker"));
    // Until the first read, only the system's own.
    EXPECT_EQ(menuTexts(mic->menu()), (QStringList{"[Microphone]", "The system's own", "---", "Voice settings…"}));
    // Opening the menu is what starts the reading of the devices, so the entries can be compared
    // only after the events of that read have been drained.
    mic->chooser()->activate();
    drainEvents();
    EXPECT_TRUE(mic->menu()->isOpen());
    EXPECT_EQ(menuTexts(mic->menu()), (QStringList{"[Microphone]", "The system's own", "USB microphone", "A device",
                                                   "---", "Voice settings…"}));

    // The index follows from the list just checked: 0 is the section label, 1 the system's own, 2
    // the USB microphone.
    const auto& usb = std::get<verrin::VerrinMenuItem>(mic->menu()->items()[2]);
    usb.onSelect();
    waitUntil([&] { return voice->settings().input == QStringLiteral("usb"); }, 5000, "the microphone chosen");
    // The choice has to reach the running call as well as the stored settings, and the call must
    // have been given that one device and no other.
    EXPECT_EQ(stage()->inputs, QStringList{QStringLiteral("usb")});
    EXPECT_EQ(mic->chosen(), QStringLiteral("usb"));

    // A list that cannot be read leaves the system's own.
    dock->output()->chooser()->activate();
    drainEvents();
    EXPECT_EQ(menuTexts(dock->output()->menu()),
              (QStringList{"[Speaker or headset]", "The system's own", "---", "Voice settings…"}));
}

TEST_F(CallDockTest, VoiceSettingsOpensTheSettingsOfTheShellItIsIn)
{
    // The call is set up by hand here instead of through dockInCall, because this dock needs the
    // shell's pane as its parent to find the shell it belongs to.
    startVoice();
    runTask(voice->join(keptChannel(QStringLiteral("Kitchen"))));
    auto* shell = new AppShell({});
    place(shell);
    // The dock stands in the shell's pane as the voice page places it.
    auto* dock = new CallDock(*voice, voice->session(), shell->paneArea());
    dock->show();
    settle();
    // Both pills end in the same entry, so both are tried. Each round first goes home: otherwise
    // the settings opened by the first pill would still be showing, and the second would pass
    // without having done anything.
    for (DevicePill* pill : {dock->microphone(), dock->output()}) {
        SCOPED_TRACE(pill->chooser()->label().toStdString());
        shell->state()->home();
        settle();
        ASSERT_FALSE(shell->state()->settingsRoute()) << "the shell shows its list";
        pill->chooser()->activate();
        drainEvents();
        const auto& item = std::get<verrin::VerrinMenuItem>(pill->menu()->items().last());
        ASSERT_EQ(item.label, QStringLiteral("Voice settings…"));
        item.onSelect();
        settle();
        EXPECT_TRUE(shell->state()->settingsRoute()) << "the settings came in the shell's side column";
    }
}

// What a press on the dock can fail with is shown after the name of the action, and the dock shows what holds.
struct DockFailure {
    std::string name;
    QString shown;  // the toast, for the reason "It is busy."
    // Makes the stage refuse with the given reason. It runs before the press, on a call that has
    // already been joined.
    std::function<void(StageMedia&, const QString& why)> refuse;
    std::function<void(CallDock&)> press;
    // Runs after the toast has appeared and gets the session that is still there, so a case can
    // compare the dock with the state that really holds.
    std::function<void(CallDock&, VoiceSession&)> check;
};

class CallDockFailure : public CallDockTest, public ::testing::WithParamInterface<DockFailure> {};

TEST_P(CallDockFailure, ShowsTheActionAndItsReasonOnceAndKeepsTheDockTrue)
{
    // The microphone case picks this device from the menu; the camera case has no use for it.
    devices.insert(QStringLiteral("audioinput"), {MediaDevice{QStringLiteral("usb"), QStringLiteral("USB microphone"),
                                                              QStringLiteral("audioinput")}});
    CallDock* dock = dockInCall();
    const QString why = QStringLiteral("It is busy.");
    // The refusal is set after the join, so the join succeeds and the failure can come only from
    // the press.
    GetParam().refuse(*stage(), why);
    GetParam().press(*dock);
    waitUntil([&] { return toastText() != QStringLiteral("(none)"); }, 5000, "a toast");
    EXPECT_EQ(toastText(), GetParam().shown);
    EXPECT_EQ(toastTone(), verrin::VerrinToastTone::danger);
    // One entry means the failure was reported once; a second report by another handler would make
    // it two.
    EXPECT_EQ(provider->entries().size(), 1);
    // A refused device must not end the call. This is an assertion because the next line
    // dereferences the session.
    ASSERT_TRUE(voice->session());
    GetParam().check(*dock, *voice->session());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, CallDockFailure,
    ::testing::Values(DockFailure{"TheCameraRefused", QStringLiteral("Couldn't turn video on: It is busy."),
                                  [](StageMedia& m, const QString& why) { m.videoFails = why; },
                                  [](CallDock& d) { d.video()->activate(); },
                                  [](CallDock& d, VoiceSession& s) {
                                      // The button has to show the state that holds, not the one
                                      // that was asked for, so after the refusal it offers to turn
                                      // video on again.
                                      EXPECT_FALSE(s.video());
                                      EXPECT_EQ(d.video()->label(), QStringLiteral("Turn video on"));
                                      EXPECT_FALSE(d.video()->isOn());
                                  }},
                      DockFailure{"TheMicrophoneRefused", QStringLiteral("Couldn't change the microphone: It is busy."),
                                  [](StageMedia& m, const QString& why) { m.inputFails = why; },
                                  [](CallDock& d) {
                                      d.microphone()->chooser()->activate();
                                      // Five entries mean the device has been listed: label, the
                                      // system's own, USB microphone, separator, settings. Before
                                      // the read there are four, and index 2 would be the
                                      // separator, on which std::get throws.
                                      waitUntil([&] { return d.microphone()->menu()->items().size() == 5; }, 5000,
                                                "the list read");
                                      std::get<verrin::VerrinMenuItem>(d.microphone()->menu()->items()[2]).onSelect();
                                  },
                                  [](CallDock& d, VoiceSession& s) {
                                      // The call goes on with the microphone it had.
                                      EXPECT_EQ(s.stage(), VoiceSession::Stage::joined);
                                      EXPECT_FALSE(d.microphone()->isOn());
                                      EXPECT_EQ(d.microphone()->toggle()->label(), QStringLiteral("Mute"));
                                  }}),
    NamedBy<&DockFailure::name>());

// A position on the track and the value it must give. The fraction runs from 0 at the left end to
// 1 at the right, and may lie outside that range because a drag can leave the track.
struct SliderCase {
    std::string name;
    double fraction;  // of the track
    double value;
};

class VolumeSliderDrag : public ::testing::TestWithParam<SliderCase> {};

TEST_P(VolumeSliderDrag, GivesTheValueAndSnapsTo100)
{
    // The track is 200 wide and the maximum is 2.0, so a fraction f without the snap gives 2f:
    // 0.98 is position 196 and gives 1.96.
    EXPECT_NEAR(VolumeSlider::valueAt(GetParam().fraction * 200, 200, 2.0), GetParam().value, 1e-9);
}

// The cases stand on both sides of the snap. 0.485 would give 0.97 and 0.51 would give 1.02, and
// both become 1.0, while 0.47 gives 0.94 and stays. Positions beyond either end are held at 0 and
// 2.0.
INSTANTIATE_TEST_SUITE_P(Positions, VolumeSliderDrag,
                         ::testing::Values(SliderCase{"NearTheEndStays", 0.98, 1.96},
                                           SliderCase{"JustPastHalfSnaps", 0.51, 1.0},
                                           SliderCase{"JustBelowHalfSnaps", 0.485, 1.0},
                                           SliderCase{"OutsideTheSnapStays", 0.47, 0.94},
                                           SliderCase{"LeftOfTheTrackIsZero", -0.2, 0.0},
                                           SliderCase{"RightOfTheTrackIsTheMost", 1.3, 2.0}),
                         NamedBy<&SliderCase::name>());

TEST(VolumeSliderSteps, AssistiveStepsStayWithinTheRange)
{
    // A step is 0.1 and stops at the ends: 1.95 goes up to 2.0 instead of 2.05, and 0.05 goes down
    // to 0 instead of below it.
    EXPECT_NEAR(VolumeSlider::stepped(1.95, true, 2.0), 2.0, 1e-9);
    EXPECT_NEAR(VolumeSlider::stepped(0.05, false, 2.0), 0.0, 1e-9);
    EXPECT_NEAR(VolumeSlider::stepped(1.0, true, 2.0), 1.1, 1e-9);
    // The text does not snap: 1.02 reads as 102%, although a drag to that place would give 1.0.
    EXPECT_EQ(VolumeSlider::percent(1.02), QStringLiteral("102%"));
}

TEST_F(CallDockTest, TheSliderTakesPressesDragsAndKeys)
{
    startVoice();
    QList<double> heard;
    // The callback records the value and does not pass it back, which lets the test tell a
    // reported value from a shown one.
    auto* slider = new VolumeSlider(1.0, 2.0, QStringLiteral("Volume"), [&heard](double v) { heard.append(v); });
    slider->setFixedWidth(200);
    place(slider);
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("100%"));
    // With a width of 200 and a maximum of 2.0, x = 196 stands for 196 / 200 * 2.0 = 1.96. Press
    // and release at the same place must give one report, not two.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(196, 16));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(196, 16));
    ASSERT_EQ(heard.size(), 1);
    EXPECT_NEAR(heard[0], 1.96, 1e-9);
    EXPECT_EQ(slider->value(), 1.0) << "the slider shows what its owner passes back";
    // This plays the owner's part. Without it the key press below would step from 1.0 to 1.1
    // instead of from 1.96 to the end of the range.
    slider->setValue(1.96);
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("196%"));
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(heard.size(), 2);
    EXPECT_NEAR(heard[1], 2.0, 1e-9);
}

TEST_F(CallDockTest, TheSliderIsReadAsASliderInPercentAndShowsTheFocusRingFromTheKeys)
{
    startVoice();
    QList<double> heard;
    auto* slider = new VolumeSlider(1.0, 2.0, QStringLiteral("Volume"), [&heard](double v) { heard.append(v); });
    slider->setFixedWidth(200);
    place(slider);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Slider);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Volume"));
    QAccessibleValueInterface* value = node->valueInterface();
    ASSERT_NE(value, nullptr);
    // Assistive technology sees whole percents while the callback hears fractions: 1.0 reads as
    // 100, the maximum 2.0 as 200 and a step of 0.1 as 10. In the other direction, setting 150
    // reports 1.5.
    EXPECT_EQ(value->currentValue().toInt(), 100);
    EXPECT_EQ(value->maximumValue().toInt(), 200);
    EXPECT_EQ(value->minimumStepSize().toInt(), 10);
    value->setCurrentValue(150);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_NEAR(heard[0], 1.5, 1e-9);

    // Around the thumb, the ring shows only while the keys reached the slider.
    window->activateWindow();
    // The picture without focus is the reference for both comparisons below, so any focus left
    // from placing the slider has to go first.
    slider->clearFocus();
    settle();
    const QImage unfocused = slider->grab().toImage();
    slider->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(slider->hasFocus());
    EXPECT_NE(slider->grab().toImage(), unfocused);
    // Focus is dropped before it is given again, because a widget that already has it would get no
    // new focus event carrying the mouse reason.
    slider->clearFocus();
    slider->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_EQ(slider->grab().toImage(), unfocused) << "no ring after a press";
}

}  // namespace call_dock_test
