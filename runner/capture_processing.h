#pragma once
// The microphone path's post-processing hook. The host sets
// `CapturePostProcessing::shared()` as the call engine's capture hook at
// start-up; the engine hands it every captured buffer on its capture thread,
// after its own processing and before encoding, and the processors added here
// work on it in place.

#include "velan/capture_hook.h"

#include <array>
#include <atomic>

namespace velan::host {

class CaptureProcessor {
public:
    virtual ~CaptureProcessor() = default;
    virtual void initialize(int sampleRate, int channels) = 0;
    // `data` holds one block of `frames` floats per channel, in 16-bit sample scale.
    virtual void process(int frames, int channels, float* const* data) = 0;
    virtual void release() = 0;
};

class CapturePostProcessing : public rtc::CaptureHook {
public:
    static CapturePostProcessing& shared();

    // Main thread. Processors stay for the life of the process; a full list refuses.
    bool addProcessing(CaptureProcessor* processor);
    int count() const { return m_count.load(); }

    // Capture thread: never waits and allocates nothing.
    void initialize(int sampleRate, int channels) override;
    void process(int frames, int channels, float* const* data) override;
    void release() override;

    // Makes this the engine's capture hook.
    void attachToEngine();

private:
    static constexpr int kMost = 8;
    std::array<std::atomic<CaptureProcessor*>, kMost> m_processors{};
    std::atomic<int> m_count{0};
};

}  // namespace velan::host
