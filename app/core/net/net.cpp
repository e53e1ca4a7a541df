/*
 * Holds the known peers and the user's choices for the friend network and decides from them which
 * carriers run. refresh reads the peers from the phone, and apply turns peers, switches and wants
 * into starts and stops; the methods that change a setting therefore end in apply. Outgoing
 * envelopes go to the switchboard, and what it receives comes back through one listener to the
 * hooks. Methods that use members after suspending check a QPointer to this object first.
 */
#include "core/net/net.h"

#include "core/core_log.h"
#include "core/net/net_texts.h"
#include "velan/clock.h"
#include "velan/log_line.h"

#include <algorithm>

namespace velan {
namespace {

const QString onKey = QStringLiteral("net_on");
const QString offKey = QStringLiteral("net_off");
const QString hubKey = QStringLiteral("net_hub");

}  // namespace

Net::Net(QObject* parent) : QObject(parent) {}

Net::~Net()
{
    m_receiving.cancel();
}

Net& Net::instance()
{
    static Net* net = new Net();  // lives for the process
    return *net;
}

// Both objects become children of this one. The earlier listener is cancelled first, so after a
// second call the old switchboard no longer feeds the hooks.
void Net::setUp(Switchboard* switchboard, HubCarrier* hub, QString ownId)
{
    m_receiving.cancel();
    m_switchboard = switchboard;
    m_hub = hub;
    m_ownId = std::move(ownId);
    if (switchboard) {
        switchboard->setParent(this);
        m_receiving = switchboard->received().listen([this](const Received& r) {
            // Walks a copy, so a hook may change m_hooks while it runs.
            const auto hooks = m_hooks;
            for (const auto& hook : hooks) hook(r);
        });
    }
    if (hub) hub->setParent(this);
}

bool Net::on() const
{
    return m_prefs ? m_prefs->flag(onKey, true) : true;
}

// A stored choice that is empty or only spaces falls back to the built-in address.
QString Net::hubUrl() const
{
    const QString chosen = m_prefs ? m_prefs->choice(hubKey, QString()).trimmed() : QString();
    return chosen.isEmpty() ? QString::fromLatin1(net::builtInHubUrl) : chosen;
}

std::optional<NetPeer> Net::byId(const QString& id) const
{
    for (const NetPeer& p : m_peers) {
        if (p.id == id) return p;
    }
    return std::nullopt;
}

// Makes different spellings of a number comparable by its last ten digits: 12025550147 and (202)
// 555-0147 both give 2025550147. Seven to ten digits are kept whole. With fewer than seven, the
// trimmed lower-case text itself is the key, so short codes and names still compare.
QString Net::phoneKey(const QString& address)
{
    QString digits;
    for (QChar c : address) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    if (digits.size() < 7) return address.trimmed().toLower();
    if (digits.size() <= 10) return digits;
    return digits.right(10);
}

std::optional<NetPeer> Net::byAddress(const QString& address) const
{
    const QString key = phoneKey(address);
    for (const NetPeer& p : m_peers) {
        if (phoneKey(p.address.value_or(QString())) == key) return p;
    }
    return std::nullopt;
}

// A failed name lookup costs only that peer's name. A failure of netPeers itself leaves this
// method, and refresh then keeps the old list.
QCoro::Task<QList<NetPeer>> Net::readPeers()
{
    QList<NetPeer> out;
    if (!m_phone) co_return out;
    NetPhone* phone = m_phone;
    const QList<NetPhone::PeerRow> rows = co_await phone->netPeers();
    for (const NetPhone::PeerRow& row : rows) {
        std::optional<QString> name;
        try {
            name = co_await phone->contactName(row.address);
        } catch (...) {
            logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a peer goes without its contact name: ") + errorText(std::current_exception()));
        }
        out.append(NetPeer{row.id, row.key, row.address, name});
    }
    co_return out;
}

// m_peers is replaced only once the new list has been read whole. After a failed read, apply and
// changed still run with the earlier peers.
QCoro::Task<> Net::refresh()
{
    if (!m_switchboard) co_return;
    QPointer<Net> self(this);
    try {
        QList<NetPeer> peers = co_await readPeers();
        if (!self) co_return;
        m_peers = std::move(peers);
    } catch (...) {
        logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("the peers could not be read; the known ones stay: ") + errorText(std::current_exception()));
        if (!self) co_return;
    }
    co_await apply();
    if (self) Q_EMIT changed();
}

// With the network on and at least one peer, the whole switchboard starts and the hub watches the
// peers. Otherwise the hub alone runs if something in m_wants needs it and the user has not
// switched it off; failing that, everything stops. So with the network on, no peers and one want,
// only the hub runs.
QCoro::Task<> Net::apply()
{
    QPointer<Switchboard> board = m_switchboard;
    if (!board) co_return;
    if (on() && !m_peers.isEmpty()) {
        board->start();
        if (m_hub) {
            QStringList ids;
            for (const NetPeer& p : m_peers) ids.append(p.id);
            m_hub->watch(ids);
        }
        co_return;
    }
    if (!m_wants.isEmpty() && !board->switchedOff().contains(QStringLiteral("hub"))) {
        // Only the hub, for the services that want it while the network is off.
        QList<QPointer<Carrier>> all;
        // Each start or stop may suspend, and a carrier can be deleted meanwhile, as setHub does;
        // the guarded copies let the loop skip it.
        for (Carrier* c : board->carriers()) all.append(c);
        for (const QPointer<Carrier>& c : all) {
            if (!c) continue;
            try {
                if (c->id() == QStringLiteral("hub")) {
                    co_await c->start();
                } else {
                    co_await c->stop();
                }
            } catch (...) {
                logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a carrier did not start or stop: ") + errorText(std::current_exception()));
            }
        }
        co_return;
    }
    co_await board->stop();
}

// Only a real change of the set reaches apply, so repeating a want costs nothing.
QCoro::Task<> Net::want(QString name, bool on)
{
    const bool changedSet = on ? !m_wants.contains(name) : m_wants.contains(name);
    if (on) {
        m_wants.insert(name);
    } else {
        m_wants.remove(name);
    }
    if (changedSet) co_await apply();
}

QCoro::Task<> Net::setOn(bool on)
{
    if (m_prefs) m_prefs->set(onKey, on ? QStringLiteral("on") : QStringLiteral("off"));
    QPointer<Net> self(this);
    co_await apply();
    if (self) Q_EMIT changed();
}

// Switching on clears the route from the board before the set is read; switching off adds it to
// the copy. Either way the stored list is the resulting set.
QCoro::Task<> Net::setRoute(QString route, bool on)
{
    QPointer<Switchboard> board = m_switchboard;
    if (!board) co_return;
    QPointer<Net> self(this);
    if (on) {
        board->clearSwitchedOff(route);
    }
    QSet<QString> off = board->switchedOff();
    if (!on) off.insert(route);
    QStringList list(off.begin(), off.end());
    // A QSet has no fixed order; sorting makes the same set always store as the same text.
    list.sort();
    if (m_prefs) m_prefs->set(offKey, list.join(QLatin1Char(',')));
    if (!on) co_await board->setOn(route);
    if (!self) co_return;
    co_await apply();
    if (self) Q_EMIT changed();
}

// A carrier keeps the address it was built with, so a new address needs a new carrier. The choice
// is stored first because hubUrl reads it back for that carrier.
QCoro::Task<> Net::setHub(QString address)
{
    if (m_prefs) m_prefs->set(hubKey, address.trimmed());
    if (!m_switchboard || !m_hub || !m_ownId) co_return;
    QPointer<Net> self(this);
    QPointer<HubCarrier> old = m_hub;
    // Copied now, because the old carrier may be gone once the stop has finished.
    const KeysSigner signer = old->signer();
    co_await old->stop();
    if (!self || !m_switchboard) co_return;
    auto* fresh = new HubCarrier(signer, hubUrl(), this);
    m_hub = fresh;
    m_switchboard->add(fresh);
    if (old) old->deleteLater();
    co_await apply();
    if (self) Q_EMIT changed();
}

QCoro::Task<Delivery> Net::send(NetPeer peer, Envelope envelope, bool metered, std::optional<QStringList> only,
                                bool urgent)
{
    // Without a switchboard the caller gets a Delivery with no route and a note instead of an
    // exception, which test words as a failed attempt.
    if (!m_switchboard)
        co_return Delivery{envelope.id(), {}, {}, false, {QStringLiteral("the routes are not set up")}};
    co_return co_await m_switchboard->send(std::move(peer), std::move(envelope), metered, std::move(only), true,
                                           urgent);
}

QCoro::Task<std::pair<Delivery, qint64>> Net::test(NetPeer peer, std::optional<QString> route)
{
    const qint64 start = Clock::current().elapsedMs();
    // Metered sending is allowed only when the caller names the sms route; a test without a route
    // never costs the user.
    const bool metered = route == QStringLiteral("sms");
    std::optional<QStringList> only;
    if (route) only = QStringList{*route};
    QPointer<Net> self(this);
    const Delivery delivery = co_await send(peer, Envelope(kinds::ping), metered, only);
    const qint64 took = Clock::current().elapsedMs() - start;
    if (!self) co_return std::pair{delivery, took};

    const QString who = peer.name ? *peer.name : peer.address ? *peer.address : peer.id.left(6);
    QString text;
    if (!delivery.via) {
        text = QStringLiteral("A test to %1 could not be sent: %2").arg(who, delivery.notes.join(QStringLiteral("; ")));
    } else if (delivery.acked) {
        text = QStringLiteral("A test reached %1 in %2 ms").arg(who).arg(took);
    } else if (delivery.handed == Handed::held) {
        text = QStringLiteral("A test is kept for %1, who is away").arg(who);
    } else {
        text = QStringLiteral("A test was sent to %1").arg(who);
    }
    note(text, delivery.via);
    co_return std::pair{delivery, took};
}

// The newest event comes first, and the oldest fall off the end beyond maxLog.
void Net::note(const QString& text, const std::optional<QString>& route)
{
    m_log.prepend(NetEvent{text, route, Clock::current().now()});
    while (m_log.size() > maxLog) m_log.removeLast();
    Q_EMIT changed();
}

}  // namespace velan
