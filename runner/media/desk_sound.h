#pragma once
// Voice messages: recording from the microphone (AAC in MPEG-4, 16 kHz mono,
// 24 kbit/s, with a level meter) and playing parts with progress reports.

#include "gst_support.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

namespace velan::host {

class DeskSound : public QObject {
    Q_OBJECT
public:
    static DeskSound& shared();
    explicit DeskSound(QObject* parent = nullptr);
    ~DeskSound() override;

    // Where sound comes from and goes to, as GStreamer element descriptions.
    struct Devices {
        QString source = QStringLiteral("autoaudiosrc");
        QString sink = QStringLiteral("autoaudiosink");
    };
    void setDevices(Devices devices) { m_devices = std::move(devices); }

    // Microphone consent. Linux asks nobody: access is granted unless the audio system refuses.
    enum class Access { Authorised, NotDetermined, Denied };
    using AccessCheck = std::function<Access()>;
    using AccessRequest = std::function<void(std::function<void(bool granted)>)>;
    void setMicrophoneAccess(AccessCheck check, AccessRequest request);

    // Recording. Every wait on the pipelines happens on a worker thread; answers come back on the
    // main thread, later. A start, stop or cancel takes effect in the order of the calls.
    void start(qint64 most, std::function<void(QVariantMap)> done);
    void begin(qint64 most, std::function<void(QVariantMap)> done);
    QVariantMap level();
    void stop(std::function<void(QVariant)> done);  // the recording's bytes, or nothing
    void cancel();

    // Playback.
    void play(qint64 part, const QVariant& data, std::function<void(QVariant)> done);  // nothing, or a refusal text
    void pause();
    void halt();
    void say(bool playing, bool ended);
    void tick();

    // The sound's duration in whole milliseconds; 0 when it is no sound. Measured on a worker.
    static void length(const QVariant& data, std::function<void(qint64)> done);

    // Progress reports go here (the system channel sets it).
    std::function<void(QVariantMap)> heard;

    // State, for the channel and for tests.
    bool recording() const { return bool(m_recorder); }
    bool full() const { return m_full; }
    QString file() const { return m_file; }
    qint64 recordedMs() const;
    int meterUpdates() const;
    bool hasPlayer() const { return bool(m_player); }
    qint64 playing() const { return m_playing; }

    static constexpr int kTickMs = 120;

    // Shared with the pipelines' streaming threads.
    struct Recording;
    struct Playback;

private:
    struct Started;
    struct Prepared;
    void started(quint64 generation, qint64 most, const Started& outcome,
                 const std::function<void(QVariantMap)>& done);
    void prepared(quint64 generation, qint64 part, const Prepared& outcome, const std::function<void(QVariant)>& done);
    void finished(quint64 generation);
    bool playerIsPlaying() const;

    Devices m_devices;
    AccessCheck m_accessCheck;
    AccessRequest m_accessRequest;

    gst::Pipeline m_recorder;
    std::shared_ptr<Recording> m_rec;
    QString m_file;
    qint64 m_most = 0;
    bool m_full = false;
    quint64 m_recordings = 0;  // a start answered after a later start, stop or cancel is dropped

    gst::Pipeline m_player;
    std::shared_ptr<Playback> m_play;
    qint64 m_playing = -1;
    QTimer* m_ticker = nullptr;
    quint64 m_generation = 0;
    quint64 m_preparing = 0;     // the generation of the sound being made ready, 0 when none
    bool m_pausedEarly = false;  // paused while being made ready: it arrives paused
};

}  // namespace velan::host
