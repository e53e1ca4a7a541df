/*
 * Plays the hub for tests over plain WebSockets on the loopback address. A new connection gets a
 * random nonce, and until a hello signed over that nonce is accepted, its text goes to hello() and
 * its binary frames are dropped. After that, text frames carry watches, joins, leaves and looks,
 * while binary frames carry packets for one id or for a room. The handlers share one client list,
 * which they search by socket for the sender and by id for the receivers. Frames for an absent id
 * wait until that id is accepted.
 */
#include "test_hub.h"

#include "core/net/net_crypto.h"
#include "core/net/net_texts.h"
#include "p256_check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

namespace velan::test {

TestHub::TestHub(QObject* parent) : QObject(parent) {}

TestHub::~TestHub()
{
    shutDown();
}

bool TestHub::listen(quint16 port)
{
    if (m_server) return true;
    m_server = new QWebSocketServer(QStringLiteral("test hub"), QWebSocketServer::NonSecureMode, this);
    // With port 0 the last port is reused, so url() stays the same when a test shuts the hub down
    // and listens again. On the first call m_port is still 0 and the system picks a free one.
    if (!m_server->listen(QHostAddress::LocalHost, port ? port : m_port)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_port = m_server->serverPort();
    connect(m_server, &QWebSocketServer::newConnection, this, &TestHub::connected);
    return true;
}

void TestHub::shutDown()
{
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    // The list is emptied and the sockets unhooked before they are aborted, so left() does not run
    // for them and no "went" is sent while the hub goes down.
    const auto clients = m_clients;
    m_clients.clear();
    for (const Client& c : clients) {
        QObject::disconnect(c.socket, nullptr, this, nullptr);
        c.socket->abort();
        c.socket->deleteLater();
    }
    Q_EMIT changed();
}

void TestHub::kick(const QString& id)
{
    // The socket stays hooked up, so the abort leads to left(), which removes the client and tells
    // watchers and rooms. Don't use the pointer after this.
    if (Client* c = byId(id)) c->socket->abort();
}

QString TestHub::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/hub").arg(m_port);
}

QStringList TestHub::accepted() const
{
    QStringList out;
    for (const Client& c : m_clients) {
        if (c.authed) out.append(c.id);
    }
    return out;
}

QStringList TestHub::membersOf(const QString& room) const
{
    QStringList out;
    for (const Client& c : m_clients) {
        if (c.authed && c.rooms.contains(room)) out.append(c.id);
    }
    return out;
}

// Finds accepted clients only; an id whose hello was refused counts as absent. The pointer goes
// into m_clients, so it must not be kept across an append or erase.
TestHub::Client* TestHub::byId(const QString& id)
{
    for (Client& c : m_clients) {
        if (c.authed && c.id == id) return &c;
    }
    return nullptr;
}

void TestHub::tell(QWebSocket* socket, const QJsonObject& object)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void TestHub::sendText(const QString& id, const QJsonObject& object)
{
    if (Client* c = byId(id)) tell(c->socket, object);
}

void TestHub::sendBinary(const QString& id, const QByteArray& frame)
{
    if (Client* c = byId(id)) c->socket->sendBinaryMessage(frame);
}

void TestHub::sendRawText(const QString& id, const QString& text)
{
    if (Client* c = byId(id)) c->socket->sendTextMessage(text);
}

void TestHub::tellWatchers(const QString& id, const char* key)
{
    for (Client& c : m_clients) {
        if (c.authed && c.watching.contains(id)) tell(c.socket, QJsonObject{{QLatin1String(key), id}});
    }
}

void TestHub::connected()
{
    while (QWebSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        socket->setParent(this);
        Client client;
        client.socket = socket;
        client.nonce.resize(16);
        // Four 32-bit words fill the 16 bytes of the nonce.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(client.nonce.data()), 4);
        // The client must be in the list before its signals are hooked up, because the handlers
        // look it up by socket and ignore a socket they can't find.
        m_clients.append(client);
        ++m_connectionsEver;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& message) { text(socket, message); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray& frame) { binary(socket, frame); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket]() { left(socket); });
        tell(socket, QJsonObject{{QStringLiteral("hello"), QString::fromLatin1(client.nonce.toHex())}});
        Q_EMIT changed();
    }
}

void TestHub::hello(Client& client, const QJsonObject& o)
{
    const QString id = o.value(QStringLiteral("id")).toString();
    const QByteArray key = QByteArray::fromBase64(o.value(QStringLiteral("key")).toString().toLatin1());
    const QByteArray sig = QByteArray::fromBase64(o.value(QStringLiteral("sig")).toString().toLatin1());
    const QByteArray message = QByteArray(net::hubHelloPrefix) + client.nonce;
    // The id must be the one derived from the key, and the signature must cover the prefix and
    // this connection's nonce, so a signature made for another connection's nonce does not pass.
    // After a failure the connection stays open and the client may send another hello.
    if (id != NetCrypto::idOf(key) || !p256Verifies(key, message, sig)) {
        tell(client.socket, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("err"), QStringLiteral("bad signature")}});
        return;
    }
    // Checked after the signature, so a badly signed hello gets "bad signature" even while
    // refusals are set.
    if (refuseWith) {
        QJsonObject no{{QStringLiteral("ok"), false}};
        if (!refuseWith->isEmpty()) no.insert(QStringLiteral("err"), *refuseWith);
        tell(client.socket, no);
        return;
    }
    client.id = id;
    client.authed = true;
    ++m_acceptances;
    tell(client.socket, QJsonObject{{QStringLiteral("ok"), true}});
    tellWatchers(id, "came");
    // Sent after the "ok", so the client knows it is accepted before packets come. Taking the list
    // out of m_held means each frame is delivered once, in the order it was held.
    for (const QByteArray& frame : m_held.take(id)) client.socket->sendBinaryMessage(frame);
    Q_EMIT changed();
}

void TestHub::text(QWebSocket* socket, const QString& message)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.socket == socket; });
    if (it == m_clients.end()) return;
    const QJsonObject o = QJsonDocument::fromJson(message.toUtf8()).object();
    if (!it->authed) {
        hello(*it, o);
        return;
    }
    Client& me = *it;
    // Recorded before it is interpreted, so a frame that matches no branch below is kept too. Text
    // that isn't a JSON object is recorded as an empty object.
    m_said[me.id].append(o);
    const QString room = o.value(QStringLiteral("join")).toString();
    if (o.contains(QStringLiteral("watch"))) {
        QJsonArray here;
        for (const QJsonValue& v : o.value(QStringLiteral("watch")).toArray()) {
            me.watching.insert(v.toString());
            // All the ids are watched, but the answer lists just those accepted now; the others
            // are announced later by tellWatchers().
            if (byId(v.toString())) here.append(v);
        }
        tell(socket, QJsonObject{{QStringLiteral("here"), here}});
    } else if (!room.isEmpty()) {
        if (fullRooms.contains(room)) {
            tell(socket, QJsonObject{{QStringLiteral("room"), room}, {QStringLiteral("ok"), false}, {QStringLiteral("err"), QStringLiteral("full")}});
            return;
        }
        // Read before the joiner is added, so on a first join the answer names the others and the
        // joiner gets no "came" about itself.
        const QStringList members = membersOf(room);
        if (!me.rooms.contains(room)) me.rooms.append(room);
        if (!unansweredRooms.contains(room))
            tell(socket, QJsonObject{{QStringLiteral("room"), room}, {QStringLiteral("ok"), true},
                                     {QStringLiteral("members"), QJsonArray::fromStringList(members)}});
        for (const QString& other : members) {
            if (Client* c = byId(other)) tell(c->socket, QJsonObject{{QStringLiteral("room"), room}, {QStringLiteral("came"), me.id}});
        }
    } else if (o.contains(QStringLiteral("leave"))) {
        const QString gone = o.value(QStringLiteral("leave")).toString();
        // Removed first, so that membersOf() gives the ones who stay and the leaver is not told of
        // its own leaving.
        me.rooms.removeAll(gone);
        for (const QString& other : membersOf(gone)) {
            if (Client* c = byId(other)) tell(c->socket, QJsonObject{{QStringLiteral("room"), gone}, {QStringLiteral("went"), me.id}});
        }
    } else if (o.contains(QStringLiteral("look"))) {
        const QString looked = o.value(QStringLiteral("look")).toString();
        tell(socket, QJsonObject{{QStringLiteral("room"), looked},
                                 {QStringLiteral("look"), QJsonArray::fromStringList(membersOf(looked))}});
    }
    Q_EMIT changed();
}

void TestHub::binary(QWebSocket* socket, const QByteArray& frame)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.socket == socket; });
    if (it == m_clients.end() || !it->authed || frame.isEmpty()) return;
    const QString from = it->id;
    const QByteArray fromBytes = NetCrypto::unhex(from);
    // A direct packet is the kind byte, a big-endian sequence number in bytes 1 to 4, the
    // receiver's 16-byte id in bytes 5 to 20, then the body. A 30-byte frame thus has 9 body
    // bytes. It goes out as kind, sender id and body, without the sequence number.
    if (frame[0] == 0x01 && frame.size() >= 21) {
        const quint32 seq = qFromBigEndian<quint32>(frame.constData() + 1);
        const QString to = NetCrypto::hex(frame.mid(5, 16));
        const QByteArray out = QByteArray(1, char(0x01)) + fromBytes + frame.mid(21);
        // Silence wins over a "nak" when both are set, and in both cases the packet is neither
        // passed on nor held.
        if (silentOnSends) return;
        if (nakWith) {
            tell(socket, QJsonObject{{QStringLiteral("nak"), qint64(seq)}, {QStringLiteral("err"), *nakWith}});
            return;
        }
        Client* peer = byId(to);
        if (peer) {
            peer->socket->sendBinaryMessage(out);
        } else {
            m_held[to].append(out);
        }
        // An absent receiver still gives an "ack", with "here" false, because the packet was held.
        tell(socket, QJsonObject{{QStringLiteral("ack"), qint64(seq)}, {QStringLiteral("here"), peer != nullptr}});
    } else if (frame[0] == 0x02 && frame.size() >= 17) {
        const QString room = NetCrypto::hex(frame.mid(1, 16));
        if (!it->rooms.contains(room)) return;
        const QByteArray out = QByteArray(1, char(0x02)) + frame.mid(1, 16) + fromBytes + frame.mid(17);
        for (const QString& other : membersOf(room)) {
            if (other == from) continue;
            if (Client* c = byId(other)) c->socket->sendBinaryMessage(out);
        }
    }
}

void TestHub::left(QWebSocket* socket)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.socket == socket; });
    if (it == m_clients.end()) return;
    // Copied and erased before anyone is told, so byId() and membersOf() no longer find the one
    // who left.
    const Client gone = *it;
    m_clients.erase(it);
    socket->deleteLater();
    if (gone.authed) {
        tellWatchers(gone.id, "went");
        for (const QString& room : gone.rooms) {
            for (const QString& other : membersOf(room)) {
                if (Client* c = byId(other)) tell(c->socket, QJsonObject{{QStringLiteral("room"), room}, {QStringLiteral("went"), gone.id}});
            }
        }
    }
    Q_EMIT changed();
}

}  // namespace velan::test
