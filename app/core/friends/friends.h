#pragma once
// Phone contacts who also run the app and are reached end to end, and the
// friendship handshake between them.
//
// Friendship rides on what the phone keeps: each contact's end-to-end state
// and a friend state per contact. Requests and answers travel as "friend"
// envelopes; texts to a friend can go as "text" envelopes instead of SMS.
// On this program the friend network has no switchboard, so every send
// answers that the routes are not set up, and the phone refuses to store
// friend states from here.

#include "core/model.h"
#include "core/net/switchboard.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

namespace velan {

class AppState;

// What Friends needs of the phone and the friend network.
class FriendsPort {
public:
    virtual ~FriendsPort() = default;

    virtual Broadcast<Received>& received() = 0;
    virtual Broadcast<QString>& acked() = 0;
    // A route that costs nothing is up.
    virtual bool internet() = 0;
    // Whether the hub greets whoever connects.
    virtual QCoro::Task<bool> probe() = 0;
    // Never throws by contract, though an implementation may.
    virtual QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool metered = false, bool sealed = true,
                                       std::optional<QStringList> only = std::nullopt) = 0;
    virtual std::optional<NetPeer> peer(const QString& address) = 0;

    virtual QCoro::Task<QList<E2eState>> states() = 0;
    virtual QCoro::Task<> setFriend(QString address, QString state) = 0;
    virtual QCoro::Task<> offerKeys(QString address) = 0;
    virtual QCoro::Task<qint64> storeOut(QString address, QString text) = 0;
    virtual QCoro::Task<> rowState(qint64 row, QString state) = 0;
    virtual QCoro::Task<> dropRow(qint64 row) = 0;
};

// Opens a WebSocket to the hub and waits for its greeting; at most 5 s for each step.
QCoro::Task<bool> probeHub(QString url);

class Friends : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 lookEveryMs = 600'000;
    static constexpr qint64 wakeEveryMs = 600'000;

    explicit Friends(std::unique_ptr<FriendsPort> port, AppState* store = nullptr, QObject* parent = nullptr);
    ~Friends() override;
    static Friends& instance();
    // The port over the phone facade and the app's Net.
    static std::unique_ptr<FriendsPort> appPort();

    // The phone build sets this once the friend states are loaded.
    void setLoaded(bool loaded) { m_loaded = loaded; }

    bool available() const;
    bool online() const { return m_port->internet(); }
    QList<E2eState> friends() const;
    std::optional<E2eState> of(const QString& address) const;
    bool isFriend(const QString& address) const;
    bool offers(const E2eState& state) const;
    // Envelope ids sent and not yet acknowledged, with their rows on the phone.
    const QHash<QString, qint64>& unacknowledged() const { return m_unacked; }

    QCoro::Task<> look();
    QCoro::Task<> refresh();
    QCoro::Task<> add(QString address);
    QCoro::Task<> accept(QString address);
    QCoro::Task<> decline(QString address);
    QCoro::Task<> remove(QString address);
    // True when the text went over the friend network; otherwise the caller sends an SMS.
    QCoro::Task<bool> sendText(QString address, QString text);
    // A wake-up over SMS for a peer whose route holds what was sent; at most one per 10 minutes.
    QCoro::Task<> wake(NetPeer peer);

    // The same contact however its number is written.
    static QString addressKey(const QString& address);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> askFor(QString address, bool metered = false);
    QCoro::Task<> say(QString address, QString what, bool metered = false);
    QCoro::Task<> setState(QString address, QString state);

    std::unique_ptr<FriendsPort> m_port;
    QPointer<AppState> m_store;
    // By address key, in the order the phone listed them.
    QList<std::pair<QString, E2eState>> m_states;
    QHash<QString, qint64> m_unacked;
    QHash<QString, qint64> m_woken;  // peer id to the monotonic time of its last wake-up
    bool m_loaded = false;
    bool m_seen = false;
    std::optional<qint64> m_lastProbe;
};

}  // namespace velan
