/*
 * Tests voice messages from the inside out: first the plain functions that format times, errors
 * and bars, then the recording's states against a scripted host, then the recorder strip on a
 * clock moved by hand. The host is faked in both later parts: a test scripts the answer to
 * voiceStart, voiceSend or voiceLevel, acts on the object, and then reads states, toasts and call
 * counts. A script has to be in place before the call it answers is made. Host answers and notices
 * arrive through the event loop, so drainEvents must run before their effect is checked.
 */
#include "chat/view/voice_message.h"
#include "core/phone_errors.h"
#include "shell/ui/common/icon_tap.h"

#include "chat_fixture.h"
#include "fake_calls.h"
#include "test_names.h"

#include "velan/method_channel.h"

#include <QSignalSpy>

using namespace velan;
using namespace velan::test;

namespace {

// Part seconds are cut off, not rounded: 59,900 ms reads 0:59. Minutes run on past the hour, so
// 3,665,000 ms is 61:05 and not 1:01:05, and a negative length reads as zero.
TEST(VoiceClock, MinutesAndPaddedSeconds)
{
    struct Case {
        qint64 ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00"}, {65'000, "1:05"}, {59'900, "0:59"}, {61 * 60'000 + 5'000, "61:05"}, {-5, "0:00"}};
    for (const Case& c : cases) EXPECT_EQ(voiceClock(Millis(c.ms)), c.text) << c.ms;
}

TEST(VoiceProblem, HostMessageElseItsCodeElseTheFailuresText)
{
    EXPECT_EQ(voiceProblem(std::make_exception_ptr(ChannelError("busy", "The player is busy"))), "The player is busy");
    // An empty message counts as no message, so the code takes its place and the text is not
    // blank.
    EXPECT_EQ(voiceProblem(std::make_exception_ptr(ChannelError("no_player", ""))), "no_player");
    EXPECT_EQ(voiceProblem(std::make_exception_ptr(LinkDown("Your phone isn't reachable"))),
              "Your phone isn't reachable");
}

// Each bar takes a step of 5: 3 drawn, then a gap of 2. A width of 160 therefore holds 160 / 5 =
// 32 bars, and the last one's drawn part ends at 158.
TEST(VoiceLevels, NewestThatFitPushedRightAndShapedByTheSquareRoot)
{
    std::deque<double> many;
    for (int i = 0; i < 40; ++i) many.push_back(i / 100.0);
    // 160 wide: 32 bars, the newest ones, the last ending at the right edge.
    QList<QRectF> bars = voiceLevelBars(many, QSizeF(160, 20));
    ASSERT_EQ(bars.size(), 32);
    EXPECT_DOUBLE_EQ(bars.first().left(), 0);
    EXPECT_DOUBLE_EQ(bars.last().right(), 158);
    // Of the 40 samples the first 8 are dropped and the newest is 0.39, so the height is about
    // 0.6245 × 20 = 12.49. Taking the oldest 32 would put 0.31 here instead.
    EXPECT_NEAR(bars.last().height(), std::sqrt(0.39) * 20, 1e-9);
    // Few samples hug the right edge: the first starts at width − 5 × count.
    bars = voiceLevelBars({0.25, 1.7, 0, -1}, QSizeF(160, 20));
    ASSERT_EQ(bars.size(), 4);
    EXPECT_DOUBLE_EQ(bars[0].left(), 140);
    EXPECT_DOUBLE_EQ(bars[0].width(), 3);
    EXPECT_DOUBLE_EQ(bars[0].height(), 10);  // a quarter draws half the height
    EXPECT_DOUBLE_EQ(bars[1].height(), 20);  // above 1: full height
    EXPECT_DOUBLE_EQ(bars[2].height(), 3);   // silence: the floor bar
    // A level below zero is treated as silence. Its square root would not be a number, so it has
    // to be caught before the height is worked out.
    EXPECT_DOUBLE_EQ(bars[3].height(), 3);
    // Bars grow both ways from the middle line: the full bar and the floor bar share the centre 10
    // in a height of 20.
    EXPECT_DOUBLE_EQ(bars[1].center().y(), 10);
    EXPECT_DOUBLE_EQ(bars[2].center().y(), 10);
}

TEST(VoiceTrackShape, KnobStaysInsideAtBothEndsAndShowsOnlyWhenActive)
{
    const QRectF area(10, 0, 100, 20);
    struct Case {
        double progress;
        bool knob;
        double played;
        std::optional<double> knobX;
    };
    const Case cases[] = {{0, true, 0, 15},
                          {1, true, 100, 105},
                          {0.5, true, 50, 60},
                          {0.5, false, 50, std::nullopt},
                          {1.4, true, 100, 105}};
    for (const Case& c : cases) {
        const VoiceTrack track = VoiceTrack::at(area, c.progress, c.knob);
        // The bar is 4 high and centred in the area's height of 20, which puts its top at (20 - 4)
        // / 2 = 8 whatever the progress.
        EXPECT_EQ(track.bar, QRectF(10, 8, 100, 4));
        EXPECT_DOUBLE_EQ(track.played.width(), c.played) << c.progress;
        EXPECT_EQ(track.knob.has_value(), c.knobX.has_value());
        // The line above reports a knob that is wrongly there or missing; this guard keeps such a
        // case from reading an empty optional.
        if (track.knob && c.knobX) {
            EXPECT_DOUBLE_EQ(track.knob->x(), *c.knobX) << c.progress;
        }
    }
}

TEST(VoiceShownText, PositionWhileActiveElseLengthElseItsName)
{
    VoiceShown shown;
    EXPECT_EQ(shown.time(), "Voice message");
    // With no length known there is nothing to divide by, so progress is plainly 0.
    EXPECT_EQ(shown.progress(), 0);
    shown.length = Millis(65'000);
    EXPECT_EQ(shown.time(), "1:05");
    shown.position = Millis(7'400);
    EXPECT_EQ(shown.time(), "0:07");  // paused at 0:07
    EXPECT_NEAR(shown.progress(), 7.4 / 65, 1e-9);
    // A position past the end still has to fit the track: 90 of 65 seconds counts as 1, not 1.38.
    shown.position = Millis(90'000);
    EXPECT_EQ(shown.progress(), 1);
}

// ---- The recording, against the scripted host

class VoiceRecordingTest : public ChatFixture {
protected:
    // The scripts set here make starting and sending succeed; a test that needs another outcome
    // replaces them before it acts.
    VoiceRecordingTest()
    {
        calls->on("voiceStart").answer(QVariantMap{{"ok", true}, {"seconds", 60}});
        calls->on("voiceSend").answer(QVariantMap{{"thread", 9}});
        recording = std::make_unique<VoiceRecording>();
        // The connection belongs to this one object. A test that puts a new VoiceRecording in its
        // place gets no toasts from it unless it connects again.
        QObject::connect(recording.get(), &VoiceRecording::toastWanted, [this](const QString& text, bool danger) {
            toasts.append({text, danger});
        });
    }

    // Brings the recording to the state most tests begin from. A failed ASSERT leaves only this
    // helper, so the calling test would still run on.
    void started()
    {
        recording->start();
        drainEvents();
        ASSERT_EQ(recording->state(), VoiceRecording::recording);
    }

    // Members are destroyed in reverse order, so the recording goes while the fake calls are still
    // in place. That matters because destroying a running recording sends voiceCancel.
    UsingFakeCalls calls;
    std::unique_ptr<VoiceRecording> recording;
    QList<std::pair<QString, bool>> toasts;
};

TEST_F(VoiceRecordingTest, StartsWithTheHostsLimitThenSendsToThePeople)
{
    QSignalSpy states(recording.get(), &VoiceRecording::stateChanged);
    QSignalSpy ended(recording.get(), &VoiceRecording::sendEnded);
    // Holding the answer keeps the object in its starting state long enough to look at it and to
    // press start again.
    calls->next("voiceStart").hold();
    recording->start();
    EXPECT_EQ(recording->state(), VoiceRecording::starting);
    recording->start();  // a second press while starting does nothing
    drainEvents();
    EXPECT_EQ(calls->count("voiceStart"), 1);
    calls->last("voiceStart")->answer(QVariantMap{{"ok", true}, {"seconds", 90.7}});
    drainEvents();
    EXPECT_EQ(recording->state(), VoiceRecording::recording);
    // The host's limit is cut to whole seconds: 90.7 becomes 90.
    EXPECT_EQ(recording->limit(), 90);

    calls->next("voiceSend").hold();
    recording->send({"+15550101", "+15550102"});
    EXPECT_EQ(recording->state(), VoiceRecording::sending);
    // The limit holds only while recording; it is gone as soon as sending begins, before the host
    // has answered.
    EXPECT_FALSE(recording->limit());
    drainEvents();
    EXPECT_EQ(calls->last("voiceSend")->arg("addresses"), QVariant(QVariantList{"+15550101", "+15550102"}));
    calls->last("voiceSend")->answer(QVariantMap{{"thread", 9}});
    drainEvents();
    EXPECT_EQ(recording->state(), VoiceRecording::idle);
    EXPECT_EQ(ended.size(), 1);
    EXPECT_TRUE(toasts.isEmpty());
    QList<VoiceRecording::State> seen;
    for (const auto& s : states) seen.append(s[0].value<VoiceRecording::State>());
    // Every change of state is signalled once and in order. The ignored second start leaves no
    // extra entry.
    EXPECT_EQ(seen, (QList<VoiceRecording::State>{VoiceRecording::starting, VoiceRecording::recording,
                                                  VoiceRecording::sending, VoiceRecording::idle}));
}

// One way for a start to go wrong: the script sets up the host's reply, the toast is the exact
// text expected, and the name becomes part of the test's name.
struct RefusalCase {
    const char* name;
    std::function<void(FakeCalls&)> script;
    const char* toast;
};

class VoiceRefusalTest : public VoiceRecordingTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VoiceRefusalTest, StartThatDoesNotRecordSaysWhyAndStaysIdle)
{
    GetParam().script(*calls);
    recording->start();
    drainEvents();
    EXPECT_EQ(recording->state(), VoiceRecording::idle);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].first, GetParam().toast);
    EXPECT_TRUE(toasts[0].second);
    // The host never began to record, so there is nothing to cancel.
    EXPECT_EQ(calls->count("voiceCancel"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, VoiceRefusalTest,
    ::testing::Values(
        RefusalCase{"MicrophoneRefused",
                    [](FakeCalls& c) {
                        // Here the call itself succeeds and the refusal is in its answer, so the
                        // text comes from the app. In the next two cases the call fails and the
                        // failure's own text is shown.
                        c.on("voiceStart").answer(QVariantMap{{"ok", false}, {"denied", true}});
                    },
                    "Allow the microphone for Velan Zududaviv in your computer's sound settings to record a voice "
                    "message."},
        RefusalCase{"HostCouldNotStart",
                    [](FakeCalls& c) { c.on("voiceStart").fail(PhoneError("The microphone could not be started")); },
                    "The microphone could not be started"},
        RefusalCase{"PhoneAway", [](FakeCalls& c) { c.on("voiceStart").fail(LinkDown("The phone did not answer")); },
                    "The phone did not answer"}),
    NamedBy<&RefusalCase::name>());

TEST_F(VoiceRecordingTest, FailedSendSaysSoAndTheThreadReadsAgain)
{
    started();
    QSignalSpy ended(recording.get(), &VoiceRecording::sendEnded);
    calls->on("voiceSend").fail(PhoneError("No service"));
    recording->send({"+15550101"});
    drainEvents();
    EXPECT_EQ(recording->state(), VoiceRecording::idle);
    // The signal comes after a failed send as well as a good one, so a listener must not take it
    // as proof that the message went out.
    EXPECT_EQ(ended.size(), 1);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].first, "Couldn't send the voice message: No service");
    EXPECT_TRUE(toasts[0].second);
}

// Goes through four ways to abandon a recording. The host's call counts add up over the whole
// test, so each step expects one voiceCancel more than the last.
TEST_F(VoiceRecordingTest, CancelsWhenThrownAwaySentToNobodyOrLeft)
{
    started();
    recording->discard();
    drainEvents();
    EXPECT_EQ(recording->state(), VoiceRecording::idle);
    EXPECT_EQ(calls->count("voiceCancel"), 1);

    started();
    // An empty list of people turns the send into a cancel; voiceSend is never called.
    recording->send({});
    drainEvents();
    EXPECT_EQ(calls->count("voiceSend"), 0);
    EXPECT_EQ(calls->count("voiceCancel"), 2);

    started();
    recording.reset();  // the screen goes
    drainEvents();
    EXPECT_EQ(calls->count("voiceCancel"), 3);

    // The screen goes while the host is starting: the recording it starts is cancelled.
    recording = std::make_unique<VoiceRecording>();
    calls->next("voiceStart").hold();
    recording->start();
    drainEvents();
    // The object is gone before the host answers, so the handling of that answer must not touch
    // it, yet must still send voiceCancel. Otherwise the host would go on recording with nobody to
    // stop it.
    recording.reset();
    calls->last("voiceStart")->answer(QVariantMap{{"ok", true}, {"seconds", 60}});
    drainEvents();
    EXPECT_EQ(calls->count("voiceCancel"), 4);
}

TEST_F(VoiceRecordingTest, DroppedRecordingGoesBackToIdleWithANeutralNote)
{
    started();
    Sms::instance().recordingDropped().add();
    drainEvents();
    EXPECT_EQ(recording->state(), VoiceRecording::idle);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].first, "The recording was thrown away when you left Velan Zududaviv.");
    // False marks the toast as a plain note, not an error.
    EXPECT_FALSE(toasts[0].second);
    // Only while a recording runs.
    Sms::instance().recordingDropped().add();
    drainEvents();
    EXPECT_EQ(toasts.size(), 1);
}

// ---- The recorder strip in virtual time

class VoiceRecorderTest : public ChatFixture {
protected:
    VoiceRecorderTest() { calls->on("voiceLevel").answer(0.25); }

    VoiceRecorder* make(qint64 limit, const QString& note = {})
    {
        // The window is the strip's parent and owns it, so tests use the bare pointer and never
        // delete it.
        auto* strip = new VoiceRecorder(limit, note, window.get());
        strip->setGeometry(0, 100, 400, strip->sizeHint().height());
        show();
        return strip;
    }
    // Events are drained after each tick, not once at the end. Otherwise an answer would still be
    // waiting at the next tick, and that tick would skip its request.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(VoiceRecorder::kTickMs);
            drainEvents();
        }
    }

    UsingFakeCalls calls;
};

TEST_F(VoiceRecorderTest, AsksTheLevelEveryTickButNeverTwiceAtOnce)
{
    VoiceRecorder* strip = make(60);
    ticks(3);
    EXPECT_EQ(calls->count("voiceLevel"), 3);
    EXPECT_EQ(strip->samples().size(), 3u);
    EXPECT_EQ(strip->samples().back(), 0.25);

    // A slow answer: the ticks meanwhile skip their request, the clock goes on.
    calls->next("voiceLevel").hold();
    ticks(5);
    // Only the first of the five ticks asks; the other four find that request unanswered. The
    // clock still counts all eight ticks so far, 8 × 100 = 800 ms.
    EXPECT_EQ(calls->count("voiceLevel"), 4);
    EXPECT_EQ(strip->elapsed(), Millis(800));
    EXPECT_EQ(strip->statusText(), "Recording, 0:00");
    calls->last("voiceLevel")->answer(0.5);
    drainEvents();
    EXPECT_EQ(strip->samples().back(), 0.5);
    ticks(1);
    EXPECT_EQ(calls->count("voiceLevel"), 5);

    // A failed reading is a silent sample.
    calls->next("voiceLevel").fail(LinkDown("gone"));
    ticks(1);
    EXPECT_EQ(strip->samples().back(), 0.0);

    // At most 64 samples, the oldest dropped.
    ticks(70);
    // By now 3 + 1 + 1 + 1 + 70 = 76 samples have come in, so the 12 oldest are gone.
    EXPECT_EQ(int(strip->samples().size()), VoiceRecorder::kMostSamples);
}

TEST_F(VoiceRecorderTest, StopsAtTheLimitAndSaysSoInPlaceOfTheNote)
{
    const QString note = "Voice messages aren't encrypted. This goes as an ordinary message.";
    VoiceRecorder* strip = make(60, note);
    EXPECT_EQ(strip->noteText(), note);
    const QColor red(0xdd, 0x3a, 0x30);
    // Reads one pixel near the left end of the status line, at half its height, where the red
    // recording dot is drawn.
    auto dot = [&] {
        const QRect status = strip->statusRect().toRect();
        QImage image = shot();
        image.setDevicePixelRatio(1);
        return image.pixelColor(strip->mapTo(window.get(), QPoint(status.left() + 4, status.center().y())));
    };
    EXPECT_EQ(dot(), red);
    // 605 ticks make 60.5 seconds, five ticks past the limit. The strip stops by itself at 60,
    // without a notice from the host.
    ticks(605);
    EXPECT_TRUE(strip->full());
    EXPECT_EQ(strip->elapsed(), Millis(60'000));
    EXPECT_EQ(voiceClock(strip->elapsed()), "1:00");
    EXPECT_EQ(strip->statusText(), "Recording stopped at 1:00");
    EXPECT_EQ(strip->noteText(), "That's as long as a voice message can be on your carrier.");
    EXPECT_NE(dot(), red);
    // Frozen: no more requests, the meter stays.
    const int asked = calls->count("voiceLevel");
    const auto samples = strip->samples();
    ticks(20);
    EXPECT_EQ(calls->count("voiceLevel"), asked);
    EXPECT_EQ(strip->samples(), samples);
    EXPECT_EQ(strip->elapsed(), Millis(60'000));
    // Both buttons still act.
    QSignalSpy discard(strip, &VoiceRecorder::discardWanted);
    QSignalSpy send(strip, &VoiceRecorder::sendWanted);
    strip->discardButton()->activate();
    strip->sendButton()->activate();
    EXPECT_EQ(discard.size(), 1);
    EXPECT_EQ(send.size(), 1);
    EXPECT_EQ(strip->sendButton()->label(), "Send voice message");
    EXPECT_EQ(strip->discardButton()->label(), "Discard the recording");
}

TEST_F(VoiceRecorderTest, HostsFullNoticeFreezesTheClock)
{
    VoiceRecorder* strip = make(60);
    // 123 ticks are 12.3 seconds, shown as 0:12. The 50 ticks after the notice would bring a
    // running clock to 0:17.
    ticks(123);
    Sms::instance().recordingFull().add();
    drainEvents();
    EXPECT_TRUE(strip->full());
    EXPECT_EQ(strip->statusText(), "Recording stopped at 0:12");
    // A level answer that lands after the notice moves nothing.
    ticks(50);
    EXPECT_EQ(strip->statusText(), "Recording stopped at 0:12");
}

TEST_F(VoiceRecorderTest, ElapsedNeverPassesTheLimit)
{
    VoiceRecorder* strip = make(2);
    // Time jumps far past the limit in one go: the clock shows the limit.
    clock.advance(9'000);
    drainEvents();
    EXPECT_TRUE(strip->full());
    // The limit is given in seconds and elapsed time in milliseconds, so 2 becomes 2,000 and the
    // other seven seconds of the jump are not counted.
    EXPECT_EQ(strip->elapsed(), Millis(2'000));
}

}  // namespace
