/*
 * Keeps one WebSocket to the relay server and runs peer packets, rooms, presence and directory
 * messages over it. connectNow opens a socket, attach adopts it once connected, and no packet or
 * request goes out until accepted has set m_authed. Requests that expect an answer park a Waiting
 * in m_sends or m_joinWaits, which said, a timer or drop settles. Losing the socket runs drop and
 * then lost, which arms the timer for the next connectNow. Joined rooms, looks and watched ids
 * outlive the connection, and accepted sends them again.
 */
#include "core/net/hub_carrier.h"

#include "core/core_log.h"
#include "core/net/net_json.h"
#include "core/net/net_texts.h"
#include "velan/log_line.h"

#include <QUrl>
#include <QWebSocket>
#include <QtEndian>
#include <algorithm>
#include <memory>

namespace velan {
namespace {

using Json = nlohmann::ordered_json;

const QString notConnected = QStringLiteral("not connected to the relay server");
const QString noAnswer = QStringLiteral("the relay server did not answer");

QString textOf(const Json& j)
{
    return QString::fromStdString(j.get<std::string>());
}

// Items that are not strings are skipped, so one odd entry does not cost the rest of the list.
QStringList idsOf(const Json& list)
{
    QStringList out;
    for (const Json& item : list) {
        if (item.is_string()) out.append(textOf(item));
    }
    return out;
}

Json jsonList(const QStringList& ids)
{
    Json out = Json::array();
    for (const QString& id : ids) out.push_back(id.toStdString());
    return out;
}

// Gives the number only when it fits in 32 bits without a sign. For example 7 gives 7, while -1,
// 1.5 and 4294967296 give nothing, and the caller then finds no waiting send.
std::optional<quint32> sequenceOf(const Json& j)
{
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v <= 0xffffffffu) return quint32(v);
    } else if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v >= 0 && v <= 0xffffffff) return quint32(v);
    }
    return std::nullopt;
}

}  // namespace

QString toString(CarrierState state)
{
    switch (state) {
    case CarrierState::off: return QStringLiteral("off");
    case CarrierState::connecting: return QStringLiteral("connecting");
    case CarrierState::up: return QStringLiteral("up");
    case CarrierState::down: return QStringLiteral("down");
    }
    return {};
}

QString toString(Handed handed)
{
    return handed == Handed::passed ? QStringLiteral("passed") : QStringLiteral("held");
}

HubCarrier::HubCarrier(KeysSigner signer, QString address, QObject* parent)
    : Carrier(parent), m_signer(std::move(signer)), m_address(std::move(address))
{
    // Fires once per failure; lost starts it again with the delay that fits the number of failures
    // so far.
    m_retry.setSingleShot(true);
    connect(&m_retry, &Timer::timeout, this, [this]() { connectNow(); });
    connect(&m_ping, &Timer::timeout, this, [this]() {
        if (m_socket) m_socket->ping();
    });
}

HubCarrier::~HubCarrier()
{
    m_started = false;
    ++m_epoch;
    if (m_socket) {
        // Cut off before the abort, because the socket may emit disconnected from inside it and
        // would call gone on a carrier that is being destroyed.
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
    // Nobody waits for ever on a carrier that is gone.
    for (auto& [seq, waiting] : m_sends) {
        Clock::current().cancel(waiting.timer);
        waiting.done.failWith(CarrierError(QStringLiteral("stopped")));
    }
    for (auto& [room, waiting] : m_joinWaits) {
        Clock::current().cancel(waiting.timer);
        waiting.done.failWith(CarrierError(QStringLiteral("stopped")));
    }
}

QString HubCarrier::name() const
{
    return QStringLiteral("Relay server");
}

QString HubCarrier::about() const
{
    return QStringLiteral(
        "Through a server on the internet. Works between any two networks; the server sees who talks to whom, "
        "never what is said.");
}

CarrierTraits HubCarrier::traits() const
{
    // A packet of 61440 bytes comes in behind 17 bytes of kind and sender, 61457 in all, which
    // stays below the 65536 of maxMessage. Raising the first number must keep that room, or the
    // receiving socket closes.
    return CarrierTraits{61'440, 1, false, true, 4'000};
}

QStringList HubCarrier::joinedRooms() const
{
    QStringList out;
    for (const auto& [room, token] : m_joined) out.append(room);
    return out;
}

bool HubCarrier::live() const
{
    return m_socket && m_authed;
}

// Does nothing when already started, so a repeated call neither opens a second socket nor cuts a
// running retry delay short.
QCoro::Task<> HubCarrier::start()
{
    if (!m_started) {
        m_started = true;
        connectNow();
    }
    co_return;
}

QCoro::Task<> HubCarrier::stop()
{
    // An attempt still opening is not in m_socket, so drop cannot reach it; the raised epoch makes
    // it discard itself when it settles. Clearing m_opening lets a start right after this open a
    // new socket without waiting for the old one to end.
    m_started = false;
    ++m_epoch;
    m_opening = 0;
    m_retry.stop();
    drop(QStringLiteral("stopped"));
    setState(CarrierState::off);
    co_return;
}

// Runs one attempt at a time. The new socket stays out of m_socket until it has connected;
// meanwhile m_opening holds the attempt's number and turns further calls away.
void HubCarrier::connectNow()
{
    if (!m_started || m_socket || m_opening) return;
    const quint64 attempt = ++m_attemptIds;
    const quint64 epoch = m_epoch;
    m_opening = attempt;
    setState(CarrierState::connecting);

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A message over the limit closes the socket instead of being held whole.
    socket->setMaxAllowedIncomingMessageSize(maxMessage);
    socket->setMaxAllowedIncomingFrameSize(maxMessage);
    Clock* clock = &Clock::current();
    // Shared, because settle is copied into the handlers before the timer exists and must still
    // see the id filled in later.
    auto timeout = std::make_shared<Clock::TimerId>(0);
    // Settled inside the socket's own signal, so no frame can come before we listen.
    auto settle = [this, socket, attempt, epoch, timeout, clock](bool ok) {
        // The attempt ends with whichever comes first: connected, disconnected, an error or the
        // time-out. Cancelling the timer and disconnecting the handlers keeps the others from
        // settling it a second time.
        clock->cancel(*timeout);
        QObject::disconnect(socket, nullptr, this, nullptr);
        // After a stop and a new start, m_opening may belong to a later attempt. If attempt 3
        // settles while 4 is opening, the 4 stays.
        if (m_opening == attempt) m_opening = 0;
        // A start after the stop sets m_started again, so the epoch is what tells an outdated
        // attempt from the current one.
        if (epoch != m_epoch || !m_started) {
            // Stopped while opening: the new socket is not wanted.
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (!ok) {
            socket->abort();
            socket->deleteLater();
            lost(QStringLiteral("The relay server could not be reached"));
            return;
        }
        attach(socket);
    };
    connect(socket, &QWebSocket::connected, this, [settle]() { settle(true); });
    connect(socket, &QWebSocket::disconnected, this, [settle]() { settle(false); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [settle](QAbstractSocket::SocketError) { settle(false); });
    // The socket is a child of the carrier, so an empty guard covers both being gone, and settle
    // must not run then.
    QPointer<QWebSocket> guard(socket);
    *timeout = clock->schedule(openTimeoutMs, [guard, settle]() {
        if (guard) settle(false);
    });
    socket->open(QUrl(m_address));
}

// Takes over a connected socket. The handlers pass the socket along so that a late signal from an
// earlier one can be told from m_socket. The state stays at connecting until accepted runs.
void HubCarrier::attach(QWebSocket* socket)
{
    m_socket = socket;
    m_ping.start(pingEveryMs);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { said(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& frame) { saidBinary(socket, frame); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket]() { gone(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) { gone(socket); });
}

// The first byte picks the layout. For 0x01 the sender's id is in bytes 1 to 16 and the packet
// starts at 17; for 0x02 the room is in bytes 1 to 16, the member in 17 to 32 and the payload
// starts at 33. The minimum sizes 18 and 34 therefore demand at least one byte of payload, and
// shorter frames or other kinds are dropped.
void HubCarrier::saidBinary(QWebSocket* socket, const QByteArray& frame)
{
    if (socket != m_socket || frame.isEmpty()) return;
    const auto kind = uchar(frame[0]);
    if (kind == 0x01 && frame.size() >= 18) {
        // The hub names the connection the packet came from.
        arrived().add(Arrived{id(), frame.mid(17), std::nullopt, NetCrypto::hex(frame.mid(1, 16))});
    } else if (kind == 0x02 && frame.size() >= 34) {
        m_roomPackets.add(RoomPacket{frame.mid(33), NetCrypto::hex(frame.mid(17, 16)), NetCrypto::hex(frame.mid(1, 16))});
    }
}

// Tells messages apart by the keys they hold, so the order of the tests matters. After "dir",
// "ack", "nak" and a room's "look", a message without a room can only be presence, and what
// remains concerns one room.
void HubCarrier::said(QWebSocket* socket, const QString& text)
{
    if (socket != m_socket) return;
    const std::optional<Json> parsed = json::parseObject(text.toUtf8(), net::kBounds);
    if (!parsed) return;
    const Json& j = *parsed;

    // Before acceptance an "ok" answers the signed hello. Afterwards the same key gets as far as
    // the room branches below, where it answers a join.
    if (!m_authed) {
        if (const auto hello = j.find("hello"); hello != j.end() && hello->is_string()) {
            try {
                spawn(answerHello(socket, NetCrypto::unhex(textOf(*hello))));
            } catch (const NetFormatError&) {
                // A nonce that is not hex goes unanswered.
                logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("the hub's hello is not hex; it goes unanswered"));
            }
            return;
        }
        if (const auto ok = j.find("ok"); ok != j.end()) {
            if (*ok == true) {
                accepted();
            } else {
                const auto err = j.find("err");
                QString reason = QStringLiteral("no reason given");
                if (err != j.end() && !err->is_null()) reason = err->is_string() ? textOf(*err) : QString::fromStdString(err->dump());
                // drop must come before lost: connectNow returns at once while m_socket is set, so
                // the retry would otherwise do nothing.
                drop(QStringLiteral("refused"));
                lost(QStringLiteral("The relay server refused this app: ") + reason);
            }
            return;
        }
    }

    const auto room = j.find("room");
    const bool hasRoom = room != j.end() && room->is_string();
    if (const auto dir = j.find("dir"); dir != j.end() && dir->is_string()) {
        m_directory.add(net::fromJson(j).toMap());
    } else if (const auto ack = j.find("ack"); ack != j.end()) {
        const auto seq = sequenceOf(*ack);
        auto it = seq ? m_sends.find(*seq) : m_sends.end();
        // An answer to a number nobody waits for, such as one that comes after the time-out, is
        // ignored.
        if (it == m_sends.end()) return;
        // The entry leaves the map before its future is settled, so whatever runs on completion
        // finds the map already without it.
        Waiting<Handed> waiting = std::move(it->second);
        m_sends.erase(it);
        Clock::current().cancel(waiting.timer);
        const auto here = j.find("here");
        waiting.done.complete(here != j.end() && *here == true ? Handed::passed : Handed::held);
    } else if (const auto nak = j.find("nak"); nak != j.end()) {
        const auto seq = sequenceOf(*nak);
        auto it = seq ? m_sends.find(*seq) : m_sends.end();
        if (it == m_sends.end()) return;
        Waiting<Handed> waiting = std::move(it->second);
        m_sends.erase(it);
        Clock::current().cancel(waiting.timer);
        const auto err = j.find("err");
        const bool full = err != j.end() && *err == "full";
        waiting.done.failWith(CarrierError(full ? QStringLiteral("the relay server is holding too much for them already")
                                                : QStringLiteral("the relay server would not take it")));
    } else if (const auto look = j.find("look"); hasRoom && look != j.end() && look->is_array()) {
        const QString r = textOf(*room);
        const QStringList members = idsOf(*look);
        m_lookResults[r] = members;
        m_lookStream.add(LookResult{members, r});
    } else if (!hasRoom) {
        const auto here = j.find("here");
        const auto came = j.find("came");
        const auto went = j.find("went");
        // The ids in "here" are added to the known ones instead of replacing them. drop empties
        // the set, so none carry over from an earlier connection.
        QSet<QString> next = m_present;
        if (here != j.end() && here->is_array()) {
            for (const QString& id : idsOf(*here)) next.insert(id);
        } else if (came != j.end() && came->is_string()) {
            next.insert(textOf(*came));
        } else if (went != j.end() && went->is_string()) {
            next.remove(textOf(*went));
        } else {
            return;
        }
        setPresent(std::move(next));
    } else if (const auto ok = j.find("ok"); ok != j.end()) {
        const QString r = textOf(*room);
        // A join that accepted repeats after a reconnect has no caller waiting. Its answer still
        // has to raise the RoomEvent, so a missing entry is normal here.
        std::optional<Waiting<QStringList>> waiting;
        if (auto it = m_joinWaits.find(r); it != m_joinWaits.end()) {
            waiting = std::move(it->second);
            m_joinWaits.erase(it);
            Clock::current().cancel(waiting->timer);
        }
        if (*ok == true) {
            const auto members = j.find("members");
            const QStringList list = members != j.end() && members->is_array() ? idsOf(*members) : QStringList();
            if (waiting) waiting->done.complete(list);
            m_roomEvents.add(RoomEvent{r, std::nullopt, std::nullopt});
        } else {
            // A refused room is forgotten, or accepted would ask for it again on each new
            // connection.
            std::erase_if(m_joined, [&](const auto& entry) { return entry.first == r; });
            const auto err = j.find("err");
            const bool full = err != j.end() && *err == "full";
            if (waiting)
                waiting->done.failWith(CarrierError(full ? QStringLiteral("that room is full")
                                                         : QStringLiteral("the room would not let this app in")));
        }
    } else {
        const QString r = textOf(*room);
        const auto came = j.find("came");
        const auto went = j.find("went");
        if (came != j.end() && came->is_string()) {
            m_roomEvents.add(RoomEvent{r, textOf(*came), std::nullopt});
        } else if (went != j.end() && went->is_string()) {
            m_roomEvents.add(RoomEvent{r, std::nullopt, textOf(*went)});
        }
    }
}

// Signs hubHelloPrefix followed by the nonce and replies with the id, the public key and the
// signature, the last two in base64. The reply to this arrives in said as "ok".
QCoro::Task<> HubCarrier::answerHello(QWebSocket* socket, QByteArray nonce)
{
    QPointer<HubCarrier> self(this);
    // A copy, so the signer outlives the carrier should that be destroyed while the signature is
    // being made.
    const KeysSigner signer = m_signer;
    QByteArray message(net::hubHelloPrefix);
    message.append(nonce);
    const QByteArray sig = co_await signer.sign(message);
    // self is tested first, as the members can be read only while the carrier lives. A different
    // socket means the nonce belongs to an earlier connection and its signature is of no use on
    // this one.
    if (!self || socket != m_socket || m_authed) co_return;
    Json hello = Json::object();
    hello["id"] = signer.id().toStdString();
    hello["key"] = signer.publicKey().toBase64().toStdString();
    hello["sig"] = sig.toBase64().toStdString();
    sendText(hello.dump());
}

// m_authed is set before the state turns to up, so a listener of stateChanged can send at once.
// look and watch store their requests while offline and rely on this method to send them.
void HubCarrier::accepted()
{
    m_authed = true;
    m_attempts = 0;
    setProblem(std::nullopt);
    setState(CarrierState::up);
    if (!m_watched.isEmpty()) sendText(Json{{"watch", jsonList(m_watched)}}.dump());
    for (const auto& [room, token] : m_joined) {
        Json join = Json::object();
        join["join"] = room.toStdString();
        join["token"] = token.toStdString();
        sendText(join.dump());
    }
    for (const auto& [room, token] : m_looks) {
        Json look = Json::object();
        look["look"] = room.toStdString();
        look["token"] = token.toStdString();
        sendText(look.dump());
    }
}

void HubCarrier::sendText(const std::string& json)
{
    if (m_socket) m_socket->sendTextMessage(QString::fromStdString(json));
}

// Files a wait under a new sequence number, sends the frame and suspends until said meets an ack
// or nak with that number, 8 seconds pass, or drop fails the wait.
QCoro::Task<Handed> HubCarrier::send(NetPeer peer, QByteArray packet)
{
    if (!live()) throw CarrierError(notConnected);
    const QByteArray to = NetCrypto::idBytes(peer.id);
    // Keeps the number within 31 bits: after 0x7fffffff comes 0.
    m_seq = (m_seq + 1) & 0x7fffffffu;
    const quint32 seq = m_seq;

    Waiting<Handed> waiting;
    Completer<Handed> done = waiting.done;
    QPointer<HubCarrier> self(this);
    waiting.timer = Clock::current().schedule(answerWaitMs, [self, seq, done]() mutable {
        if (self) {
            auto it = self->m_sends.find(seq);
            // Numbers come round again, so the entry is erased only if it still holds this send's
            // own future.
            if (it != self->m_sends.end() && it->second.done.future().sameAs(done.future())) self->m_sends.erase(it);
        }
        done.failWith(CarrierError(noAnswer));
    });
    m_sends[seq] = waiting;

    // The frame is the kind, the sequence number in big-endian order, 16 bytes of receiver id and
    // the packet. Sequence 258 goes out as 00 00 01 02, and a packet of 100 bytes makes a frame of
    // 121.
    QByteArray frame;
    frame.reserve(1 + 4 + 16 + packet.size());
    frame.append(char(0x01));
    char number[4];
    qToBigEndian(seq, number);
    frame.append(number, 4);
    frame.append(to);
    frame.append(packet);
    m_socket->sendBinaryMessage(frame);
    co_return co_await done.future();
}

// The room is remembered before the server answers, so a reconnect asks for it again even when
// this caller has timed out. A refusal or leave takes it off the list.
QCoro::Task<QStringList> HubCarrier::join(QString room, QString token)
{
    if (!live()) throw CarrierError(notConnected);
    auto it = std::find_if(m_joined.begin(), m_joined.end(), [&](const auto& e) { return e.first == room; });
    if (it != m_joined.end()) {
        it->second = token;
    } else {
        m_joined.emplace_back(room, token);
    }
    // A second join replaces the first one's wait; that caller fails by its own time-out.
    if (auto old = m_joinWaits.find(room); old != m_joinWaits.end()) m_joinWaits.erase(old);
    Waiting<QStringList> waiting;
    Completer<QStringList> done = waiting.done;
    QPointer<HubCarrier> self(this);
    waiting.timer = Clock::current().schedule(answerWaitMs, [self, room, done]() mutable {
        if (self) {
            auto w = self->m_joinWaits.find(room);
            // A later join of the same room may have put its own wait here; sameAs keeps this
            // timer from removing it.
            if (w != self->m_joinWaits.end() && w->second.done.future().sameAs(done.future()))
                self->m_joinWaits.erase(w);
        }
        done.failWith(CarrierError(noAnswer));
    });
    m_joinWaits[room] = waiting;
    Json join = Json::object();
    join["join"] = room.toStdString();
    join["token"] = token.toStdString();
    sendText(join.dump());
    co_return co_await done.future();
}

// Offline, forgetting the room is enough, since accepted joins only what is still in m_joined.
void HubCarrier::leave(const QString& room)
{
    const auto removed = std::erase_if(m_joined, [&](const auto& e) { return e.first == room; });
    if (removed && live()) sendText(Json{{"leave", room.toStdString()}}.dump());
}

// Asking again for a room replaces its token. Nothing is returned or waited for: results come
// through the looks() stream whenever the server sends them.
void HubCarrier::look(const QString& room, const QString& token)
{
    auto it = std::find_if(m_looks.begin(), m_looks.end(), [&](const auto& e) { return e.first == room; });
    if (it != m_looks.end()) {
        it->second = token;
    } else {
        m_looks.emplace_back(room, token);
    }
    if (live()) {
        Json look = Json::object();
        look["look"] = room.toStdString();
        look["token"] = token.toStdString();
        sendText(look.dump());
    }
}

void HubCarrier::unlook(const QString& room)
{
    m_lookResults.erase(room);
    const auto removed = std::erase_if(m_looks, [&](const auto& e) { return e.first == room; });
    if (removed && live()) sendText(Json{{"unlook", room.toStdString()}}.dump());
}

// Room frames carry no sequence number and get no answer, so unlike with send the caller never
// learns of a loss. A payload of 160 bytes makes a frame of 177.
void HubCarrier::sendRoom(const QString& room, const QByteArray& bytes)
{
    const bool joined = std::any_of(m_joined.begin(), m_joined.end(), [&](const auto& e) { return e.first == room; });
    if (!m_authed || !joined) throw CarrierError(QStringLiteral("not in that room"));
    if (!m_socket) return;
    QByteArray frame;
    frame.reserve(1 + 16 + bytes.size());
    frame.append(char(0x02));
    frame.append(NetCrypto::idBytes(room));
    frame.append(bytes);
    m_socket->sendBinaryMessage(frame);
}

// Only ids not yet watched are sent: with A and B watched, a call for B and C sends C alone.
// accepted sends the whole list on a new connection.
void HubCarrier::watch(const QStringList& ids)
{
    QStringList fresh;
    for (const QString& id : ids) {
        if (m_watched.contains(id)) continue;
        m_watched.append(id);
        fresh.append(id);
    }
    if (!fresh.isEmpty() && live()) sendText(Json{{"watch", jsonList(fresh)}}.dump());
}

// False means the message was neither sent nor kept for later.
bool HubCarrier::sayHandles(const QVariantMap& message)
{
    if (!live()) return false;
    sendText(net::toJson(message).dump());
    return true;
}

void HubCarrier::setPresent(QSet<QString> present)
{
    m_present = std::move(present);
    Q_EMIT presentChanged(m_present);
}

// A failing socket can raise both error and disconnected. The first call clears m_socket through
// drop, so the second stops here and the retry delay grows only once.
void HubCarrier::gone(QWebSocket* socket)
{
    if (socket != m_socket) return;
    drop(QStringLiteral("the connection was lost"));
    lost(QStringLiteral("The connection to the relay server was lost"));
}

// Ends the connection and fails all waits with the reason, but leaves the state to the caller:
// stop sets it to off, the others go on to lost.
void HubCarrier::drop(const QString& reason)
{
    QWebSocket* old = m_socket;
    m_socket = nullptr;
    m_authed = false;
    m_ping.stop();
    if (old) {
        // Disconnected first, so the abort does not come back through gone. The deletion is
        // deferred because drop can run inside one of this socket's own signals.
        QObject::disconnect(old, nullptr, this, nullptr);
        old->abort();
        old->deleteLater();
    }
    // Moved out before any wait fails, so code that runs on a failure cannot change the maps being
    // walked.
    auto sends = std::move(m_sends);
    auto joins = std::move(m_joinWaits);
    m_sends.clear();
    m_joinWaits.clear();
    for (auto& [seq, waiting] : sends) {
        Clock::current().cancel(waiting.timer);
        waiting.done.failWith(CarrierError(reason));
    }
    for (auto& [room, waiting] : joins) {
        Clock::current().cancel(waiting.timer);
        waiting.done.failWith(CarrierError(reason));
    }
    // The rooms stay in m_joined for the next connection; listeners only learn that their standing
    // changed.
    for (const auto& [room, token] : m_joined) m_roomEvents.add(RoomEvent{room, std::nullopt, std::nullopt});
    if (!m_present.isEmpty()) setPresent({});
}

// The wait before the next attempt is 3, 6, 12 and 24 seconds for the first four failures and 30
// after that. Only accepted resets the count, so a server that connects but refuses is also asked
// less and less often.
void HubCarrier::lost(const QString& text)
{
    if (!m_started) return;
    setProblem(text);
    setState(CarrierState::down);
    static constexpr int factors[] = {1, 2, 4, 8};
    const int factor = m_attempts < 4 ? factors[m_attempts] : 10;
    m_retry.start(3'000 * factor);
    ++m_attempts;
}

}  // namespace velan
