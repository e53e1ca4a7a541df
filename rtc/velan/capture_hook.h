#pragma once
// The microphone path's post-processing hook. The engine hands every captured
// buffer to the hook on its capture thread, after its own echo cancellation
// and noise suppression and before encoding; the hook works on it in place.
// The host sets it once at start-up; a process without a hook sends the
// engine's own processing unchanged.

namespace velan::rtc {

class CaptureHook {
public:
    virtual ~CaptureHook() = default;
    virtual void initialize(int sampleRate, int channels) = 0;
    // `data` holds one block of `frames` floats per channel, in 16-bit sample scale.
    virtual void process(int frames, int channels, float* const* data) = 0;
    virtual void release() = 0;
};

// The hook lives for the process; setting another replaces it.
void setCaptureHook(CaptureHook* hook);
// Read on the capture thread: never waits.
CaptureHook* captureHook();

}  // namespace velan::rtc
