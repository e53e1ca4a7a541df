#pragma once
// A relay server of the tests' own, on 127.0.0.1 with a port the system picks.
//
// A computer ("desk") and a phone each open a WebSocket to base()/<channel>,
// send {"auth": token, "role": "desk" | "phone"} (the desk adds "temp": true
// while pairing) and are let in with {"ok": true, "peer": whether the other is
// there}. The first token on a channel is kept; another one is refused. The
// two sides then hear {"peer": true/false} as the other comes and goes, and
// every binary message of one goes to the other. {"delete": true} from the
// desk forgets the channel's token. A plain HTTP GET (no WebSocket upgrade)
// answers the banner set by the test.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace velan::test {

class TestRelay : public QObject {
    Q_OBJECT
public:
    // One text message the relay received.
    struct Heard {
        QString channel;
        QString role;  // as claimed by the auth message, or empty before it
        QString text;
    };

    explicit TestRelay(QObject* parent = nullptr);
    ~TestRelay() override;

    quint16 listen();
    quint16 port() const;
    QString base() const;  // "ws://127.0.0.1:<port>"
    QString channelUrl(const QString& channel) const;

    // ---- scripting
    // The answer to a plain HTTP GET; 404 with an empty body until set.
    void setBanner(int status, const QByteArray& body);
    // Every auth is answered {"ok": false, "err": err}; an empty text lets them in again.
    void refuseAuth(const QString& err);
    // Auth messages get no answer at all.
    void holdAuth(bool hold);
    // Only this token is let in on the channel.
    void requireToken(const QString& channel, const QString& token);
    void sayToDesk(const QString& channel, const QString& text);
    void sendToDesk(const QString& channel, const QByteArray& bytes);
    void sayToPhone(const QString& channel, const QString& text);
    // Tells the desk {"dropped": true} and closes the phone's side.
    void dropPhone(const QString& channel);
    // Closes a side's WebSocket from the server.
    void closeDesk(const QString& channel);
    void closePhone(const QString& channel);
    // Stops listening and closes every connection.
    void stop();

    // ---- what it saw
    const QList<Heard>& heard() const { return m_heard; }
    QStringList textsFromDesk(const QString& channel) const;
    int connections(const QString& channel) const;  // WebSockets opened on the channel, ever
    int openNow(const QString& channel) const;      // WebSockets open on the channel now
    bool deskHere(const QString& channel) const;
    bool phoneHere(const QString& channel) const;
    bool deleted(const QString& channel) const { return m_deleted.contains(channel); }
    int httpRequests() const { return m_httpRequests; }

Q_SIGNALS:
    // After every connection, message and close.
    void changed();

private:
    struct Client {
        QWebSocket* ws = nullptr;
        QString channel;
        QString role;
        bool authed = false;
    };

    void onTcp();
    void onHeader(QTcpSocket* socket);
    void onWebSocket();
    void onText(QWebSocket* ws, const QString& text);
    void onBinary(QWebSocket* ws, const QByteArray& bytes);
    void onGone(QWebSocket* ws);
    QWebSocket* side(const QString& channel, const QString& role) const;
    void say(QWebSocket* ws, const QString& text);

    QTcpServer* m_tcp;
    QWebSocketServer* m_ws;
    QHash<QWebSocket*, Client> m_clients;
    QHash<QString, QString> m_tokens;
    QHash<QString, int> m_connections;
    QStringList m_deleted;
    QList<Heard> m_heard;
    QString m_refusal;
    bool m_hold = false;
    int m_bannerStatus = 404;
    QByteArray m_banner;
    int m_httpRequests = 0;
};

}  // namespace velan::test
