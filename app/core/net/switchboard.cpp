/*
 * Sends envelopes to peers over whichever carriers can reach them, and turns arriving bytes back
 * into envelopes. On the way out, send() encodes, seals and wraps once, then splits anew for each
 * route that routes() allows, until one route settles the delivery. On the way in, arrivedFrom()
 * joins parts, opens the seal, and passes the envelope to the acknowledgement waiters or the
 * broadcasts. The two halves meet in m_ackWaits, where a sender leaves a completer under the
 * envelope's id and an arriving acknowledgement completes it. Carriers are held by weak pointers,
 * so code that resumes after an await checks them again.
 */
#include "core/net/switchboard.h"

#include "core/core_log.h"
#include "core/net/net_crypto.h"
#include "velan/clock.h"
#include "velan/log_line.h"

#include <algorithm>

namespace velan {

QString Delivery::toString() const
{
    // Without a route the notes are the only explanation, so they are printed just in this case.
    if (!via) return QStringLiteral("Delivery(%1 not sent: %2)").arg(id, notes.join(QStringLiteral("; ")));
    QString out = QStringLiteral("Delivery(%1 via %2").arg(id, *via);
    if (acked) {
        out += QStringLiteral(", acked");
    } else if (handed == Handed::held) {
        out += QStringLiteral(", held");
    }
    return out + QLatin1Char(')');
}

// Races the future against a timer: both callbacks hold the same completer, and the one that fires
// first decides the answer. When the timer wins, the other callback stays registered and may still
// call complete() later. The future itself is not cancelled by a timeout.
QCoro::Task<bool> waitAtMost(Future<void> future, qint64 ms)
{
    if (future.isReady()) co_return true;
    Completer<bool> first;
    future.onReady([first]() mutable { first.complete(true); });
    Clock& clock = Clock::current();
    const Clock::TimerId timer = clock.schedule(ms, [first]() mutable { first.complete(false); });
    const bool came = co_await first.future();
    clock.cancel(timer);
    co_return came;
}

Switchboard::Switchboard(QString ownId, PeerLookup lookup, QStringList order, QSet<QString> switchedOff,
                         QObject* parent)
    : QObject(parent),
      m_ownId(std::move(ownId)),
      m_lookup(std::move(lookup)),
      m_order(std::move(order)),
      m_switchedOff(std::move(switchedOff))
{
}

// The carriers may live on after this object, and both callbacks capture this, so they must be cut
// off here.
Switchboard::~Switchboard()
{
    for (auto& [id, route] : m_routes) {
        route.arrivals.cancel();
        QObject::disconnect(route.state);
    }
}

void Switchboard::raise()
{
    ++m_changes;
    Q_EMIT changed(m_changes);
}

void Switchboard::clearSwitchedOff(const QString& route)
{
    m_switchedOff.remove(route);
}

QList<Carrier*> Switchboard::carriers() const
{
    // The map yields ids in their own order and the sort is stable, so ids missing from m_order
    // keep that order at the end. With m_order "b", "a" and carriers a, b, c, the ranks are 1, 0,
    // 2 and the result is b, a, c.
    QList<Carrier*> out;
    for (const auto& [id, route] : m_routes) {
        if (route.carrier) out.append(route.carrier.data());
    }
    std::stable_sort(out.begin(), out.end(), [this](Carrier* a, Carrier* b) {
        const auto rank = [this](Carrier* c) {
            const qsizetype at = m_order.indexOf(c->id());
            return at < 0 ? m_order.size() : at;
        };
        return rank(a) < rank(b);
    });
    return out;
}

Carrier* Switchboard::carrier(const QString& id) const
{
    const auto it = m_routes.find(id);
    return it == m_routes.end() ? nullptr : it->second.carrier.data();
}

void Switchboard::add(Carrier* carrier)
{
    const QString id = carrier->id();
    // A carrier with the same id replaces the earlier one. Its subscriptions are cut first, and
    // listeners then see two changes, one from remove() and one from here.
    if (m_routes.count(id)) remove(id);
    Route route;
    route.carrier = carrier;
    route.arrivals = carrier->arrived().listen([this](const Arrived& a) { arrivedFrom(a); });
    route.state = connect(carrier, &Carrier::stateChanged, this, [this]() { raise(); });
    m_routes.emplace(id, std::move(route));
    raise();
}

void Switchboard::remove(const QString& id)
{
    auto it = m_routes.find(id);
    if (it == m_routes.end()) return;
    it->second.arrivals.cancel();
    QObject::disconnect(it->second.state);
    m_routes.erase(it);
    raise();
}

void Switchboard::start()
{
    for (Carrier* c : carriers()) {
        if (!m_switchedOff.contains(c->id())) spawn(c->start());
    }
}

QCoro::Task<> Switchboard::stop()
{
    // Weak pointers, because a carrier can be destroyed while an earlier one is being stopped.
    // They stop one after another, and a failure is logged so that the rest still get their turn.
    QList<QPointer<Carrier>> all;
    for (Carrier* c : carriers()) all.append(c);
    for (const QPointer<Carrier>& c : all) {
        if (!c) continue;
        try {
            co_await c->stop();
        } catch (...) {
            logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a carrier did not stop: ") + errorText(std::current_exception()));
        }
    }
}

QCoro::Task<> Switchboard::setOn(QString route)
{
    // Marked before the stop is awaited, so routes() already passes the carrier over while it is
    // stopping.
    m_switchedOff.insert(route);
    QPointer<Switchboard> self(this);
    if (QPointer<Carrier> c = carrier(route)) {
        try {
            co_await c->stop();
        } catch (...) {
            logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a carrier switched off did not stop: ") + errorText(std::current_exception()));
        }
    }
    // The switchboard may have been destroyed during the wait.
    if (self) raise();
}

QList<Carrier*> Switchboard::routes(const NetPeer& peer, bool metered, const std::optional<QStringList>& only,
                                    qsizetype size) const
{
    QList<Carrier*> out;
    for (Carrier* c : carriers()) {
        const QString id = c->id();
        if (m_switchedOff.contains(id) || (only && !only->contains(id))) continue;
        if (c->state() != CarrierState::up) continue;
        const CarrierTraits t = c->traits();
        if (t.metered && !metered) continue;
        if (!c->reaches(peer)) continue;
        // A packet fits whole, or when its body fits into the allowed parts, each of which loses
        // its own header. With maxPacket 100 and maxParts 4, a part carries 77 bytes and four
        // carry 308, so packets up to 308 + 17 = 325 bytes pass.
        const bool fits = size <= t.maxPacket
                          || (t.maxParts > 1
                              && qint64(t.maxPacket - Packet::partHeaderSize) * t.maxParts >= size - Packet::headerSize);
        if (fits) out.append(c);
    }
    return out;
}

// Finds or creates the completer for this id, so several routes tried for one envelope wait on the
// same one.
Completer<void> Switchboard::pendingAck(const QString& id)
{
    auto it = m_ackWaits.find(id);
    if (it == m_ackWaits.end()) it = m_ackWaits.emplace(id, Completer<void>()).first;
    return it->second;
}

// Tries the chosen routes in order. A failure or a missed acknowledgement moves on to the next; an
// acknowledgement, or a handover that expects none, ends the search. Arguments are taken by value
// because the coroutine outlives the call that started it.
QCoro::Task<Delivery> Switchboard::send(NetPeer peer, Envelope envelope, bool metered,
                                        std::optional<QStringList> only, bool sealed, bool urgent)
{
    const QString id = envelope.id();
    // Refuses instead of falling back to sending in the clear.
    if (sealed && !peer.key) co_return Delivery{id, {}, {}, false, {QStringLiteral("no key is held for them, and it was to be sealed")}};

    QByteArray packet;
    try {
        QByteArray bytes = envelope.encode();
        if (sealed) bytes = NetCrypto::seal(*peer.key, bytes);
        packet = Packet::wrap(m_ownId, bytes, sealed);
    } catch (...) {
        co_return Delivery{id, {}, {}, false, {errorText(std::current_exception())}};
    }

    QStringList notes;
    QList<QPointer<Carrier>> chosen;
    for (Carrier* c : routes(peer, metered, only, packet.size())) chosen.append(c);
    if (chosen.isEmpty()) notes.append(QStringLiteral("no route reaches them now"));

    // Each await below may outlive the switchboard, so members are touched only after checking
    // this.
    QPointer<Switchboard> self(this);
    std::optional<Delivery> kept;
    // A std::function, not a lambda: it lives in the coroutine's frame, which needs a type with linkage.
    const std::function<void()> forget = [&]() {
        if (self) m_ackWaits.erase(id);
    };
    for (const QPointer<Carrier>& carrier : chosen) {
        if (!carrier || !self) continue;
        const QString route = carrier->id();
        const CarrierTraits traits = carrier->traits();
        const auto parts = Packet::split(packet, traits.maxPacket, traits.maxParts);
        if (!parts) {
            notes.append(route + QStringLiteral(": too long"));
            continue;
        }
        std::optional<Completer<void>> pending;
        // Registered before the first part leaves, since the answer may arrive while later parts
        // are still being sent. The entry survives a timeout, so a late answer to the first route
        // also ends the wait on the second.
        if (envelope.ack() && traits.acks) pending = pendingAck(id);

        Handed handed = Handed::passed;
        std::exception_ptr failure;
        try {
            // One failing part gives up the whole route, and the next route starts again from the
            // full packet. A single held part makes the whole delivery count as held.
            for (const QByteArray& part : *parts) {
                if (!carrier) throw CarrierError(QStringLiteral("the route is gone"));
                if (co_await carrier->send(peer, part) == Handed::held) handed = Handed::held;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            notes.append(route + QStringLiteral(": ") + errorText(failure));
            continue;
        }
        notes.append(route);

        if (handed == Handed::held) {
            // Only the first route that took the packet is kept. An urgent envelope goes on
            // looking for a route that passes it on at once, with this one as the fallback.
            if (!kept) kept = Delivery{id, route, Handed::held, false, notes};
            if (urgent) continue;
            forget();
            co_return *kept;
        }
        if (!pending) {
            forget();
            co_return Delivery{id, route, Handed::passed, false, notes};
        }
        // On a timeout the envelope goes out again by the next route, so the peer may get it
        // twice; the receiving side drops the repeat in fresh().
        if (co_await waitAtMost(pending->future(), traits.ackWaitMs)) {
            forget();
            co_return Delivery{id, route, Handed::passed, true, notes};
        }
        if (!kept) kept = Delivery{id, route, Handed::passed, false, notes};
    }
    forget();
    // Names the first route that took the packet but gives the notes of all attempts. If route a
    // gets no answer and route b then fails, the result is via a, not acked, with notes for both.
    co_return Delivery{id, kept ? kept->via : std::nullopt, kept ? kept->handed : std::nullopt, false, notes};
}

// Remembers the last maxSeen keys: the set answers the lookup, the deque knows the oldest. Key
// 2001 pushes out the first, which would then count as new again. Seeing a key again does not
// renew its place.
bool Switchboard::fresh(const QString& key)
{
    if (m_seen.contains(key)) return false;
    m_seen.insert(key);
    m_seenOrder.push_back(key);
    if (int(m_seenOrder.size()) > maxSeen) {
        m_seen.remove(m_seenOrder.front());
        m_seenOrder.pop_front();
    }
    return true;
}

// Packets that fail a check are dropped silently. The order matters: the sender is checked before
// its parts take up room in the joiner, and the seal is opened before the envelope is decoded.
void Switchboard::arrivedFrom(const Arrived& arrived)
{
    const auto packet = Packet::parse(arrived.bytes);
    if (!packet || packet->sender == m_ownId) return;
    // When the carrier knows who sent the bytes, the id inside the packet must agree.
    if (arrived.sender && *arrived.sender != packet->sender) return;
    // Parts never join beyond what the carrier they came by sends.
    const Carrier* via = carrier(arrived.via);
    const auto whole = m_joiner.add(*packet, via ? via->traits().largestPacket() : 0);
    if (!whole) return;

    const std::optional<NetPeer> peer = m_lookup ? m_lookup(whole->sender) : std::nullopt;
    const bool keyed = peer && peer->key;
    QByteArray body = whole->body;
    if (whole->sealed) {
        if (!keyed) return;
        auto opened = NetCrypto::open(*peer->key, whole->body);
        if (!opened) return;
        body = *opened;
    }
    const auto envelope = Envelope::decode(body);
    if (!envelope) return;

    // Without a shared key only an unsealed hello gets through, once per sender and envelope id.
    if (!keyed) {
        if (!whole->sealed && envelope->kind() == kinds::hello && fresh(whole->sender + QLatin1Char(':') + envelope->id()))
            m_hellos.add(HelloRecord{arrived.address, *envelope, whole->sender, arrived.via});
        return;
    }
    // With a shared key nothing unsealed is believed.
    if (!whole->sealed) return;

    // Handled before the request for an answer below, so an acknowledgement is never itself
    // acknowledged.
    if (envelope->kind() == kinds::ack) {
        const QVariant acked = envelope->body().value(QStringLiteral("i"));
        if (acked.typeId() != QMetaType::QString) return;
        const QString ackedId = acked.toString();
        if (auto it = m_ackWaits.find(ackedId); it != m_ackWaits.end()) {
            // Copied and taken out of the map first, so whatever the completion wakes finds the
            // entry already gone.
            Completer<void> done = it->second;
            m_ackWaits.erase(it);
            done.complete();
        }
        // Announced even when no send is waiting any more, so listeners still learn of late
        // answers.
        m_acked.add(ackedId);
        return;
    }
    if (envelope->ack()) {
        // Duplicates are acknowledged too: the first answer may have been lost.
        spawn(send(*peer, Envelope(kinds::ack, QVariantMap{{QStringLiteral("i"), envelope->id()}}, false), false,
                   QStringList{arrived.via}, true));
    }
    // A copy that came by a second route or was sent again stops here, after it has been answered.
    if (fresh(peer->id + QLatin1Char(':') + envelope->id()))
        m_received.add(Received{*peer, *envelope, arrived.via, true});
}

}  // namespace velan
