/*
 * Takes every connection on one TCP listener and looks at its request head: an upgrade goes to a
 * QWebSocketServer that does not listen by itself, anything else gets the banner over plain HTTP.
 * A WebSocket enters m_clients at once, but side() finds it only after onText has let it in, and
 * forwarding and the scripted messages go through side(). An ordinary close ends in onGone, which
 * tells the other side; a replaced or dropped socket is first taken out of m_clients and
 * disconnected, so it leaves without that message.
 */
#include "test_relay.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace velan::test {

namespace {
// QJsonObject keeps its keys sorted, so a refusal goes out as {"err":"bad role","ok":false}
// whatever order the caller wrote.
QString compactText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
}  // namespace

TestRelay::TestRelay(QObject* parent)
    : QObject(parent),
      m_tcp(new QTcpServer(this)),
      m_ws(new QWebSocketServer(QStringLiteral("test relay"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcp, &QTcpServer::newConnection, this, &TestRelay::onTcp);
    connect(m_ws, &QWebSocketServer::newConnection, this, &TestRelay::onWebSocket);
}

TestRelay::~TestRelay()
{
    // Signals are cut before abort(), which could otherwise run onGone and erase from m_clients in
    // the middle of this loop.
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
}

quint16 TestRelay::listen()
{
    // A repeated call keeps the first port; after stop() the system picks a new one.
    if (!m_tcp->isListening()) m_tcp->listen(QHostAddress::LocalHost, 0);
    return m_tcp->serverPort();
}

quint16 TestRelay::port() const
{
    return m_tcp->serverPort();
}

QString TestRelay::base() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(port());
}

QString TestRelay::channelUrl(const QString& channel) const
{
    return base() + QLatin1Char('/') + channel;
}

void TestRelay::setBanner(int status, const QByteArray& body)
{
    m_bannerStatus = status;
    m_banner = body;
}

void TestRelay::refuseAuth(const QString& err)
{
    m_refusal = err;
}

void TestRelay::holdAuth(bool hold)
{
    // Auth messages that arrived while held are recorded but not answered later, so the client has
    // to send its auth again once the hold is lifted.
    m_hold = hold;
}

void TestRelay::requireToken(const QString& channel, const QString& token)
{
    // Replaces a token already kept for the channel but leaves connected sides in. A "delete" from
    // the desk removes this requirement too.
    m_tokens.insert(channel, token);
}

void TestRelay::sayToDesk(const QString& channel, const QString& text)
{
    if (auto* ws = side(channel, QStringLiteral("desk"))) say(ws, text);
}

void TestRelay::sendToDesk(const QString& channel, const QByteArray& bytes)
{
    if (auto* ws = side(channel, QStringLiteral("desk"))) ws->sendBinaryMessage(bytes);
}

void TestRelay::sayToPhone(const QString& channel, const QString& text)
{
    if (auto* ws = side(channel, QStringLiteral("phone"))) say(ws, text);
}

void TestRelay::dropPhone(const QString& channel)
{
    QWebSocket* phone = side(channel, QStringLiteral("phone"));
    if (phone) {
        m_clients.remove(phone);  // gone without the usual {"peer": false}
        phone->disconnect(this);
        phone->close();
        phone->deleteLater();
    }
    // Sent even when no phone was there, and in place of the {"peer": false} that closePhone()
    // leads to through onGone.
    if (auto* desk = side(channel, QStringLiteral("desk"))) say(desk, QStringLiteral("{\"dropped\":true}"));
    Q_EMIT changed();
}

void TestRelay::closeDesk(const QString& channel)
{
    if (auto* ws = side(channel, QStringLiteral("desk"))) ws->close();
}

void TestRelay::closePhone(const QString& channel)
{
    if (auto* ws = side(channel, QStringLiteral("phone"))) ws->close();
}

void TestRelay::stop()
{
    m_tcp->close();
    // A copy of the keys, because a close may run onGone, which erases from m_clients.
    const auto sockets = m_clients.keys();
    for (QWebSocket* ws : sockets) ws->close();
}

QStringList TestRelay::textsFromDesk(const QString& channel) const
{
    QStringList out;
    // Texts sent before auth with an empty or unknown role count as the desk's; only those
    // claiming "phone" are left out.
    for (const Heard& h : m_heard)
        if (h.channel == channel && h.role != QLatin1String("phone")) out << h.text;
    return out;
}

int TestRelay::connections(const QString& channel) const
{
    return m_connections.value(channel);
}

int TestRelay::openNow(const QString& channel) const
{
    int n = 0;
    // Counts sockets that are not let in yet as well, unlike deskHere() and phoneHere().
    for (const Client& c : m_clients) n += c.channel == channel ? 1 : 0;
    return n;
}

bool TestRelay::deskHere(const QString& channel) const
{
    return side(channel, QStringLiteral("desk")) != nullptr;
}

bool TestRelay::phoneHere(const QString& channel) const
{
    return side(channel, QStringLiteral("phone")) != nullptr;
}

void TestRelay::onTcp()
{
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onHeader(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Reads the request head without taking it, then hands WebSocket upgrades on.
void TestRelay::onHeader(QTcpSocket* socket)
{
    // The head may arrive in pieces, so this runs on each readyRead until the blank line is there.
    // Peeking leaves the bytes in the socket for the WebSocket handshake to read.
    const QByteArray head = socket->peek(16384);
    if (!head.contains("\r\n\r\n")) return;
    // Stops further readyRead calls, so a request is handled once. The deleteLater connection
    // stays, since its receiver is the socket itself.
    socket->disconnect(this);
    if (head.toLower().contains("upgrade: websocket")) {
        // The socket is a child of m_tcp until here; without a parent it no longer shares that
        // server's lifetime.
        socket->setParent(nullptr);
        m_ws->handleConnection(socket);
        return;
    }
    ++m_httpRequests;
    // Any other status goes out with the reason "Status".
    static const QHash<int, QByteArray> reasons{{200, "OK"}, {404, "Not Found"}, {500, "Internal Server Error"}};
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_bannerStatus) + ' '
                        + reasons.value(m_bannerStatus, "Status") + "\r\n"
                        + "Content-Type: text/plain; charset=utf-8\r\n"
                        + "Content-Length: " + QByteArray::number(m_banner.size()) + "\r\n"
                        + "Connection: close\r\n\r\n" + m_banner;
    socket->readAll();
    socket->write(answer);
    // Closes only after the pending answer has been written.
    socket->disconnectFromHost();
    Q_EMIT changed();
}

void TestRelay::onWebSocket()
{
    while (QWebSocket* ws = m_ws->nextPendingConnection()) {
        Client c;
        c.ws = ws;
        // The channel is the last path segment: "/abc" and "/x/abc" both give "abc".
        c.channel = ws->requestUrl().path().section(QLatin1Char('/'), -1);
        m_clients.insert(ws, c);
        m_connections[c.channel] += 1;
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& t) { onText(ws, t); });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws](const QByteArray& b) { onBinary(ws, b); });
        connect(ws, &QWebSocket::disconnected, this, [this, ws]() { onGone(ws); });
        Q_EMIT changed();
    }
}

void TestRelay::onText(QWebSocket* ws, const QString& text)
{
    auto it = m_clients.find(ws);
    if (it == m_clients.end()) return;
    Client& c = it.value();
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();

    if (!c.authed) {
        const QString role = o.value(QStringLiteral("role")).toString();
        // Recorded before any check, so held, refused and malformed messages show up in heard()
        // too.
        m_heard.append({c.channel, role, text});
        const QString token = o.value(QStringLiteral("auth")).toString();
        if (m_hold || token.isEmpty()) {
            Q_EMIT changed();
            return;
        }
        // The scripted refusal comes first, then the role, then the token. A refused client stays
        // connected and may try again, and its token is not kept.
        QString err = m_refusal;
        if (err.isEmpty() && role != QLatin1String("desk") && role != QLatin1String("phone")) err = QStringLiteral("bad role");
        if (err.isEmpty() && m_tokens.contains(c.channel) && m_tokens.value(c.channel) != token)
            err = QStringLiteral("bad token");
        if (!err.isEmpty()) {
            say(ws, compactText({{"ok", false}, {"err", err}}));
            Q_EMIT changed();
            return;
        }
        m_tokens.insert(c.channel, token);
        // c.authed is still false here, so side() cannot return ws itself. Removing the older
        // socket first keeps at most one client per channel and role.
        if (QWebSocket* before = side(c.channel, role)) {  // a newer connection of the same side wins
            m_clients.remove(before);
            before->disconnect(this);
            before->close();
            before->deleteLater();
        }
        c.role = role;
        c.authed = true;
        const QString other = role == QLatin1String("desk") ? QStringLiteral("phone") : QStringLiteral("desk");
        QWebSocket* peer = side(c.channel, other);
        // If the desk comes first it gets "peer": false; when the phone follows, the phone gets
        // "peer": true and the desk hears {"peer": true}.
        say(ws, compactText({{"ok", true}, {"peer", peer != nullptr}}));
        if (peer) say(peer, compactText({{"peer", true}}));
        Q_EMIT changed();
        return;
    }

    // Texts after auth are recorded but not passed to the other side; only binary messages are.
    m_heard.append({c.channel, c.role, text});
    // The sockets stay open; the next auth on the channel may bring any token, which is then kept.
    if (c.role == QLatin1String("desk") && o.value(QStringLiteral("delete")).toBool()) {
        m_deleted.append(c.channel);
        m_tokens.remove(c.channel);
    }
    Q_EMIT changed();
}

void TestRelay::onBinary(QWebSocket* ws, const QByteArray& bytes)
{
    auto it = m_clients.find(ws);
    if (it == m_clients.end() || !it->authed) return;
    const QString other = it->role == QLatin1String("desk") ? QStringLiteral("phone") : QStringLiteral("desk");
    // With no peer let in, the message is dropped, not queued.
    if (QWebSocket* peer = side(it->channel, other)) peer->sendBinaryMessage(bytes);
}

void TestRelay::onGone(QWebSocket* ws)
{
    auto it = m_clients.find(ws);
    if (it != m_clients.end()) {
        // Copied because erasing the entry ends the life of the original, while its channel and
        // role are still needed.
        const Client c = it.value();
        m_clients.erase(it);
        if (c.authed) {
            const QString other = c.role == QLatin1String("desk") ? QStringLiteral("phone") : QStringLiteral("desk");
            if (QWebSocket* peer = side(c.channel, other)) say(peer, compactText({{"peer", false}}));
        }
    }
    ws->deleteLater();
    Q_EMIT changed();
}

QWebSocket* TestRelay::side(const QString& channel, const QString& role) const
{
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
        if (it->authed && it->channel == channel && it->role == role) return it.key();
    return nullptr;
}

void TestRelay::say(QWebSocket* ws, const QString& text)
{
    ws->sendTextMessage(text);
}

}  // namespace velan::test
