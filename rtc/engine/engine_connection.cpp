// One peer connection of the library, its transceivers, senders and statistics.

#include "engine_native.h"

#include "api/jsep.h"
#include "api/rtp_transceiver_interface.h"
#include "api/stats/rtc_stats_collector_callback.h"
#include "api/stats/rtc_stats_report.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <vector>

namespace velan::rtc {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a direction
// added later. The last return is only for a value outside the enum.
webrtc::RtpTransceiverDirection connectionDirection(Direction d)
{
    switch (d) {
    case Direction::sendRecv: return webrtc::RtpTransceiverDirection::kSendRecv;
    case Direction::sendOnly: return webrtc::RtpTransceiverDirection::kSendOnly;
    case Direction::recvOnly: return webrtc::RtpTransceiverDirection::kRecvOnly;
    case Direction::inactive: return webrtc::RtpTransceiverDirection::kInactive;
    case Direction::stopped: return webrtc::RtpTransceiverDirection::kStopped;
    }
    return webrtc::RtpTransceiverDirection::kSendRecv;
}

// The way back. A value outside the enum is reported as inactive here, while the other function
// turns one into send and receive.
Direction connectionDirection(webrtc::RtpTransceiverDirection d)
{
    switch (d) {
    case webrtc::RtpTransceiverDirection::kSendRecv: return Direction::sendRecv;
    case webrtc::RtpTransceiverDirection::kSendOnly: return Direction::sendOnly;
    case webrtc::RtpTransceiverDirection::kRecvOnly: return Direction::recvOnly;
    case webrtc::RtpTransceiverDirection::kInactive: return Direction::inactive;
    case webrtc::RtpTransceiverDirection::kStopped: return Direction::stopped;
    }
    return Direction::inactive;
}

// Everything that is not video counts as audio.
MediaKind connectionKind(cricket::MediaType type)
{
    return type == cricket::MEDIA_TYPE_VIDEO ? MediaKind::video : MediaKind::audio;
}

// The web's priority words over the library's relative bit rate share and network priority.
struct ConnectionPriority {
    const char* word;
    double share;
    webrtc::Priority network;
};
// Each step doubles the share, so "high" at 4.0 weighs eight times "very-low" at 0.5 when senders
// compete for bit rate. The words are also the way back, so each network priority may appear only
// once.
constexpr ConnectionPriority connectionPriorities[] = {
    {"very-low", 0.5, webrtc::Priority::kVeryLow},
    {"low", 1.0, webrtc::Priority::kLow},
    {"medium", 2.0, webrtc::Priority::kMedium},
    {"high", 4.0, webrtc::Priority::kHigh},
};

// Writes an Encoding over existing library parameters. An optional number that is not set clears
// the library's value rather than keeping it, so a caller changing one limit has to pass the
// others along too. A priority that matches no word in the table leaves both library priorities as
// they were.
void connectionFill(webrtc::RtpEncodingParameters& out, const Encoding& e)
{
    out.active = e.active;
    // Our bit rate has 64 bits and the library's is an int, so it is clamped before the cast:
    // 3000000000 becomes 2147483647 and -5 becomes 0 instead of wrapping round.
    out.max_bitrate_bps = e.maxBitrate ? absl::optional<int>(int(std::clamp<qint64>(*e.maxBitrate, 0, INT32_MAX)))
                                       : absl::nullopt;
    out.max_framerate = e.maxFramerate ? absl::optional<double>(*e.maxFramerate) : absl::nullopt;
    out.num_temporal_layers = e.numTemporalLayers ? absl::optional<int>(*e.numTemporalLayers) : absl::nullopt;
    out.scale_resolution_down_by =
        e.scaleResolutionDownBy ? absl::optional<double>(*e.scaleResolutionDownBy) : absl::nullopt;
    for (const ConnectionPriority& p : connectionPriorities) {
        if (e.priority == QLatin1String(p.word)) {
            out.bitrate_priority = p.share;
            out.network_priority = p.network;
        }
    }
}

// The reverse of connectionFill: what the library leaves unset stays unset, so values read with
// parameters() can be changed and given back to setParameters().
Encoding connectionEncoding(const webrtc::RtpEncodingParameters& in)
{
    Encoding e;
    e.active = in.active;
    if (in.max_bitrate_bps) e.maxBitrate = *in.max_bitrate_bps;
    if (in.max_framerate) e.maxFramerate = *in.max_framerate;
    if (in.num_temporal_layers) e.numTemporalLayers = *in.num_temporal_layers;
    if (in.scale_resolution_down_by) e.scaleResolutionDownBy = *in.scale_resolution_down_by;
    for (const ConnectionPriority& p : connectionPriorities) {
        // The word is found by the network priority alone; the bit rate share is not looked at.
        if (in.network_priority == p.network) e.priority = QLatin1String(p.word);
    }
    return e;
}

// Paired by index with connectionPreferences below, so a new preference goes into both at the same
// place. The loops in EngineSender take their length from the second array and index the first
// with it.
const char* connectionPreferenceWords[] = {"disabled", "maintain-framerate", "maintain-resolution", "balanced"};
const webrtc::DegradationPreference connectionPreferences[] = {
    webrtc::DegradationPreference::DISABLED, webrtc::DegradationPreference::MAINTAIN_FRAMERATE,
    webrtc::DegradationPreference::MAINTAIN_RESOLUTION, webrtc::DegradationPreference::BALANCED};

QString connectionError(const webrtc::RTCError& error)
{
    const QString message = QString::fromUtf8(error.message());
    // The library may give an error without a message, and the user would then see an empty text.
    return message.isEmpty() ? QStringLiteral("The call engine refused the operation.") : message;
}

// Fails a wait from any thread, by way of the UI thread. The completer is taken by value, as its
// copies stand for the same wait and the caller's own may be gone by the time the task runs.
template <typename T>
void connectionFail(Completer<T> done, const QString& why)
{
    toUi([done, why]() mutable { done.failWith(Error(why)); });
}

// A thin wrapper with no state of its own beyond the library's sender. A new one is made at each
// call of senders() or Transceiver::sender(), so two wrappers of one sender are different pointers
// and must not be compared.
class EngineSender : public Sender {
public:
    EngineSender(::rtc::scoped_refptr<webrtc::RtpSenderInterface> sender, ::rtc::Thread* signaling)
        : m_sender(std::move(sender)), m_signaling(signaling)
    {
    }

    std::shared_ptr<Track> track() const override { return wrapTrack(m_sender->track(), m_signaling); }
    MediaKind kind() const override { return connectionKind(m_sender->media_type()); }

    Future<void> replaceTrack(std::shared_ptr<Track> track) override
    {
        Completer<void> done;
        const ::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> native = nativeOf(track);
        // A null track is allowed and leaves the sender with nothing to send. Only a track that is
        // given but has no library track behind it is refused.
        if (track && !native) {
            done.failWith(Error(QStringLiteral("The track is not the call engine's.")));
        } else if (!m_sender->SetTrack(native.get())) {
            // The library refuses, for example, a track of the other kind: video on an audio
            // sender.
            done.failWith(Error(QStringLiteral("The track could not be sent.")));
        } else {
            done.complete();
        }
        return done.future();
    }

    SendParameters parameters() const override
    {
        const webrtc::RtpParameters p = m_sender->GetParameters();
        SendParameters out;
        // The order is kept, because setParameters matches the encodings by position.
        for (const webrtc::RtpEncodingParameters& e : p.encodings) out.encodings.append(connectionEncoding(e));
        if (p.degradation_preference) {
            for (size_t i = 0; i < std::size(connectionPreferences); ++i) {
                if (*p.degradation_preference == connectionPreferences[i])
                    out.degradationPreference = QLatin1String(connectionPreferenceWords[i]);
            }
        }
        return out;
    }

    Future<void> setParameters(SendParameters parameters) override
    {
        Completer<void> done;
        // Starts from the library's current parameters because SetParameters accepts only a
        // changed copy of what GetParameters last returned, with its transaction id and the same
        // number of encodings.
        webrtc::RtpParameters p = m_sender->GetParameters();
        // Extra encodings on either side are ignored: with three layers in the library and one
        // given here, only the first layer changes.
        const size_t n = std::min(p.encodings.size(), size_t(parameters.encodings.size()));
        for (size_t i = 0; i < n; ++i) connectionFill(p.encodings[i], parameters.encodings[qsizetype(i)]);
        if (parameters.degradationPreference) {
            // A word that is not in the list leaves the library's preference as it was.
            for (size_t i = 0; i < std::size(connectionPreferences); ++i) {
                if (*parameters.degradationPreference == QLatin1String(connectionPreferenceWords[i]))
                    p.degradation_preference = connectionPreferences[i];
            }
        }
        const webrtc::RTCError result = m_sender->SetParameters(p);
        if (result.ok()) done.complete();
        else done.failWith(Error(connectionError(result)));
        return done.future();
    }

private:
    ::rtc::scoped_refptr<webrtc::RtpSenderInterface> m_sender;
    ::rtc::Thread* m_signaling;
};

// Like EngineSender, a wrapper made anew for each request around the library's own object. It
// holds the signaling thread only to pass it on to the tracks and senders it wraps.
class EngineTransceiver : public Transceiver {
public:
    EngineTransceiver(::rtc::scoped_refptr<webrtc::RtpTransceiverInterface> t, ::rtc::Thread* signaling)
        : m_t(std::move(t)), m_signaling(signaling)
    {
    }

    std::optional<QString> mid() const override
    {
        const absl::optional<std::string> mid = m_t->mid();
        // There is no mid until a description has been applied that gives this transceiver its
        // media line.
        return mid ? std::optional<QString>(fromStd(*mid)) : std::nullopt;
    }
    MediaKind kind() const override { return connectionKind(m_t->media_type()); }
    std::shared_ptr<Track> receiverTrack() const override { return wrapTrack(m_t->receiver()->track(), m_signaling); }
    std::shared_ptr<Sender> sender() const override { return std::make_shared<EngineSender>(m_t->sender(), m_signaling); }
    Direction direction() const override { return connectionDirection(m_t->direction()); }
    void setDirection(Direction direction) override
    {
        // Reports a refusal by throwing, not through a future. A direction that is accepted only
        // takes effect with the next offer and answer.
        const webrtc::RTCError result = m_t->SetDirectionWithError(connectionDirection(direction));
        if (!result.ok()) throw Error(connectionError(result));
    }

private:
    ::rtc::scoped_refptr<webrtc::RtpTransceiverInterface> m_t;
    ::rtc::Thread* m_signaling;
};

// Carries the library's callbacks to the UI thread while the connection is open.
class ConnectionObserver : public webrtc::PeerConnectionObserver {
public:
    // The callbacks go into a shared pointer so that tasks on their way to the UI thread can hold
    // them weakly.
    ConnectionObserver(ConnectionEvents events, ::rtc::Thread* signaling)
        : m_events(std::make_shared<ConnectionEvents>(std::move(events))), m_signaling(signaling)
    {
    }

    // The UI thread's handle on the callbacks; cleared when the connection closes.
    std::shared_ptr<ConnectionEvents> events() const
    {
        // The library's thread copies this pointer while the UI thread may be clearing it in
        // drop(), and a shared_ptr object is not safe for that without a lock.
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    void drop()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Tasks already posted hold only weak pointers, so from here on they find nothing and do
        // nothing.
        m_events.reset();
    }

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnDataChannel(::rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}

    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override
    {
        std::string text;
        // The candidate belongs to the library and is good only during this call, so everything
        // needed is copied out before the task is posted.
        if (!candidate->ToString(&text)) return;
        Candidate c;
        c.candidate = fromStd(text);
        c.sdpMid = fromStd(candidate->sdp_mid());
        c.sdpMLineIndex = candidate->sdp_mline_index();
        // Weak, so a waiting task does not keep the callbacks alive. If a candidate is posted and
        // close() runs before the UI thread gets to it, lock() gives null and the candidate is
        // dropped.
        std::weak_ptr<ConnectionEvents> weak = events();
        toUi([weak, c] {
            // While the callback runs, e keeps the whole set alive, so a handler may close the
            // connection without destroying the function it is running in.
            if (const auto e = weak.lock(); e && e->onIceCandidate) e->onIceCandidate(c);
        });
    }

    void OnTrack(::rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override
    {
        const ::rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver = transceiver->receiver();
        // Wrapped here on the library's thread; the task then carries the finished Track, and no
        // longer needs the receiver.
        std::shared_ptr<Track> track = wrapTrack(receiver->track(), m_signaling);
        QStringList streams;
        for (const std::string& id : receiver->stream_ids()) streams.append(fromStd(id));
        std::weak_ptr<ConnectionEvents> weak = events();
        toUi([weak, track, streams] {
            if (const auto e = weak.lock(); e && e->onTrack) e->onTrack(track, streams);
        });
    }

    void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override
    {
        // The library's own word for the state, the same one that connectionState() returns.
        const QString word = fromStd(std::string(webrtc::PeerConnectionInterface::AsString(state)));
        std::weak_ptr<ConnectionEvents> weak = events();
        toUi([weak, word] {
            if (const auto e = weak.lock(); e && e->onConnectionState) e->onConnectionState(word);
        });
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ConnectionEvents> m_events;
    ::rtc::Thread* m_signaling;
};

// The library answers through an observer, which it may also release unanswered: a connection closed
// while it works drops what it was asked. An unanswered wait then fails instead of waiting for ever,
// holding whatever awaits it.
// Closing the connection fails what it still owes at once: the library may answer it only later, on its
// own thread, or never, and meanwhile whatever awaits holds the connection, which holds the library's
// observer, which holds the wait.
class PendingAnswer {
public:
    virtual ~PendingAnswer() = default;
    // Free of the result's type, so that one list in EngineConnection can hold waits for
    // descriptions, statistics and plain completions alike.
    virtual void abandon() = 0;
};

// One wait for the library, settled once. fail() and complete() do not check that themselves:
// whoever calls them must have had true from take() first.
template <typename T>
class ConnectionAnswer : public PendingAnswer {
public:
    explicit ConnectionAnswer(Completer<T> done) : m_done(std::move(done)) {}
    ConnectionAnswer(const ConnectionAnswer&) = delete;
    ConnectionAnswer& operator=(const ConnectionAnswer&) = delete;
    // Runs when the last holder, usually the library's observer, lets go. After a real answer
    // take() gives false and nothing more happens; without one, the wait fails here.
    ~ConnectionAnswer() override { abandon(); }
    void abandon() override
    {
        if (take()) connectionFail(m_done, QStringLiteral("The connection closed before it answered."));
    }
    // The first answer is the one that counts.
    bool take() { return !m_answered.exchange(true); }
    void fail(const webrtc::RTCError& error) { connectionFail(m_done, connectionError(error)); }
    void complete()
    {
        toUi([done = m_done]() mutable { done.complete(); });
    }
    // For results with a value, next to the plain form for void. Members of a template are only
    // compiled when used, so each form may be wrong for the other kind of T.
    template <typename V>
    void complete(V value)
    {
        // The completer is copied into the task, since this object may be gone before the UI
        // thread runs it.
        toUi([done = m_done, value = std::move(value)]() mutable { done.complete(std::move(value)); });
    }

private:
    Completer<T> m_done;
    // Atomic because the answer may come on the library's thread while close() gives up on the UI
    // thread: exchange lets exactly one of them see false.
    std::atomic<bool> m_answered{false};
};

// Serves offers and answers alike and delivers the description as SDP text. Nothing is applied
// here: the caller still has to pass the text to setLocalDescription.
class ConnectionMade : public webrtc::CreateSessionDescriptionObserver {
public:
    explicit ConnectionMade(std::shared_ptr<ConnectionAnswer<QString>> answer) : m_answer(std::move(answer)) {}
    void OnSuccess(webrtc::SessionDescriptionInterface* desc) override
    {
        // The library hands the description over with this call, so it is owned before anything
        // else; the early return below then frees it too.
        std::unique_ptr<webrtc::SessionDescriptionInterface> owned(desc);
        if (!m_answer->take()) return;
        std::string sdp;
        owned->ToString(&sdp);
        m_answer->complete(fromStd(sdp));
    }
    void OnFailure(webrtc::RTCError error) override
    {
        // Silent when the wait was already given up, for example by close().
        if (m_answer->take()) m_answer->fail(error);
    }

private:
    std::shared_ptr<ConnectionAnswer<QString>> m_answer;
};

// The library reports success and failure through one call here, so the error has to be tested for
// ok() before completing.
class ConnectionLocalSet : public webrtc::SetLocalDescriptionObserverInterface {
public:
    explicit ConnectionLocalSet(std::shared_ptr<ConnectionAnswer<void>> answer) : m_answer(std::move(answer)) {}
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override
    {
        if (!m_answer->take()) return;
        if (!error.ok()) return m_answer->fail(error);
        m_answer->complete();
    }

private:
    std::shared_ptr<ConnectionAnswer<void>> m_answer;
};

// The same as for the local description, but the library has a separate observer interface for
// each.
class ConnectionRemoteSet : public webrtc::SetRemoteDescriptionObserverInterface {
public:
    explicit ConnectionRemoteSet(std::shared_ptr<ConnectionAnswer<void>> answer) : m_answer(std::move(answer)) {}
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override
    {
        // Taken before the error is looked at, so that success and failure both count as the one
        // answer.
        if (!m_answer->take()) return;
        if (!error.ok()) return m_answer->fail(error);
        m_answer->complete();
    }

private:
    std::shared_ptr<ConnectionAnswer<void>> m_answer;
};

// Turns one statistic into a QVariant, with every integer width widened to qint64 so that readers
// meet a single integer type. The member has to be defined, which OnStatsDelivered checks before
// calling, because reading the value of an undefined one is not allowed.
QVariant connectionValue(const webrtc::RTCStatsMemberInterface& m)
{
    switch (m.type()) {
    case webrtc::RTCStatsMemberInterface::kBool:
        return *m.cast_to<webrtc::RTCStatsMember<bool>>();
    case webrtc::RTCStatsMemberInterface::kInt32:
        return qint64(*m.cast_to<webrtc::RTCStatsMember<int32_t>>());
    case webrtc::RTCStatsMemberInterface::kUint32:
        return qint64(*m.cast_to<webrtc::RTCStatsMember<uint32_t>>());
    case webrtc::RTCStatsMemberInterface::kInt64:
        return qint64(*m.cast_to<webrtc::RTCStatsMember<int64_t>>());
    case webrtc::RTCStatsMemberInterface::kUint64:
        return qint64(*m.cast_to<webrtc::RTCStatsMember<uint64_t>>());
    case webrtc::RTCStatsMemberInterface::kDouble:
        return *m.cast_to<webrtc::RTCStatsMember<double>>();
    case webrtc::RTCStatsMemberInterface::kString:
        return fromStd(*m.cast_to<webrtc::RTCStatsMember<std::string>>());
    default:
        return {};  // lists and maps: nothing here reads them
    }
}

// Copies a whole report into plain maps on the library's thread, so that nothing of the library's
// report goes to the UI thread.
class ConnectionStats : public webrtc::RTCStatsCollectorCallback {
public:
    explicit ConnectionStats(std::shared_ptr<ConnectionAnswer<QList<QVariantMap>>> answer) : m_answer(std::move(answer)) {}
    void OnStatsDelivered(const ::rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override
    {
        if (!m_answer->take()) return;
        QList<QVariantMap> entries;
        for (const webrtc::RTCStats& s : *report) {
            QVariantMap entry;
            entry.insert(QStringLiteral("type"), QString::fromLatin1(s.type()));
            entry.insert(QStringLiteral("id"), fromStd(s.id()));
            // From microseconds to milliseconds, the unit the web's statistics use: 1500000
            // becomes 1500.0.
            entry.insert(QStringLiteral("timestamp"), double(s.timestamp_us()) / 1000.0);
            for (const webrtc::RTCStatsMemberInterface* m : s.Members()) {
                // A statistic the library has no value for is left out of the map, so readers have
                // to allow for missing keys.
                if (!m->is_defined()) continue;
                const QVariant v = connectionValue(*m);
                // Lists and maps come back from connectionValue as an invalid QVariant and are
                // left out as well.
                if (v.isValid()) entry.insert(QString::fromLatin1(m->name()), v);
            }
            entries.append(entry);
        }
        m_answer->complete(entries);
    }

private:
    std::shared_ptr<ConnectionAnswer<QList<QVariantMap>>> m_answer;
};

// Joins the library's connection, the observer that brings its events and the waits it still owes.
// Each asynchronous request makes a Completer, registers it with owed() and gives the library an
// observer holding that answer; the answer settles the future on the UI thread. m_owed and
// m_closed have no lock, so the methods must be called from one thread.
class EngineConnection : public Connection {
public:
    EngineConnection(::rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc, std::unique_ptr<ConnectionObserver> observer,
                     ::rtc::Thread* signaling)
        : m_pc(std::move(pc)), m_observer(std::move(observer)), m_signaling(signaling)
    {
    }
    // Needed even without an explicit close(): m_observer is declared after m_pc and so destroyed
    // before it, and by then the library must have stopped calling it.
    ~EngineConnection() override { close(); }

    std::shared_ptr<Transceiver> addTransceiver(MediaKind kind, const TransceiverInit& init) override
    {
        auto made = m_pc->AddTransceiver(kind == MediaKind::video ? cricket::MEDIA_TYPE_VIDEO : cricket::MEDIA_TYPE_AUDIO,
                                         nativeInit(init));
        // Throws at once, unlike the requests that return a future, so callers need a handler for
        // it.
        if (!made.ok()) throw Error(connectionError(made.error()));
        return std::make_shared<EngineTransceiver>(made.MoveValue(), m_signaling);
    }

    std::shared_ptr<Transceiver> addTransceiver(std::shared_ptr<Track> track, const TransceiverInit& init) override
    {
        const ::rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> native = nativeOf(track);
        // A null track is refused here, unlike in replaceTrack; a transceiver without a track is
        // made from a MediaKind instead.
        if (!native) throw Error(QStringLiteral("The track is not the call engine's."));
        auto made = m_pc->AddTransceiver(native, nativeInit(init));
        if (!made.ok()) throw Error(connectionError(made.error()));
        return std::make_shared<EngineTransceiver>(made.MoveValue(), m_signaling);
    }

    QList<std::shared_ptr<Transceiver>> transceivers() const override
    {
        QList<std::shared_ptr<Transceiver>> out;
        // Wrappers are made anew for each call, so the same transceiver comes back under a
        // different pointer each time.
        for (const auto& t : m_pc->GetTransceivers()) out.append(std::make_shared<EngineTransceiver>(t, m_signaling));
        return out;
    }

    QList<std::shared_ptr<Sender>> senders() const override
    {
        QList<std::shared_ptr<Sender>> out;
        for (const auto& s : m_pc->GetSenders()) out.append(std::make_shared<EngineSender>(s, m_signaling));
        return out;
    }

    Future<QString> createOffer() override
    {
        Completer<QString> done;
        // The library takes a plain pointer and adds its own reference during the call. The
        // temporary reference lasts until the end of the statement, so the observer does not go in
        // between.
        m_pc->CreateOffer(::rtc::make_ref_counted<ConnectionMade>(owed<QString>(done)).get(),
                          webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
        return done.future();
    }

    Future<QString> createAnswer() override
    {
        Completer<QString> done;
        // Works only once a remote offer has been applied; otherwise the library answers through
        // OnFailure and the future fails.
        m_pc->CreateAnswer(::rtc::make_ref_counted<ConnectionMade>(owed<QString>(done)).get(),
                           webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
        return done.future();
    }

    Future<void> setLocalDescription(QString type, QString sdp) override
    {
        Completer<void> done;
        std::unique_ptr<webrtc::SessionDescriptionInterface> desc = parse(type, sdp, done);
        // When parse() returns null it has already failed the wait, so there is nothing left to do
        // but return the future.
        if (desc) m_pc->SetLocalDescription(std::move(desc), ::rtc::make_ref_counted<ConnectionLocalSet>(owed<void>(done)));
        return done.future();
    }

    Future<void> setRemoteDescription(QString type, QString sdp) override
    {
        Completer<void> done;
        // The remote description has to be applied before candidates are added, as the library
        // refuses a candidate while it has none.
        std::unique_ptr<webrtc::SessionDescriptionInterface> desc = parse(type, sdp, done);
        if (desc)
            m_pc->SetRemoteDescription(std::move(desc), ::rtc::make_ref_counted<ConnectionRemoteSet>(owed<void>(done)));
        return done.future();
    }

    // Empty until a description has been set, which is also what text() gives when the library
    // cannot write one out.
    std::optional<QString> localDescription() const override { return text(m_pc->local_description()); }
    std::optional<QString> remoteDescription() const override { return text(m_pc->remote_description()); }

    Future<void> addCandidate(Candidate c) override
    {
        Completer<void> done;
        // The end of the member's candidates needs nothing.
        if (!c.candidate || c.candidate->isEmpty()) {
            // Counts as success, so a caller can pass on every candidate it receives, the empty
            // last one included.
            done.complete();
            return done.future();
        }
        // Either the mid or the line index is enough. Without both, the library could not tell
        // which media the candidate is for.
        if (!c.sdpMid && !c.sdpMLineIndex) {
            done.failWith(Error(QStringLiteral("The candidate names no media line.")));
            return done.future();
        }
        // A missing mid is passed on as an empty string and a missing index as -1: a candidate
        // with only the mid "0" goes in as "0" and -1.
        webrtc::SdpParseError error;
        std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
            c.sdpMid ? toStd(*c.sdpMid) : std::string(), c.sdpMLineIndex.value_or(-1), toStd(*c.candidate), &error));
        if (!candidate) {
            done.failWith(Error(QStringLiteral("The candidate could not be read: ") + fromStd(error.description)));
            return done.future();
        }
        // Once this method returns, the library's callback holds the only lasting reference. If
        // the library drops the callback without calling it, the answer's destructor fails the
        // wait.
        auto answer = owed<void>(done);
        m_pc->AddIceCandidate(std::move(candidate), [answer](webrtc::RTCError result) {
            if (!answer->take()) return;
            if (!result.ok()) return answer->fail(result);
            answer->complete();
        });
        return done.future();
    }

    Future<QList<QVariantMap>> stats() override
    {
        Completer<QList<QVariantMap>> done;
        // The report arrives later on the library's thread, and ConnectionStats turns it into maps
        // there.
        m_pc->GetStats(::rtc::make_ref_counted<ConnectionStats>(owed<QList<QVariantMap>>(done)).get());
        return done.future();
    }

    QString connectionState() const override
    {
        return fromStd(std::string(webrtc::PeerConnectionInterface::AsString(m_pc->peer_connection_state())));
    }
    QString signalingState() const override
    {
        return fromStd(std::string(webrtc::PeerConnectionInterface::AsString(m_pc->signaling_state())));
    }

    void close() override
    {
        // Makes a second call harmless, such as the destructor's after an explicit close().
        if (m_closed) return;
        m_closed = true;
        // The callbacks go first, so no state change that Close() sets off is reported to the
        // owner.
        m_observer->drop();
        m_pc->Close();
        // The list is emptied before the loop, so nothing done while giving up can disturb it. An
        // entry that no longer locks was settled when its answer was destroyed, and one already
        // answered ignores abandon().
        for (const std::weak_ptr<PendingAnswer>& pending : std::exchange(m_owed, {}))
            if (const std::shared_ptr<PendingAnswer> answer = pending.lock()) answer->abandon();
    }

private:
    // Each encoding starts from the library's defaults and connectionFill writes ours over them.
    // With no encodings listed, the choice is left to the library.
    static webrtc::RtpTransceiverInit nativeInit(const TransceiverInit& init)
    {
        webrtc::RtpTransceiverInit out;
        out.direction = connectionDirection(init.direction);
        for (const QString& id : init.streamIds) out.stream_ids.push_back(toStd(id));
        for (const Encoding& e : init.sendEncodings) {
            webrtc::RtpEncodingParameters p;
            connectionFill(p, e);
            out.send_encodings.push_back(p);
        }
        return out;
    }

    // The description still belongs to the library's connection; only its text is copied out.
    static std::optional<QString> text(const webrtc::SessionDescriptionInterface* desc)
    {
        std::string sdp;
        if (!desc || !desc->ToString(&sdp)) return std::nullopt;
        return fromStd(sdp);
    }

    // Reads a description from its type word and SDP text. On failure it settles done itself and
    // returns null, so the caller must not settle it again.
    template <typename T>
    static std::unique_ptr<webrtc::SessionDescriptionInterface> parse(const QString& type, const QString& sdp,
                                                                      Completer<T>& done)
    {
        // Takes the web's words, such as "offer" and "answer"; any word the library does not know
        // gives no value.
        const absl::optional<webrtc::SdpType> kind = webrtc::SdpTypeFromString(toStd(type));
        if (!kind) {
            done.failWith(Error(QStringLiteral("Unknown description type.")));
            return nullptr;
        }
        webrtc::SdpParseError error;
        std::unique_ptr<webrtc::SessionDescriptionInterface> desc =
            webrtc::CreateSessionDescription(*kind, toStd(sdp), &error);
        if (!desc) done.failWith(Error(QStringLiteral("The description could not be read: ") + fromStd(error.description)));
        return desc;
    }

    // What the library still owes an answer for, failed when the connection closes.
    template <typename T>
    std::shared_ptr<ConnectionAnswer<T>> owed(Completer<T> done)
    {
        auto answer = std::make_shared<ConnectionAnswer<T>>(std::move(done));
        // After close() the wait fails at once, but the answer is still returned, since the caller
        // passes it to the library either way. Whatever the library then says is ignored, because
        // the answer is already taken.
        if (m_closed) {
            answer->abandon();
            return answer;
        }
        // Removes the answers that are gone, so that the list does not grow with every request
        // over a long call, repeated stats() calls above all.
        m_owed.erase(std::remove_if(m_owed.begin(), m_owed.end(),
                                    [](const std::weak_ptr<PendingAnswer>& w) { return w.expired(); }),
                     m_owed.end());
        // Kept weakly: a strong reference here would hold the answer after the library let go of
        // it, and its destructor could not fail the wait.
        m_owed.push_back(answer);
        return answer;
    }

    ::rtc::scoped_refptr<webrtc::PeerConnectionInterface> m_pc;
    std::vector<std::weak_ptr<PendingAnswer>> m_owed;
    // Outlives the library's connection, which holds a plain pointer to it until closed.
    std::unique_ptr<ConnectionObserver> m_observer;
    ::rtc::Thread* m_signaling;
    bool m_closed = false;
};

}  // namespace

// Throws an Error when the library refuses, for example over a server address it cannot read; it
// does not return null.
std::shared_ptr<Connection> makeConnection(webrtc::PeerConnectionFactoryInterface* factory, ::rtc::Thread* signaling,
                                           const webrtc::PeerConnectionInterface::RTCConfiguration& config,
                                           ConnectionEvents events)
{
    // Made first, because the library gets a plain pointer to it. Moving the unique_ptr into the
    // EngineConnection leaves the observer at the same address, so that pointer stays good.
    auto observer = std::make_unique<ConnectionObserver>(std::move(events), signaling);
    webrtc::PeerConnectionDependencies dependencies(observer.get());
    auto made = factory->CreatePeerConnectionOrError(config, std::move(dependencies));
    if (!made.ok()) throw Error(QStringLiteral("No call connection could be made: ") + connectionError(made.error()));
    return std::make_shared<EngineConnection>(made.MoveValue(), std::move(observer), signaling);
}

}  // namespace velan::rtc
