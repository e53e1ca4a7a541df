#pragma once
// The voice code's way onto a hub carrier: its rooms, looks, packets and
// events, and whether it is up. Each joined room remembers who joined it, so
// a call that was already replaced cannot take the room from the next one.

#include "core/net/hub_carrier.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace velan {

class HubVoiceRoute : public QObject {
    Q_OBJECT
public:
    explicit HubVoiceRoute(HubCarrier* carrier, QObject* parent = nullptr);

    HubCarrier* carrier() const { return m_carrier; }
    // The own member id in rooms.
    QString me() const;
    // The carrier is connected and accepted.
    bool isUp() const;

    Broadcast<LookResult>& looks() { return m_carrier->looks(); }
    Broadcast<RoomEvent>& events() { return m_carrier->roomEvents(); }
    Broadcast<RoomPacket>& packets() { return m_carrier->roomPackets(); }

    // The members present; fails with the carrier's error.
    QCoro::Task<QStringList> join(QString room, QString token, const QObject* owner);
    // Leaves only when `owner` is the one that joined it last.
    void leave(const QString& room, const QObject* owner);
    void unlook(const QString& room);
    // Throws the carrier's CarrierError when not in the room.
    void send(const QString& room, const QByteArray& bytes);

Q_SIGNALS:
    // The carrier came up or went down.
    void upChanged(bool up);

private:
    QPointer<HubCarrier> m_carrier;
    QHash<QString, QPointer<const QObject>> m_owners;
    bool m_up = false;
};

}  // namespace velan
