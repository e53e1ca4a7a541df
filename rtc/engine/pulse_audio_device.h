#pragma once
// The engine's sound device on PulseAudio: 10 ms frames at 48 kHz, mono or
// stereo capture, playout, the delay of both for echo cancellation, and the
// device lists and choice. The one place that talks to the sound system.
// Its operations come on the engine's worker thread; capture and playout
// run on threads of their own.

#include "velan/rtc_engine.h"

#include "modules/audio_device/include/audio_device.h"
#include "modules/audio_device/include/audio_device_default.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velan::rtc {

class PulseAudioDevice : public webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule> {
public:
    static constexpr int rate = 48000;
    static constexpr int frames = rate / 100;  // one 10 ms frame

    PulseAudioDevice();
    ~PulseAudioDevice() override;

    // The system's own device first (empty id), then each one; "audioinput" or "audiooutput".
    // Fails with the sound system's reason.
    static QList<MediaDevice> list(const QString& kind);

    // By the sound system's device name; empty: its own. A running stream moves at once.
    void setRecordingDeviceName(const std::string& name);
    void setPlayoutDeviceName(const std::string& name);
    // Opens the capture device briefly; fails with the sound system's reason.
    void probeRecording(const std::string& name, int channels);
    // The delay from the microphone and to the speaker, in ms, as last measured.
    int captureDelayMs() const { return m_captureDelayMs.load(); }
    int playoutDelayMs() const { return m_playoutDelayMs.load(); }

    int32_t RegisterAudioCallback(webrtc::AudioTransport* callback) override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override { return m_initialized; }

    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override;
    int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                char guid[webrtc::kAdmMaxGuidSize]) override;
    int32_t SetPlayoutDevice(uint16_t index) override;
    int32_t SetPlayoutDevice(WindowsDeviceType) override { return SetPlayoutDevice(uint16_t(0)); }
    int32_t SetRecordingDevice(uint16_t index) override;
    int32_t SetRecordingDevice(WindowsDeviceType) override { return SetRecordingDevice(uint16_t(0)); }

    int32_t PlayoutIsAvailable(bool* available) override;
    int32_t RecordingIsAvailable(bool* available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override { return m_playoutReady; }
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override { return m_recordingReady; }
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override { return m_playing.load(); }
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override { return m_recording.load(); }

    int32_t StereoPlayoutIsAvailable(bool* available) const override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool* enabled) const override;
    int32_t StereoRecordingIsAvailable(bool* available) const override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool* enabled) const override;
    int32_t PlayoutDelay(uint16_t* delayMs) const override;

private:
    void captureLoop(std::string device, int channels);
    void playoutLoop(std::string device, int channels);
    void startCapture();
    void stopCapture();
    void startPlayout();
    void stopPlayout();
    std::string deviceAt(const QString& kind, uint16_t index, bool* found);

    std::mutex m_lock;  // the callback
    webrtc::AudioTransport* m_callback = nullptr;
    bool m_initialized = false;
    bool m_playoutReady = false;
    bool m_recordingReady = false;
    bool m_stereoPlayout = true;
    bool m_stereoRecording = false;
    std::string m_recordingDevice;
    std::string m_playoutDevice;

    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_playing{false};
    std::thread m_captureThread;
    std::thread m_playoutThread;
    std::atomic<int> m_captureDelayMs{0};
    std::atomic<int> m_playoutDelayMs{0};
};

}  // namespace velan::rtc
