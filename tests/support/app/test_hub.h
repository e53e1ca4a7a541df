#pragma once
// A hub of the tests' own on 127.0.0.1: it speaks the hub's side of the
// friend network's WebSocket protocol (signed hello, direct and room frames,
// presence, looks) so a HubCarrier can be tested for real.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace velan::test {

class TestHub : public QObject {
    Q_OBJECT
public:
    explicit TestHub(QObject* parent = nullptr);
    ~TestHub() override;

    // Listens on 127.0.0.1; 0 picks a free port, which later listens reuse.
    bool listen(quint16 port = 0);
    // The hub goes away: the server closes and every connection with it.
    void shutDown();
    // Drops one client's connection, as a network fault would; the hub keeps listening.
    void kick(const QString& id);
    QString url() const;
    quint16 port() const { return m_port; }

    // ---- how it answers ----
    // Refuse every hello: with this reason, or with none at all when the text is empty.
    std::optional<QString> refuseWith;
    // Answer packets for others with this "nak" reason instead of taking them.
    std::optional<QString> nakWith;
    // Leave packets for others without any answer.
    bool silentOnSends = false;
    QSet<QString> fullRooms;
    // Joins of these rooms are taken (the others are told) but never answered.
    QSet<QString> unansweredRooms;

    // ---- what it saw ----
    QStringList accepted() const;  // ids connected and accepted now, in order of acceptance
    int connections() const { return int(m_clients.size()); }
    int connectionsEver() const { return m_connectionsEver; }
    int acceptances() const { return m_acceptances; }
    // Every text frame each id sent after its hello.
    QList<QJsonObject> saidBy(const QString& id) const { return m_said.value(id); }
    QStringList membersOf(const QString& room) const;

    // ---- pushing frames at a client ----
    void sendText(const QString& id, const QJsonObject& object);
    void sendBinary(const QString& id, const QByteArray& frame);
    // A text frame as it is, whatever it holds.
    void sendRawText(const QString& id, const QString& text);

Q_SIGNALS:
    void changed();

private:
    struct Client {
        QWebSocket* socket = nullptr;
        QByteArray nonce;
        QString id;
        bool authed = false;
        QSet<QString> watching;
        QStringList rooms;
    };
    void connected();
    void text(QWebSocket* socket, const QString& message);
    void binary(QWebSocket* socket, const QByteArray& frame);
    void left(QWebSocket* socket);
    void hello(Client& client, const QJsonObject& object);
    Client* byId(const QString& id);
    void tell(QWebSocket* socket, const QJsonObject& object);
    void tellWatchers(const QString& id, const char* key);

    QWebSocketServer* m_server = nullptr;
    quint16 m_port = 0;
    QList<Client> m_clients;
    QHash<QString, QList<QByteArray>> m_held;  // frames kept for ids not connected
    QHash<QString, QList<QJsonObject>> m_said;
    int m_acceptances = 0;
    int m_connectionsEver = 0;
};

}  // namespace velan::test
