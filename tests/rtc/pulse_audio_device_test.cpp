// The engine's sound device against a PulseAudio server the test starts, with
// one null sink: what is played to the sink comes back through its monitor.

#include "pulse_audio_device.h"
#include "pulse_server.h"
#include "run_task.h"

#include "api/make_ref_counted.h"

#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>

using namespace velan;
using namespace velan::rtc;

namespace pulse_audio_device_test {

// Plays a steady tone and keeps what the microphone gave.
class ToneTransport : public webrtc::AudioTransport {
public:
    // Keeps the format of the latest buffer and the highest peak so far, all written under lock so
    // that a test polling the fields sees values from one and the same buffer.
    int32_t RecordedDataIsAvailable(const void* samples, size_t n, size_t bytes, size_t channels, uint32_t rate,
                                    uint32_t delay, int32_t, uint32_t, bool, uint32_t&) override
    {
        const auto* s = static_cast<const int16_t*>(samples);
        int peak = 0;
        // n counts frames, not values: 480 stereo frames are 960 interleaved samples. Widening to
        // int lets abs turn -32768 into 32768, which int16_t cannot hold.
        for (size_t i = 0; i < n * channels; ++i) peak = std::max(peak, std::abs(int(s[i])));
        const std::lock_guard<std::mutex> hold(lock);
        frames = n;
        bytesPerSample = bytes;
        this->channels = channels;
        this->rate = rate;
        this->delay = delay;
        // Unlike the fields above, the peak only grows, so it stays high until a test sets it back
        // to 0.
        this->peak = std::max(this->peak, peak);
        ++buffers;
        return 0;
    }
    // Writes a 440 Hz sine of amplitude 8000, the same value in each channel of a frame. The phase
    // runs on from call to call, so the wave has no jump where two buffers meet; at 48000 Hz one
    // period is about 109 frames.
    int32_t NeedMorePlayData(size_t n, size_t, size_t channels, uint32_t rate, void* samples, size_t& out, int64_t*,
                             int64_t*) override
    {
        auto* s = static_cast<int16_t*>(samples);
        for (size_t i = 0; i < n; ++i, ++m_phase) {
            const auto v = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(m_phase) / rate));
            for (size_t c = 0; c < channels; ++c) s[i * channels + c] = v;
        }
        // Reports the whole request as filled, so the device has no gap to pad.
        out = n;
        ++played;
        return 0;
    }
    void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}

    std::mutex lock;
    size_t frames = 0;
    size_t bytesPerSample = 0;
    size_t channels = 0;
    uint32_t rate = 0;
    uint32_t delay = 0;
    int peak = 0;
    int buffers = 0;
    std::atomic<int> played{0};

private:
    size_t m_phase = 0;
};

// googletest builds a new fixture object for each test, so no test sees streams or devices left on
// another test's server.
class PulseDevice : public ::testing::Test {
protected:
    // A skip raised here also keeps the test body from running, so a machine without PulseAudio
    // reports skips and not failures.
    void SetUp() override
    {
        if (!server.up()) GTEST_SKIP() << "No PulseAudio server for the sound device's tests: " << server.why().toStdString();
    }
    // PulseAudio gives a sink a monitor source named after it, which is where the spk1.monitor
    // used below comes from.
    test::PulseServer server{
        {QStringLiteral("module-null-sink sink_name=spk1 sink_properties=device.description=Speaker1")}};
};

TEST_F(PulseDevice, ListsTheSystemsDevicesAfterItsOwn)
{
    const QList<MediaDevice> outputs = PulseAudioDevice::list(QStringLiteral("audiooutput"));
    // An assertion that ends the test, because first() below must not be called on an empty list.
    ASSERT_GE(outputs.size(), 2);
    EXPECT_EQ(outputs.first().deviceId, QString());
    EXPECT_TRUE(outputs.contains(MediaDevice{QStringLiteral("spk1"), QStringLiteral("Speaker1"), QStringLiteral("audiooutput")}));
    const QList<MediaDevice> inputs = PulseAudioDevice::list(QStringLiteral("audioinput"));
    EXPECT_EQ(inputs.first().deviceId, QString());
    // The monitor is a source to PulseAudio, so it is listed with the inputs although no
    // microphone exists.
    EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(), [](const MediaDevice& d) { return d.deviceId == "spk1.monitor"; }));
    EXPECT_TRUE(PulseAudioDevice::list(QStringLiteral("videoinput")).isEmpty());
}

TEST_F(PulseDevice, PlaysAndCapturesTenMillisecondFramesInMonoAndStereo)
{
    auto device = ::rtc::make_ref_counted<PulseAudioDevice>();
    ToneTransport transport;
    device->RegisterAudioCallback(&transport);
    ASSERT_EQ(device->Init(), 0);
    // Playing to the sink and recording its monitor closes the loop the test listens to.
    device->setPlayoutDeviceName("spk1");
    device->setRecordingDeviceName("spk1.monitor");

    // One device object serves both rounds, so the mono round also checks that it can be stopped
    // and opened again with another channel count.
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        {
            // Without this reset the loud stereo round would satisfy the wait of the mono round
            // before anything was captured in mono.
            const std::lock_guard<std::mutex> hold(transport.lock);
            transport.peak = 0;
            transport.buffers = 0;
        }
        ASSERT_EQ(device->SetStereoRecording(channels == 2), 0);
        ASSERT_EQ(device->InitPlayout(), 0);
        ASSERT_EQ(device->StartPlayout(), 0);
        ASSERT_EQ(device->InitRecording(), 0);
        ASSERT_EQ(device->StartRecording(), 0);
        // The tone comes back through the sink's monitor.
        test::waitUntil([&] {
            // The lock is held for one look at a time, so buffers can arrive between polls. The
            // peak must pass half the tone's amplitude of 8000, which silence recorded before the
            // tone cannot do, and 21 buffers of 10 ms make at least 210 ms of capture.
            const std::lock_guard<std::mutex> hold(transport.lock);
            return transport.peak > 4000 && transport.buffers > 20;
        }, 15000, "the tone captured");
        {
            const std::lock_guard<std::mutex> hold(transport.lock);
            // 480 frames at 48000 Hz are 10 ms. The byte size is for a whole frame over all
            // channels: 4 in stereo, 2 in mono.
            EXPECT_EQ(transport.frames, 480u);
            EXPECT_EQ(transport.channels, size_t(channels));
            EXPECT_EQ(transport.bytesPerSample, size_t(2 * channels));
            EXPECT_EQ(transport.rate, 48000u);
            EXPECT_GT(transport.delay, 0u) << "no delay reported for echo cancellation";
        }
        uint16_t playout = 0;
        device->PlayoutDelay(&playout);
        EXPECT_GT(playout, 0);
        EXPECT_TRUE(device->Playing());
        EXPECT_TRUE(device->Recording());
        device->StopRecording();
        device->StopPlayout();
        EXPECT_FALSE(device->Recording());
    }
    // The transport is declared after the device and so is destroyed first; clearing the raw
    // pointer keeps the device from holding the address of a dead object.
    device->RegisterAudioCallback(nullptr);
}

TEST_F(PulseDevice, AMissingMicrophoneFailsToOpen)
{
    auto device = ::rtc::make_ref_counted<PulseAudioDevice>();
    // The probe reports a bad source by throwing, not by a return code, and is used here on a
    // device that was never initialised.
    EXPECT_THROW(device->probeRecording("no-such-source", 1), Error);
    EXPECT_NO_THROW(device->probeRecording("spk1.monitor", 2));
}

}  // namespace pulse_audio_device_test
