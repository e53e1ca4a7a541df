#pragma once
// Keeps the computer connected to its paired phone: finds it on the local
// network (static addresses, the last address that worked, DNS-SD finds) or
// meets it through the relay, opens a session over whichever answers, moves
// from the relay back to the local network when it can, pings the session and
// hands requests and events between the program and the phone. It also runs
// the pairing attempt (pairing.h): offer, six-digit code on both sides,
// confirmation.

#include "desktop/link/desk_crypto.h"
#include "desktop/link/frame_transport.h"
#include "desktop/link/link_session.h"
#include "desktop/link/paired_phone.h"
#include "desktop/link/pairing.h"
#include "velan/broadcast.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <limits>
#include <memory>
#include <vector>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class BonjourFinder;
class DeskStore;
class Timer;

class PhoneLink : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 helloTimeoutMs = LinkSession::helloTimeoutMs;
    static constexpr qint64 lookEveryMs = 3000;
    static constexpr qint64 pingEveryMs = 20000;
    static constexpr qint64 pairingLifeMs = 600000;
    static constexpr qint64 upgradeEveryMs = 15000;
    static inline const QString version = LinkSession::appVersion;

    PhoneLink(BonjourFinder* finder, QList<Peer> staticPeers, QString deskName, DeskStore* store,
              QObject* parent = nullptr);
    ~PhoneLink() override;

    // Reads the pairing, starts the finder and the periodic look and ping.
    QCoro::Task<> start();
    // One pass of the keeper; safe to call at any time, passes never overlap.
    QCoro::Task<> look();

    // The phone's result; throws PhoneError, or LinkDown at once unless a session
    // with the paired phone is live and no pairing is under way.
    QCoro::Task<QVariant> request(QString name, std::optional<QVariantMap> args = std::nullopt,
                                  qint64 timeoutMs = LinkSession::requestTimeoutMs);

    // "local" or "relay" while a session is live.
    std::optional<QString> via() const;
    // A live session and no pairing attempt at all, whatever its state.
    bool online() const;

    QCoro::Task<> setMode(QString mode);
    QCoro::Task<> unpair();

    // ---- pairing
    std::shared_ptr<const PairingAttempt> beginPairing(const QString& mode, const QString& relay);
    void confirmPairing();
    QCoro::Task<> cancelPairing();
    // The screens have shown a "done" or "failed" attempt.
    void pairingShown();

    // The phone's events that the link does not take itself.
    Broadcast<LinkEvent>& events() { return m_events; }
    // Each time a session with the paired phone becomes the current one.
    Broadcast<Nothing>& ready() { return m_ready; }

    DeskStore& store() const { return *m_store; }
    const QString& deskName() const { return m_deskName; }
    BonjourFinder* finder() const { return m_finder; }
    const QList<Peer>& staticPeers() const { return m_staticPeers; }
    // The settings replace the list, then look.
    void setStaticPeers(QList<Peer> peers) { m_staticPeers = std::move(peers); }
    const std::optional<PairedPhone>& paired() const { return m_paired; }
    // Why the paired phone lasts only until the program ends (its key or its file could not be
    // stored); none once it is kept.
    const std::optional<QString>& notKept() const { return m_notKept; }
    std::shared_ptr<const PairingAttempt> attempt() const { return m_attempt; }
    // The relay refused this pairing as unknown: the phone no longer has it.
    bool phoneForgot() const { return m_phoneForgot; }
    const std::shared_ptr<LinkSession>& session() const { return m_session; }
    const std::optional<Peer>& sessionPeer() const { return m_sessionPeer; }
    const std::shared_ptr<RelaySocket>& relay() const { return m_relay; }
    int relayFails() const { return m_relayFails; }
    // The local addresses in the order they are tried.
    QList<Peer> candidates() const;

Q_SIGNALS:
    // After every change of what the screens show.
    void changed();
    // The pairing was dropped (here or by the phone) or a new one was stored:
    // whatever was kept for the old one, held data and waiting sends alike, is void.
    void pairingReset();

private:
    bool inProgress() const;
    bool live() const;
    QString modeInForce() const;
    QString relayBase() const;
    bool localWanted() const;
    bool relayWanted() const;
    std::optional<QString> relayUrl() const;
    QString relayToken() const;

    QCoro::Task<> pass();
    void expireAttempt();
    void holdRelay();
    QCoro::Task<bool> tryLocal();
    QCoro::Task<bool> tryRelay();
    QCoro::Task<std::shared_ptr<LinkSession>> openOn(std::shared_ptr<FrameTransport> transport);
    void adopt(const std::shared_ptr<LinkSession>& session, std::optional<Peer> peer);
    void onSessionEvent(const std::shared_ptr<LinkSession>& session, const LinkEvent& event);
    void sessionEnded(const std::shared_ptr<LinkSession>& session);
    void dropSession();
    QCoro::Task<> ping();
    QCoro::Task<> forget();
    void saveQuietly();
    void keptNow(bool stored);
    void lookSoon();

    void pairingAdopted(const std::shared_ptr<LinkSession>& session);
    void pairingEvent(const LinkEvent& event);
    void finishIfBoth();
    QCoro::Task<> finish(std::shared_ptr<PairingAttempt> attempt, std::shared_ptr<LinkSession> session,
                         std::optional<Peer> peer);

    // Sooner than any time the clock gives.
    static constexpr qint64 longAgo = std::numeric_limits<qint64>::min() / 2;

    DeskStore* m_store;
    QString m_deskName;
    BonjourFinder* m_finder;
    QList<Peer> m_staticPeers;
    std::optional<PairedPhone> m_paired;
    std::optional<QString> m_notKept;
    std::shared_ptr<PairingAttempt> m_attempt;
    bool m_phoneForgot = false;
    Broadcast<LinkEvent> m_events;
    Broadcast<Nothing> m_ready;
    std::shared_ptr<LinkSession> m_session;
    // Sessions still saying hello: a link that goes closes them too, or each would wait on its hello for good.
    std::vector<std::weak_ptr<LinkSession>> m_opening;
    std::optional<Peer> m_sessionPeer;
    Subscription m_sessionEvents;
    std::shared_ptr<RelaySocket> m_relay;
    bool m_looking = false;
    bool m_lookAgain = false;
    bool m_modePending = false;
    qint64 m_lastUpgrade;
    qint64 m_relayAfter;
    int m_relayFails = 0;
    bool m_started = false;
    Timer* m_lookTimer;
    Timer* m_pingTimer;
};

}  // namespace velan
