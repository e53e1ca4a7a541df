#pragma once
// The app-wide front of the friend network: the peers, the user's network
// settings, a short event log, and sends to peers.
//
// On this program nothing sets the network up: no switchboard, no hub carrier
// and no preference store are attached, so every send answers at once that the
// routes are not set up. The set-up calls below are the seam a build that does
// set it up goes through.

#include "core/net/hub_carrier.h"
#include "core/net/switchboard.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <functional>
#include <utility>

namespace velan {

// The preference store as the friend network uses it ("net_on", "net_off", "net_hub").
class NetPrefs {
public:
    virtual ~NetPrefs() = default;
    virtual QString choice(const QString& key, const QString& fallback) const = 0;
    virtual bool flag(const QString& key, bool fallback) const = 0;
    virtual void set(const QString& key, const QString& value) = 0;
};

// What the friend network asks the phone: the peers it keeps, and contact names.
class NetPhone {
public:
    struct PeerRow {
        QString address;
        QString id;
        QByteArray key;
    };
    virtual ~NetPhone() = default;
    virtual QCoro::Task<QList<PeerRow>> netPeers() = 0;
    // Throws when the address has no contact.
    virtual QCoro::Task<QString> contactName(QString address) = 0;
};

struct NetEvent {
    QString text;
    std::optional<QString> route;
    QDateTime at;
};

class Net : public QObject {
    Q_OBJECT
public:
    static constexpr int maxLog = 30;

    explicit Net(QObject* parent = nullptr);
    ~Net() override;
    static Net& instance();

    // ---- set-up; none of it happens on this program ----
    // Takes the switchboard and the hub carrier (which may be null) as children.
    void setUp(Switchboard* switchboard, HubCarrier* hub, QString ownId);
    void setUpFailed(const QString& problem) { m_setUpProblem = problem; }
    void attachStore(NetPrefs* prefs) { m_prefs = prefs; }
    void attachPhone(NetPhone* phone) { m_phone = phone; }

    Switchboard* switchboard() const { return m_switchboard; }
    HubCarrier* hub() const { return m_hub; }
    const std::optional<QString>& ownId() const { return m_ownId; }
    const std::optional<QString>& setUpProblem() const { return m_setUpProblem; }

    // ---- settings and peers ----
    bool on() const;
    QString hubUrl() const;
    QList<NetPeer> people() const { return m_peers; }
    std::optional<NetPeer> byId(const QString& id) const;
    std::optional<NetPeer> byAddress(const QString& address) const;
    const QSet<QString>& wants() const { return m_wants; }
    const QList<NetEvent>& log() const { return m_log; }
    void addHook(std::function<void(const Received&)> hook) { m_hooks.append(std::move(hook)); }

    QCoro::Task<> refresh();
    QCoro::Task<> want(QString name, bool on);
    QCoro::Task<> setOn(bool on);
    QCoro::Task<> setRoute(QString route, bool on);
    QCoro::Task<> setHub(QString address);

    // Never throws: what happened is in the delivery's notes.
    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool metered = false,
                               std::optional<QStringList> only = {}, bool urgent = false);
    // Sends a "ping" and logs how it went; answers the delivery and the milliseconds it took.
    QCoro::Task<std::pair<Delivery, qint64>> test(NetPeer peer, std::optional<QString> route = {});

    // The comparable form of a phone number: its last ten digits, or the text itself when short.
    static QString phoneKey(const QString& address);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> apply();
    QCoro::Task<QList<NetPeer>> readPeers();
    void note(const QString& text, const std::optional<QString>& route);

    NetPrefs* m_prefs = nullptr;
    NetPhone* m_phone = nullptr;
    Switchboard* m_switchboard = nullptr;
    HubCarrier* m_hub = nullptr;
    std::optional<QString> m_ownId;
    std::optional<QString> m_setUpProblem;
    QList<NetPeer> m_peers;
    QSet<QString> m_wants;
    QList<std::function<void(const Received&)>> m_hooks;
    QList<NetEvent> m_log;
    Subscription m_receiving;
};

}  // namespace velan
