#pragma once
// A small HTTP/1.1 server of the tests' own on 127.0.0.1, for feeds and downloads.
//
//   TestHttp http;
//   http.route("/mac.json", [](auto ex) { ex->reply(200, "{...}"); });
//   http.route("/big.zip", [&](auto ex) { ex->head(200, size); ex->write(part); kept = ex; });
//   QUrl feed = http.url("/mac.json");
//
// Every exchange ends its connection; a path without a route answers 404.
// Made with a TLS configuration, it serves https on the same terms.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace velan::test {

class TestHttp : public QObject {
    Q_OBJECT
public:
    // One request and the way to answer it, now or later.
    class Exchange {
    public:
        explicit Exchange(QTcpSocket* socket, QByteArray method, QByteArray target,
                          QHash<QByteArray, QByteArray> headers = {});
        const QByteArray& method() const { return m_method; }
        const QByteArray& target() const { return m_target; }  // path and query as sent
        QString path() const;
        // A request header by its name in lower case; empty when it was not sent.
        QByteArray header(const QByteArray& lowerName) const { return m_headers.value(lowerName); }
        const QHash<QByteArray, QByteArray>& headers() const { return m_headers; }

        // The status line and head; without a length the body ends when the connection does.
        void head(int status, std::optional<qint64> length = std::nullopt, const QList<QByteArray>& extra = {});
        void write(const QByteArray& bytes);
        void finish();  // closes the connection
        void reply(int status, const QByteArray& body, const QList<QByteArray>& extra = {});
        bool open() const;

    private:
        QPointer<QTcpSocket> m_socket;
        QByteArray m_method;
        QByteArray m_target;
        QHash<QByteArray, QByteArray> m_headers;
    };
    using Handler = std::function<void(std::shared_ptr<Exchange>)>;

    explicit TestHttp(QObject* parent = nullptr);
    // An https server presenting `tls`.
    explicit TestHttp(const QSslConfiguration& tls, QObject* parent = nullptr);
    ~TestHttp() override;

    quint16 port() const;
    QUrl url(const QString& pathAndQuery) const;  // "http(s)://127.0.0.1:<port>" + path

    void route(const QString& path, Handler handler);
    // A fixed answer for a path.
    void serve(const QString& path, int status, const QByteArray& body);

    // Every request target in order, and how many came for a path.
    const QList<QByteArray>& targets() const { return m_targets; }
    int count(const QString& path) const;
    // Every request in order, with its headers.
    const QList<std::shared_ptr<Exchange>>& exchanges() const { return m_exchanges; }

    // Connections open now, and the most that were open at once.
    int openConnections() const { return int(m_open.size()); }
    int mostOpen() const { return m_mostOpen; }

private:
    void accept();
    void readFrom(QTcpSocket* socket);

    QTcpServer* m_server;
    QHash<QString, Handler> m_routes;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_targets;
    QList<std::shared_ptr<Exchange>> m_exchanges;
    QSet<QTcpSocket*> m_open;
    int m_mostOpen = 0;
    bool m_secure = false;
};

}  // namespace velan::test
