#pragma once
// What the engine's own sources share. This is where the packaged library's
// headers are read; the target is built with QT_NO_KEYWORDS so that Qt's
// keyword macros stay out of the library's signal headers.

#include "velan/rtc_engine.h"

#include "api/media_stream_interface.h"
#include "api/peer_connection_interface.h"
#include "api/scoped_refptr.h"
#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "media/base/adapted_video_track_source.h"
#include "rtc_base/thread.h"

#include <QLoggingCategory>
#include <atomic>
#include <mutex>

namespace velan::rtc {

Q_DECLARE_LOGGING_CATEGORY(lcEngine)

// Runs `fn` on the UI thread from the event loop.
void toUi(std::function<void()> fn);

// Puts the calling thread, and the threads it starts from now on, at the ordinary priority of the
// system's scheduler: the library raises its own threads to a real-time one where it may.
void ordinaryPriority();

QString fromStd(const std::string& s);
std::string toStd(const QString& s);

// A track the engine made, with the library's own track behind it.
class NativeTrack : public Track {
public:
    virtual webrtc::MediaStreamTrackInterface* native() const = 0;
};


// The library's track behind one of ours; null for none or a stranger.
::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> nativeOf(const std::shared_ptr<Track>& track);

// A video source that our code feeds: cameras and the test picture.
class FedVideoSource : public ::rtc::AdaptedVideoTrackSource {
public:
    void deliver(const webrtc::VideoFrame& frame);
    // Stops the producer; no frame follows.
    virtual void stopProducing() = 0;

    SourceState state() const override { return m_live.load() ? kLive : kEnded; }
    bool remote() const override { return false; }
    bool is_screencast() const override { return false; }
    absl::optional<bool> needs_denoising() const override { return false; }

protected:
    std::atomic<bool> m_live{true};
};

// Wraps a local or remote track of the library; `ownSource` is a source we feed, stopped with the track.
// The track's sources are touched on `signaling`, the engine's signalling thread, as the library demands.
std::shared_ptr<Track> wrapTrack(::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track, ::rtc::Thread* signaling,
                                 ::rtc::scoped_refptr<FedVideoSource> ownSource = nullptr);

// Opens a camera through the library's V4L2 capture; null when it cannot be opened.
::rtc::scoped_refptr<FedVideoSource> openV4l2Camera(const VideoConstraints& constraints, QString* why);
// A drawn moving picture at the asked size and rate.
::rtc::scoped_refptr<FedVideoSource> openSyntheticCamera(const VideoConstraints& constraints);
// The system's cameras.
QList<MediaDevice> v4l2Cameras();

// A connection over one of the library's peer connections.
std::shared_ptr<Connection> makeConnection(webrtc::PeerConnectionFactoryInterface* factory, ::rtc::Thread* signaling,
                                           const webrtc::PeerConnectionInterface::RTCConfiguration& config,
                                           ConnectionEvents events);

}  // namespace velan::rtc
