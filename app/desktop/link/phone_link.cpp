/*
 * Keeps one working session with the paired phone, or with the phone being paired, over the local
 * network or a relay. Timers, address changes, relay changes and ended sessions all lead to
 * look(), which runs one pass at a time; a pass tries local addresses first and then the relay,
 * and a session that opens is handed to adopt(). From then on m_session is the one in force, and
 * events or endings of other sessions are ignored. An attempt in progress takes precedence over
 * the paired phone in choosing mode, channel and keys. Coroutines can outlive the link or its
 * pairing, so they hold a guarded pointer and check it after waiting, before they touch members.
 */
#include "desktop/link/phone_link.h"

#include "core/phone_errors.h"
#include "core/plain.h"
#include "desktop/desk_store.h"
#include "desktop/link/link_log.h"
#include "desktop/mac_platform.h"
#include "velan/clock.h"
#include "velan/log_line.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <limits>

namespace velan {

namespace {

const QString kBoth = QStringLiteral("both");
const QString kLocal = QStringLiteral("local");
const QString kRelay = QStringLiteral("relay");

constexpr qint64 kPingTimeoutMs = PhoneLink::helloTimeoutMs;
constexpr qint64 kLookAfterEndMs = 200;
constexpr qint64 kCloseAfterUnpairMs = 150;

qint64 monotonic()
{
    return Clock::current().elapsedMs();
}

QVariantMap modeArgs(const QString& mode)
{
    return {{QStringLiteral("mode"), mode}};
}

}  // namespace

PhoneLink::PhoneLink(BonjourFinder* finder, QList<Peer> staticPeers, QString deskName, DeskStore* store,
                     QObject* parent)
    : QObject(parent),
      m_store(store),
      m_deskName(std::move(deskName)),
      m_finder(finder),
      m_staticPeers(std::move(staticPeers)),
      m_lastUpgrade(longAgo),
      m_relayAfter(longAgo),
      m_lookTimer(new Timer(this)),
      m_pingTimer(new Timer(this))
{
    // The timers are only wired here; they begin to run in start(), once the stored phone has been
    // read.
    connect(m_lookTimer, &Timer::timeout, this, [this]() { lookSoon(); });
    connect(m_pingTimer, &Timer::timeout, this, [this]() { spawn(ping()); });
}

PhoneLink::~PhoneLink()
{
    // Events are cut off first, so none arrives while members are being torn down. Sessions still
    // in their handshake are not in m_session, which is why m_opening is walked as well.
    m_sessionEvents.cancel();
    if (auto s = std::move(m_session)) spawn(s->close());
    for (const auto& opening : std::exchange(m_opening, {})) {
        if (auto s = opening.lock()) spawn(s->close());
    }
    if (auto r = std::move(m_relay)) spawn(r->close());
}

// ---- the state in force

bool PhoneLink::inProgress() const
{
    return m_attempt && m_attempt->inProgress();
}

bool PhoneLink::live() const
{
    return m_session && m_session->isReady() && !m_session->hasEnded();
}

QString PhoneLink::modeInForce() const
{
    // The mode of the offer as it was shown, not the attempt's own mode, which the phone may
    // change during the comparison. That change takes effect with the stored phone.
    if (inProgress()) return m_attempt->offer.m;
    return m_paired ? m_paired->mode : kBoth;
}

QString PhoneLink::relayBase() const
{
    if (inProgress()) return m_attempt->offer.r.trimmed();
    return m_paired ? m_paired->relay.trimmed() : QString();
}

bool PhoneLink::localWanted() const
{
    return (inProgress() || m_paired) && modeInForce() != kRelay;
}

bool PhoneLink::relayWanted() const
{
    return (inProgress() || m_paired) && modeInForce() != kLocal && !relayBase().isEmpty();
}

std::optional<QString> PhoneLink::relayUrl() const
{
    if (!relayWanted()) return std::nullopt;
    // Trailing slashes go, so "base//" and "base" give the same address. The channel differs
    // between pairing and paired use, and that difference makes holdRelay replace its socket when
    // one turns into the other.
    QString base = relayBase();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString channel = inProgress() ? DeskCrypto::pairingChannel(m_attempt->offer.s)
                                         : DeskCrypto::relayChannel(m_paired->key);
    return base + QLatin1Char('/') + channel;
}

QString PhoneLink::relayToken() const
{
    // Needs an attempt in progress or a paired phone, or m_paired is dereferenced while empty.
    // holdRelay calls it only after relayUrl has given an address, which ensures this.
    return inProgress() ? DeskCrypto::pairingToken(m_attempt->offer.s) : DeskCrypto::relayToken(m_paired->key);
}

QCoro::Task<QVariant> PhoneLink::request(QString name, std::optional<QVariantMap> args, qint64 timeoutMs)
{
    if (!live() || inProgress() || !m_paired) throw LinkDown(LinkDown::unreachable());
    // A copy keeps this session alive until the answer comes, even if m_session is replaced
    // meanwhile.
    const std::shared_ptr<LinkSession> session = m_session;
    auto asking = session->request(std::move(name), std::move(args), timeoutMs);
    co_return co_await std::move(asking);
}

std::optional<QString> PhoneLink::via() const
{
    if (!live()) return std::nullopt;
    return m_session->transport().via();
}

bool PhoneLink::online() const
{
    // An attempt counts even when done or failed, so the phone is not reported online until the
    // attempt has been dismissed.
    return via().has_value() && !m_attempt;
}

QList<Peer> PhoneLink::candidates() const
{
    // The order is the order of trying: fixed addresses, the last one that worked, then those
    // found on the network. A duplicate keeps its first place. Host text is compared as it stands,
    // so a name and the number it resolves to are both tried.
    QList<Peer> out;
    QSet<Peer> seen;
    const auto add = [&](const Peer& p) {
        if (seen.contains(p)) return;
        seen.insert(p);
        out.append(p);
    };
    for (const Peer& p : m_staticPeers) add(p);
    if (m_paired && m_paired->host && m_paired->port && !m_paired->host->isEmpty() && *m_paired->port >= 1 &&
        *m_paired->port <= 65535)
        add(Peer{*m_paired->host, *m_paired->port});
    if (m_finder)
        for (const Peer& p : m_finder->peers()) add(p);
    return out;
}

// ---- start, look, ping

QCoro::Task<> PhoneLink::start()
{
    if (m_started) co_return;
    m_started = true;
    QPointer<PhoneLink> self(this);
    auto loading = m_store->load();
    std::optional<PairedPhone> stored = co_await std::move(loading);
    if (!self) co_return;
    // A pairing finished while the record was read is newer than the record.
    if (!m_paired) m_paired = std::move(stored);
    if (m_finder) {
        // The callback sits in the finder, which is not created here, so it checks that the link
        // still exists.
        m_finder->onChange = [self]() {
            if (self) self->lookSoon();
        };
        m_finder->start();
    }
    m_lookTimer->start(lookEveryMs);
    m_pingTimer->start(pingEveryMs);
    Q_EMIT changed();
    lookSoon();
}

void PhoneLink::lookSoon()
{
    spawn(look());
}

QCoro::Task<> PhoneLink::look()
{
    // Passes must not overlap, or two could open sessions side by side. Requests made during a
    // pass fold into a single further pass: five calls while one runs lead to one more.
    if (m_looking) {
        m_lookAgain = true;
        co_return;
    }
    m_looking = true;
    QPointer<PhoneLink> self(this);
    std::exception_ptr failure;
    try {
        auto running = pass();
        co_await std::move(running);
    } catch (...) {
        // Held back until the flags are reset. If it left from here, m_looking would stay true and
        // no later look would run.
        failure = std::current_exception();
    }
    if (!self) co_return;
    m_looking = false;
    if (m_lookAgain) {
        m_lookAgain = false;
        // Posted rather than called, so this pass unwinds before the next begins.
        detail::postToLoop([self]() {
            if (self) self->lookSoon();
        });
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> PhoneLink::pass()
{
    QPointer<PhoneLink> self(this);
    expireAttempt();
    // Done on each pass, even with a live local session, so the relay socket is ready if the local
    // connection goes. A socket started here is seldom of use in the same pass; its change
    // callback brings another look.
    holdRelay();
    if (!inProgress() && !m_paired) co_return;
    if (!live()) {
        if (localWanted()) {
            auto trying = tryLocal();
            const bool reached = co_await std::move(trying);
            if (!self || reached) co_return;
        }
        if (relayWanted()) {
            auto trying = tryRelay();
            co_await std::move(trying);
        }
        co_return;
    }
    // A session through the relay stays in use while a local one is tried, and adopt retires it
    // only after the new one has opened.
    if (m_session->transport().via() == kRelay && localWanted() && monotonic() - m_lastUpgrade >= upgradeEveryMs) {
        // Stamped before the try, so failures wait out the interval too.
        m_lastUpgrade = monotonic();
        auto trying = tryLocal();
        co_await std::move(trying);
    }
}

void PhoneLink::holdRelay()
{
    const std::optional<QString> url = relayUrl();
    // The socket goes if it has ended, if the relay is no longer wanted, or if the address has
    // changed with the pairing or the phone.
    if (m_relay && (m_relay->hasEnded() || !url || m_relay->url() != *url)) {
        // Only an unexpected end counts as a failure; a changed address carries no wait.
        if (m_relay->hasEnded() && url && m_relay->url() == *url) {
            ++m_relayFails;
            // The wait doubles and then holds: failures 1, 2, 3, 4 give 2, 4, 8, 16 seconds, and
            // the fifth and later ones give 32.
            const int step = std::clamp(m_relayFails, 1, 5) - 1;
            const qint64 seconds = std::clamp<qint64>(qint64(2) << step, 2, 60);
            m_relayAfter = monotonic() + seconds * 1000;
        }
        auto old = std::exchange(m_relay, nullptr);
        spawn(old->close());
    }
    if (!url || m_relay) return;
    if (monotonic() < m_relayAfter) return;

    QPointer<PhoneLink> self(this);
    // The callback needs the socket before create() has returned it, so it goes through this
    // holder, filled just below. The pointer is weak so that the callback doesn't keep its own
    // socket alive.
    auto holder = std::make_shared<std::weak_ptr<RelaySocket>>();
    auto socket = RelaySocket::create(*url, relayToken(), inProgress(), [self, holder]() {
        if (!self) return;
        // Reaching the relay is not enough to end the back-off; it must have accepted the token.
        if (auto s = holder->lock(); s && s->isAuthed()) self->m_relayFails = 0;
        // Not from inside the socket's own handling.
        detail::postToLoop([self]() {
            if (self) self->lookSoon();
        });
    });
    *holder = socket;
    m_relay = socket;
    spawn(socket->connect());
}

QCoro::Task<bool> PhoneLink::tryLocal()
{
    QPointer<PhoneLink> self(this);
    const QList<Peer> list = candidates();
    for (const Peer& peer : list) {
        // Checked before each address, since the earlier try may have waited long enough for the
        // link, the attempt or the phone to go.
        if (!self || (!inProgress() && !m_paired)) co_return false;
        try {
            auto connecting = TcpTransport::connect(peer.host, quint16(peer.port));
            std::shared_ptr<TcpTransport> transport = co_await std::move(connecting);
            // No session owns the transport yet, so it has to be closed here.
            if (!self) {
                spawn(transport->close());
                co_return false;
            }
            auto opening = openOn(transport);
            std::shared_ptr<LinkSession> session = co_await std::move(opening);
            if (!self) co_return false;
            adopt(session, peer);
            co_return true;
        } catch (...) {
            // The next address, or the next pass.
            logLine(lcLink(), QtDebugMsg, QStringLiteral("connecting on the local network failed: ") + errorText(std::current_exception()));
        }
    }
    co_return false;
}

QCoro::Task<bool> PhoneLink::tryRelay()
{
    // The relay only helps once it has accepted this computer and the phone is there too. Until
    // then the pass ends without a session and a change of the socket starts another.
    if (!m_relay || !m_relay->isAuthed() || !m_relay->isPeerHere()) co_return false;
    QPointer<PhoneLink> self(this);
    // Taken before the wait, because the state may differ by the time a refusal arrives.
    const bool pairing = inProgress();
    try {
        auto opening = openOn(m_relay->transport());
        std::shared_ptr<LinkSession> session = co_await std::move(opening);
        if (!self) co_return false;
        adopt(session, std::nullopt);
        co_return true;
    } catch (const LinkRefused& refused) {
        // "unknown" speaks of the paired phone only if no pairing was under way at either end of
        // the try. The phone's record is kept; only the flag is set, once, and the next adopted
        // session clears it.
        if (self && !pairing && !inProgress() && m_paired && refused.reason() == QLatin1String("unknown") &&
            !m_phoneForgot) {
            m_phoneForgot = true;
            Q_EMIT changed();
        }
        logLine(lcLink(), QtDebugMsg, QStringLiteral("the phone refused the link through the relay: ") + refused.text());
    } catch (...) {
        logLine(lcLink(), QtDebugMsg, QStringLiteral("connecting through the relay failed: ") + errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<std::shared_ptr<LinkSession>> PhoneLink::openOn(std::shared_ptr<FrameTransport> transport)
{
    auto session = LinkSession::create(std::move(transport));
    // What the session is opened for is noted now and compared after the handshake. Comparing the
    // attempt itself, not just its state, catches a new attempt begun in the meantime.
    const std::shared_ptr<PairingAttempt> attempt = inProgress() ? m_attempt : nullptr;
    const QString pairedId = m_paired ? m_paired->id : QString();
    QString id;
    LinkSession::Keys keys;
    if (attempt) {
        id = DeskCrypto::pairingId(attempt->offer.s);
        keys = LinkSession::Keys::forPairing(attempt->keys, attempt->offer.s);
    } else if (m_paired) {
        id = m_paired->id;
        keys = LinkSession::Keys::paired(m_paired->key);
    } else {
        spawn(session->close());
        throw LinkDown(LinkDown::unreachable());
    }
    QPointer<PhoneLink> self(this);
    // The list is weak, so it keeps no session alive; it lets the destructor find those still
    // opening. Entries of sessions already gone are removed here, which keeps it from growing.
    std::erase_if(m_opening, [](const std::weak_ptr<LinkSession>& s) { return s.expired(); });
    m_opening.push_back(session);
    auto opening = session->open(id, m_deskName, std::move(keys));
    co_await std::move(opening);
    // What it was opened for may have gone while it opened.
    const bool stillWanted =
        self && (attempt ? m_attempt == attempt && attempt->inProgress()
                         : !inProgress() && m_paired && m_paired->id == pairedId);
    if (!stillWanted) {
        spawn(session->close());
        throw LinkDown(LinkDown::unreachable());
    }
    co_return session;
}

void PhoneLink::adopt(const std::shared_ptr<LinkSession>& session, std::optional<Peer> peer)
{
    // The new session takes its place before the old one closes, so sessionEnded doesn't mistake
    // the old one's end for the loss of the link.
    auto previous = std::exchange(m_session, session);
    m_sessionPeer = std::move(peer);
    if (previous && previous != session && !previous->hasEnded()) {
        previous->event(QStringLiteral("bye"));
        spawn(previous->close());
    }
    m_phoneForgot = false;

    QPointer<PhoneLink> self(this);
    // The listeners belong to the session itself, so a strong pointer in them could keep it alive
    // for good.
    std::weak_ptr<LinkSession> weak = session;
    m_sessionEvents = session->events().listen([self, weak](const LinkEvent& e) {
        auto s = weak.lock();
        if (self && s) self->onSessionEvent(s, e);
    });
    session->closed().onReady([self, weak]() {
        auto s = weak.lock();
        if (self && s) self->sessionEnded(s);
    });

    if (inProgress()) {
        pairingAdopted(session);
        return;
    }
    if (!m_paired) return;
    PairedPhone& phone = *m_paired;
    const QVariant name = session->info().value(QStringLiteral("name"));
    // A missing, empty or non-text name leaves the known one.
    if (plain::isText(name) && !name.toString().isEmpty()) phone.name = name.toString();
    if (m_sessionPeer) {
        phone.host = m_sessionPeer->host;
        phone.port = m_sessionPeer->port;
    }
    // A mode chosen here while the phone was away wins over the one the phone reports, and is sent
    // now. Otherwise the phone's mode is taken over.
    if (m_modePending) {
        session->event(QStringLiteral("mode"), modeArgs(phone.mode));
        m_modePending = false;
    } else if (const auto mode = link_modes::read(session->info().value(QStringLiteral("mode")))) {
        phone.mode = *mode;
    }
    saveQuietly();
    m_ready.add();
    Q_EMIT changed();
}

void PhoneLink::saveQuietly()
{
    if (!m_paired) return;
    QPointer<PhoneLink> self(this);
    // The link and the save are parameters, not captures: parameters live in the coroutine's
    // frame, while captures would vanish with the temporary lambda at the end of this statement.
    spawn([](QPointer<PhoneLink> link, QCoro::Task<bool> saving) -> QCoro::Task<> {
        try {
            const bool stored = co_await std::move(saving);
            if (link) link->keptNow(stored);
        } catch (...) {
            qCWarning(lcLink) << "The paired phone was not saved:" << errorText(std::current_exception());
        }
    }(self, m_store->save(*m_paired)));
}

void PhoneLink::keptNow(bool stored)
{
    // A later refusal leaves the record an earlier save kept; only a success changes what lasts.
    if (!stored || !m_notKept) return;
    m_notKept.reset();
    Q_EMIT changed();
}

void PhoneLink::onSessionEvent(const std::shared_ptr<LinkSession>& session, const LinkEvent& event)
{
    if (session != m_session) return;
    // During the comparison each event goes to the pairing step, and names it doesn't know are
    // dropped rather than passed to listeners.
    if (m_attempt && m_attempt->state == PairingAttempt::stateCode) {
        pairingEvent(event);
        return;
    }
    if (event.name == QLatin1String("unpaired")) {
        spawn(forget());
        return;
    }
    if (event.name == QLatin1String("mode")) {
        const auto mode = link_modes::read(event.args.value(QStringLiteral("mode")));
        if (!mode || !m_paired) return;
        m_paired->mode = *mode;
        saveQuietly();
        Q_EMIT changed();
        lookSoon();
        return;
    }
    m_events.add(event);
}

QCoro::Task<> PhoneLink::ping()
{
    if (!live() || inProgress()) co_return;
    QPointer<PhoneLink> self(this);
    const std::shared_ptr<LinkSession> session = m_session;
    try {
        auto asking = session->request(QStringLiteral("ping"), std::nullopt, kPingTimeoutMs);
        co_await std::move(asking);
    } catch (...) {
        logLine(lcLink(), QtDebugMsg, QStringLiteral("the phone did not answer a ping: ") + errorText(std::current_exception()));
        // A silent connection may still look open, so a failed ping closes it; sessionEnded then
        // starts the search for a new one. If another session has taken over meanwhile, it is left
        // alone.
        if (self && m_session == session) spawn(session->close());
    }
}

void PhoneLink::dropSession()
{
    // Nothing is closed here. A caller that still needs to close the session or say goodbye must
    // hold its own pointer first.
    m_session.reset();
    m_sessionPeer.reset();
    m_sessionEvents.cancel();
}

void PhoneLink::sessionEnded(const std::shared_ptr<LinkSession>& session)
{
    if (session != m_session) return;
    dropSession();
    if (m_attempt && m_attempt->state == PairingAttempt::stateCode) {
        // The offer can be used again, and the next session brings its own code, so neither
        // confirmation may carry over.
        m_attempt->state = PairingAttempt::stateShowing;
        m_attempt->code.reset();
        m_attempt->deskConfirmed = false;
        m_attempt->phoneConfirmed = false;
    }
    Q_EMIT changed();
    Timer::singleShot(kLookAfterEndMs, this, [this]() { lookSoon(); });
}

// ---- mode, unpairing, forgetting

QCoro::Task<> PhoneLink::setMode(QString mode)
{
    if (!m_paired || !link_modes::valid(mode)) co_return;
    // "both" and "relay" need a relay address; without one the request is dropped silently.
    if (mode != kLocal && m_paired->relay.trimmed().isEmpty()) co_return;
    QPointer<PhoneLink> self(this);
    m_paired->mode = mode;
    std::exception_ptr failure;
    bool stored = false;
    try {
        auto saving = m_store->save(*m_paired);
        stored = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();  // the change holds for this run; the caller hears why it won't last
    }
    // The phone may have been unpaired while the record was being saved.
    if (!self || !m_paired) co_return;
    keptNow(stored);
    if (live()) {
        // A live phone hears of the change at once; otherwise adopt sends it with the next
        // session.
        m_session->event(QStringLiteral("mode"), modeArgs(mode));
        const QString via = m_session->transport().via();
        // The session ends only if the new mode rules out its route: "both" keeps either, while
        // "local" ends one through the relay.
        if ((mode == kLocal && via == kRelay) || (mode == kRelay && via == kLocal)) spawn(m_session->close());
    } else {
        m_modePending = true;
    }
    Q_EMIT changed();
    lookSoon();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> PhoneLink::unpair()
{
    if (!m_paired) co_return;
    QPointer<PhoneLink> self(this);
    // Session, relay and phone are taken out before the first wait, so a pass that runs meanwhile
    // finds nothing to connect to. The local pointers keep both connections open for the goodbyes,
    // and after the waits only they are used, unless the link still exists.
    const std::shared_ptr<LinkSession> keptSession = m_session;
    const std::shared_ptr<RelaySocket> keptRelay = std::exchange(m_relay, nullptr);
    dropSession();
    m_paired.reset();
    m_notKept.reset();
    m_phoneForgot = false;
    m_modePending = false;
    Q_EMIT pairingReset();
    auto clearing = m_store->clear();
    co_await std::move(clearing);
    if (keptSession && keptSession->isReady() && !keptSession->hasEnded())
        keptSession->event(QStringLiteral("unpaired"));
    if (keptRelay && keptRelay->isAuthed()) keptRelay->forget();
    if (self) Q_EMIT changed();
    // Time for the goodbyes to leave before the connections go.
    auto pause = sleep(kCloseAfterUnpairMs);
    co_await std::move(pause);
    if (keptSession) {
        auto closing = keptSession->close();
        co_await std::move(closing);
    }
    if (keptRelay) {
        auto closing = keptRelay->close();
        co_await std::move(closing);
    }
}

QCoro::Task<> PhoneLink::forget()
{
    if (!m_paired) co_return;
    QPointer<PhoneLink> self(this);
    // The phone ended the pairing, so unlike unpair() no goodbye is sent and no pause is needed.
    m_paired.reset();
    m_notKept.reset();
    m_phoneForgot = false;
    m_modePending = false;
    Q_EMIT pairingReset();
    auto clearing = m_store->clear();
    co_await std::move(clearing);
    if (!self) co_return;
    // Read after the wait, so that it is the session in force now which gets closed. Its end
    // reaches sessionEnded, which drops it.
    const std::shared_ptr<LinkSession> session = m_session;
    const std::shared_ptr<RelaySocket> relay = std::exchange(m_relay, nullptr);
    if (session) {
        auto closing = session->close();
        co_await std::move(closing);
    }
    if (relay) {
        auto closing = relay->close();
        co_await std::move(closing);
    }
    if (self) Q_EMIT changed();
}

}  // namespace velan
