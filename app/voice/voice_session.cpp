/*
 * Runs one call: it joins a room through the hub route, sets up a media connection for each other
 * member and exchanges sealed signalling with them. join starts the media, subscribes to the route
 * and hands the present ids to enter, which makes the offers. Incoming packets pass the filters in
 * heard, which starts the coroutine for their kind; outgoing ones go through say. These coroutines
 * share m_members, m_peers and m_offerLines, so those that send after a wait first check that the
 * session is still there, not left, and that the connection's serial is current.
 */
#include "voice/voice_session.h"

#include "core/net/net_crypto.h"
#include "core/plain.h"
#include "voice/hub_voice_route.h"
#include "voice/voice_json.h"
#include "voice/voice_log.h"

#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"

#include <cmath>
#include <limits>

namespace velan {

namespace {

using Json = nlohmann::ordered_json;

// Lines are split at "\n" only; a trailing "\r" does not disturb the prefix test. An offer with
// one "m=audio" and one "m=video" line gives 2, so candidate indexes 0 and 1 are valid.
int sessionMediaLines(const QString& sdp)
{
    int lines = 0;
    for (const QStringView line : QStringView(sdp).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("m="))) ++lines;
    }
    return lines;
}

// A missing value or one of another kind counts as false, so a malformed flag never switches
// anything on.
bool sessionTrue(const QVariant& v)
{
    return plain::isBool(v) && v.toBool();
}

// An absent text is written as an explicit null, which sessionCandidate accepts on the receiving
// side.
Json sessionText(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Nothing when the candidate map names anything but a text, null or a media line the offer has. Before
// the offer is known any media line is taken: the connection holds the candidate until its description
// is set, and the engine refuses one naming a line the description lacks.
std::optional<IceCandidate> sessionCandidate(const QVariantMap& c, std::optional<int> offerLines)
{
    IceCandidate out;
    const QVariant candidate = c.value(QStringLiteral("candidate"));
    const QVariant mid = c.value(QStringLiteral("sdpMid"));
    const QVariant index = c.value(QStringLiteral("sdpMLineIndex"));
    if (plain::isText(candidate)) out.candidate = candidate.toString();
    else if (!plain::isNothing(candidate)) return std::nullopt;
    if (plain::isText(mid)) out.sdpMid = mid.toString();
    else if (!plain::isNothing(mid)) return std::nullopt;
    if (plain::isNumber(index)) {
        const double v = index.toDouble();
        if (v != std::floor(v) || v < 0 || v > std::numeric_limits<int>::max() || (offerLines && v >= *offerLines))
            return std::nullopt;
        out.sdpMLineIndex = int(v);
    } else if (!plain::isNothing(index)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

// The id stays and the flags and name are replaced outright, so a "me" without a name clears the
// one shown before.
VoiceMember VoiceMember::copyWith(bool guest, bool muted, QString name, std::optional<QString> username, bool video) const
{
    VoiceMember m = *this;
    m.m_guest = guest;
    m.m_muted = muted;
    m.m_name = std::move(name);
    if (username) m.m_username = std::move(username);
    m.m_video = video;
    return m;
}

// The key comes from m_channel, not from the parameter, which has been moved from by then. This
// relies on m_channel being declared before m_key.
VoiceSession::VoiceSession(VoiceChannel channel, int kbps, std::shared_ptr<RtcMedia> media, QString name,
                           HubVoiceRoute* route, bool stereo, std::optional<QString> username, QObject* parent)
    : QObject(parent),
      m_channel(std::move(channel)),
      m_key(m_channel.key()),
      m_kbps(kbps),
      m_media(std::move(media)),
      m_name(std::move(name)),
      m_route(route),
      m_stereo(stereo),
      m_username(std::move(username))
{
}

VoiceSession::~VoiceSession()
{
    // The listeners hold a bare this, so they must be cancelled before the object goes. Leaving
    // the room and stopping the media is the work of leave.
    m_packets.cancel();
    m_events.cancel();
}

QString VoiceSession::me() const
{
    return m_route ? m_route->me() : QString();
}

std::optional<VoiceMember> VoiceSession::member(const QString& id) const
{
    const int i = memberIndex(id);
    return i < 0 ? std::nullopt : std::optional<VoiceMember>(m_members[i]);
}

// Gives -1 for an unknown id. The index holds only until m_members changes, so it must not be kept
// across a wait.
int VoiceSession::memberIndex(const QString& id) const
{
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members[i].id() == id) return i;
    }
    return -1;
}

QCoro::Task<> VoiceSession::join()
{
    QPointer<VoiceSession> self(this);
    // An own reference to the media lets it be stopped even when the session is destroyed during
    // the wait.
    std::shared_ptr<RtcMedia> media = m_media;
    m_stage = Stage::joining;
    m_video = false;
    auto starting = media->start();
    co_await std::move(starting);
    if (!self || self->m_left) {
        // Left while the microphone was opening: it is released again.
        auto stopping = media->stop();
        co_await std::move(stopping);
        co_return;
    }
    HubVoiceRoute* route = m_route;
    if (!route) throw Error(QStringLiteral("not connected to the relay server"));

    // Listening starts before the room is asked for, so events and packets that follow closely on
    // the answer find a listener.
    m_packets = route->packets().listen([this](const RoomPacket& p) { heard(p); });
    m_events = route->events().listen([this](const RoomEvent& e) { event(e); });
    connect(route, &HubVoiceRoute::upChanged, this, &VoiceSession::hubChanged);

    auto joining = route->join(m_channel.room(), m_channel.token(), this);
    const QStringList ids = co_await std::move(joining);
    // When leave ran during the wait it has already left the room and stopped the media, so
    // nothing is left to undo here.
    if (!self || m_left) co_return;
    // Set here and not in enter, so that a rejoin keeps the time of the first join.
    m_since = Clock::current().now();
    enter(ids);
}

// Starts the call afresh from the ids the hub reported, after a first join as well as after a
// rejoin. The old member list is dropped, so names and flags are unknown until each member's next
// "me".
void VoiceSession::enter(const QStringList& ids)
{
    const QString own = me();
    m_members.clear();
    for (const QString& id : ids) {
        if (id == own || memberIndex(id) >= 0) continue;
        // roomSize counts this member too, so at most 49 others are kept.
        if (m_members.size() >= roomSize - 1) {
            voiceWarning(QStringLiteral("The room holds more members than a call takes; the rest are left out"));
            break;
        }
        m_members.append(VoiceMember(id));
    }
    // This must be set before sayState and the offers, because say drops every message while the
    // session is not joined.
    m_joined = true;
    m_stage = Stage::joined;
    sayState();
    for (const VoiceMember& m : std::as_const(m_members)) spawn(offer(m.id()));
    Q_EMIT changed();
}

QCoro::Task<> VoiceSession::leave()
{
    if (m_left) co_return;
    QPointer<VoiceSession> self(this);
    std::shared_ptr<RtcMedia> media = m_media;
    // Set before the first wait, so that a second leave returns at once and coroutines waiting
    // elsewhere stop when they resume.
    m_left = true;
    m_stage = Stage::left;
    // Also when the join has not been confirmed: a room the hub still owes an answer for is left too.
    if (m_route) {
        m_route->leave(m_channel.room(), this);
        disconnect(m_route, nullptr, this, nullptr);
    }
    m_joined = false;
    m_packets.cancel();
    m_events.cancel();
    // The connections are moved out before the waits: nothing running meanwhile can find them in
    // m_peers, and they stay alive if the session is destroyed. Each close is caught on its own,
    // so one failure keeps neither the others nor the media from being stopped.
    auto peers = std::move(m_peers);
    m_peers.clear();
    m_offerLines.clear();
    for (const PeerEntry& entry : std::as_const(peers)) {
        try {
            auto closing = entry.peer->close();
            co_await std::move(closing);
        } catch (...) {
            voiceWarning(QStringLiteral("A call connection did not close cleanly: ") + errorText(std::current_exception()));
        }
    }
    if (self) m_members.clear();
    try {
        auto stopping = media->stop();
        co_await std::move(stopping);
    } catch (...) {
        voiceWarning(QStringLiteral("The call's media did not stop cleanly: ") + errorText(std::current_exception()));
    }
    if (self) Q_EMIT changed();
}

void VoiceSession::setMuted(bool on)
{
    m_muted = on;
    // The microphone is silent while either switch is on. Muting, deafening and undeafening leaves
    // it muted, because m_muted is kept apart from m_deafened.
    m_media->setMuted(on || m_deafened);
    sayState();
    Q_EMIT changed();
}

void VoiceSession::setDeafened(bool on)
{
    m_deafened = on;
    m_media->setDeafened(on);
    m_media->setMuted(on || m_muted);
    sayState();
    Q_EMIT changed();
}

QCoro::Task<> VoiceSession::setVideo(bool on)
{
    QPointer<VoiceSession> self(this);
    std::shared_ptr<RtcMedia> media = m_media;
    m_video = on;
    // The failure is held back until the room and the listeners have been told the real camera
    // state, and only then thrown to the caller.
    std::exception_ptr failure;
    try {
        auto switching = media->setVideo(on);
        co_await std::move(switching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // A camera that could not be opened is not on, whatever was asked.
        if (failure) m_video = bool(media->camera());
        sayState();
        Q_EMIT changed();
    }
    if (failure) std::rethrow_exception(failure);
}

// ---- what comes from the room

void VoiceSession::event(const RoomEvent& e)
{
    if (e.room != m_channel.room() || m_left) return;
    if (e.came) {
        const QString id = *e.came;
        const int i = memberIndex(id);
        if (id == me()) {
            // This member's own arrival says nothing new.
        } else if (i >= 0) {
            // Back with the same id: its old connection is of no use any more.
            m_members[i] = VoiceMember(id);
            // The old connection must go before the member's new offer comes, or peerFor would
            // hand that offer to it.
            closePeer(id);
            sayState();
        } else if (m_members.size() >= roomSize - 1) {
            voiceWarning(QStringLiteral("A member came to a full call and was left out"));
        } else {
            m_members.append(VoiceMember(id));
            // The newcomer has not heard this member's state yet. No offer is made here, since the
            // newcomer makes it.
            sayState();
        }
    } else if (e.went) {
        const int i = memberIndex(*e.went);
        if (i >= 0) m_members.removeAt(i);
        closePeer(*e.went);
    }
    Q_EMIT changed();
}

void VoiceSession::heard(const RoomPacket& p)
{
    if (p.room != m_channel.room() || m_left) return;
    const QString own = me();
    // m_members is empty until enter has run, so signalling that arrives before the join is
    // confirmed is dropped too. This test and the size limit come before the costlier decryption.
    if (p.from == own || memberIndex(p.from) < 0) {
        voiceDebug(QStringLiteral("Dropped signalling from someone the hub has not reported in the room"));
        return;
    }
    if (p.bytes.size() > maxPacket) return;
    const std::optional<QByteArray> opened = NetCrypto::open(m_key, p.bytes);
    if (!opened) {
        voiceDebug(QStringLiteral("Dropped a room packet that does not open with the channel's key"));
        return;
    }
    const std::optional<QVariant> value = voice_json::read(*opened, maxPacket);
    if (!value || !plain::isMap(*value)) return;
    const QVariantMap message = value->toMap();
    // A message without "to", such as "me", is for the whole room; one naming another member is
    // skipped.
    if (message.contains(QStringLiteral("to"))) {
        const QVariant to = message.value(QStringLiteral("to"));
        if (!plain::isText(to) || to.toString() != own) return;
    }
    const QVariant t = message.value(QStringLiteral("t"));
    const QString kind = plain::isText(t) ? t.toString() : QString();
    if (kind == QLatin1String("me")) {
        took(p.from, message);
    } else if (kind == QLatin1String("offer")) {
        // The coroutines take their arguments by value, because the packet and the message are
        // gone once they have suspended.
        spawn(answerOffer(p.from, message.value(QStringLiteral("sdp"))));
    } else if (kind == QLatin1String("answer")) {
        spawn(takeAnswer(p.from, message.value(QStringLiteral("sdp"))));
    } else if (kind == QLatin1String("ice")) {
        spawn(takeCandidate(p.from, message.value(QStringLiteral("c"))));
    }
}

void VoiceSession::took(const QString& from, const QVariantMap& m)
{
    const int i = memberIndex(from);
    if (i < 0) return;
    const QVariant name = m.value(QStringLiteral("n"));
    const QVariant username = m.value(QStringLiteral("u"));
    // sayState writes no "g", so a member running this code is read as not being a guest.
    m_members[i] = m_members[i].copyWith(sessionTrue(m.value(QStringLiteral("g"))), sessionTrue(m.value(QStringLiteral("m"))),
                                         plain::isText(name) ? name.toString() : QString(),
                                         plain::isText(username) ? std::optional<QString>(username.toString()) : std::nullopt,
                                         sessionTrue(m.value(QStringLiteral("v"))));
    Q_EMIT changed();
}

QCoro::Task<> VoiceSession::answerOffer(QString from, QVariant sdp)
{
    if (!plain::isText(sdp)) co_return;
    const auto entry = peerFor(from);
    if (!entry) co_return;
    // Stored before the wait, so candidates that arrive while the answer is being made are already
    // checked against this offer.
    m_offerLines.insert(from, sessionMediaLines(sdp.toString()));
    QPointer<VoiceSession> self(this);
    QString answer;
    try {
        auto taking = entry->peer->takeOffer(sdp.toString());
        answer = co_await std::move(taking);
    } catch (...) {
        voiceWarning(QStringLiteral("An offer could not be answered: ") + errorText(std::current_exception()));
        co_return;
    }
    // The member may have gone or come back during the wait; the answer would then belong to a
    // connection that is no longer in use.
    if (!self || m_left || !isCurrent(from, entry->serial)) co_return;
    Json out = Json::object();
    out["t"] = "answer";
    out["to"] = from.toStdString();
    out["sdp"] = highestOpus(answer, m_kbps, m_stereo).toStdString();
    say(out);
    sayState();
}

QCoro::Task<> VoiceSession::takeAnswer(QString from, QVariant sdp)
{
    // Unlike an offer or a candidate, an answer never creates a connection: without one there was
    // no offer to answer.
    const auto it = m_peers.constFind(from);
    if (it == m_peers.constEnd() || !plain::isText(sdp)) co_return;
    // The copied pointer keeps the connection alive if closePeer removes its entry during the
    // wait.
    const std::shared_ptr<VoicePeer> peer = it->peer;
    try {
        auto taking = peer->takeAnswer(sdp.toString());
        co_await std::move(taking);
    } catch (...) {
        voiceWarning(QStringLiteral("An answer could not be taken: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> VoiceSession::takeCandidate(QString from, QVariant c)
{
    if (!plain::isMap(c)) co_return;
    // Candidates may come before the offer they belong to: the connection is made for them and keeps them.
    const auto lines = m_offerLines.constFind(from);
    // The candidate is checked before peerFor is called, so a malformed one does not create a
    // connection.
    const std::optional<IceCandidate> candidate = sessionCandidate(
        c.toMap(), lines == m_offerLines.constEnd() ? std::nullopt : std::optional<int>(*lines));
    if (!candidate) {
        voiceDebug(QStringLiteral("Dropped a candidate that names no media line of the offer"));
        co_return;
    }
    const auto entry = peerFor(from);
    if (!entry) co_return;
    try {
        auto adding = entry->peer->addCandidate(*candidate);
        co_await std::move(adding);
    } catch (...) {
        voiceWarning(QStringLiteral("A candidate could not be added: ") + errorText(std::current_exception()));
    }
}

// ---- connections

QCoro::Task<> VoiceSession::offer(QString to)
{
    const auto entry = peerFor(to);
    if (!entry) co_return;
    QPointer<VoiceSession> self(this);
    QString sdp;
    try {
        auto making = entry->peer->makeOffer();
        sdp = co_await std::move(making);
    } catch (...) {
        voiceWarning(QStringLiteral("An offer could not be made: ") + errorText(std::current_exception()));
        co_return;
    }
    if (!self || m_left || !isCurrent(to, entry->serial)) co_return;
    // Recorded before the offer goes out, so the candidates sent back in response are held to its
    // media lines.
    m_offerLines.insert(to, sessionMediaLines(sdp));
    Json out = Json::object();
    out["t"] = "offer";
    out["to"] = to.toStdString();
    out["sdp"] = highestOpus(sdp, m_kbps, m_stereo).toStdString();
    say(out);
}

// Returns the member's connection, making it on first use. Gives nothing once the call is left,
// when 49 connections exist, or when the media cannot make one; callers then simply stop.
std::optional<VoiceSession::PeerEntry> VoiceSession::peerFor(const QString& id)
{
    if (const auto it = m_peers.constFind(id); it != m_peers.constEnd()) return *it;
    if (m_left || m_peers.size() >= roomSize - 1) return std::nullopt;
    // Each connection gets a new number, so one made for a returning id can be told from its
    // predecessor. If the first had 3 and the next has 4, late candidates and answers of 3 fail
    // isCurrent.
    const quint64 serial = ++m_serials;
    QPointer<VoiceSession> self(this);
    PeerEntry entry;
    entry.serial = serial;
    try {
        entry.peer = m_media->peer(id, [self, id, serial](const IceCandidate& c) {
            // A connection that was replaced has nothing more to say.
            if (!self || !self->isCurrent(id, serial)) return;
            Json ice = Json::object();
            ice["t"] = "ice";
            ice["to"] = id.toStdString();
            Json cj = Json::object();
            cj["candidate"] = sessionText(c.candidate);
            cj["sdpMid"] = sessionText(c.sdpMid);
            cj["sdpMLineIndex"] = c.sdpMLineIndex ? Json(*c.sdpMLineIndex) : Json(nullptr);
            ice["c"] = cj;
            self->say(ice);
        });
    } catch (...) {
        voiceWarning(QStringLiteral("No connection could be made for a member: ") + errorText(std::current_exception()));
        return std::nullopt;
    }
    if (!entry.peer) return std::nullopt;
    m_peers.insert(id, entry);
    return entry;
}

bool VoiceSession::isCurrent(const QString& id, quint64 serial) const
{
    const auto it = m_peers.constFind(id);
    return it != m_peers.constEnd() && it->serial == serial;
}

// The entry is erased before the closing starts, so the old connection stops being current at once
// and a new one can be made for the same id without waiting.
void VoiceSession::closePeer(const QString& id)
{
    m_offerLines.remove(id);
    const auto it = m_peers.find(id);
    if (it == m_peers.end()) return;
    const std::shared_ptr<VoicePeer> peer = it->peer;
    m_peers.erase(it);
    // The pointer is passed as a parameter, not captured: the lambda object dies at the end of
    // this statement, while the coroutine keeps its own parameters.
    spawn([](std::shared_ptr<VoicePeer> gone) -> QCoro::Task<> {
        try {
            auto closing = gone->close();
            co_await std::move(closing);
        } catch (...) {
            voiceWarning(QStringLiteral("A call connection did not close cleanly: ") + errorText(std::current_exception()));
        }
    }(peer));
}

// ---- what goes to the room

void VoiceSession::say(const Json& message)
{
    // Messages are dropped, not queued, while the session is out of the room; enter says the state
    // and makes the offers again after a rejoin.
    if (!m_joined || !m_route) return;
    try {
        m_route->send(m_channel.room(), NetCrypto::seal(m_key, voice_json::write(message)));
    } catch (const std::exception& e) {
        voiceDebug(QStringLiteral("A signalling message was not sent: ") + QString::fromUtf8(e.what()));
    }
}

void VoiceSession::sayState()
{
    Json out = Json::object();
    out["t"] = "me";
    out["n"] = m_name.toStdString();
    // Deafening also silences the microphone, so the others are told "muted" in both cases.
    out["m"] = m_muted || m_deafened;
    out["v"] = m_video;
    if (m_username && !m_username->isEmpty()) out["u"] = m_username->toStdString();
    say(out);
}

// ---- the hub going and coming back

void VoiceSession::hubChanged(bool up)
{
    if (m_left) return;
    if (!up) {
        // A drop before the join is confirmed, or a repeated one, changes nothing here; a first
        // join still under way reports its own failure.
        if (!m_joined) return;
        m_joined = false;
        m_stage = Stage::reconnecting;
        // Forgotten by the carrier, so the room is joined again here, with its answer.
        if (m_route) m_route->leave(m_channel.room(), this);
        Q_EMIT changed();
        return;
    }
    // Only a call that was live before the drop is joined again.
    if (m_stage != Stage::reconnecting) return;
    // Not inside the carrier's own handling of its acceptance.
    QPointer<VoiceSession> self(this);
    QMetaObject::invokeMethod(
        this, [self]() { if (self) spawn(self->rejoin()); }, Qt::QueuedConnection);
}

QCoro::Task<> VoiceSession::rejoin()
{
    // The conditions are tested again because this runs from the event queue, and m_rejoining
    // keeps two joins from running at once.
    if (m_left || m_stage != Stage::reconnecting || m_rejoining || !m_route) co_return;
    QPointer<VoiceSession> self(this);
    QPointer<HubVoiceRoute> route = m_route;
    m_rejoining = true;
    QStringList ids;
    std::exception_ptr failure;
    try {
        auto joining = route->join(m_channel.room(), m_channel.token(), this);
        ids = co_await std::move(joining);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Cleared before the early returns below, so that the next return of the hub can start another
    // attempt.
    m_rejoining = false;
    if (m_left) co_return;
    if (failure) {
        // Down again: the next time the hub is back decides.
        if (route && !route->isUp()) co_return;
        const QString why = errorText(failure);
        voiceWarning(QStringLiteral("The room could not be joined again: ") + why);
        Q_EMIT ended(why);
        co_return;
    }
    // The old connections must be closed before enter, since its offers go through peerFor, which
    // would return them. The keys are copied first because closePeer erases from m_peers.
    const QStringList old = m_peers.keys();
    for (const QString& id : old) closePeer(id);
    enter(ids);
}

}  // namespace velan
