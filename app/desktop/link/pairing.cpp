/*
 * Carries a pairing attempt from the offer on screen through the comparison of codes to a stored
 * phone, or to failure. The attempt lives in m_attempt: a session opened for it supplies the code,
 * then the two confirmations may come in either order, and whichever is second starts the store.
 * Storing and closing suspend, and in that time the attempt may be cancelled or replaced and the
 * link destroyed, so the code after each wait checks again what it relies on. A finished or failed
 * attempt stays until it is dismissed.
 */
#include "desktop/link/pairing.h"

#include "core/plain.h"
#include "desktop/desk_store.h"
#include "desktop/link/phone_link.h"
#include "velan/clock.h"

#include <QPointer>

namespace velan {

namespace {

const QString kPairingBoth = QStringLiteral("both");
const QString kPairingLocal = QStringLiteral("local");
const QString kPairingRelay = QStringLiteral("relay");
const QString kPairingExpired = QStringLiteral("The code ran out. Show a new one.");
const QString kPairingCancelled = QStringLiteral("Pairing was cancelled on the phone.");
const QString kPairingKeyRefused = QStringLiteral(
    "This computer’s keyring didn’t keep the pairing key (no keyring is running, or its prompt was cancelled), so "
    "this pairing lasts only until Velan Zududaviv closes: the next start asks to pair again.");
const QString kPairingNotSaved = QStringLiteral("The pairing couldn’t be saved on this computer (");
const QString kPairingNotSavedEnd = QStringLiteral(
    "), so it lasts only until Velan Zududaviv closes: the next start asks to pair again.");
const QString kPairingYourPhone = QStringLiteral("Your phone");

constexpr qint64 kPairingCloseAfterMs = 250;

// The arguments are held by value, so the session lives until it has closed even if the link goes
// first. The look comes after the close, once the pairing connection is out of the way.
QCoro::Task<> pairingCloseThenLook(QPointer<PhoneLink> link, std::shared_ptr<LinkSession> session)
{
    auto closing = session->close();
    co_await std::move(closing);
    if (!link) co_return;
    auto looking = link->look();
    co_await std::move(looking);
}

}  // namespace

bool PairingAttempt::expired() const
{
    return Clock::current().elapsedMs() - created > PhoneLink::pairingLifeMs;
}

void PhoneLink::expireAttempt()
{
    // Age counts only while the offer is showing, so an attempt can't run out during the
    // comparison. If the session ends then, the attempt shows again and its age still runs from
    // its creation.
    if (!m_attempt || m_attempt->state != PairingAttempt::stateShowing || !m_attempt->expired()) return;
    m_attempt->state = PairingAttempt::stateFailed;
    m_attempt->error = kPairingExpired;
    Q_EMIT changed();
}

std::shared_ptr<const PairingAttempt> PhoneLink::beginPairing(const QString& mode, const QString& relay)
{
    // A live session would keep the next pass from connecting for the new attempt, so the current
    // one has to end.
    if (const auto current = m_session) spawn(current->close());
    auto attempt = std::make_shared<PairingAttempt>();
    attempt->keys = DeskCrypto::newKeyPair();
    const QByteArray secret = DeskCrypto::randomBytes(16);
    const QString r = relay.trimmed();
    // Without a relay address only the local network can work: "relay" with a blank address
    // becomes "local". With an address, an unknown mode becomes "both".
    const QString m = r.isEmpty() ? kPairingLocal : (link_modes::valid(mode) ? mode : kPairingBoth);
    attempt->offer = DeskOffer{attempt->keys.publicKey, secret, m_deskName, m, r};
    attempt->created = Clock::current().elapsedMs();
    attempt->mode = m;
    m_attempt = attempt;
    // Lifts the wait left by earlier relay failures, so the attempt's own channel can be tried at
    // once.
    m_relayAfter = longAgo;
    Q_EMIT changed();
    lookSoon();
    return attempt;
}

// Called from adopt while an attempt is in progress, so m_attempt is set. Both confirmations start
// again at false because the code comes from this session's pair key; a yes given to an earlier
// code must not count for this one.
void PhoneLink::pairingAdopted(const std::shared_ptr<LinkSession>& session)
{
    PairingAttempt& a = *m_attempt;
    a.state = PairingAttempt::stateCode;
    a.code = DeskCrypto::code(session->pairKey());
    const QVariant name = session->info().value(QStringLiteral("name"));
    a.phoneName = plain::isNothing(name) ? kPairingYourPhone : plain::textForm(name);
    a.deskConfirmed = false;
    a.phoneConfirmed = false;
    if (const auto mode = link_modes::read(session->info().value(QStringLiteral("mode")))) a.mode = *mode;
    Q_EMIT changed();
}

void PhoneLink::pairingEvent(const LinkEvent& event)
{
    PairingAttempt& a = *m_attempt;
    if (event.name == QLatin1String("mode")) {
        // An unknown mode leaves the current one in place.
        if (const auto mode = link_modes::read(event.args.value(QStringLiteral("mode")))) a.mode = *mode;
    } else if (event.name == QLatin1String("confirmed")) {
        a.phoneConfirmed = true;
        finishIfBoth();
    } else if (event.name == QLatin1String("cancel")) {
        a.state = PairingAttempt::stateFailed;
        a.error = kPairingCancelled;
        a.code.reset();
        if (const auto s = m_session) spawn(s->close());
    }
    Q_EMIT changed();
}

void PhoneLink::confirmPairing()
{
    // A second press does nothing, so the phone hears one "confirmed" for a code.
    if (!m_attempt || m_attempt->state != PairingAttempt::stateCode || m_attempt->deskConfirmed) return;
    m_attempt->deskConfirmed = true;
    if (m_session) m_session->event(QStringLiteral("confirmed"));
    finishIfBoth();
    Q_EMIT changed();
}

void PhoneLink::finishIfBoth()
{
    const auto a = m_attempt;
    if (!a || a->state != PairingAttempt::stateCode || !a->deskConfirmed || !a->phoneConfirmed || !m_session ||
        a->finishing)
        return;
    // Set before the store starts: a repeated "confirmed" from the phone comes through here again
    // and must not start a second one.
    a->finishing = true;
    // The session and its address are passed along because the members may change while the phone
    // is being stored.
    spawn(finish(a, m_session, m_sessionPeer));
}

// A pairing whose key or file cannot be stored still holds for this run; `notKept` says why it
// ends with the program, and no earlier pairing comes back at the next start in its place.
QCoro::Task<> PhoneLink::finish(std::shared_ptr<PairingAttempt> a, std::shared_ptr<LinkSession> session,
                                std::optional<Peer> peer)
{
    QPointer<PhoneLink> self(this);
    const QByteArray key = session->pairKey();
    PairedPhone phone;
    phone.id = DeskCrypto::id(key);
    phone.name = a->phoneName;
    phone.key = key;
    phone.mode = a->mode;
    phone.relay = a->offer.r;
    phone.since = Clock::current().now();
    // Only an address reached on the local network is worth trying again; a phone paired through
    // the relay gets none.
    if (session->transport().via() == kPairingLocal && peer) {
        phone.host = peer->host;
        phone.port = peer->port;
    }

    bool stored = false;
    QString why;
    try {
        auto saving = m_store->save(phone);
        stored = co_await std::move(saving);
        if (!stored) why = kPairingKeyRefused;
    } catch (...) {
        why = kPairingNotSaved + errorText(std::current_exception()) + kPairingNotSavedEnd;
    }
    if (!self) co_return;
    a->finishing = false;

    if (m_attempt != a || a->state == PairingAttempt::stateFailed) {
        // Abandoned while it was being stored: the store goes back to what the link holds.
        if (stored && m_paired) {
            spawn(m_store->save(*m_paired));
        } else if (stored) {
            spawn(m_store->clear());
        }
        co_return;
    }
    if (stored) {
        m_notKept.reset();
    } else {
        m_notKept = why;
        spawn(m_store->clear());
    }

    m_paired = phone;
    Q_EMIT pairingReset();
    a->state = PairingAttempt::stateDone;
    a->code.reset();
    // A local connection goes on as the paired link. A relay one can't, since the pairing channel
    // differs from the channel derived from the pair key.
    if (m_session == session && live() && session->transport().via() == kPairingLocal && phone.mode != kPairingRelay) {
        m_ready.add();
        Q_EMIT changed();
        lookSoon();
        co_return;
    }
    // The pairing session was keyed for pairing; the phone is met again as a paired phone.
    if (m_session == session) dropSession();
    Q_EMIT changed();
    // The session is already dropped, so sessionEnded will ignore its end and start no look; the
    // delayed step does that itself.
    Timer::singleShot(kPairingCloseAfterMs, this, [self, session]() { spawn(pairingCloseThenLook(self, session)); });
}

QCoro::Task<> PhoneLink::cancelPairing()
{
    const auto a = m_attempt;
    if (!a) co_return;
    QPointer<PhoneLink> self(this);
    const auto session = m_session;
    if (a->state == PairingAttempt::stateCode && session) session->event(QStringLiteral("cancel"));
    // Cleared before the close: otherwise sessionEnded would put an attempt in "code" back to
    // showing, and a store under way would still take it as current.
    m_attempt.reset();
    if (session) {
        auto closing = session->close();
        co_await std::move(closing);
    }
    if (!self) co_return;
    Q_EMIT changed();
    lookSoon();
}

void PhoneLink::pairingShown()
{
    // An attempt in progress is left alone. Until a finished one is cleared here, online() stays
    // false even with a live session.
    if (!m_attempt || (m_attempt->state != PairingAttempt::stateDone && m_attempt->state != PairingAttempt::stateFailed)) return;
    m_attempt.reset();
    Q_EMIT changed();
}

}  // namespace velan
