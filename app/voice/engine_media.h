#pragma once
// The media of one call on the program's call engine: the microphone, the
// camera when it is on, one peer connection per other member with its own
// transceivers and sending limits, the levels read every 150 ms, and the
// per-person playback.

#include "voice/rtc_media.h"

#include "velan/clock.h"
#include "velan/rtc_engine.h"

#include <QHash>
#include <QSet>
#include <memory>

namespace velan {

class VoiceFx;
class EnginePeer;

class EngineMedia : public RtcMedia {
    Q_OBJECT
public:
    static constexpr qint64 levelEveryMs = 150;

    // `fx` configures the host's voice effects; none: the process's client.
    EngineMedia(VoiceSettings settings, QList<IceServer> iceServers, std::shared_ptr<rtc::Engine> engine,
                VoiceFx* fx = nullptr, QObject* parent = nullptr);
    ~EngineMedia() override;

    // The devices of one kind through `engine`; an empty list on any failure.
    static QCoro::Task<QList<MediaDevice>> devices(std::shared_ptr<rtc::Engine> engine, QString kind);

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    std::shared_ptr<VoicePeer> peer(const QString& id, std::function<void(const IceCandidate&)> onIce) override;

    void setMuted(bool on) override;
    void setDeafened(bool on) override;
    void setPeerMuted(const QString& id, bool on) override;
    void setPeerVolume(const QString& id, double volume) override;
    QCoro::Task<> setInput(QString deviceId) override;
    QCoro::Task<> setOutput(QString deviceId) override;
    QCoro::Task<> setVideo(bool on) override;
    QCoro::Task<> applyLive(VoiceSettings settings) override;

    QMap<QString, double> levels() const override { return m_levels; }
    QMap<QString, RemoteStream> remote() const override;
    std::shared_ptr<VideoFeed> camera() const override { return m_cameraFeed; }

    const VoiceSettings& settings() const { return m_settings; }
    // The connection to a member, once made (for diagnostics and tests).
    std::shared_ptr<rtc::Connection> connectionOf(const QString& id) const;
    // The playback volume last given to a member's audio, and whether it is heard.
    std::optional<std::pair<bool, double>> playbackOf(const QString& id) const;

private:
    friend class EnginePeer;

    struct Stream {
        QString id;
        QList<std::shared_ptr<rtc::Track>> tracks;
    };
    struct Heard {
        Stream stream;
        std::shared_ptr<VideoFeed> video;
        std::shared_ptr<rtc::FrameWatch> watch;
        QString watchedTrack;
        bool on = true;
        double volume = 1.0;
    };

    static void stopStream(std::optional<Stream>& stream);
    rtc::AudioConstraints audioAsked() const;
    std::shared_ptr<rtc::Track> micTrack() const;
    std::shared_ptr<rtc::Track> cameraTrack() const;
    bool stereoSend() const { return m_settings.music || m_settings.stereo; }
    void heard(const QString& id, const Stream& stream);
    void gone(const QString& id, const EnginePeer* peer);
    void apply(const QString& id);
    void retune();
    QCoro::Task<> readLevels();
    std::optional<double> micLevel();

    VoiceSettings m_settings;
    QList<IceServer> m_iceServers;
    std::shared_ptr<rtc::Engine> m_engine;
    VoiceFx* m_fx;

    std::optional<Stream> m_mic;
    std::optional<Stream> m_camera;
    std::shared_ptr<VideoFeed> m_cameraFeed;
    std::unique_ptr<rtc::FrameWatch> m_cameraWatch;
    QHash<QString, std::shared_ptr<EnginePeer>> m_peers;
    QHash<QString, Heard> m_heard;
    bool m_deafened = false;
    QHash<QString, double> m_volumes;
    QSet<QString> m_silenced;
    QMap<QString, double> m_levels;
    std::unique_ptr<Timer> m_levelTimer;
    bool m_reading = false;
    quint64 m_generation = 0;  // grows at every stop, so late readings are dropped
    std::optional<double> m_lastEnergy;
    std::optional<double> m_lastDuration;
    // Packets each member had sent at the previous reading: a member who sends none is silent, whatever
    // level its last packet carried.
    QHash<QString, qint64> m_lastPackets;
};

}  // namespace velan
