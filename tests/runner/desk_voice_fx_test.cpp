// The voice-effects channel and its place on the microphone path.

#include "desk_voice_fx.h"
#include "fake_model.h"
#include "run_task.h"

#include "velan/app_entry.h"
#include "velan/method_channel.h"

#include <gtest/gtest.h>
#include <vector>

using velan::host::CapturePostProcessing;
using velan::host::DeskVoiceFx;
using velan::test::FakeModel;
using namespace velan;

namespace {

// Calls go through the channel as App makes them, and capture480() sends sound through the same
// CapturePostProcessing that the effects attach to. The effects object is made by start() and not
// with the fixture, so a test can first hold back the model or take it away.
class VoiceFxChannel : public ::testing::Test {
protected:
    void start()
    {
        fx = std::make_unique<DeskVoiceFx>(capture);
        fx->registerWith(messenger.hostSide());
    }
    QVariant call(const QString& method, const QVariant& args = {})
    {
        return test::runTask(channel.invoke(method, args));
    }
    // One 10 ms stereo buffer at 48 kHz through the capture path.
    std::vector<float> capture480(float left, float right, std::vector<float>* second = nullptr)
    {
        // 480 samples are 10 ms at 48 kHz. The buffers are changed in place, so what is returned
        // is the left channel after processing.
        std::vector<float> l(480, left), r(480, right);
        float* data[2] = {l.data(), r.data()};
        capture.process(480, 2, data);
        if (second) *second = r;
        return l;
    }

    FakeModel::Installed fake;
    // Declared before fx, which is given a reference to it: fx is destroyed first and can still
    // reach it.
    CapturePostProcessing capture;
    Messenger messenger;
    MethodChannel channel{channel_names::kVoiceFx, messenger.appSide()};
    std::unique_ptr<DeskVoiceFx> fx;
};

TEST_F(VoiceFxChannel, ModesOfferTheModelOnlyOnceItHasLoaded)
{
    // The closed gate holds the load back. The first question starts the load but does not wait
    // for it, so its answer names only the suppressor.
    FakeModel::gateOpen = false;
    start();
    EXPECT_EQ(call("modes"), QVariantList{"rnnoise"});
    FakeModel::gateOpen = true;
    test::waitUntil([&] { return fx->modelLoadEnded(); });
    EXPECT_EQ(call("modes"), (QVariantList{"rnnoise", "deepfilter"}));
}

TEST_F(VoiceFxChannel, NothingIsMadeOrLoadedBeforeAppAsks)
{
    start();
    test::drainEvents();
    EXPECT_EQ(fx->state(), nullptr) << "the suppressor costs memory only once voice effects are asked for";
    EXPECT_FALSE(fx->modelLoadEnded());
    const QVariantList modes = call("modes").toList();
    ASSERT_FALSE(modes.isEmpty());
    EXPECT_EQ(modes.first(), "rnnoise");
    EXPECT_NE(fx->state(), nullptr);
    test::waitUntil([&] { return fx->modelLoadEnded(); });
}

TEST_F(VoiceFxChannel, WithoutAModelOnlyTheSuppressorOfThisBuildIsOffered)
{
    // With the runtime taken away there is no model to load. The load still counts as ended, so
    // its end does not mean that a model is there.
    df_set_runtime(nullptr);
    start();
    call("modes");  // the first ask starts the load
    test::waitUntil([&] { return fx->modelLoadEnded(); });
    EXPECT_EQ(call("modes"), QVariantList{"rnnoise"});
}

TEST_F(VoiceFxChannel, CaptureAudioIsUntouchedUntilTheFirstConfigure)
{
    start();
    EXPECT_EQ(capture.count(), 0);
    EXPECT_EQ(capture480(1000.0f, 5.0f), std::vector<float>(480, 1000.0f));
    EXPECT_FALSE(fx->attached());

    // With the mode off only the gain is applied: 1000 × 1.5 = 1500. The right channel held 5, and
    // 1500 there shows that it was overwritten with the processed left one and not scaled by
    // itself.
    EXPECT_EQ(call("configure", QVariantMap{{"mode", "off"}, {"gain", 1.5}}), true);
    EXPECT_EQ(call("configure", QVariantMap{{"mode", "off"}, {"gain", 1.5}}), true);
    EXPECT_EQ(capture.count(), 1) << "attached once";
    std::vector<float> right;
    EXPECT_EQ(capture480(1000.0f, 5.0f, &right), std::vector<float>(480, 1500.0f));
    EXPECT_EQ(right, std::vector<float>(480, 1500.0f)) << "every channel carries the processed one";
}

// A mode that is not a known word, down to its capitals, counts as off, and a gain that is no
// number counts as 1. Each call sets both values afresh: "loud" comes after a gain of 2 and gives
// 1000, not 2000. The answer is true even for bad values.
TEST_F(VoiceFxChannel, ConfigureReadsModeWordsExactlyAndFallsBackOnBadValues)
{
    FakeModel::gateOpen = true;
    start();
    call("modes");  // the first ask starts the load
    test::waitUntil([&] { return fx->modelLoadEnded(); });
    const struct {
        QVariant args;
        float expected;  // the first sample of a buffer of 1000s afterwards
    } cases[] = {
        {QVariantMap{{"mode", "deepfilter"}, {"gain", 1.0}}, 0.0f},  // the fake model's ramp
        {QVariantMap{{"mode", "Deepfilter"}, {"gain", 1.0}}, 1000.0f},
        {QVariantMap{{"mode", "webrtc"}, {"gain", 0.5}}, 500.0f},
        {QVariantMap{{"mode", qint64(2)}, {"gain", qint64(2)}}, 2000.0f},
        {QVariantMap{{"mode", "off"}, {"gain", "loud"}}, 1000.0f},
        {QVariantMap(), 1000.0f},
        {QVariant("not a map"), 1000.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("configure", c.args), true);
        // The fake model replaces the sound with a ramp that begins at 0, so the first sample is
        // enough to tell it from sound that was only scaled.
        EXPECT_EQ(capture480(1000.0f, 0.0f)[0], c.expected) << c.args.toString().toStdString();
    }
}

TEST_F(VoiceFxChannel, DeepFilterStartsWorkingOnceTheModelArrivesWithoutAnotherCall)
{
    FakeModel::gateOpen = false;
    start();
    call("configure", QVariantMap{{"mode", "deepfilter"}, {"gain", 1.0}});
    // Until the model is there the sound passes unchanged, but the chosen mode is kept. The last
    // sample of the ramp, 479, then shows that the model took over by itself.
    EXPECT_EQ(capture480(1000.0f, 0.0f), std::vector<float>(480, 1000.0f));
    FakeModel::gateOpen = true;
    test::waitUntil([&] { return fx->modelLoadEnded(); });
    EXPECT_EQ(capture480(1000.0f, 0.0f)[479], 479.0f);
}

TEST_F(VoiceFxChannel, TheProcessorAndItsModelGoWithTheObject)
{
    start();
    call("modes");  // makes the processor and starts the load
    test::waitUntil([&] { return fx->modelLoadEnded(); });
    ASSERT_EQ(FakeModel::built, 1);
    // Destroys the effects object while the capture path lives on.
    fx.reset();
    // The load may still hold the processor for a moment; the last of the two frees it.
    test::waitUntil([] { return FakeModel::released == 1; }, 10000, "the model freed");
}

TEST_F(VoiceFxChannel, OtherMethodsAreNotImplemented)
{
    start();
    // Method names are matched with their capitals, and the missing method reaches the caller as
    // an exception.
    EXPECT_THROW(call("Modes"), NotImplemented);
    EXPECT_THROW(call("process"), NotImplemented);
}

// Calls the processor directly, without a capture path around it. No frames or no channels leave
// the samples alone, although data points at real ones; ten frames in one channel are processed,
// 100 × 2 = 200.
TEST(CapturePath, BuffersThatCannotBeTenMillisecondsAreLeftAlone)
{
    CapturePostProcessing capture;
    DeskVoiceFx fx(capture);
    fx.configure(QVariantMap{{"mode", "off"}, {"gain", 2.0}});
    std::vector<float> s(10, 100.0f);
    float* data[1] = {s.data()};
    fx.process(0, 1, data);
    fx.process(10, 0, data);
    EXPECT_EQ(s, std::vector<float>(10, 100.0f));
    fx.process(10, 1, data);
    EXPECT_EQ(s, std::vector<float>(10, 200.0f));
}

}  // namespace
