#pragma once
// The voice-effects object: serves "velan/voicefx" and runs the processor on
// the microphone path once App first configures it.

#include "capture_processing.h"

#include <QObject>
#include <QVariant>
#include <atomic>
#include <memory>

struct voicefx_state;

namespace velan {
class BinaryMessenger;
class MethodChannel;
struct MethodCall;
class MethodResult;
}  // namespace velan

namespace velan::host {

class DeskVoiceFx : public QObject, public CaptureProcessor {
    Q_OBJECT
public:
    // The process-wide instance, made on first use.
    static DeskVoiceFx& shared();

    // The processor is made, and the speech-enhancement model starts loading in the background, when
    // App first asks for the modes or configures the effects.
    explicit DeskVoiceFx(CapturePostProcessing& capture = CapturePostProcessing::shared(), QObject* parent = nullptr);
    ~DeskVoiceFx() override;

    // Serves the channel on `messenger`.
    void registerWith(BinaryMessenger* messenger);

    // The channel's methods, as App calls them.
    QVariantList modes();
    bool configure(const QVariant& arguments);

    // None until App first asks.
    voicefx_state* state() const { return m_fx.load(); }
    bool attached() const { return m_attached; }
    // True once the background model load has ended, loaded or not.
    bool modelLoadEnded() const { return m_loadEnded->load(); }

    // Capture path.
    void initialize(int sampleRate, int channels) override;
    void process(int frames, int channels, float* const* data) override;
    void release() override;

private:
    void asked(const MethodCall& call, std::shared_ptr<MethodResult> result);
    // Made on first use, on the UI thread; the capture thread only reads it once attached.
    voicefx_state* processor();

    CapturePostProcessing& m_capture;
    // Held by this object and, while it runs, by the background model load; freed by the last.
    std::shared_ptr<voicefx_state> m_owned;
    std::atomic<voicefx_state*> m_fx{nullptr};
    bool m_attached = false;
    std::unique_ptr<MethodChannel> m_channel;
    std::shared_ptr<std::atomic<bool>> m_loadEnded;
};

}  // namespace velan::host
