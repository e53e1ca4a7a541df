// Voice messages: recording from a test source, the "full" rule, consent, and
// playback with progress reported to App through the system channel.

#include "desk_channels.h"
#include "desk_sound.h"
#include "media_samples.h"
#include "private_runtime.h"
#include "run_task.h"

#include "velan/app_entry.h"
#include "velan/method_channel.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using velan::host::DeskChannels;
using velan::host::DeskSound;
using namespace velan;

namespace {

const QString kSine = "audiotestsrc is-live=true wave=sine freq=440 volume=0.5";

class Recorder : public ::testing::Test {
protected:
    void SetUp() override { sound.setDevices({kSine, "fakesink sync=true"}); }
    QString folder() const { return runtime.path() + "/velan-messaging-video/" + QString::number(getpid()); }
    bool folderEmpty() const { return QDir(folder()).isEmpty(); }
    void recordFor(qint64 ms)
    {
        test::waitUntil([&] { return sound.recordedMs() >= ms; }, 10000, "recorded audio");
    }

    test::PrivateRuntime runtime;
    DeskSound sound;
};

TEST_F(Recorder, MakesAacInMpeg4AtSixteenKilohertzMonoAndRemovesItsFile)
{
    ASSERT_EQ(sound.begin(0), (QVariantMap{{"ok", true}}));
    const QString file = sound.file();
    EXPECT_TRUE(QRegularExpression("/voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$")
                    .match(file)
                    .hasMatch())
        << file.toStdString();
    EXPECT_TRUE(file.startsWith(folder()));
    recordFor(1500);
    EXPECT_EQ(sound.level()["full"], false) << "without a limit it is never full";

    const QVariant answer = sound.stop();
    ASSERT_EQ(answer.typeId(), QMetaType::QByteArray);
    const QByteArray bytes = answer.toByteArray();
    EXPECT_EQ(bytes.mid(4, 4), "ftyp");
    const QString caps = test::audioCaps(bytes);
    EXPECT_TRUE(caps.startsWith("audio/mpeg")) << caps.toStdString();
    EXPECT_TRUE(caps.contains("mpegversion=(int)4")) << caps.toStdString();
    EXPECT_TRUE(caps.contains("rate=(int)16000")) << caps.toStdString();
    EXPECT_TRUE(caps.contains("channels=(int)1")) << caps.toStdString();
    const qint64 ms = DeskSound::length(bytes);
    EXPECT_NEAR(double(ms), 1500, 300) << "it plays for as long as it was recorded";
    EXPECT_NEAR(bytes.size() * 8.0 / (ms / 1000.0), 24000, 9000) << "about 24 kbit/s";
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(sound.recording());
}

TEST_F(Recorder, UnderNineTenthsOfASecondGivesNothingAndLeavesNoFile)
{
    EXPECT_FALSE(sound.stop().isValid()) << "nothing to stop";
    sound.cancel();
    ASSERT_EQ(sound.begin(0)["ok"], true);
    const QString file = sound.file();
    recordFor(300);
    EXPECT_FALSE(sound.stop().isValid());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(folderEmpty());
}

TEST_F(Recorder, CancelDropsTheRecordingAndANewStartCancelsTheLast)
{
    ASSERT_EQ(sound.begin(0)["ok"], true);
    const QString first = sound.file();
    ASSERT_EQ(sound.begin(0)["ok"], true);
    EXPECT_FALSE(QFileInfo::exists(first));
    const QString second = sound.file();
    recordFor(100);
    sound.cancel();
    EXPECT_FALSE(sound.recording());
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(sound.stop().isValid());
}

TEST_F(Recorder, ASmallLimitIsFullAtOnceAndPausesTheRecorder)
{
    ASSERT_EQ(sound.begin(4096)["ok"], true);
    EXPECT_EQ(sound.level()["full"], true);
    const qint64 recorded = sound.recordedMs();
    // The microphone goes on delivering (the meter keeps moving); nothing more is recorded.
    const int meters = sound.meterUpdates();
    test::waitUntil([&] { return sound.meterUpdates() >= meters + 6; });
    EXPECT_EQ(sound.recordedMs(), recorded);
    EXPECT_EQ(sound.level()["full"], true);
    sound.cancel();
    EXPECT_EQ(sound.level(), (QVariantMap{{"level", 0.0}, {"full", true}})) << "full stays until the next start";
    ASSERT_EQ(sound.begin(0)["ok"], true);
    EXPECT_EQ(sound.level()["full"], false);
}

TEST_F(Recorder, ARecordingThatReachedItsLimitStillAnswersItsBytes)
{
    ASSERT_EQ(sound.begin(4096 + 3600)["ok"], true);  // about 1.2 s at 24 kbit/s
    test::waitUntil([&] { return sound.level()["full"].toBool(); }, 10000, "the limit");
    const qint64 recorded = sound.recordedMs();
    EXPECT_GT(recorded, 900);
    const QVariant bytes = sound.stop();
    ASSERT_EQ(bytes.typeId(), QMetaType::QByteArray);
    EXPECT_NEAR(double(DeskSound::length(bytes)), double(recorded), 300);
}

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
        ASSERT_EQ(sound.begin(0)["ok"], true);
        const int meters = sound.meterUpdates();
        test::waitUntil([&] { return sound.meterUpdates() >= meters + 4; });
        const double level = sound.level()["level"].toDouble();
        EXPECT_GE(level, c.low) << c.source;
        EXPECT_LE(level, c.high) << c.source;
        sound.cancel();
    }
}

TEST_F(Recorder, AMicrophoneThatWillNotStartIsReported)
{
    sound.setDevices({"filesrc location=/nonexistent/microphone ! rawaudioparse", "fakesink"});
    EXPECT_EQ(sound.begin(0), (QVariantMap{{"ok", false}, {"error", "The microphone could not be started"}}));
    EXPECT_FALSE(sound.recording());
    EXPECT_TRUE(folderEmpty());
}

TEST_F(Recorder, NowhereToPutTheRecording)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/velan-messaging-video"));
    EXPECT_EQ(sound.begin(0), (QVariantMap{{"ok", false}, {"error", "The recording has nowhere to go"}}));
}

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
        return answers.takeLast();
    };
    const QVariantMap refused{{"ok", false}, {"denied", true}};
    EXPECT_EQ(start(), refused);
    EXPECT_EQ(asked, 0) << "a refusal is not asked again";
    EXPECT_FALSE(sound.recording());

    access = DeskSound::Access::NotDetermined;
    EXPECT_EQ(start(), refused);
    EXPECT_EQ(asked, 1);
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
    void SetUp() override
    {
        DeskSound::shared().setDevices({kSine, "fakesink sync=true"});
        app.setMethodCallHandler([this](const MethodCall& call, std::shared_ptr<MethodResult> result) {
            if (call.method == "voice") reports << call.arguments.toMap();
            result->success();
        });
    }
    void TearDown() override
    {
        DeskSound::shared().halt();
        app.setMethodCallHandler({});
    }
    QVariant call(const QString& method, const QVariant& args = {})
    {
        return test::runTask(system.invoke(method, args));
    }
    QVariant playPart(qint64 part, const QVariant& bytes = {})
    {
        QVariantMap args{{"part", part}};
        if (bytes.isValid()) args["bytes"] = bytes;
        return call("voicePlay", args);
    }
    void waitForReports(int count) { test::waitUntil([&] { return reports.size() >= count; }, 10000, "progress"); }
    void waitForEnd()
    {
        test::waitUntil([&] { return !reports.isEmpty() && reports.last()["position"] == qint64(0) &&
                                     reports.last()["playing"] == false; },
                        10000, "the end");
    }

    test::PrivateRuntime runtime;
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
    ASSERT_GE(reports.size(), 3);
    const QVariantMap last = reports.takeLast();
    EXPECT_EQ(last, (QVariantMap{{"part", qint64(7)}, {"position", qint64(0)}, {"duration", last["duration"]},
                                 {"playing", false}}));
    EXPECT_NEAR(last["duration"].toDouble(), 600, 80);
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
    waitForReports(1);
    call("voicePause");
    test::drainEvents();
    const QVariantMap paused = reports.last();
    EXPECT_EQ(paused["playing"], false);
    EXPECT_GT(paused["position"].toLongLong(), 0) << "a pause is not the end";
    const qsizetype count = reports.size();
    test::drainEvents();
    EXPECT_EQ(reports.size(), count) << "the ticker stopped";

    EXPECT_FALSE(playPart(7).isValid());
    waitForEnd();
    EXPECT_EQ(reports.last()["part"], qint64(7));
}

TEST_F(Player, AnotherPartStopsTheFirstWithoutAReport)
{
    EXPECT_FALSE(playPart(7, sample).isValid());
    waitForReports(1);
    EXPECT_FALSE(playPart(8, sample).isValid());
    const qsizetype from = reports.size();
    waitForEnd();
    for (qsizetype i = from; i < reports.size(); ++i) EXPECT_EQ(reports[i]["part"], qint64(8));
    for (const QVariantMap& r : reports) {
        if (r["part"] == qint64(7)) {
            EXPECT_EQ(r["playing"], true);
        }
    }
}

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

TEST_F(Player, WhatCannotBePlayedIsRefused)
{
    const QString refusal = "this computer can’t play this kind of sound";
    EXPECT_EQ(playPart(3), refusal);
    EXPECT_EQ(playPart(3, QByteArray("this is no sound at all")), refusal);
    EXPECT_EQ(call("voicePlay", QVariantMap{{"bytes", QString("text, not bytes")}}), refusal);
    EXPECT_FALSE(DeskSound::shared().hasPlayer());
}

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
    EXPECT_EQ(call("voiceStart", QVariantMap{{"bytes", qint64(0)}}), (QVariantMap{{"ok", true}}));
    test::waitUntil([] { return DeskSound::shared().recordedMs() >= 1000; });
    const QVariant bytes = call("voiceStop");
    EXPECT_EQ(bytes.typeId(), QMetaType::QByteArray);
    EXPECT_FALSE(call("voiceCancel").isValid());
}

}  // namespace
