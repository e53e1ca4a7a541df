#pragma once
// The carrier over the hub: one WebSocket to the hub server, a signed hello,
// then packets for peers by id, voice rooms, presence and directory messages.

#include "core/net/carrier.h"
#include "core/net/net_crypto.h"
#include "velan/clock.h"
#include "velan/future.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <utility>
#include <vector>

class QWebSocket;

namespace velan {

// The carrier's standing in a room changed (neither set), or a member came or went.
struct RoomEvent {
    QString room;
    std::optional<QString> came;
    std::optional<QString> went;
};

struct RoomPacket {
    QByteArray bytes;
    QString from;  // the member's id
    QString room;
};

struct LookResult {
    QStringList members;
    QString room;
};

class HubCarrier : public Carrier {
    Q_OBJECT
public:
    static constexpr qint64 openTimeoutMs = 10'000;
    static constexpr qint64 pingEveryMs = 25'000;
    static constexpr qint64 answerWaitMs = 8'000;
    // No message of the hub is longer: a packet with its kind and sender, or a room's frame.
    static constexpr qint64 maxMessage = 64 * 1024;

    HubCarrier(KeysSigner signer, QString address, QObject* parent = nullptr);
    ~HubCarrier() override;

    QString id() const override { return QStringLiteral("hub"); }
    QString name() const override;
    QString about() const override;
    CarrierTraits traits() const override;

    const KeysSigner& signer() const { return m_signer; }
    const QString& address() const { return m_address; }

    bool reaches(const NetPeer&) const override { return m_authed; }
    // Begins connecting and returns at once.
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    QCoro::Task<Handed> send(NetPeer peer, QByteArray packet) override;

    // The members present once the hub lets this app in.
    QCoro::Task<QStringList> join(QString room, QString token);
    void leave(const QString& room);
    void look(const QString& room, const QString& token);
    void unlook(const QString& room);
    // Throws CarrierError "not in that room" unless joined and accepted.
    void sendRoom(const QString& room, const QByteArray& bytes);
    void watch(const QStringList& ids);
    // Sends a directory message when connected and accepted.
    bool sayHandles(const QVariantMap& message);

    Broadcast<RoomEvent>& roomEvents() { return m_roomEvents; }
    Broadcast<RoomPacket>& roomPackets() { return m_roomPackets; }
    Broadcast<LookResult>& looks() { return m_lookStream; }
    Broadcast<QVariantMap>& directory() { return m_directory; }
    // The watched ids that are connected now; presentChanged tells each change.
    const QSet<QString>& present() const { return m_present; }

    bool isAccepted() const { return m_authed; }
    QStringList joinedRooms() const;
    QStringList watched() const { return m_watched; }

Q_SIGNALS:
    void presentChanged(const QSet<QString>& present);

private:
    template <typename T>
    struct Waiting {
        Completer<T> done;
        Clock::TimerId timer = 0;
    };

    void connectNow();
    void attach(QWebSocket* socket);
    void said(QWebSocket* socket, const QString& text);
    void saidBinary(QWebSocket* socket, const QByteArray& frame);
    QCoro::Task<> answerHello(QWebSocket* socket, QByteArray nonce);
    void accepted();
    void gone(QWebSocket* socket);
    void drop(const QString& reason);
    void lost(const QString& text);
    void setPresent(QSet<QString> present);
    void sendText(const std::string& json);
    bool live() const;

    KeysSigner m_signer;
    QString m_address;
    QPointer<QWebSocket> m_socket;
    bool m_started = false;
    bool m_authed = false;
    quint64 m_epoch = 0;      // raised by every stop, so an open in flight knows it is unwanted
    quint64 m_opening = 0;    // the open attempt under way, 0 for none
    quint64 m_attemptIds = 0;
    Timer m_retry;
    Timer m_ping;
    quint32 m_seq = 0;
    int m_attempts = 0;

    std::map<quint32, Waiting<Handed>> m_sends;
    std::vector<std::pair<QString, QString>> m_joined;  // room, token; in the order joined
    std::map<QString, Waiting<QStringList>> m_joinWaits;
    std::vector<std::pair<QString, QString>> m_looks;   // room, token
    std::map<QString, QStringList> m_lookResults;
    QStringList m_watched;
    QSet<QString> m_present;

    Broadcast<RoomEvent> m_roomEvents;
    Broadcast<RoomPacket> m_roomPackets;
    Broadcast<LookResult> m_lookStream;
    Broadcast<QVariantMap> m_directory;
};

}  // namespace velan
