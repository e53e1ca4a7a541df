#pragma once
// The call engine as App and the host see it: peer connections with their
// transceivers, senders and statistics, local and remote tracks, devices and
// the microphone's capture path, in Qt's terms and without the engine's own
// headers.
//
// The engine is not part of App: `velan-desktop` opens it from a library of
// its own on first use (engine_library.h), and the test programs that make
// calls link it. The program offers it at start-up with
// `provideEngine`; App reaches it through `processEngine()`, and a program
// that offers none has no calls.
//
// Every operation is made on the UI thread; answers, events and frames come
// back on it, from the event loop.

#include "velan/error.h"
#include "velan/future.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace velan::rtc {

enum class MediaKind { audio, video };
enum class Direction { sendRecv, sendOnly, recvOnly, inactive, stopped };

// A device of the sound system or a camera; `kind` is "audioinput", "audiooutput" or "videoinput".
struct MediaDevice {
    QString deviceId;
    QString label;
    QString kind;

    bool operator==(const MediaDevice&) const = default;
};

// What the microphone is opened with. The processing switches hold for the
// engine's one capture path: the last microphone opened decides them.
struct AudioConstraints {
    QString deviceId;  // empty: the system's own
    bool echoCancellation = true;
    bool noiseSuppression = false;
    bool autoGainControl = false;
    std::optional<bool> highpassFilter;  // none: the engine's default
    int channelCount = 1;
    int sampleRate = 48000;
};

struct VideoConstraints {
    QString deviceId;  // empty: the first camera
    int width = 1280;
    int height = 720;
    int frameRate = 30;
};

// One encoding of a sender.
struct Encoding {
    bool active = true;
    std::optional<qint64> maxBitrate;
    std::optional<double> maxFramerate;
    std::optional<int> numTemporalLayers;
    std::optional<double> scaleResolutionDownBy;
    QString priority = QStringLiteral("low");  // "very-low", "low", "medium", "high"

    bool operator==(const Encoding&) const = default;
};

struct SendParameters {
    QList<Encoding> encodings;
    // "balanced", "maintain-framerate", "maintain-resolution", "disabled"; none: the engine's.
    std::optional<QString> degradationPreference;
};

struct IceServerEntry {
    QStringList urls;
};

struct ConnectionConfig {
    QList<IceServerEntry> iceServers;
    QString sdpSemantics = QStringLiteral("unified-plan");
};

struct Candidate {
    std::optional<QString> candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

// Keeps frames coming while it lives.
class FrameWatch {
public:
    virtual ~FrameWatch() = default;
};

// A local or remote audio or video track.
class Track {
public:
    virtual ~Track() = default;
    virtual QString id() const = 0;
    virtual MediaKind kind() const = 0;
    virtual bool enabled() const = 0;
    // A disabled local track sends silence or black; a disabled remote audio track is not heard.
    virtual void setEnabled(bool on) = 0;
    // Ends a local track: it sends nothing more and its device is let go when nothing else holds it.
    virtual void stop() = 0;
    // Remote audio: the playback volume, 0..10 (1 as sent). Others ignore it.
    virtual void setVolume(double volume) = 0;
    // Video: each picture as it comes, newest only (one waits at most), on the UI thread.
    virtual std::unique_ptr<FrameWatch> watchFrames(std::function<void(const QImage&)> onFrame) = 0;
};

class Sender {
public:
    virtual ~Sender() = default;
    virtual std::shared_ptr<Track> track() const = 0;
    // The kind of media the sender carries, with or without a track.
    virtual MediaKind kind() const = 0;
    // No renegotiation; none stops sending.
    virtual Future<void> replaceTrack(std::shared_ptr<Track> track) = 0;
    virtual SendParameters parameters() const = 0;
    // Fails with the engine's reason.
    virtual Future<void> setParameters(SendParameters parameters) = 0;
};

class Transceiver {
public:
    virtual ~Transceiver() = default;
    virtual std::optional<QString> mid() const = 0;
    virtual MediaKind kind() const = 0;
    // The receiver's track: there from the start, with or without media.
    virtual std::shared_ptr<Track> receiverTrack() const = 0;
    virtual std::shared_ptr<Sender> sender() const = 0;
    virtual Direction direction() const = 0;
    virtual void setDirection(Direction direction) = 0;
};

struct TransceiverInit {
    Direction direction = Direction::sendRecv;
    QStringList streamIds;
    QList<Encoding> sendEncodings;
};

// What a connection tells, on the UI thread. The connection holds the callbacks until it closes.
struct ConnectionEvents {
    std::function<void(const Candidate&)> onIceCandidate;
    std::function<void(std::shared_ptr<Track> track, const QStringList& streamIds)> onTrack;
    // "new", "connecting", "connected", "disconnected", "failed" or "closed".
    std::function<void(const QString& state)> onConnectionState;
};

class Connection {
public:
    virtual ~Connection() = default;
    // Without a track; a track can come later through the sender.
    virtual std::shared_ptr<Transceiver> addTransceiver(MediaKind kind, const TransceiverInit& init) = 0;
    virtual std::shared_ptr<Transceiver> addTransceiver(std::shared_ptr<Track> track, const TransceiverInit& init) = 0;
    virtual QList<std::shared_ptr<Transceiver>> transceivers() const = 0;
    virtual QList<std::shared_ptr<Sender>> senders() const = 0;

    virtual Future<QString> createOffer() = 0;
    virtual Future<QString> createAnswer() = 0;
    // `type` is "offer" or "answer".
    virtual Future<void> setLocalDescription(QString type, QString sdp) = 0;
    virtual Future<void> setRemoteDescription(QString type, QString sdp) = 0;
    virtual std::optional<QString> localDescription() const = 0;
    virtual std::optional<QString> remoteDescription() const = 0;
    virtual Future<void> addCandidate(Candidate candidate) = 0;
    // Every statistics entry as a map: "type", "id", "timestamp" and the entry's own members.
    virtual Future<QList<QVariantMap>> stats() = 0;

    virtual QString connectionState() const = 0;
    // "stable", "have-local-offer", ...
    virtual QString signalingState() const = 0;
    virtual void close() = 0;
};

// What passed the microphone's capture path so far: the sum of each 10 ms
// frame's squared level (0..1) times its length, and the seconds of audio.
struct CaptureEnergy {
    double totalAudioEnergy = 0;
    double totalSamplesDuration = 0;
};

class Engine {
public:
    virtual ~Engine() = default;

    // The devices of one kind; the system's own first. Fails when the sound system cannot be asked.
    virtual Future<QList<MediaDevice>> devices(QString kind) = 0;
    // A microphone track. Fails when the device cannot be opened.
    virtual Future<std::shared_ptr<Track>> openMicrophone(AudioConstraints constraints) = 0;
    virtual Future<std::shared_ptr<Track>> openCamera(VideoConstraints constraints) = 0;
    // Where calls are heard; empty: the system's own.
    virtual Future<void> selectOutput(QString deviceId) = 0;

    virtual std::shared_ptr<Connection> connect(const ConnectionConfig& config, ConnectionEvents events) = 0;

    // Read on the UI thread; the capture thread adds to it.
    virtual CaptureEnergy captureEnergy() const = 0;
};

// The program's engine, made on first use by what the program provided; none
// when it provided nothing or the engine could not be made.
std::shared_ptr<Engine> processEngine();
// Once, at start-up, before anything asks for the engine.
void provideEngine(std::function<std::shared_ptr<Engine>()> make);

}  // namespace velan::rtc
