// Tracks, pictures of video frames, and the video sources we feed.

#include "engine_native.h"

#include "api/video/i420_buffer.h"
#include "libyuv/convert_argb.h"
#include "rtc_base/time_utils.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace velan::rtc {

Q_LOGGING_CATEGORY(lcEngine, "velan.voice")

void toUi(std::function<void()> fn)
{
    QObject* loop = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, so the call is dropped and
    // fn does not run.
    if (!loop) return;
    // Queued even when the caller is already on the UI thread, so fn runs later from the loop and
    // not inside the caller's stack.
    QMetaObject::invokeMethod(loop, std::move(fn), Qt::QueuedConnection);
}

void ordinaryPriority()
{
    int policy = SCHED_OTHER;
    sched_param param{};
    // A thread already at the ordinary policy is left alone, as is one whose policy cannot be
    // read.
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0 || policy == SCHED_OTHER) return;
    // Linux accepts only priority 0 with SCHED_OTHER; keeping the old real-time number would make
    // the call below fail.
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) != 0)
        qCWarning(lcEngine) << "an engine thread kept its real-time priority";
}

QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toStd(const QString& s)
{
    return s.toStdString();
}

namespace {

// Turns frames into pictures on the delivering thread and hands the newest to the UI thread.
class TrackFrameSink : public ::rtc::VideoSinkInterface<webrtc::VideoFrame>,
                       public std::enable_shared_from_this<TrackFrameSink> {
public:
    explicit TrackFrameSink(std::function<void(const QImage&)> onFrame) : m_onFrame(std::move(onFrame)) {}

    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        const ::rtc::scoped_refptr<webrtc::I420BufferInterface> i420 = frame.video_frame_buffer()->ToI420();
        if (!i420) return;
        QImage picture(i420->width(), i420->height(), QImage::Format_RGB32);
        // libyuv's ARGB is blue, green, red, alpha in memory, which on a little-endian machine is
        // the layout of Format_RGB32. The picture's own stride is passed because its rows may be
        // padded.
        libyuv::I420ToARGB(i420->DataY(), i420->StrideY(), i420->DataU(), i420->StrideU(), i420->DataV(),
                           i420->StrideV(), picture.bits(), int(picture.bytesPerLine()), i420->width(), i420->height());
        bool post = false;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            // Only the frame that finds the slot empty posts a call. If three frames arrive before
            // the UI thread gets round to it, the first posts, the other two replace the picture,
            // and just the third is shown. A slow UI thus skips frames instead of piling up queued
            // pictures.
            post = !m_waiting.has_value();
            m_waiting = std::move(picture);
        }
        if (!post) return;
        // The queued call may run after the watch is gone; the weak pointer lets it notice and do
        // nothing.
        std::weak_ptr<TrackFrameSink> weak = weak_from_this();
        toUi([weak] {
            const std::shared_ptr<TrackFrameSink> self = weak.lock();
            if (!self) return;
            std::optional<QImage> next;
            {
                const std::lock_guard<std::mutex> hold(self->m_lock);
                // Emptying the slot makes the next frame post again. The lock is released before
                // the callback runs, so slow drawing does not hold up the delivering thread.
                next.swap(self->m_waiting);
            }
            if (next && self->m_onFrame) self->m_onFrame(*next);
        });
    }

private:
    std::function<void(const QImage&)> m_onFrame;
    std::mutex m_lock;
    // Newest picture the UI thread has not taken, under m_lock. While it has a value, a call to
    // fetch it is already queued.
    std::optional<QImage> m_waiting;
};

// Ties the sink's registration to this object's lifetime. The track keeps only a plain pointer to
// the sink, so the destructor must unregister it before m_sink lets it go.
class TrackFrameWatch : public FrameWatch {
public:
    TrackFrameWatch(::rtc::scoped_refptr<webrtc::VideoTrackInterface> track, std::shared_ptr<TrackFrameSink> sink)
        : m_track(std::move(track)), m_sink(std::move(sink))
    {
        m_track->AddOrUpdateSink(m_sink.get(), ::rtc::VideoSinkWants());
    }
    ~TrackFrameWatch() override { m_track->RemoveSink(m_sink.get()); }

private:
    ::rtc::scoped_refptr<webrtc::VideoTrackInterface> m_track;
    std::shared_ptr<TrackFrameSink> m_sink;
};

class EngineTrack : public NativeTrack {
public:
    // The signalling thread is held as a plain pointer and so must outlive the track.
    EngineTrack(::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track, ::rtc::Thread* signaling,
                ::rtc::scoped_refptr<FedVideoSource> ownSource)
        : m_track(std::move(track)), m_signaling(signaling), m_ownSource(std::move(ownSource))
    {
    }

    // Borrowed pointer; nativeOf takes its own reference on it.
    webrtc::MediaStreamTrackInterface* native() const override { return m_track.get(); }
    QString id() const override { return fromStd(m_track->id()); }
    MediaKind kind() const override
    {
        return m_track->kind() == webrtc::MediaStreamTrackInterface::kVideoKind ? MediaKind::video : MediaKind::audio;
    }
    bool enabled() const override { return m_track->enabled(); }
    void setEnabled(bool on) override { m_track->set_enabled(on); }
    // Disables the track first, then ends the producer if we feed one. A track without its own
    // source, such as a remote one, is just disabled.
    void stop() override
    {
        m_track->set_enabled(false);
        if (m_ownSource) m_ownSource->stopProducing();
    }
    void setVolume(double volume) override
    {
        if (kind() != MediaKind::audio) return;
        auto* audio = static_cast<webrtc::AudioTrackInterface*>(m_track.get());
        // Keeps the gain within 0 to 10: a volume of 12 becomes 10, and -1 becomes 0.
        const double v = std::clamp(volume, 0.0, 10.0);
        // The source is not behind the track's thread hop: its observers check they run on the signalling thread.
        m_signaling->BlockingCall([audio, v] {
            if (webrtc::AudioSourceInterface* source = audio->GetSource()) source->SetVolume(v);
        });
    }
    std::unique_ptr<FrameWatch> watchFrames(std::function<void(const QImage&)> onFrame) override
    {
        // The kind check is also what makes the cast below valid.
        if (kind() != MediaKind::video) return nullptr;
        ::rtc::scoped_refptr<webrtc::VideoTrackInterface> video(static_cast<webrtc::VideoTrackInterface*>(m_track.get()));
        // The sink has to be owned by a shared pointer, since OnFrame calls weak_from_this.
        return std::make_unique<TrackFrameWatch>(video, std::make_shared<TrackFrameSink>(std::move(onFrame)));
    }

private:
    ::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> m_track;
    ::rtc::Thread* m_signaling;
    ::rtc::scoped_refptr<FedVideoSource> m_ownSource;  // a source we feed, ended with the track
};

// A moving test picture: a bar crossing a coloured field, drawn on its own thread.
class SyntheticSource : public FedVideoSource {
public:
    // The minimums keep the arithmetic in run() sound: a width of at least 16 gives a bar at least
    // 2 pixels wide and a non-zero modulus, and a rate of at least 1 avoids dividing by zero. The
    // thread starts in the body, once the sizes are set.
    explicit SyntheticSource(const VideoConstraints& c)
        : m_width(std::max(16, c.width)), m_height(std::max(16, c.height)), m_rate(std::clamp(c.frameRate, 1, 60))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~SyntheticSource() override { stopProducing(); }

    // Clears the flag, then waits for the drawing thread, so a caller on another thread sees no
    // frame after this returns. The id check keeps the drawing thread from joining itself, and a
    // second call finds nothing left to join.
    void stopProducing() override
    {
        m_live.store(false);
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }

private:
    void run()
    {
        const auto every = std::chrono::microseconds(1'000'000 / m_rate);
        auto next = std::chrono::steady_clock::now();
        int n = 0;
        while (m_live.load()) {
            ::rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(m_width, m_height);
            webrtc::I420Buffer::SetBlack(buffer.get());
            // At a width of 640 the bar is 80 pixels wide, moves 8 pixels a frame and starts over
            // after 80 frames.
            const int bar = (n * 8) % m_width;
            for (int y = 0; y < m_height; ++y) {
                uint8_t* row = buffer->MutableDataY() + y * buffer->StrideY();
                for (int x = bar; x < std::min(m_width, bar + m_width / 8); ++x) row[x] = 235;
            }
            deliver(webrtc::VideoFrame::Builder()
                        .set_video_frame_buffer(buffer)
                        .set_timestamp_us(::rtc::TimeMicros())
                        .build());
            ++n;
            // Counted from the previous due time, not from now, so drawing time does not stretch
            // the period. At 30 frames a second each step is 33333 microseconds.
            next += every;
            std::this_thread::sleep_until(next);
        }
    }

    int m_width;
    int m_height;
    int m_rate;
    std::thread m_thread;
};

}  // namespace

void FedVideoSource::deliver(const webrtc::VideoFrame& frame)
{
    if (!m_live.load()) return;
    int width = 0, height = 0, cropWidth = 0, cropHeight = 0, cropX = 0, cropY = 0;
    // The base class decides, from what the sinks want, whether to drop this frame or which part
    // to crop and at what size to pass it on. False means drop.
    if (!AdaptFrame(frame.width(), frame.height(), frame.timestamp_us(), &width, &height, &cropWidth, &cropHeight,
                    &cropX, &cropY)) {
        return;
    }
    // Size unchanged, so the original buffer is passed on without a copy.
    if (width == frame.width() && height == frame.height()) {
        OnFrame(frame);
        return;
    }
    ::rtc::scoped_refptr<webrtc::I420Buffer> scaled = webrtc::I420Buffer::Create(width, height);
    scaled->CropAndScaleFrom(*frame.video_frame_buffer()->ToI420(), cropX, cropY, cropWidth, cropHeight);
    // The builder starts from defaults, so time and rotation are carried over by hand. Scaling
    // does not turn the picture, hence the rotation still applies.
    OnFrame(webrtc::VideoFrame::Builder()
                .set_video_frame_buffer(scaled)
                .set_timestamp_us(frame.timestamp_us())
                .set_rotation(frame.rotation())
                .build());
}

::rtc::scoped_refptr<FedVideoSource> openSyntheticCamera(const VideoConstraints& constraints)
{
    // Drawing begins in the constructor, so the source is already live when it is returned.
    return ::rtc::make_ref_counted<SyntheticSource>(constraints);
}

std::shared_ptr<Track> wrapTrack(::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track, ::rtc::Thread* signaling,
                                 ::rtc::scoped_refptr<FedVideoSource> ownSource)
{
    if (!track) return nullptr;
    return std::make_shared<EngineTrack>(std::move(track), signaling, std::move(ownSource));
}

::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> nativeOf(const std::shared_ptr<Track>& track)
{
    // A cast from null gives null, so a missing track and a foreign one take the same path.
    const auto* ours = dynamic_cast<const NativeTrack*>(track.get());
    return ours ? ::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>(ours->native()) : nullptr;
}

}  // namespace velan::rtc
