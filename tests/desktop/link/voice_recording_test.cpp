// The thread's voice recording and its recorder strip over the real remote
// calls, against the test phone and the fake host, in virtual time.

#include "chat/view/voice_message.h"
#include "link/calls_fixture.h"

#include <QWidget>

using namespace velan;
using namespace velan::test;

namespace {

// Runs a VoiceRecording through a scripted host and phone, with the VoiceRecorder strip beside it
// in the first test. SetUp scripts the phone's limits before the link starts and then makes the
// recording, whose toasts gather in one list. Time moves by tick(), which is what makes the strip
// ask for levels. TearDown destroys the recording before it drains events and takes the fixture
// down.
class VoiceOverHost : public CallsFixture {
protected:
    void SetUp() override
    {
        CallsFixture::SetUp();
        phone.answer(QStringLiteral("voiceLimit"),
                     PhoneAnswer::result(QVariantMap{{"bytes", 3'000'000}, {"seconds", 90}}));
        start();
        recording = std::make_unique<VoiceRecording>();
        QObject::connect(recording.get(), &VoiceRecording::toastWanted,
                         [this](const QString& text, bool) { toasts.append(text); });
    }
    void TearDown() override
    {
        recording.reset();
        drainEvents();
        CallsFixture::TearDown();
    }

    void startRecording()
    {
        // start() returns before the host has answered, so this waits until the state leaves
        // "starting". A refusal ends the wait too, so callers check the state themselves.
        recording->start();
        waitUntil([&] { return recording->state() != VoiceRecording::starting; });
    }
    void tick()
    {
        clock.advance(VoiceRecorder::kTickMs);
        drainEvents();
    }

    std::unique_ptr<VoiceRecording> recording;
    QStringList toasts;
};

TEST_F(VoiceOverHost, RecordsWithTheLimitsReadsLevelsOneAtATimeAndStopsWhenTheHostIsFull)
{
    host.answer(QStringLiteral("voiceStart"), QVariantMap{{"ok", true}});
    startRecording();
    ASSERT_EQ(recording->state(), VoiceRecording::recording);
    EXPECT_EQ(recording->limit(), 90);

    QWidget window;
    auto* strip = new VoiceRecorder(*recording->limit(), {}, &window);
    host.answer(QStringLiteral("voiceLevel"), QVariantMap{{"level", 0.5}});
    tick();
    waitUntil([&] { return !strip->samples().empty(); });
    EXPECT_EQ(strip->samples().back(), 0.5);

    // The host is slow to answer: no second request while the first waits.
    const int asked = host.count(QStringLiteral("voiceLevel"));
    host.hold(QStringLiteral("voiceLevel"));
    // The first of these four ticks sends a request that stays held, and the other three send
    // none, so the count grows by 1 and not by 4.
    for (int i = 0; i < 4; ++i) tick();
    // Scripted before the release, so the held request itself brings back "full".
    host.answer(QStringLiteral("voiceLevel"), QVariantMap{{"level", 0.2}, {"full", true}});
    host.release(QStringLiteral("voiceLevel"));
    waitUntil([&] { return strip->full(); });
    EXPECT_EQ(host.count(QStringLiteral("voiceLevel")), asked + 1);
    EXPECT_EQ(strip->statusText(), "Recording stopped at 0:00");
    EXPECT_EQ(strip->noteText(), "That's as long as a voice message can be on your carrier.");

    recording->discard();
    waitUntil([&] { return host.count(QStringLiteral("voiceCancel")) == 1; });
    EXPECT_EQ(recording->state(), VoiceRecording::idle);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(VoiceOverHost, RefusedOrBrokenMicrophoneSaysWhy)
{
    // A denial gives fixed advice, an error text from the host is shown as it stands, and a bare
    // refusal gets a general sentence.
    const struct {
        QVariantMap host;
        const char* toast;
    } cases[] = {
        {{{"ok", false}, {"denied", true}},
         "Allow the microphone for Velan Zududaviv in your computer's sound settings to record a voice message."},
        {{{"ok", false}, {"error", "The microphone is busy"}}, "The microphone is busy"},
        {{{"ok", false}}, "The microphone could not be started"},
    };
    for (const auto& c : cases) {
        // Toasts gather across cases, so the list is emptied for the comparison below to prove
        // exactly one toast per attempt.
        toasts.clear();
        host.answer(QStringLiteral("voiceStart"), c.host);
        startRecording();
        EXPECT_EQ(recording->state(), VoiceRecording::idle);
        EXPECT_EQ(toasts, QStringList{QString::fromUtf8(c.toast)});
    }
}

}  // namespace
