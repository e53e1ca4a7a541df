// Voice messages: recording from a test source, the "full" rule, consent, and
// playback with progress reported to App through the system channel.

#include "desk_channels.h"
#include "desk_sound.h"
#include "host_media.h"
#include "media_samples.h"
#include "private_runtime.h"
#include "run_task.h"

#include "velan/app_entry.h"
#include "velan/method_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using velan::host::DeskChannels;
using velan::host::DeskSound;
using namespace velan;

namespace {

// A live source delivers its sound at the pace of the clock, so a test that waits for 1500 ms of
// recording takes about that long, and no real microphone is needed.
const QString kSine = "audiotestsrc is-live=true wave=sine freq=440 volume=0.5";

// Turns the answer that comes later into a plain return value. The callback holds its own share of
// the answer's memory, so one that arrives after this function has been left still writes to
// something that exists. The two stars at the end go through the pointer and then the optional,
// which must hold a value by then.
qint64 lengthOf(const QVariant& bytes)
{
    auto answer = std::make_shared<std::optional<qint64>>();
    DeskSound::length(bytes, [answer](qint64 ms) { *answer = ms; });
    test::waitUntil([&] { return answer->has_value(); }, 10000, "the length");
    return **answer;
}

// Works on a DeskSound of its own, where the Player tests further down use the shared one. began()
// and stopped() wrap begin() and stop() so that a test reads as a sequence of plain calls; tests
// about the time between a call and its answer use begin() and stop() directly.
class Recorder : public ::testing::Test {
protected:
    // The first entry is what recording reads from, the second is where playback goes. The fake
    // sink throws its sound away, and with sync=true it does so at playing speed.
    void SetUp() override { sound.setDevices({kSine, "fakesink sync=true"}); }
    // The recorder keeps its files in a folder named after the process id, below the private
    // runtime directory. Tests compare against this path, so it has to follow any change of that
    // layout.
    QString folder() const { return runtime.path() + "/velan-messaging-video/" + QString::number(getpid()); }
    bool folderEmpty() const { return QDir(folder()).isEmpty(); }
    // Waits for recorded sound and not for time on the wall clock, so a slow start of the pipeline
    // does not shorten the recording.
    void recordFor(qint64 ms)
    {
        test::waitUntil([&] { return sound.recordedMs() >= ms; }, 10000, "recorded audio");
    }
    // The answers, which come later on this thread.
    QVariantMap began(qint64 most)
    {
        auto answer = std::make_shared<std::optional<QVariantMap>>();
        sound.begin(most, [answer](QVariantMap m) { *answer = m; });
        test::waitUntil([&] { return answer->has_value(); }, 10000, "the recorder's start");
        return **answer;
    }
    // An invalid QVariant is a real answer here: there was no recording, or none worth keeping.
    // The optional around it tells that answer apart from no answer yet.
    QVariant stopped()
    {
        auto answer = std::make_shared<std::optional<QVariant>>();
        sound.stop([answer](QVariant bytes) { *answer = bytes; });
        test::waitUntil([&] { return answer->has_value(); }, 10000, "the recording");
        return **answer;
    }

    // Declared before the recorder because members are destroyed in reverse order: the recorder
    // goes first, while the directory that holds its files is still there.
    test::PrivateRuntime runtime;
    DeskSound sound;
};

TEST_F(Recorder, MakesAacInMpeg4AtSixteenKilohertzMonoAndRemovesItsFile)
{
    ASSERT_EQ(began(0), (QVariantMap{{"ok", true}}));
    // The path is taken while recording, because the end of the test has to look for a file that
    // stop() has removed by then.
    const QString file = sound.file();
    // The name is "voice-", an upper-case UUID without braces, and ".m4a", so two recordings do
    // not share a file.
    EXPECT_TRUE(QRegularExpression("/voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$")
                    .match(file)
                    .hasMatch())
        << file.toStdString();
    EXPECT_TRUE(file.startsWith(folder()));
    recordFor(1500);
    EXPECT_EQ(sound.level()["full"], false) << "without a limit it is never full";

    const QVariant answer = stopped();
    ASSERT_EQ(answer.typeId(), QMetaType::QByteArray);
    const QByteArray bytes = answer.toByteArray();
    // An MPEG-4 file opens with a box: four bytes of size, then four bytes of type, which is
    // "ftyp" for the first one.
    EXPECT_EQ(bytes.mid(4, 4), "ftyp");
    // The caps are read back from the finished bytes, so they tell what was really encoded. The
    // type audio/mpeg also covers MP3; mpegversion 4 is what makes it AAC.
    const QString caps = test::audioCaps(bytes);
    EXPECT_TRUE(caps.startsWith("audio/mpeg")) << caps.toStdString();
    EXPECT_TRUE(caps.contains("mpegversion=(int)4")) << caps.toStdString();
    EXPECT_TRUE(caps.contains("rate=(int)16000")) << caps.toStdString();
    EXPECT_TRUE(caps.contains("channels=(int)1")) << caps.toStdString();
    const qint64 ms = lengthOf(bytes);
    // As long as it was recorded, give or take the pipeline's start and a busy machine's late stop.
    EXPECT_GE(ms, 1200) << "it plays for as long as it was recorded";
    EXPECT_LE(ms, 2600) << "it plays for as long as it was recorded";
    // 1.5 s at 24 kbit/s is 4500 bytes of sound. The container's own bytes weigh heavily in so
    // short a file, hence the wide range of 15000 to 33000 bits per second.
    EXPECT_NEAR(bytes.size() * 8.0 / (ms / 1000.0), 24000, 9000) << "about 24 kbit/s";
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(sound.recording());
}

// The 300 ms recorded here lie far enough below the limit of 900 ms that a late stop on a busy
// machine does not cross it. Too short a recording gets the same invalid answer as a stop with
// nothing running.
TEST_F(Recorder, UnderNineTenthsOfASecondGivesNothingAndLeavesNoFile)
{
    EXPECT_FALSE(stopped().isValid()) << "nothing to stop";
    // A cancel with nothing to cancel must leave the recorder able to start, which the next line
    // shows.
    sound.cancel();
    ASSERT_EQ(began(0)["ok"], true);
    const QString file = sound.file();
    recordFor(300);
    EXPECT_FALSE(stopped().isValid());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(folderEmpty());
}

TEST_F(Recorder, CancelDropsTheRecordingAndANewStartCancelsTheLast)
{
    ASSERT_EQ(began(0)["ok"], true);
    const QString first = sound.file();
    // No stop or cancel comes between the two starts: the second has to end the first recording
    // itself and remove its file.
    ASSERT_EQ(began(0)["ok"], true);
    test::waitUntil([&] { return !QFileInfo::exists(first); }, 10000, "the first file gone");
    const QString second = sound.file();
    recordFor(100);
    sound.cancel();
    // The recorder counts as stopped as soon as cancel() returns, but its file may go a little
    // later. That is why the state is checked at once and the file is waited for.
    EXPECT_FALSE(sound.recording());
    test::waitUntil([&] { return !QFileInfo::exists(second); }, 10000, "the second file gone");
    EXPECT_FALSE(stopped().isValid());
}

TEST_F(Recorder, AStartOvertakenByACancelOrAStopLeavesNoRecording)
{
    // Both rounds call begin() and then end the recording before its start has been answered.
    // cancel() returns at once, while stopped() runs until the stop is answered, so the start's
    // answer may already be in when the second round comes to wait for it.
    for (const bool cancelling : {true, false}) {
        auto answer = std::make_shared<std::optional<QVariantMap>>();
        sound.begin(0, [answer](QVariantMap m) { *answer = m; });
        // Nothing has run the event loop since begin(), so an answer here would mean that the
        // start was done inside the call.
        EXPECT_FALSE(answer->has_value()) << "the microphone starts on a worker";
        if (cancelling)
            sound.cancel();
        else
            EXPECT_FALSE(stopped().isValid());
        test::waitUntil([&] { return answer->has_value(); }, 10000, "the start's answer");
        // The caller of begin() gets an answer even when its recording is already over. Without
        // one it would wait for ever.
        EXPECT_EQ(**answer, (QVariantMap{{"ok", true}})) << "it did start, and was over at once";
        EXPECT_FALSE(sound.recording());
        test::waitUntil([&] { return folderEmpty(); }, 10000, "its file gone");
    }
}

// Each wait is one the main thread would have sat through; the call returns at once and the answer
// comes when the worker is done.
TEST_F(Recorder, AStopThatWaitsForItsEndingWaitsOnAWorker)
{
    // Nothing, not even the end of the stream, gets past the valve: the stop waits its full three seconds.
    sound.setDevices({kSine + " ! valve drop=true", "fakesink"});
    // The start succeeds although no sound gets through: it does not wait for the first recorded
    // buffer.
    ASSERT_EQ(began(0)["ok"], true);

    auto answer = std::make_shared<std::optional<QVariant>>();
    QElapsedTimer took;
    took.start();
    sound.stop([answer](QVariant bytes) { *answer = bytes; });
    // The two time limits belong together. Below 1000 ms the call itself did not wait; from 2900
    // ms on the wait of three seconds still took place, with 100 ms allowed for rounding in the
    // timers.
    EXPECT_LT(took.elapsed(), 1000);
    EXPECT_FALSE(answer->has_value());
    // The recorder reports itself as stopped while the worker is still waiting for the file to be
    // finished.
    EXPECT_FALSE(sound.recording());
    test::waitUntil([&] { return answer->has_value(); }, 10000, "the stop's answer");
    EXPECT_GE(took.elapsed(), 2900) << "the wait did happen, elsewhere";
    EXPECT_FALSE(answer->value().isValid()) << "nothing reached the file";
    EXPECT_TRUE(folderEmpty());
}

// The limit is in bytes, and 4096 of them are not available for sound: the next test counts 4096 +
// 3600 as room for 3600. Here that room is 0, so the recording is full by the time its start is
// answered.
TEST_F(Recorder, ASmallLimitIsFullAtOnceAndPausesTheRecorder)
{
    ASSERT_EQ(began(4096)["ok"], true);
    EXPECT_EQ(sound.level()["full"], true);
    const qint64 recorded = sound.recordedMs();
    // The microphone goes on delivering (the meter keeps moving); nothing more is recorded.
    const int meters = sound.meterUpdates();
    // Six more meter updates prove that the source kept running for a while, so an unchanged
    // recorded length means a paused recorder and not a test that looked too early.
    test::waitUntil([&] { return sound.meterUpdates() >= meters + 6; });
    EXPECT_EQ(sound.recordedMs(), recorded);
    EXPECT_EQ(sound.level()["full"], true);
    sound.cancel();
    EXPECT_EQ(sound.level(), (QVariantMap{{"level", 0.0}, {"full", true}})) << "full stays until the next start";
    // A start without a limit clears the flag that the cancel left set.
    ASSERT_EQ(began(0)["ok"], true);
    EXPECT_EQ(sound.level()["full"], false);
}

TEST_F(Recorder, ARecordingThatReachedItsLimitStillAnswersItsBytes)
{
    // 3600 bytes are 28800 bits, and 28800 / 24000 gives 1.2 s.
    ASSERT_EQ(began(4096 + 3600)["ok"], true);  // about 1.2 s at 24 kbit/s
    test::waitUntil([&] { return sound.level()["full"].toBool(); }, 10000, "the limit");
    const qint64 recorded = sound.recordedMs();
    // The limit has to leave more than 900 ms, or the stop below would drop the recording as too
    // short.
    EXPECT_GT(recorded, 900);
    const QVariant bytes = stopped();
    ASSERT_EQ(bytes.typeId(), QMetaType::QByteArray);
    // The length was read once the recorder was full and had paused, so it no longer grows before
    // the stop and can be compared with what the finished file plays.
    EXPECT_NEAR(double(lengthOf(bytes)), double(recorded), 300);
}

// Silence has to stay at the bottom of the range. A square wave at full volume is at its peak all
// the time, so it has to reach at least the middle and may not pass 1.
TEST_F(Recorder, TheLevelFollowsTheSoundAndStaysWithinOne)
{
    const struct {
        const char* source;
        double low, high;
    } cases[] = {
        {"audiotestsrc is-live=true wave=silence", 0.0, 0.01},
        {"audiotestsrc is-live=true wave=square volume=1.0", 0.5, 1.0},
    };
    for (const auto& c : cases) {
        sound.setDevices({c.source, "fakesink"});
        ASSERT_EQ(began(0)["ok"], true);
        // The count is taken after the start, so the four updates waited for come from this source
        // and not from the one before.
        const int meters = sound.meterUpdates();
        test::waitUntil([&] { return sound.meterUpdates() >= meters + 4; });
        const double level = sound.level()["level"].toDouble();
        EXPECT_GE(level, c.low) << c.source;
        EXPECT_LE(level, c.high) << c.source;
        sound.cancel();
    }
}

// The source names a file that does not exist, so the pipeline fails as it starts. The caller gets
// the reason as text, and the file prepared for the recording must not stay behind.
TEST_F(Recorder, AMicrophoneThatWillNotStartIsReported)
{
    sound.setDevices({"filesrc location=/nonexistent/microphone ! rawaudioparse", "fakesink"});
    EXPECT_EQ(began(0), (QVariantMap{{"ok", false}, {"error", "The microphone could not be started"}}));
    EXPECT_FALSE(sound.recording());
    EXPECT_TRUE(folderEmpty());
}

TEST_F(Recorder, NowhereToPutTheRecording)
{
    QTemporaryDir elsewhere;
    // The link takes the place of the recorder's folder. Its target exists and can be written to,
    // so it is the link itself that is refused and not a missing folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/velan-messaging-video"));
    EXPECT_EQ(began(0), (QVariantMap{{"ok", false}, {"error", "The recording has nowhere to go"}}));
}

// start() checks for consent and then records, where begin() in the other tests records directly.
// The first function given to setMicrophoneAccess() tells the present state, the second asks the
// user. Through the four starts the count of questions goes 0, 1, 2, 2: denied, asked and refused,
// asked and granted, already authorised.
TEST_F(Recorder, ConsentDecidesBeforeTheMicrophoneIsTouched)
{
    int asked = 0;
    bool grant = false;
    DeskSound::Access access = DeskSound::Access::Denied;
    sound.setMicrophoneAccess([&] { return access; },
                              [&](std::function<void(bool)> answer) {
                                  ++asked;
                                  answer(grant);
                              });
    QList<QVariantMap> answers;
    auto start = [&] {
        sound.start(0, [&](QVariantMap m) { answers << m; });
        test::waitUntil([&] { return !answers.isEmpty(); });
        // Taking the answer out empties the list again, so the next start waits for its own answer
        // and not for this one.
        return answers.takeLast();
    };
    // A refusal carries "denied" and no "error", which lets the caller tell missing consent from a
    // microphone that failed.
    const QVariantMap refused{{"ok", false}, {"denied", true}};
    EXPECT_EQ(start(), refused);
    EXPECT_EQ(asked, 0) << "a refusal is not asked again";
    EXPECT_FALSE(sound.recording());

    access = DeskSound::Access::NotDetermined;
    EXPECT_EQ(start(), refused);
    EXPECT_EQ(asked, 1);
    // The state still says NotDetermined after the refusal, so the next start asks again: the
    // recorder goes by the state it is told and not by the last answer.
    grant = true;
    EXPECT_EQ(start(), (QVariantMap{{"ok", true}}));
    EXPECT_TRUE(sound.recording());
    sound.cancel();

    access = DeskSound::Access::Authorised;
    EXPECT_EQ(start(), (QVariantMap{{"ok", true}}));
    EXPECT_EQ(asked, 2);
    sound.cancel();
}

// ---- playback, heard by App as "voice" calls

class Player : public ::testing::Test {
protected:
    // The channel's calls end at the shared DeskSound, so that is the one to prepare. The handler
    // answers success to whatever arrives, so no call from the desk's side is left without an
    // answer.
    void SetUp() override
    {
        DeskSound::shared().setDevices({kSine, "fakesink sync=true"});
        app.setMethodCallHandler([this](const MethodCall& call, std::shared_ptr<MethodResult> result) {
            if (call.method == "voice") reports << call.arguments.toMap();
            result->success();
        });
    }
    // The shared player outlives the fixture. It is halted first, so that it stops reporting to a
    // messenger about to be destroyed, and then the handler that points at this fixture is
    // removed.
    void TearDown() override
    {
        DeskSound::shared().halt();
        app.setMethodCallHandler({});
    }
    QVariant call(const QString& method, const QVariant& args = {})
    {
        return test::runTask(system.invoke(method, args));
    }
    // Without bytes the call carries the part alone, which asks for the sound already loaded for
    // that part to go on.
    QVariant playPart(qint64 part, const QVariant& bytes = {})
    {
        QVariantMap args{{"part", part}};
        if (bytes.isValid()) args["bytes"] = bytes;
        return call("voicePlay", args);
    }
    void waitForReports(int count) { test::waitUntil([&] { return reports.size() >= count; }, 10000, "progress"); }
    // The end is a report at position 0 that is not playing. Both are needed: a sound that has
    // just begun may be at 0 too.
    void waitForEnd()
    {
        test::waitUntil([&] { return !reports.isEmpty() && reports.last()["position"] == qint64(0) &&
                                     reports.last()["playing"] == false; },
                        10000, "the end");
    }

    test::PrivateRuntime runtime;
    // The desk sits on one side of the messenger and App's two channels on the other. Both use the
    // same name: system sends the requests, app receives the reports. The messenger comes before
    // all three because they hold its sides.
    Messenger messenger;
    DeskChannels desk{messenger.hostSide()};
    MethodChannel system{channel_names::kSystem, messenger.appSide()};
    MethodChannel app{channel_names::kSystem, messenger.appSide()};
    QList<QVariantMap> reports;
    const QByteArray sample = test::voiceSample(600);
};

TEST_F(Player, ProgressReachesAppWhilePlayingAndEndsWithOneReportAtZero)
{
    ASSERT_FALSE(sample.isEmpty());
    EXPECT_FALSE(playPart(7, sample).isValid());
    waitForEnd();
    // At least two reports while playing and the one at the end.
    ASSERT_GE(reports.size(), 3);
    const QVariantMap last = reports.takeLast();
    // Comparing whole maps shows that no other key is sent. The duration is taken from the report
    // itself, as it is only known roughly, and is checked on the next line.
    EXPECT_EQ(last, (QVariantMap{{"part", qint64(7)}, {"position", qint64(0)}, {"duration", last["duration"]},
                                 {"playing", false}}));
    EXPECT_NEAR(last["duration"].toDouble(), 600, 80);
    // Starting below zero lets the first report be at 0. From there the position may stand still
    // but not go back.
    qint64 before = -1;
    for (const QVariantMap& r : reports) {
        EXPECT_EQ(r["part"], qint64(7));
        EXPECT_EQ(r["playing"], true);
        EXPECT_GE(r["position"].toLongLong(), before);
        before = r["position"].toLongLong();
    }
    test::drainEvents();
    EXPECT_FALSE(DeskSound::shared().hasPlayer());
    EXPECT_EQ(DeskSound::shared().playing(), 7) << "the last part is remembered";
}

TEST_F(Player, PauseReportsOnceAndTheSamePartResumesWithoutItsBytes)
{
    EXPECT_FALSE(playPart(7, sample).isValid());
    // One report shows that the sound is under way, so the pause meets a running player and not
    // one still being made ready.
    waitForReports(1);
    call("voicePause");
    test::drainEvents();
    const QVariantMap paused = reports.last();
    EXPECT_EQ(paused["playing"], false);
    EXPECT_GT(paused["position"].toLongLong(), 0) << "a pause is not the end";
    const qsizetype count = reports.size();
    test::drainEvents();
    EXPECT_EQ(reports.size(), count) << "the ticker stopped";

    // No bytes are sent this time, so this works only if the pause kept the player.
    EXPECT_FALSE(playPart(7).isValid());
    waitForEnd();
    EXPECT_EQ(reports.last()["part"], qint64(7));
}

TEST_F(Player, AnotherPartStopsTheFirstWithoutAReport)
{
    EXPECT_FALSE(playPart(7, sample).isValid());
    waitForReports(1);
    EXPECT_FALSE(playPart(8, sample).isValid());
    // Counted after the second play was answered. From here on the first part must be silent, and
    // whatever it reported earlier must say that it was playing: its stop is not announced.
    const qsizetype from = reports.size();
    waitForEnd();
    for (qsizetype i = from; i < reports.size(); ++i) EXPECT_EQ(reports[i]["part"], qint64(8));
    for (const QVariantMap& r : reports) {
        if (r["part"] == qint64(7)) {
            EXPECT_EQ(r["playing"], true);
        }
    }
}

// Unlike a pause, a halt drops the player and tells App nothing.
TEST_F(Player, HaltStopsWithoutAReport)
{
    EXPECT_FALSE(playPart(7, sample).isValid());
    waitForReports(1);
    call("voiceHalt");
    const qsizetype count = reports.size();
    test::drainEvents();
    EXPECT_FALSE(DeskSound::shared().hasPlayer());
    EXPECT_EQ(reports.size(), count);
}

TEST_F(Player, ASoundPausedBeforeItCouldStartArrivesPausedAndResumes)
{
    // The play below goes straight to the player; in the program a play comes through the
    // channel, which opens the media library before anything could pause it.
    ASSERT_TRUE(velan::host::hostMedia());
    auto answer = std::make_shared<std::optional<QVariant>>();
    DeskSound::shared().play(7, sample, [answer](QVariant refusal) { *answer = refusal; });
    EXPECT_FALSE(answer->has_value()) << "the sound is made ready on a worker";
    // The pause arrives while the worker is still preparing the sound. It must be remembered, or
    // the sound would start playing when the worker is done.
    call("voicePause");
    test::waitUntil([&] { return answer->has_value(); }, 10000, "the play's answer");
    EXPECT_FALSE(answer->value().isValid());
    test::drainEvents();
    ASSERT_FALSE(reports.isEmpty());
    // This has the same form as the report at the end. Here it tells App that the sound is ready
    // and waits at its beginning.
    EXPECT_EQ(reports.last(), (QVariantMap{{"part", qint64(7)}, {"position", qint64(0)},
                                           {"duration", reports.last()["duration"]}, {"playing", false}}));
    const qsizetype count = reports.size();
    test::drainEvents();
    EXPECT_EQ(reports.size(), count) << "paused: no ticker";

    EXPECT_FALSE(playPart(7).isValid());
    waitForEnd();
}

// The valve keeps each buffer from the sink, so the output never becomes ready. The worker gives
// up after about five seconds, the play is refused and no player is left behind.
TEST_F(Player, AnOutputThatNeverStartsIsWaitedForOnAWorker)
{
    DeskSound::shared().setDevices({kSine, "valve drop=true ! fakesink"});
    auto answer = std::make_shared<std::optional<QVariant>>();
    QElapsedTimer took;
    took.start();
    DeskSound::shared().play(7, sample, [answer](QVariant refusal) { *answer = refusal; });
    EXPECT_LT(took.elapsed(), 1000);
    test::waitUntil([&] { return answer->has_value(); }, 15000, "the play's answer");
    EXPECT_GE(took.elapsed(), 4900) << "the wait did happen, elsewhere";
    EXPECT_EQ(answer->value(), "this computer can’t play this kind of sound");
    EXPECT_FALSE(DeskSound::shared().hasPlayer());
}

// A refusal is an ordinary answer that holds the text to show, while a play that works answers
// with an invalid value. The three cases are no bytes with nothing loaded, bytes that are no
// sound, and text where bytes belong.
TEST_F(Player, WhatCannotBePlayedIsRefused)
{
    const QString refusal = "this computer can’t play this kind of sound";
    EXPECT_EQ(playPart(3), refusal);
    EXPECT_EQ(playPart(3, QByteArray("this is no sound at all")), refusal);
    EXPECT_EQ(call("voicePlay", QVariantMap{{"bytes", QString("text, not bytes")}}), refusal);
    EXPECT_FALSE(DeskSound::shared().hasPlayer());
}

// Bytes that cannot be read and missing bytes both give 0, so the caller has a number in either
// case.
TEST_F(Player, LengthIsTheSoundsDurationOrZero)
{
    EXPECT_NEAR(call("voiceLength", QVariantMap{{"bytes", sample}}).toDouble(), 600, 80);
    EXPECT_EQ(call("voiceLength", QVariantMap{{"bytes", QByteArray("nope")}}), qint64(0));
    EXPECT_EQ(call("voiceLength"), qint64(0));
}

TEST_F(Player, RecordingThroughTheChannel)
{
    EXPECT_EQ(call("voiceLevel"), (QVariantMap{{"level", 0.0}, {"full", false}}));
    EXPECT_FALSE(call("voiceStop").isValid());
    // For voiceStart the key "bytes" holds the size limit and not a sound; 0 means no limit.
    EXPECT_EQ(call("voiceStart", QVariantMap{{"bytes", qint64(0)}}), (QVariantMap{{"ok", true}}));
    // Past the 900 ms below which the stop would answer nothing.
    test::waitUntil([] { return DeskSound::shared().recordedMs() >= 1000; });
    const QVariant bytes = call("voiceStop");
    EXPECT_EQ(bytes.typeId(), QMetaType::QByteArray);
    EXPECT_FALSE(call("voiceCancel").isValid());
}

}  // namespace
