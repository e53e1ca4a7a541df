/*
 * Runs a call's media on an rtc engine with one connection per member. EngineMedia opens the
 * microphone and camera, keeps the peers by member id and holds the playback state, while
 * EnginePeer turns offers, answers and candidates into steps on its connection. Incoming tracks
 * travel from the connection's events through trackCame() to heard(), which sets up playback and
 * video, and a timer turns statistics into smoothed levels. Peers reach their media through a raw
 * pointer, cleared when the media stops or is destroyed. Much of this suspends at awaits, so lists
 * are copied and state is checked again around them.
 */
#include "voice/engine_media.h"

#include "voice/voice_fx.h"
#include "voice/voice_log.h"

#include "velan/error.h"
#include "velan/future.h"

#include <QPointer>
#include <QUuid>
#include <cmath>

namespace velan {

namespace {

// Falls by a quarter of the gap per reading and rises by 60 % of it.
double mediaSmoothed(double previous, double now)
{
    // From 0.2 to a reading of 0.7 the level goes to 0.2 + 0.6 * 0.5 = 0.5; from 0.8 to a reading
    // of 0 it goes to 0.8 - 0.25 * 0.8 = 0.6. Speech therefore shows quickly and fades gently.
    return now > previous ? previous + 0.6 * (now - previous) : previous + 0.25 * (now - previous);
}

QString mediaNewId()
{
    // Each microphone or camera that is opened gets a fresh stream id, so a replaced device never
    // shares an id with the one before it.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

// One member's connection, made on first use.
class EnginePeer : public VoicePeer, public std::enable_shared_from_this<EnginePeer> {
public:
    // Makes no connection yet; connection() does that at the first offer, answer or candidate that
    // needs one. The engine is copied from the media so that the peer can outlive it.
    EnginePeer(EngineMedia* media, QString to, std::function<void(const IceCandidate&)> onIce)
        : m_engine(media->m_engine), m_media(media), m_to(std::move(to)), m_onIce(std::move(onIce))
    {
    }
    ~EnginePeer() override
    {
        if (m_connection) m_connection->close();
    }

    QCoro::Task<QString> makeOffer() override
    {
        // Holds the peer across the awaits: gone() can drop the map's reference while a step is
        // still pending. The other steps below take `self` for the same reason.
        std::shared_ptr<EnginePeer> self = shared_from_this();
        const std::shared_ptr<rtc::Connection> pc = connection();
        // The offer describes the transceivers that exist when it is created, so ours are added
        // first. Candidates from the member keep waiting in m_early until takeAnswer() has set the
        // remote description.
        auto adding = addOwn(*pc);
        co_await std::move(adding);
        auto making = pc->createOffer();
        const QString made = co_await std::move(making);
        auto settling = ownDescription(pc, QStringLiteral("offer"), made);
        co_return co_await std::move(settling);
    }

    QCoro::Task<QString> takeOffer(QString offer) override
    {
        std::shared_ptr<EnginePeer> self = shared_from_this();
        const std::shared_ptr<rtc::Connection> pc = connection();
        // The order matters. The remote description creates the transceivers that fillOwn() fills,
        // and it must be in place before the early candidates are added. Our tracks and directions
        // must be set before createAnswer(), or the answer would not offer to send them.
        auto taking = pc->setRemoteDescription(QStringLiteral("offer"), offer);
        co_await std::move(taking);
        auto settling = settled();
        co_await std::move(settling);
        auto filling = fillOwn(*pc);
        co_await std::move(filling);
        auto making = pc->createAnswer();
        const QString made = co_await std::move(making);
        auto setting = ownDescription(pc, QStringLiteral("answer"), made);
        co_return co_await std::move(setting);
    }

    // Puts our own offer or answer in place, then holds the sending to its limit.
    QCoro::Task<QString> ownDescription(std::shared_ptr<rtc::Connection> pc, QString type, QString made)
    {
        // The changed text is both set locally and returned, so the member receives exactly the
        // description this side uses.
        const QString sdp = sdpOut(made);
        auto setting = pc->setLocalDescription(type, sdp);
        co_await std::move(setting);
        // Limits come after the local description because highest() skips senders that have no
        // encodings yet.
        auto limiting = highest();
        co_await std::move(limiting);
        co_return sdp;
    }

    QCoro::Task<> takeAnswer(QString answer) override
    {
        std::shared_ptr<EnginePeer> self = shared_from_this();
        auto taking = connection()->setRemoteDescription(QStringLiteral("answer"), answer);
        co_await std::move(taking);
        auto settling = settled();
        co_await std::move(settling);
    }

    QCoro::Task<> addCandidate(IceCandidate c) override
    {
        std::shared_ptr<EnginePeer> self = shared_from_this();
        const rtc::Candidate candidate{c.candidate, c.sdpMid, c.sdpMLineIndex};
        // WebRTC refuses candidates before a remote description is set, and signalling may deliver
        // them earlier. They wait in arrival order until settled() adds them.
        if (!m_ready) {
            m_early.append(candidate);
            co_return;
        }
        auto adding = connection()->addCandidate(candidate);
        co_await std::move(adding);
    }

    QCoro::Task<> close() override
    {
        std::shared_ptr<EnginePeer> self = shared_from_this();
        if (m_connection) m_connection->close();
        // gone() may erase the map's reference to this peer; `self` keeps it and m_to alive
        // through the call. When EngineMedia::stop() is closing the peers, m_media is already null
        // and this step is skipped.
        if (m_media) m_media->gone(m_to, this);
        co_return;
    }

    // Sends `track` on every video sender (none stops sending video), then the limits again.
    QCoro::Task<> showCamera(std::shared_ptr<rtc::Track> track)
    {
        std::shared_ptr<EnginePeer> self = shared_from_this();
        if (!m_connection) co_return;
        for (const std::shared_ptr<rtc::Transceiver>& t : m_connection->transceivers()) {
            const std::shared_ptr<rtc::Sender> sender = t->sender();
            const std::shared_ptr<rtc::Track> receiving = t->receiverTrack();
            const std::shared_ptr<rtc::Track> sending = sender->track();
            // The kind is read from either side's track, because the sender has no track while the
            // camera is off and the receiving track then still marks the transceiver as video.
            const bool video = (receiving && receiving->kind() == rtc::MediaKind::video) ||
                               (sending && sending->kind() == rtc::MediaKind::video);
            if (!video) continue;
            // Replacing a track needs no new offer, which is why the video transceiver is set up
            // even while there is no camera.
            auto replacing = sender->replaceTrack(track);
            co_await std::move(replacing);
        }
        auto limiting = highest();
        co_await std::move(limiting);
    }

    // The sending limits for the number of peers now; refusals are only logged.
    QCoro::Task<> highest()
    {
        // Called after descriptions and camera changes, and through retune() when the number of
        // peers changes, since the video plan depends on that number.
        std::shared_ptr<EnginePeer> self = shared_from_this();
        if (!m_connection || !m_media) co_return;
        const int n = int(m_media->m_peers.size());
        const VideoSend plan = m_media->m_settings.sendTo(n, videoFor(n));
        const qint64 audioBitrate = m_media->m_settings.audioBitrate();
        for (const std::shared_ptr<rtc::Sender>& sender : m_connection->senders()) {
            const std::shared_ptr<rtc::Track> track = sender->track();
            const std::optional<rtc::MediaKind> kind = track ? std::optional(track->kind()) : std::nullopt;
            // The parameters are read from the sender, changed and handed back, as WebRTC expects;
            // a set built from nothing would be refused.
            rtc::SendParameters p = sender->parameters();
            if (p.encodings.isEmpty()) continue;
            for (rtc::Encoding& e : p.encodings) {
                e.maxBitrate = kind == rtc::MediaKind::audio ? audioBitrate : plan.bitrate;
                // Scaling is set only when a video track is in place. showCamera() calls this
                // again after swapping tracks, so a camera turned on later gets its scale too.
                if (kind == rtc::MediaKind::video) e.scaleResolutionDownBy = plan.scale;
            }
            if (kind == rtc::MediaKind::video) p.degradationPreference = QStringLiteral("balanced");
            // The try is inside the loop so that one sender's refusal does not keep the remaining
            // senders from getting their limits.
            try {
                auto setting = sender->setParameters(p);
                co_await std::move(setting);
            } catch (const Error& e) {
                voiceDebug(QStringLiteral("A sender refused its limits: ") + e.text());
            }
        }
    }

    // Replaces the audio senders' track.
    QCoro::Task<> sendAudio(std::shared_ptr<rtc::Track> track)
    {
        std::shared_ptr<EnginePeer> self = shared_from_this();
        if (!m_connection) co_return;
        for (const std::shared_ptr<rtc::Sender>& sender : m_connection->senders()) {
            // Uses the sender's own kind rather than its track's, so an audio sender that has no
            // track yet is found as well.
            if (sender->kind() != rtc::MediaKind::audio) continue;
            auto replacing = sender->replaceTrack(track);
            co_await std::move(replacing);
        }
    }

    // True once a connection object exists, whatever its state; it does not mean that the member
    // has been reached.
    bool connected() const { return bool(m_connection); }
    std::shared_ptr<rtc::Connection> made() const { return m_connection; }
    // Must be called before the media goes away. Afterwards events and gone() are skipped, and a
    // step that needs a new connection or a description throws "The call has ended."
    void forgetMedia() { m_media = nullptr; }

private:
    std::shared_ptr<rtc::Connection> connection()
    {
        if (m_connection) return m_connection;
        if (!m_media) throw Error(QStringLiteral("The call has ended."));
        rtc::ConnectionConfig config;
        for (const IceServer& server : m_media->m_iceServers) config.iceServers.append({server.urls});
        // The peer owns the connection, which is given these callbacks. Capturing a shared pointer
        // would form a cycle and keep both alive, so each callback locks a weak one and does
        // nothing once the peer is gone.
        std::weak_ptr<EnginePeer> weak = weak_from_this();
        rtc::ConnectionEvents events;
        events.onIceCandidate = [weak](const rtc::Candidate& c) {
            const auto self = weak.lock();
            if (self && self->m_onIce) self->m_onIce(IceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex});
        };
        events.onTrack = [weak](std::shared_ptr<rtc::Track> track, const QStringList& streams) {
            if (const auto self = weak.lock()) self->trackCame(std::move(track), streams);
        };
        events.onConnectionState = [weak](const QString& state) {
            const auto self = weak.lock();
            if (!self || !self->m_media) return;
            if (state == QLatin1String("failed") || state == QLatin1String("closed")) {
                voiceInfo(QStringLiteral("A call connection ") + state + QStringLiteral("; the member is no longer heard"));
                // `self` is locked for the whole callback because gone() can drop the last other
                // reference to this peer.
                self->m_media->gone(self->m_to, self.get());
            }
        };
        m_connection = m_engine->connect(config, std::move(events));
        return m_connection;
    }

    void trackCame(std::shared_ptr<rtc::Track> track, const QStringList& streams)
    {
        if (!m_media || !track) return;
        // A new stream id replaces the member's stream but carries over the tracks already held.
        // For example, audio under "a" followed by video under "b" ends as stream "b" with both
        // tracks.
        if (!streams.isEmpty() && (!m_stream || m_stream->id != streams.first())) {
            const std::optional<EngineMedia::Stream> old = m_stream;
            m_stream = EngineMedia::Stream{streams.first(), {}};
            // Tracks that came without a stream go with the member's stream.
            if (old) m_stream->tracks = old->tracks;
        }
        // Only reached with no stream so far and none named with this track; the made-up id lets
        // the member still be heard.
        if (!m_stream) m_stream = EngineMedia::Stream{QStringLiteral("from-") + m_to, {}};
        const QString id = track->id();
        // The same track may be reported more than once, so it is added by id only if it is not
        // held yet. heard() is called either way.
        const bool held =
            std::any_of(m_stream->tracks.begin(), m_stream->tracks.end(), [&](const auto& t) { return t->id() == id; });
        if (!held) m_stream->tracks.append(std::move(track));
        m_media->heard(m_to, *m_stream);
    }

    QCoro::Task<> addOwn(rtc::Connection& pc)
    {
        rtc::TransceiverInit audio;
        audio.direction = rtc::Direction::sendRecv;
        if (m_media->m_mic) audio.streamIds = {m_media->m_mic->id};
        // Without a microphone track the transceiver is still added by kind, so audio can be
        // received and sendAudio() has a sender to fill later.
        if (const std::shared_ptr<rtc::Track> mic = m_media->micTrack()) pc.addTransceiver(mic, audio);
        else pc.addTransceiver(rtc::MediaKind::audio, audio);

        // Counts this peer too, since peer() puts it in the map before handing it out.
        const int n = int(m_media->m_peers.size());
        const VideoSend plan = m_media->m_settings.sendTo(n, videoFor(n));
        rtc::TransceiverInit video;
        video.direction = rtc::Direction::sendRecv;
        rtc::Encoding e;
        e.active = true;
        e.maxBitrate = plan.bitrate;
        e.maxFramerate = 30;
        e.numTemporalLayers = 1;
        e.scaleResolutionDownBy = plan.scale;
        e.priority = QStringLiteral("low");
        video.sendEncodings = {e};
        // Added without a track even when the camera is off, so that showCamera() can start video
        // later without another offer.
        const std::shared_ptr<rtc::Transceiver> t = pc.addTransceiver(rtc::MediaKind::video, video);
        if (const std::shared_ptr<rtc::Track> camera = m_media->cameraTrack()) {
            auto showing = t->sender()->replaceTrack(camera);
            co_await std::move(showing);
        }
    }

    QCoro::Task<> fillOwn(rtc::Connection& pc)
    {
        for (const std::shared_ptr<rtc::Transceiver>& t : pc.transceivers()) {
            const std::shared_ptr<rtc::Track> receiving = t->receiverTrack();
            if (!receiving) continue;
            std::shared_ptr<rtc::Track> own;
            if (receiving->kind() == rtc::MediaKind::audio) own = m_media->micTrack();
            else own = m_media->cameraTrack();
            // `own` is null when the microphone or camera is not open; the sender then sends
            // nothing. The direction is still set to both ways, so a track can be put in later
            // without a new exchange of descriptions.
            auto replacing = t->sender()->replaceTrack(own);
            co_await std::move(replacing);
            t->setDirection(rtc::Direction::sendRecv);
        }
    }

    QCoro::Task<> settled()
    {
        // Set before the loop so that candidates arriving during its awaits go straight to the
        // connection. The exchange empties m_early, so a later call does not add the same ones
        // again.
        m_ready = true;
        const QList<rtc::Candidate> early = std::exchange(m_early, {});
        for (const rtc::Candidate& c : early) {
            // One refused candidate is only logged; the others may still lead to a working route.
            try {
                auto adding = m_connection->addCandidate(c);
                co_await std::move(adding);
            } catch (const Error& e) {
                voiceDebug(QStringLiteral("An early candidate was refused: ") + e.text());
            }
        }
    }

    QString sdpOut(const QString& sdp) const
    {
        if (!m_media) throw Error(QStringLiteral("The call has ended."));
        return highestOpus(sdp, m_media->m_settings.sendKbps(), m_media->stereoSend());
    }

    // First in, last out: a peer that outlives its media (held by a pending step) still needs the
    // engine's threads to let its connection and tracks go.
    std::shared_ptr<rtc::Engine> m_engine;
    // Not owned. Null means that the call has ended for this peer, so it has to be checked again
    // after an await.
    EngineMedia* m_media;
    QString m_to;
    std::function<void(const IceCandidate&)> m_onIce;
    std::shared_ptr<rtc::Connection> m_connection;
    QList<rtc::Candidate> m_early;
    bool m_ready = false;
    std::optional<EngineMedia::Stream> m_stream;
};

// A null `fx` selects the shared VoiceFx. An object passed in is not deleted here and must outlive
// this media.
EngineMedia::EngineMedia(VoiceSettings settings, QList<IceServer> iceServers, std::shared_ptr<rtc::Engine> engine,
                         VoiceFx* fx, QObject* parent)
    : RtcMedia(parent),
      m_settings(std::move(settings)),
      m_iceServers(std::move(iceServers)),
      m_engine(std::move(engine)),
      m_fx(fx ? fx : &VoiceFx::shared())
{
}

EngineMedia::~EngineMedia()
{
    // A pending step may keep a peer alive after this object is gone, so its raw pointer back is
    // cleared first.
    for (const auto& p : std::as_const(m_peers)) p->forgetMedia();
    stopStream(m_mic);
    stopStream(m_camera);
}

void EngineMedia::stopStream(std::optional<Stream>& stream)
{
    if (stream) {
        for (const auto& t : stream->tracks) t->stop();
    }
    stream.reset();
}

QCoro::Task<QList<MediaDevice>> EngineMedia::devices(std::shared_ptr<rtc::Engine> engine, QString kind)
{
    // No engine and a failed listing both give an empty list, so callers cannot tell them from a
    // computer without devices.
    if (!engine) co_return QList<MediaDevice>();
    try {
        auto listing = engine->devices(kind);
        co_return co_await std::move(listing);
    } catch (const Error& e) {
        voiceWarning(QStringLiteral("The devices could not be listed: ") + e.text());
    }
    co_return QList<MediaDevice>();
}

rtc::AudioConstraints EngineMedia::audioAsked() const
{
    rtc::AudioConstraints c;
    c.deviceId = m_settings.input;
    // Music mode turns off echo cancellation, gain control and the high-pass filter, which are
    // made for speech and would alter music. Otherwise the high-pass filter is left at the
    // engine's default.
    c.echoCancellation = m_settings.echo && !m_settings.music;
    // The engine's own suppression is asked for only when the settings, given what m_fx has
    // available, settle on the webrtc mode.
    c.noiseSuppression = m_settings.noiseOn(m_fx->available()) == NoiseMode::webrtc;
    c.autoGainControl = m_settings.gain && !m_settings.music;
    if (m_settings.music) c.highpassFilter = false;
    c.channelCount = stereoSend() ? 2 : 1;
    c.sampleRate = 48000;
    return c;
}

std::shared_ptr<rtc::Track> EngineMedia::micTrack() const
{
    if (!m_mic) return nullptr;
    for (const auto& t : m_mic->tracks) {
        if (t->kind() == rtc::MediaKind::audio) return t;
    }
    return nullptr;
}

std::shared_ptr<rtc::Track> EngineMedia::cameraTrack() const
{
    if (!m_camera) return nullptr;
    for (const auto& t : m_camera->tracks) {
        if (t->kind() == rtc::MediaKind::video) return t;
    }
    return nullptr;
}

QCoro::Task<> EngineMedia::start()
{
    QPointer<EngineMedia> self(this);
    // Awaited before the microphone opens, because audioAsked() depends on m_fx->available().
    auto applying = m_fx->apply(m_settings);
    co_await std::move(applying);
    if (!self) co_return;
    if (!m_mic) {
        // A failure here passes to the caller and leaves no microphone stream and no new level
        // timer. A failed output choice further down is only logged, and the call goes on.
        auto opening = m_engine->openMicrophone(audioAsked());
        std::shared_ptr<rtc::Track> track = co_await std::move(opening);
        if (!self) {
            // The media went away while the device was opening; nobody else holds this track, so
            // it is stopped here to release the microphone.
            track->stop();
            co_return;
        }
        m_mic = Stream{mediaNewId(), {track}};
    }
    spawn(m_fx->apply(m_settings));
    // Also the system's own output: the engine may still hold an earlier call's choice.
    try {
        auto selecting = m_engine->selectOutput(m_settings.output);
        co_await std::move(selecting);
    } catch (const Error& e) {
        voiceWarning(QStringLiteral("The call's output could not be chosen: ") + e.text());
    }
    if (!self) co_return;
    if (!m_levelTimer) {
        m_levelTimer = std::make_unique<Timer>();
        connect(m_levelTimer.get(), &Timer::timeout, this, [this] {
            // A reading can take longer than the timer's interval; ticks that come meanwhile are
            // skipped instead of piling up.
            if (!m_reading) spawn(readLevels());
        });
        m_levelTimer->start(levelEveryMs);
    }
}

QCoro::Task<> EngineMedia::stop()
{
    // Makes a reading that is still waiting for statistics drop its result instead of filling the
    // cleared levels again.
    ++m_generation;
    m_reading = false;
    m_levelTimer.reset();
    m_levels.clear();
    m_lastEnergy.reset();
    m_lastDuration.reset();
    m_lastPackets.clear();
    // The map is emptied before the first await, so closing a peer cannot change the list being
    // walked. Deafening, muted members and their volumes are not reset here.
    const auto peers = std::exchange(m_peers, {});
    for (const auto& p : peers) {
        p->forgetMedia();
        try {
            auto closing = p->close();
            co_await std::move(closing);
        } catch (const Error& e) {
            voiceWarning(QStringLiteral("A call connection did not close cleanly: ") + e.text());
        }
    }
    m_heard.clear();
    // Not a loop over a braced list: GCC 12 misplaces such temporaries in coroutines.
    stopStream(m_mic);
    stopStream(m_camera);
    m_cameraWatch.reset();
    m_cameraFeed.reset();
    Q_EMIT levelsChanged();
    Q_EMIT remoteChanged();
    Q_EMIT cameraChanged();
}

std::shared_ptr<VoicePeer> EngineMedia::peer(const QString& id, std::function<void(const IceCandidate&)> onIce)
{
    // An existing peer is returned with the callback it was made with; the new `onIce` is then
    // ignored.
    if (const auto it = m_peers.constFind(id); it != m_peers.constEnd()) return *it;
    auto made = std::make_shared<EnginePeer>(this, id, std::move(onIce));
    m_peers.insert(id, made);
    // The new peer has no connection yet and is skipped; this lowers or raises the limits of the
    // others to fit the new number.
    retune();
    return made;
}

void EngineMedia::retune()
{
    for (const auto& p : std::as_const(m_peers)) {
        if (p->connected()) spawn(p->highest());
    }
}

void EngineMedia::gone(const QString& id, const EnginePeer* peer)
{
    const auto it = m_peers.find(id);
    // The pointer is compared as well as the id. If a member has reconnected, a late "closed" from
    // the old connection must not remove the new peer or its sound.
    const bool existed = it != m_peers.end() && it->get() == peer;
    if (existed) m_peers.erase(it);
    else if (it != m_peers.end()) return;  // a newer connection to the member is not touched
    m_heard.remove(id);
    if (existed) retune();
    Q_EMIT remoteChanged();
}

void EngineMedia::heard(const QString& id, const Stream& stream)
{
    Heard& h = m_heard[id];
    h.stream = stream;
    std::shared_ptr<rtc::Track> video;
    for (const auto& t : stream.tracks) {
        if (t->kind() == rtc::MediaKind::video) video = t;
    }
    // A member's tracks arrive one by one and each brings a call here, so frames are watched anew
    // only when the video track changes. The feed object is kept, so a view that holds it goes on
    // showing the new track.
    if (video && video->id() != h.watchedTrack) {
        if (!h.video) h.video = std::make_shared<VideoFeed>();
        std::weak_ptr<VideoFeed> feed = h.video;
        h.watch = video->watchFrames([feed](const QImage& frame) {
            if (const auto f = feed.lock()) f->show(frame);
        });
        h.watchedTrack = video->id();
    }
    apply(id);
    Q_EMIT remoteChanged();
}

void EngineMedia::apply(const QString& id)
{
    const auto it = m_heard.find(id);
    if (it == m_heard.end()) return;
    it->on = !m_deafened && !m_silenced.contains(id);
    // The member's volume times the overall one in percent: 1.5 with an outVolume of 80 gives 1.2.
    // A member without a stored volume counts as 1.0, and the result is held between 0 and 4.
    it->volume = std::clamp(m_volumes.value(id, 1.0) * m_settings.outVolume / 100.0, 0.0, 4.0);
    for (const auto& t : std::as_const(it->stream.tracks)) {
        if (t->kind() != rtc::MediaKind::audio) continue;
        t->setEnabled(it->on);
        t->setVolume(it->volume);
    }
}

QMap<QString, RemoteStream> EngineMedia::remote() const
{
    QMap<QString, RemoteStream> out;
    for (auto it = m_heard.cbegin(); it != m_heard.cend(); ++it) {
        RemoteStream r;
        r.id = it->stream.id;
        // Tells that an audio track exists, even when the member is muted here or everything is
        // deafened; playbackOf() gives that side.
        r.audio = std::any_of(it->stream.tracks.begin(), it->stream.tracks.end(),
                              [](const auto& t) { return t->kind() == rtc::MediaKind::audio; });
        r.video = it->video;
        out.insert(it.key(), r);
    }
    return out;
}

std::shared_ptr<rtc::Connection> EngineMedia::connectionOf(const QString& id) const
{
    const auto it = m_peers.constFind(id);
    return it == m_peers.constEnd() ? nullptr : (*it)->made();
}

std::optional<std::pair<bool, double>> EngineMedia::playbackOf(const QString& id) const
{
    const auto it = m_heard.constFind(id);
    if (it == m_heard.constEnd()) return std::nullopt;
    return std::pair{it->on, it->volume};
}

void EngineMedia::setMuted(bool on)
{
    if (!m_mic) return;
    for (const auto& t : std::as_const(m_mic->tracks)) {
        // The mute lives only in the track's enabled flag, which setInput() copies to a new track
        // and readLevels() reads.
        if (t->kind() == rtc::MediaKind::audio) t->setEnabled(!on);
    }
}

void EngineMedia::setDeafened(bool on)
{
    m_deafened = on;
    for (const QString& id : m_heard.keys()) apply(id);
}

void EngineMedia::setPeerMuted(const QString& id, bool on)
{
    // The choice is stored even for a member not heard yet; apply() then does nothing, and heard()
    // applies it when the first track comes.
    if (on) m_silenced.insert(id);
    else m_silenced.remove(id);
    apply(id);
}

void EngineMedia::setPeerVolume(const QString& id, double volume)
{
    m_volumes.insert(id, std::clamp(volume, 0.0, 2.0));
    apply(id);
}

QCoro::Task<> EngineMedia::applyLive(VoiceSettings settings)
{
    // The current devices are passed along, since changing them takes setInput() or setOutput().
    // Playback is applied again because outVolume is part of each volume.
    m_settings = settings.copyWith(m_settings.input, m_settings.output);
    for (const QString& id : m_heard.keys()) apply(id);
    auto applying = m_fx->apply(m_settings);
    co_await std::move(applying);
}

QCoro::Task<> EngineMedia::setOutput(QString deviceId)
{
    m_settings.output = deviceId;
    try {
        auto selecting = m_engine->selectOutput(deviceId);
        co_await std::move(selecting);
    } catch (const Error& e) {
        voiceWarning(QStringLiteral("The call's output could not be chosen: ") + e.text());
    }
}

QCoro::Task<> EngineMedia::setInput(QString deviceId)
{
    QPointer<EngineMedia> self(this);
    m_settings.input = deviceId;
    // Before start() only the choice is stored, and start() opens that device.
    if (!m_mic) co_return;
    auto opening = m_engine->openMicrophone(audioAsked());
    std::shared_ptr<rtc::Track> track = co_await std::move(opening);
    // The call may have stopped while the device was opening; the new track is then unused and
    // must be stopped.
    if (!self || !m_mic) {
        track->stop();
        co_return;
    }
    const std::shared_ptr<rtc::Track> old = micTrack();
    // Keeps a muted user muted across the change of microphone.
    track->setEnabled(old ? old->enabled() : true);
    const Stream previous = *m_mic;
    m_mic = Stream{mediaNewId(), {track}};
    // A copy, because peers may join or leave during the awaits.
    const auto peers = m_peers;
    for (const auto& p : peers) {
        try {
            auto sending = p->sendAudio(track);
            co_await std::move(sending);
        } catch (const Error& e) {
            voiceWarning(QStringLiteral("A connection kept the old microphone: ") + e.text());
        }
    }
    // The old microphone is stopped only after the connections have been offered the new one,
    // which keeps the gap in the sound short.
    for (const auto& t : previous.tracks) t->stop();
}

QCoro::Task<> EngineMedia::setVideo(bool on)
{
    QPointer<EngineMedia> self(this);
    if (on && !m_camera) {
        const QSize size = m_settings.videoSize();
        rtc::VideoConstraints c;
        c.width = size.width();
        c.height = size.height();
        c.frameRate = 30;
        auto opening = m_engine->openCamera(c);
        std::shared_ptr<rtc::Track> track = co_await std::move(opening);
        if (!self) {
            track->stop();
            co_return;
        }
        m_camera = Stream{mediaNewId(), {track}};
        m_cameraFeed = std::make_shared<VideoFeed>();
        std::weak_ptr<VideoFeed> feed = m_cameraFeed;
        m_cameraWatch = track->watchFrames([feed](const QImage& frame) {
            if (const auto f = feed.lock()) f->show(frame);
        });
        Q_EMIT cameraChanged();
    } else if (!on && m_camera) {
        const Stream old = *m_camera;
        // The state is cleared and announced before the awaits, so the own preview goes at once.
        // The device stops last, when the senders have let go of its track.
        m_camera.reset();
        m_cameraWatch.reset();
        m_cameraFeed.reset();
        Q_EMIT cameraChanged();
        const auto peers = m_peers;
        for (const auto& p : peers) {
            auto hiding = p->showCamera(nullptr);
            co_await std::move(hiding);
        }
        for (const auto& t : old.tracks) t->stop();
        co_return;
    }
    // Reached after opening the camera, and also when nothing had to change; the current track, or
    // none, is then simply sent again.
    const std::shared_ptr<rtc::Track> camera = cameraTrack();
    const auto peers = m_peers;
    for (const auto& p : peers) {
        auto showing = p->showCamera(camera);
        co_await std::move(showing);
    }
}

std::optional<double> EngineMedia::micLevel()
{
    const rtc::CaptureEnergy e = m_engine->captureEnergy();
    const std::optional<double> lastEnergy = std::exchange(m_lastEnergy, e.totalAudioEnergy);
    const std::optional<double> lastDuration = std::exchange(m_lastDuration, e.totalSamplesDuration);
    // The engine gives running totals, so a level needs two readings. The first one, or one with
    // no new samples, gives none.
    if (!lastEnergy || !lastDuration || e.totalSamplesDuration <= *lastDuration) return std::nullopt;
    // The root of the mean energy between the readings: 0.004 more energy over 0.1 s of sound
    // gives sqrt(0.04) = 0.2.
    return std::clamp(std::sqrt(std::max(0.0, e.totalAudioEnergy - *lastEnergy) / (e.totalSamplesDuration - *lastDuration)),
                      0.0, 1.0);
}

QCoro::Task<> EngineMedia::readLevels()
{
    // Declared first, let go last: the tracks and peers held below need the engine's threads to go,
    // and this media may be gone when a reading comes back.
    const std::shared_ptr<rtc::Engine> engine = m_engine;
    QPointer<EngineMedia> self(this);
    const quint64 generation = m_generation;
    m_reading = true;
    QMap<QString, double> now;
    // The own level is measured on the capture path; a muted microphone sends nothing.
    const std::shared_ptr<rtc::Track> mic = micTrack();
    const bool muted = mic && !mic->enabled();
    // "me" is the key for the own level. Setting it to 0 here also keeps the media-source entry
    // below from overriding the mute.
    if (muted) now.insert(QStringLiteral("me"), 0.0);
    else if (const std::optional<double> level = micLevel(); level && mic) now.insert(QStringLiteral("me"), *level);
    const auto peers = m_peers;
    for (auto it = peers.cbegin(); it != peers.cend(); ++it) {
        const std::shared_ptr<rtc::Connection> pc = it.value()->made();
        if (!pc) continue;
        QList<QVariantMap> entries;
        try {
            auto reading = pc->stats();
            entries = co_await std::move(reading);

        } catch (const Error& e) {
            voiceDebug(QStringLiteral("A connection gave no statistics: ") + e.text());
            continue;
        }
        // After stop() the flag m_reading is already reset and may belong to a newer reading, so
        // it is left alone here.
        if (!self || generation != m_generation) co_return;
        for (const QVariantMap& s : std::as_const(entries)) {
            const QString type = s.value(QStringLiteral("type")).toString();
            const QVariant level = s.value(QStringLiteral("audioLevel"));
            if (s.value(QStringLiteral("kind")).toString() != QLatin1String("audio") || level.typeId() != QMetaType::Double)
                continue;
            if (type == QLatin1String("inbound-rtp")) {
                const QVariant packets = s.value(QStringLiteral("packetsReceived"));
                // The reported level can linger after packets stop. If the count is the same as
                // last time, say 500 and again 500, the member counts as silent.
                const bool silent = packets.isValid() && m_lastPackets.contains(it.key()) &&
                                    m_lastPackets.value(it.key()) == packets.toLongLong();
                if (packets.isValid()) m_lastPackets.insert(it.key(), packets.toLongLong());
                now.insert(it.key(), silent ? 0.0 : level.toDouble());
            }
            else if (type == QLatin1String("media-source") && !now.contains(QStringLiteral("me")))
                now.insert(QStringLiteral("me"), level.toDouble());
        }
    }
    if (!self || generation != m_generation) co_return;
    m_reading = false;
    QMap<QString, double> smoothed;
    // A key missing from this reading counts as 0, so its level fades instead of vanishing: 0.8,
    // 0.6, 0.45.
    for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it) smoothed.insert(it.key(), mediaSmoothed(it.value(), now.value(it.key(), 0.0)));
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!smoothed.contains(it.key())) smoothed.insert(it.key(), mediaSmoothed(0.0, it.value()));
    }
    m_levels = smoothed;
    Q_EMIT levelsChanged();
}

}  // namespace velan
