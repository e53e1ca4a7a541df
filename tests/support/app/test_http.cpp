/*
 * Listens on a free loopback port, reads one request head per connection and hands it to the
 * handler routed for its path. Accepting a socket opens an empty buffer for it; reads fill that
 * buffer until the blank line, and then the buffer is dropped and an exchange is made. The
 * exchange writes the answer straight to the socket, at once or later, and does nothing once the
 * socket is gone. The server keeps each exchange it makes, so tests can look at requests
 * afterwards.
 */
#include "test_http.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace velan::test {

TestHttp::Exchange::Exchange(QTcpSocket* socket, QByteArray method, QByteArray target,
                             QHash<QByteArray, QByteArray> headers)
    : m_socket(socket), m_method(std::move(method)), m_target(std::move(target)), m_headers(std::move(headers))
{}

QString TestHttp::Exchange::path() const
{
    // The query is cut off, so "/a.zip?x=1" is routed and counted as "/a.zip".
    const int q = m_target.indexOf('?');
    return QString::fromUtf8(q < 0 ? m_target : m_target.left(q));
}

void TestHttp::Exchange::head(int status, std::optional<qint64> length, const QList<QByteArray>& extra)
{
    if (!m_socket) return;
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nConnection: close\r\n";
    if (length) text += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    // Extra lines come without their line end, which is added here.
    for (const QByteArray& line : extra) text += line + "\r\n";
    text += "\r\n";
    m_socket->write(text);
    m_socket->flush();
}

void TestHttp::Exchange::write(const QByteArray& bytes)
{
    if (!m_socket) return;
    m_socket->write(bytes);
    m_socket->flush();
}

void TestHttp::Exchange::finish()
{
    if (!m_socket) return;
    // Closes only after the bytes already written have gone out, so finish may directly follow
    // write.
    m_socket->disconnectFromHost();
}

void TestHttp::Exchange::reply(int status, const QByteArray& body, const QList<QByteArray>& extra)
{
    head(status, body.size(), extra);
    write(body);
    finish();
}

bool TestHttp::Exchange::open() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

TestHttp::TestHttp(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, so the number is known only after this call.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttp::accept);
}

TestHttp::TestHttp(const QSslConfiguration& tls, QObject* parent) : QObject(parent), m_secure(true)
{
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    m_server = server;
    m_server->listen(QHostAddress::LocalHost, 0);
    // A connection is handed over once its handshake is done.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttp::accept);
}

TestHttp::~TestHttp() = default;

quint16 TestHttp::port() const
{
    return m_server->serverPort();
}

QUrl TestHttp::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_secure ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(pathAndQuery));
}

void TestHttp::route(const QString& path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void TestHttp::serve(const QString& path, int status, const QByteArray& body)
{
    route(path, [status, body](std::shared_ptr<Exchange> ex) { ex->reply(status, body); });
}

int TestHttp::count(const QString& path) const
{
    int n = 0;
    for (const QByteArray& target : m_targets) {
        const int q = target.indexOf('?');
        if (QString::fromUtf8(q < 0 ? target : target.left(q)) == path) ++n;
    }
    return n;
}

void TestHttp::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // An entry here means the request head is still awaited; readFrom removes it once the head
        // is complete.
        m_pending.insert(socket, QByteArray());
        m_open.insert(socket);
        m_mostOpen = std::max(m_mostOpen, int(m_open.size()));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_open.remove(socket);
            socket->deleteLater();
        });
        // The maps are keyed by address, so a dead socket must leave them before a new one can be
        // given the same address.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_pending.remove(socket);
            m_open.remove(socket);
        });
        // Bytes that came before readyRead was connected raise no signal of their own, so they are
        // read here.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void TestHttp::readFrom(QTcpSocket* socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) {
        socket->readAll();  // the request was taken; anything more is ignored
        return;
    }
    it.value() += socket->readAll();
    const int end = it.value().indexOf("\r\n\r\n");
    // A head may arrive in pieces; the buffer keeps them until the blank line is there.
    if (end < 0) return;
    const QList<QByteArray> lines = it.value().left(end).split('\n');
    // The lines are copies, so the buffer can go now. Body bytes that came with the head go with
    // it.
    m_pending.erase(it);
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    const QByteArray method = parts.value(0);
    const QByteArray target = parts.value(1);
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line with no name before a colon is skipped, trimming removes the carriage return left
        // by the split, and a repeated header keeps its last value.
        if (colon > 0) headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Noted before the route is looked up, so requests answered with 404 are counted too.
    m_targets.append(target);
    auto exchange = std::make_shared<Exchange>(socket, method, target, std::move(headers));
    m_exchanges.append(exchange);
    const auto route = m_routes.constFind(exchange->path());
    if (route == m_routes.constEnd()) {
        exchange->reply(404, "not here");
        return;
    }
    route.value()(exchange);
}

}  // namespace velan::test
