#pragma once
// One way of moving friend-network packets between phones.

#include "core/net/envelope.h"
#include "core/net/packet.h"
#include "velan/broadcast.h"
#include "velan/error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <algorithm>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

struct CarrierTraits {
    int maxPacket = 0;   // the largest packet one send may carry
    int maxParts = 1;    // how many parts one packet may be cut into here
    bool metered = false;  // sending costs the user
    bool acks = false;     // the far end can answer with "ack" envelopes
    qint64 ackWaitMs = 0;  // how long a sender waits for one

    // The longest packet a sender hands this carrier, whole or cut into parts.
    qint64 largestPacket() const
    {
        if (maxParts <= 1 || maxPacket <= Packet::partHeaderSize) return maxPacket;
        return Packet::headerSize + qint64(maxPacket - Packet::partHeaderSize) * std::min(maxParts, 255);
    }
};

enum class CarrierState { off, connecting, up, down };

// How a carrier took a packet: on to the peer, or kept until the peer comes.
enum class Handed { passed, held };

QString toString(CarrierState state);
QString toString(Handed handed);

class CarrierError : public Error {
public:
    explicit CarrierError(const QString& message) : Error(message) {}
    const QString& message() const { return text(); }
};

// A packet that came in.
struct Arrived {
    QString via;  // the carrier's id
    QByteArray bytes;
    std::optional<QString> address;  // the sender's address, where the carrier knows it
    // The sender's network id as the far end vouches for it; a packet naming
    // anyone else is not believed.
    std::optional<QString> sender;
};

// The interface of every carrier. The state is observable through stateChanged.
class Carrier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QString about() const = 0;
    virtual CarrierTraits traits() const = 0;

    CarrierState state() const { return m_state; }
    // Why the carrier is down, when it is.
    std::optional<QString> problem() const { return m_problem; }

    virtual bool reaches(const NetPeer& peer) const = 0;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
    // Fails with CarrierError when the packet cannot be handed.
    virtual QCoro::Task<Handed> send(NetPeer peer, QByteArray packet) = 0;

    Broadcast<Arrived>& arrived() { return m_arrived; }

Q_SIGNALS:
    void stateChanged(velan::CarrierState state);

protected:
    void setState(CarrierState state)
    {
        if (state == m_state) return;
        m_state = state;
        Q_EMIT stateChanged(state);
    }
    void setProblem(std::optional<QString> problem) { m_problem = std::move(problem); }

private:
    CarrierState m_state = CarrierState::off;
    std::optional<QString> m_problem;
    Broadcast<Arrived> m_arrived;
};

}  // namespace velan
