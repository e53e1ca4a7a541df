#pragma once
// Owns the carriers, chooses routes, seals, wraps and splits what goes out,
// waits for acknowledgements, and turns what comes in back into envelopes.

#include "core/net/carrier.h"
#include "core/net/packet.h"
#include "velan/future.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <unordered_set>

namespace velan {

// The result of a send; sends never throw, they answer this with notes.
struct Delivery {
    QString id;                  // the envelope's id
    std::optional<QString> via;  // the route that took it
    std::optional<Handed> handed;
    bool acked = false;
    QStringList notes;           // one per route tried, or the reason nothing was tried

    QString toString() const;
};

// An envelope the switchboard accepted from a peer.
struct Received {
    NetPeer peer;
    Envelope envelope;
    QString via;
    bool sealed = true;
};

// An unsealed "hello" from someone without a shared key.
struct HelloRecord {
    std::optional<QString> address;
    Envelope envelope;
    QString from;  // the sender's network id
    QString via;
};

class Switchboard : public QObject {
    Q_OBJECT
public:
    using PeerLookup = std::function<std::optional<NetPeer>(const QString& id)>;

    static constexpr int maxSeen = 2000;

    // Carriers are not owned; each must outlive its place here or be removed first.
    Switchboard(QString ownId, PeerLookup lookup, QStringList order, QSet<QString> switchedOff = {},
                QObject* parent = nullptr);
    ~Switchboard() override;

    const QString& ownId() const { return m_ownId; }
    const QStringList& order() const { return m_order; }
    const QSet<QString>& switchedOff() const { return m_switchedOff; }
    // Back on is the Net's business: it clears the mark, then applies the settings.
    void clearSwitchedOff(const QString& route);

    // In route order; ids not in the order come last.
    QList<Carrier*> carriers() const;
    Carrier* carrier(const QString& id) const;
    void add(Carrier* carrier);
    // Forgets the carrier without stopping it.
    void remove(const QString& id);

    // Starts every carrier not switched off, without waiting; failures are ignored.
    void start();
    QCoro::Task<> stop();
    // Switches the route off: marks it, stops its carrier and waits.
    QCoro::Task<> setOn(QString route);

    QList<Carrier*> routes(const NetPeer& peer, bool metered, const std::optional<QStringList>& only,
                           qsizetype size) const;
    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool metered = false,
                               std::optional<QStringList> only = {}, bool sealed = true, bool urgent = false);

    Broadcast<QString>& acked() { return m_acked; }
    Broadcast<Received>& received() { return m_received; }
    Broadcast<HelloRecord>& hellos() { return m_hellos; }
    // Raised by one when a carrier comes or goes, changes state, or a route is switched off.
    int changes() const { return m_changes; }

Q_SIGNALS:
    void changed(int changes);

private:
    struct Route {
        QPointer<Carrier> carrier;
        Subscription arrivals;
        QMetaObject::Connection state;
    };
    void arrivedFrom(const Arrived& arrived);
    bool fresh(const QString& key);
    void raise();
    Completer<void> pendingAck(const QString& id);

    QString m_ownId;
    PeerLookup m_lookup;
    QStringList m_order;
    QSet<QString> m_switchedOff;
    std::map<QString, Route> m_routes;
    PartJoiner m_joiner;
    Broadcast<QString> m_acked;
    Broadcast<Received> m_received;
    Broadcast<HelloRecord> m_hellos;
    std::deque<QString> m_seenOrder;
    QSet<QString> m_seen;
    std::map<QString, Completer<void>> m_ackWaits;
    int m_changes = 0;
};

// Waits for the future at most ms on the current clock; true when it came in time.
QCoro::Task<bool> waitAtMost(Future<void> future, qint64 ms);

}  // namespace velan
