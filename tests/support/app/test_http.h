#pragma once
// A small HTTP/1.1 server of the tests' own on 127.0.0.1, for feeds and downloads.
//
//   TestHttp http;
//   http.route("/mac.json", [](auto ex) { ex->reply(200, "{...}"); });
//   http.route("/big.zip", [&](auto ex) { ex->head(200, size); ex->write(part); kept = ex; });
//   QUrl feed = http.url("/mac.json");
//
// Every exchange ends its connection; a path without a route answers 404.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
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
        explicit Exchange(QTcpSocket* socket, QByteArray method, QByteArray target);
        const QByteArray& method() const { return m_method; }
        const QByteArray& target() const { return m_target; }  // path and query as sent
        QString path() const;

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
    };
    using Handler = std::function<void(std::shared_ptr<Exchange>)>;

    explicit TestHttp(QObject* parent = nullptr);
    ~TestHttp() override;

    quint16 port() const;
    QUrl url(const QString& pathAndQuery) const;  // "http://127.0.0.1:<port>" + path

    void route(const QString& path, Handler handler);
    // A fixed answer for a path.
    void serve(const QString& path, int status, const QByteArray& body);

    // Every request target in order, and how many came for a path.
    const QList<QByteArray>& targets() const { return m_targets; }
    int count(const QString& path) const;

private:
    void accept();
    void readFrom(QTcpSocket* socket);

    QTcpServer* m_server;
    QHash<QString, Handler> m_routes;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_targets;
};

}  // namespace velan::test
