#pragma once
// What a call asks of the media engine, in terms of no engine in particular:
// one `RtcMedia` per call (microphone, camera, levels, per-person playback)
// and one `VoicePeer` per other member (the connection that the session's
// signalling sets up). The engine is made through a `MediaMaker` handed to
// the voice controller at start.

#include "voice/voice_settings.h"

#include "velan/rtc_engine.h"

#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

// One ICE candidate as the signalling carries it.
struct IceCandidate {
    std::optional<QString> candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;

    bool operator==(const IceCandidate&) const = default;
};

// One entry of the ICE server list: its addresses ("stun:host:port").
struct IceServer {
    QStringList urls;
};

// The list used when none is given: two public STUN servers, no TURN.
QList<IceServer> defaultIceServers();

// A sound device or camera as the system names it.
using MediaDevice = rtc::MediaDevice;
// The system's devices of one kind ("audioinput", "audiooutput", "videoinput"); an empty list on any failure.
using DeviceLister = std::function<QCoro::Task<QList<MediaDevice>>(QString kind)>;

// The pictures of one video track for the screens: the newest only.
class VideoFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QImage& frame() const { return m_frame; }
    // How many pictures came so far.
    qint64 count() const { return m_count; }
    void show(const QImage& frame);

Q_SIGNALS:
    void frameChanged();

private:
    QImage m_frame;
    qint64 m_count = 0;
};

// What the call screens show of one member: whether it is heard, and its video when it has a video track.
struct RemoteStream {
    QString id;
    bool audio = false;
    std::shared_ptr<VideoFeed> video;
};

// One remote member's connection. Every operation may fail; the session then
// drops what it was doing for that member.
class VoicePeer {
public:
    virtual ~VoicePeer() = default;
    // The offer's SDP, already set as the local description.
    virtual QCoro::Task<QString> makeOffer() = 0;
    // Takes the member's offer and gives the answer's SDP, set as the local description.
    virtual QCoro::Task<QString> takeOffer(QString sdp) = 0;
    virtual QCoro::Task<> takeAnswer(QString sdp) = 0;
    // Candidates that come before the remote description wait for it.
    virtual QCoro::Task<> addCandidate(IceCandidate candidate) = 0;
    // Ends the connection; the media forgets the peer.
    virtual QCoro::Task<> close() = 0;
};

// The media of one call, from join to leave.
class RtcMedia : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the microphone (a failure fails the join) and configures the voice effects.
    virtual QCoro::Task<> start() = 0;
    // Closes every peer and releases the microphone and the camera; may come while start is still running.
    virtual QCoro::Task<> stop() = 0;
    // A new connection to member `id`; `onIce` gets each local candidate. The session keeps
    // at most one per member and closes the old one before asking for another.
    virtual std::shared_ptr<VoicePeer> peer(const QString& id, std::function<void(const IceCandidate&)> onIce) = 0;

    virtual void setMuted(bool on) = 0;
    virtual void setDeafened(bool on) = 0;
    virtual void setPeerMuted(const QString& id, bool on) = 0;
    virtual void setPeerVolume(const QString& id, double volume) = 0;  // 0..2
    virtual QCoro::Task<> setInput(QString deviceId) = 0;
    virtual QCoro::Task<> setOutput(QString deviceId) = 0;
    virtual QCoro::Task<> setVideo(bool on) = 0;
    // New settings for the running call; its devices stay as they are.
    virtual QCoro::Task<> applyLive(VoiceSettings settings) = 0;

    // Smoothed audio levels 0..1: "me" for the microphone, else member ids.
    virtual QMap<QString, double> levels() const = 0;
    // Every member heard so far, by member id.
    virtual QMap<QString, RemoteStream> remote() const { return {}; }
    // The own camera for the preview; none while it is off.
    virtual std::shared_ptr<VideoFeed> camera() const { return nullptr; }

Q_SIGNALS:
    void levelsChanged();
    void remoteChanged();
    void cameraChanged();
};

using MediaMaker = std::function<std::shared_ptr<RtcMedia>(const VoiceSettings& settings, const QList<IceServer>& iceServers)>;

// The SDP with the Opus parameters this member sends: rate, stereo, constant bit rate, no DTX.
QString highestOpus(const QString& sdp, int kbps, bool stereo);

}  // namespace velan
