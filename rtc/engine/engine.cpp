// The engine: its threads, the peer connection factory with the Opus codecs,
// the sound device, and the microphone's capture path with the host's hook.

#include "codec_libraries.h"
#include "engine_maker.h"
#include "engine_native.h"
#include "pulse_audio_device.h"
#include "velan/capture_hook.h"

#include "api/audio_codecs/audio_decoder_factory_template.h"
#include "api/audio_codecs/audio_encoder_factory_template.h"
#include "api/audio_codecs/opus/audio_decoder_opus.h"
#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "api/call/call_factory_interface.h"
#include "api/peer_connection_interface.h"
#include "api/rtc_event_log/rtc_event_log_factory.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "api/transport/field_trial_based_config.h"
#include "api/video_codecs/builtin_video_decoder_factory.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "media/engine/webrtc_media_engine.h"
#include "modules/audio_device/include/test_audio_device.h"
#include "modules/audio_processing/audio_buffer.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/logging.h"

#include <QThreadPool>
#include <QUuid>
#include <cmath>

namespace velan::rtc {

namespace {

// Adds what passed the capture path up, for the own level.
struct EngineMeter {
    // The mean square of the samples times their length in seconds, added up since the engine was
    // made. Neither sum is ever reset, so a level comes from the difference of two readings:
    // energy up by 0.0025 over 0.01 seconds is a mean square of 0.25, an RMS of half the full
    // scale.
    std::atomic<double> energy{0};
    std::atomic<double> seconds{0};
};

// Runs after the engine's own echo cancellation and noise suppression: the host's hook, then the meter.
class EngineCapture : public webrtc::CustomProcessing {
public:
    // The audio processing module owns this object while the engine reads the meter, so the meter
    // is shared and neither side has to outlive the other.
    explicit EngineCapture(std::shared_ptr<EngineMeter> meter) : m_meter(std::move(meter)) {}

    void Initialize(int sampleRate, int channels) override
    {
        // Kept for Process, which is given a number of frames but no rate and needs both to work
        // out a duration.
        m_rate = sampleRate;
        if (CaptureHook* hook = captureHook()) hook->initialize(sampleRate, channels);
    }

    void Process(webrtc::AudioBuffer* audio) override
    {
        const int frames = int(audio->num_frames());
        const int channels = int(audio->num_channels());
        // Leaves before the first channel is read and before the division by the number of frames.
        if (frames < 1 || channels < 1) return;
        // The hook gets the channels' own pointers and may change the samples in place. It runs
        // before the measuring, so the meter shows the sound as the hook left it.
        if (CaptureHook* hook = captureHook()) hook->process(frames, channels, audio->channels());
        // Only the first channel is measured, so in stereo the second one does not count towards
        // the level.
        const float* samples = audio->channels()[0];
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
            // The samples are floats on the 16-bit scale, so the division brings them to between
            // -1 and 1: 16384 becomes 0.5 and adds 0.25 to the sum.
            const double v = samples[i] / 32768.0;
            sum += v * v;
        }
        // 480 frames at 48000 Hz make 0.01 seconds. The same value stands in when no usable rate
        // is known, as the library processes sound in pieces of 10 ms.
        const double seconds = m_rate > 0 ? double(frames) / m_rate : 0.01;
        // The level squared of this frame, times its length.
        m_meter->energy.store(m_meter->energy.load() + sum / frames * seconds);
        // Loading and storing are separate steps, so the sums are right only while one thread at a
        // time runs Process. A reader on another thread may catch the new energy with the old
        // seconds, one piece apart.
        m_meter->seconds.store(m_meter->seconds.load() + seconds);
    }

    std::string ToString() const override { return "velan-capture"; }
    void SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting) override {}

private:
    std::shared_ptr<EngineMeter> m_meter;
    int m_rate = 48000;
};

// The library starts each of its task queues at a real-time priority wherever the process may set one
// (as root): its busy queues (the encoders, the audio device) then take the cores from the UI thread and
// the engine's own threads, and on a machine with few cores a call stalls. Here every queue is put back
// to the ordinary priority before it runs anything, and so is what it starts.
class OrdinaryTaskQueues : public webrtc::TaskQueueFactory {
public:
    OrdinaryTaskQueues() : m_inner(webrtc::CreateDefaultTaskQueueFactory()) {}

    std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(absl::string_view name,
                                                                                     Priority priority) const override
    {
        std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> queue = m_inner->CreateTaskQueue(name,
                                                                                                          priority);
        // Posted before the caller has the queue, so it comes ahead of the caller's tasks. It has
        // to run as a task because the priority to change is that of the queue's thread, not of
        // the thread creating the queue.
        if (queue) queue->PostTask([] { ordinaryPriority(); });
        return queue;
    }

private:
    std::unique_ptr<webrtc::TaskQueueFactory> m_inner;
};

// Runs work on the calling thread and settles the wait on the UI thread, with the value or with
// whatever work threw. No exception from work gets out, which matters on a pool thread, where
// nothing would catch it.
template <typename T>
void engineFinish(Completer<T> done, std::function<T()> work)
{
    try {
        T value = work();
        // Without mutable the captured value would be const, and std::move would quietly copy it.
        toUi([done, value]() mutable { done.complete(std::move(value)); });
    } catch (...) {
        // Has to be taken inside the handler. The pointer keeps the exception alive until the UI
        // thread has passed it on.
        const std::exception_ptr failure = std::current_exception();
        toUi([done, failure]() mutable { done.fail(failure); });
    }
}

// Owns the library's three threads, the sound device and the factory that makes tracks and
// connections. The sound device is made, used and released on the worker thread, hence the
// blocking calls there. m_pulse is null when the sound is pulsed noise, and each use tests for
// that. Wrappers handed out keep a plain pointer to the signaling thread, so the engine has to
// outlive their use.
class EngineImpl : public Engine {
public:
    explicit EngineImpl(const EngineOptions& options) : m_options(options), m_meter(std::make_shared<EngineMeter>())
    {
        // The library tells everything on the standard error otherwise.
        ::rtc::LogMessage::LogToDebug(::rtc::LS_ERROR);
        // Only the network thread gets a socket server, since it alone waits on sockets; the other
        // two just run what is posted to them.
        m_network = ::rtc::Thread::CreateWithSocketServer();
        m_worker = ::rtc::Thread::Create();
        m_signaling = ::rtc::Thread::Create();
        m_network->SetName("velan-rtc-network", nullptr);
        m_worker->SetName("velan-rtc-worker", nullptr);
        m_signaling->SetName("velan-rtc-signaling", nullptr);
        // A throw from the constructor skips the destructor, but the members already made are
        // still destroyed, and the library's threads stop themselves then. makeEngine turns the
        // Error into a null engine.
        if (!m_network->Start() || !m_worker->Start() || !m_signaling->Start())
            throw Error(QStringLiteral("The call engine's threads could not start."));
        // The test sound device is given a plain pointer to this factory, so it is a member that
        // lasts as long as the device. The peer connection factory gets one of its own below,
        // which it takes over.
        m_queues = std::make_unique<OrdinaryTaskQueues>();

        // The library expects the device to be made on the worker thread. The call waits, so m_adm
        // is set by the time the media engine is put together below.
        m_worker->BlockingCall([this] {
            if (m_options.audio == EngineOptions::Audio::pulsedNoise) {
                // No sound hardware is touched: the recording is generated noise at 48 kHz, and
                // whatever would be played is thrown away.
                m_adm = webrtc::TestAudioDeviceModule::Create(
                    m_queues.get(),
                    webrtc::TestAudioDeviceModule::CreatePulsedNoiseCapturer(int16_t(m_options.noiseAmplitude), 48000,
                                                                             m_options.noiseChannels),
                    webrtc::TestAudioDeviceModule::CreateDiscardRenderer(48000, 2));
            } else {
                // Both pointers refer to one object: m_adm is the interface the library wants,
                // m_pulse reaches the calls that only PulseAudioDevice has, such as choosing a
                // device.
                m_pulse = ::rtc::make_ref_counted<PulseAudioDevice>();
                m_adm = m_pulse;
            }
        });

        // As the library's own CreatePeerConnectionFactory makes it, but with task queues of ordinary priority.
        webrtc::PeerConnectionFactoryDependencies dependencies;
        dependencies.network_thread = m_network.get();
        dependencies.worker_thread = m_worker.get();
        dependencies.signaling_thread = m_signaling.get();
        dependencies.socket_factory = m_network->socketserver();
        dependencies.task_queue_factory = std::make_unique<OrdinaryTaskQueues>();
        dependencies.call_factory = webrtc::CreateCallFactory();
        // The event log factory and the media engine take plain pointers to objects that
        // dependencies owns, so those have to be set first. Moving dependencies into the factory
        // moves only the owning pointers; the objects stay where they are.
        dependencies.event_log_factory = std::make_unique<webrtc::RtcEventLogFactory>(
            dependencies.task_queue_factory.get());
        dependencies.trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
        cricket::MediaEngineDependencies media;
        media.task_queue_factory = dependencies.task_queue_factory.get();
        media.adm = m_adm;
        media.audio_encoder_factory = webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>();
        media.audio_decoder_factory = webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>();
        media.audio_processing = webrtc::AudioProcessingBuilder()
                                     .SetCapturePostProcessing(std::make_unique<EngineCapture>(m_meter))
                                     .Create();
        media.video_encoder_factory = webrtc::CreateBuiltinVideoEncoderFactory();
        media.video_decoder_factory = webrtc::CreateBuiltinVideoDecoderFactory();
        media.trials = dependencies.trials.get();
        dependencies.media_engine = cricket::CreateMediaEngine(std::move(media));
        m_factory = webrtc::CreateModularPeerConnectionFactory(std::move(dependencies));
        if (!m_factory) throw Error(QStringLiteral("The call engine could not be made."));
        webrtc::PeerConnectionFactoryInterface::Options factoryOptions;
        // By default the library leaves the loopback interface out when it gathers candidates. A
        // mask of zero leaves nothing out, so two ends on one machine can connect through it. The
        // options have to be set before a connection is made to count for it.
        if (m_options.loopback) factoryOptions.network_ignore_mask = 0;
        m_factory->SetOptions(factoryOptions);
    }

    ~EngineImpl() override
    {
        // The order matters: taking the factory down runs work on the three threads, so they must
        // still be running; the device is then released on the worker thread where it was made,
        // and only after that do the threads stop.
        m_factory = nullptr;
        m_worker->BlockingCall([this] {
            m_pulse = nullptr;
            m_adm = nullptr;
        });
        m_signaling->Stop();
        m_worker->Stop();
        m_network->Stop();
    }

    Future<QList<MediaDevice>> devices(QString kind) override
    {
        Completer<QList<MediaDevice>> done;
        // The options are copied for the pool thread and the task does not hold the engine, so the
        // engine may go while a listing is still under way.
        const bool synthetic = m_options.syntheticCamera;
        const bool system = m_options.audio == EngineOptions::Audio::system;
        QThreadPool::globalInstance()->start([done, kind, synthetic, system] {
            // Capturing by reference is fine here, because engineFinish runs the work before it
            // returns.
            engineFinish<QList<MediaDevice>>(done, [&]() -> QList<MediaDevice> {
                if (kind == QLatin1String("videoinput")) {
                    // The synthetic camera replaces the real ones in the list, as it does in
                    // openCamera.
                    if (synthetic) return {{QStringLiteral("synthetic"), QStringLiteral("Test picture"), kind}};
                    return v4l2Cameras();
                }
                // With pulsed noise there is no device to choose, so the list is empty rather than
                // an error.
                if (!system) return {};
                return PulseAudioDevice::list(kind);
            });
        });
        return done.future();
    }

    // Works on the calling thread and waits for the worker, so the future is already settled when
    // it is returned. Errors thrown on the way, the device's included, end up in that future and
    // not with the caller.
    Future<std::shared_ptr<Track>> openMicrophone(AudioConstraints c) override
    {
        Completer<std::shared_ptr<Track>> done;
        try {
            // Any count becomes mono or stereo: 0 and 1 give one channel, 2 and 6 give two.
            const int channels = c.channelCount >= 2 ? 2 : 1;
            // A failure is carried back: nothing may be thrown on the engine's own threads.
            std::exception_ptr failure;
            m_worker->BlockingCall([&] {
                // Without a PulseAudio device there is nothing to select, and the track is made on
                // the noise source all the same.
                if (!m_pulse) return;
                try {
                    // Probing comes first, so that a device that cannot be opened throws before
                    // the recording settings are changed.
                    m_pulse->probeRecording(toStd(c.deviceId), channels);
                    m_pulse->setRecordingDeviceName(toStd(c.deviceId));
                    m_pulse->SetStereoRecording(channels == 2);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            if (failure) std::rethrow_exception(failure);
            cricket::AudioOptions options;
            options.echo_cancellation = c.echoCancellation;
            options.noise_suppression = c.noiseSuppression;
            options.auto_gain_control = c.autoGainControl;
            // Set only when the caller chose, which leaves the library's own default otherwise;
            // the three options above are assigned in every case.
            if (c.highpassFilter) options.highpass_filter = *c.highpassFilter;
            const ::rtc::scoped_refptr<webrtc::AudioSourceInterface> source = m_factory->CreateAudioSource(options);
            const ::rtc::scoped_refptr<webrtc::AudioTrackInterface> track =
                m_factory->CreateAudioTrack(toStd(QUuid::createUuid().toString(QUuid::WithoutBraces)), source.get());
            if (!track) throw Error(QStringLiteral("The microphone could not be opened."));
            done.complete(wrapTrack(track, m_signaling.get()));
        } catch (...) {
            done.fail(std::current_exception());
        }
        return done.future();
    }

    Future<std::shared_ptr<Track>> openCamera(VideoConstraints c) override
    {
        Completer<std::shared_ptr<Track>> done;
        QString why;
        const ::rtc::scoped_refptr<FedVideoSource> source =
            m_options.syntheticCamera ? openSyntheticCamera(c) : openV4l2Camera(c, &why);
        if (!source) {
            done.failWith(Error(why));
            return done.future();
        }
        const ::rtc::scoped_refptr<webrtc::VideoTrackInterface> track =
            m_factory->CreateVideoTrack(toStd(QUuid::createUuid().toString(QUuid::WithoutBraces)), source.get());
        if (!track) {
            // A camera source is already capturing when it is returned, so with no track to go to
            // it has to be stopped here.
            source->stopProducing();
            done.failWith(Error(QStringLiteral("The camera could not be opened.")));
            return done.future();
        }
        done.complete(wrapTrack(track, m_signaling.get(), source));
        return done.future();
    }

    Future<void> selectOutput(QString deviceId) override
    {
        Completer<void> done;
        m_worker->BlockingCall([&] {
            // With pulsed noise there is no output to choose, and the request still succeeds.
            if (m_pulse) m_pulse->setPlayoutDeviceName(toStd(deviceId));
        });
        done.complete();
        return done.future();
    }

    // Throws an Error when the connection cannot be made; it does not return null.
    std::shared_ptr<Connection> connect(const ConnectionConfig& config, ConnectionEvents events) override
    {
        webrtc::PeerConnectionInterface::RTCConfiguration native;
        // Unified plan gives each transceiver a media line of its own, which the transceiver and
        // mid interface of Connection builds on.
        native.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
        for (const IceServerEntry& server : config.iceServers) {
            webrtc::PeerConnectionInterface::IceServer entry;
            for (const QString& url : server.urls) entry.urls.push_back(toStd(url));
            native.servers.push_back(entry);
        }
        return makeConnection(m_factory.get(), m_signaling.get(), native, std::move(events));
    }

    // Two separate atomic reads, so this needs no lock and may be called while sound is being
    // captured.
    CaptureEnergy captureEnergy() const override { return {m_meter->energy.load(), m_meter->seconds.load()}; }

private:
    EngineOptions m_options;
    std::shared_ptr<EngineMeter> m_meter;
    // Members are destroyed in reverse order, so if the constructor throws half way, the factory
    // and the device still go before the threads they use.
    std::unique_ptr<::rtc::Thread> m_network;
    std::unique_ptr<::rtc::Thread> m_worker;
    std::unique_ptr<::rtc::Thread> m_signaling;
    std::unique_ptr<webrtc::TaskQueueFactory> m_queues;
    ::rtc::scoped_refptr<webrtc::AudioDeviceModule> m_adm;
    ::rtc::scoped_refptr<PulseAudioDevice> m_pulse;
    ::rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> m_factory;
};

}  // namespace

// Returns null when the engine cannot be made, so callers have to test the result. Only Error is
// caught; an exception of another type passes through.
std::shared_ptr<Engine> makeEngine(const EngineOptions& options)
{
    keepCodecLibraryStubs();
    try {
        return std::make_shared<EngineImpl>(options);
    } catch (const Error& e) {
        qCWarning(lcEngine).noquote() << "No call engine:" << e.text();
        return nullptr;
    }
}

}  // namespace velan::rtc
