/*
 * Runs the friendship handshake with contacts and sends texts to friends over the network routes
 * in place of SMS. The phone holds the lasting friend state; m_states is a copy that refresh
 * rebuilds and setState patches once the phone has stored a change. Each handshake step stores
 * first and sends its envelope afterwards, so a failed send leaves the new state in place.
 * sendText needs setLoaded(true), a friend, a free route and a known peer before it stores
 * anything. The object can go away during a co_await, so coroutines that use members after one
 * check a QPointer first.
 */
#include "core/plain.h"
#include "core/friends/friends.h"

#include "core/app_state.h"
#include "core/core_log.h"
#include "core/net/net.h"
#include "core/sms.h"
#include "velan/clock.h"
#include "velan/log_line.h"

#include <QUrl>
#include <QWebSocket>

namespace velan {
namespace {


// The state with only its friend state replaced.
E2eState withFriend(const E2eState& s, const QString& state)
{
    // The state is rebuilt through its map form, so a field missing from this map is lost. A field
    // added to E2eState has to be added here too, or each friend change would drop it from
    // m_states until the next refresh.
    QVariantMap map{{K("address"), s.address()},      {K("state"), s.state()},
                    {K("verified"), s.verified()},    {K("changed"), s.changed()},
                    {K("hasVelan"), s.hasVelan()},    {K("declined"), s.declined()},
                    {K("plain"), s.plain()},          {K("friend"), state}};
    // The optional parts get a key only when they are set, so an unset one stays absent instead of
    // turning into an empty value.
    if (s.safety()) map.insert(K("safety"), *s.safety());
    if (const auto& person = s.person()) {
        QVariantMap p{{K("address"), person->address()}};
        if (person->name()) p.insert(K("name"), *person->name());
        if (person->photo()) p.insert(K("photo"), *person->photo());
        map.insert(K("person"), p);
    }
    return E2eState::from(map);
}

class AppFriendsPort : public FriendsPort {
public:
    AppFriendsPort() : m_received(std::make_shared<Broadcast<Received>>())
    {
        // Nothing here takes the hook out of Net again, so it may outlive the port. It holds the
        // stream weakly: once the port is gone, lock() gives null and the hook does nothing, where
        // a captured this would dangle.
        std::weak_ptr<Broadcast<Received>> weak = m_received;
        Net::instance().addHook([weak](const Received& r) {
            if (auto stream = weak.lock()) stream->add(r);
        });
    }

    Broadcast<Received>& received() override { return *m_received; }
    Broadcast<QString>& acked() override { return m_acked; }

    bool internet() override
    {
        // This is the one place that calls follow(), so acknowledgements from a new switchboard
        // reach m_acked only after internet() has been asked once.
        follow();
        Net& net = Net::instance();
        Switchboard* board = net.switchboard();
        if (!board || !net.on()) return false;
        for (Carrier* c : board->carriers()) {
            // A metered carrier does not count even when it is up: with a metered one up and an
            // unmetered one still down, the answer is false.
            if (!c->traits().metered && c->state() == CarrierState::up) return true;
        }
        return false;
    }

    QCoro::Task<bool> probe() override { return probeHub(Net::instance().hubUrl()); }

    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool metered, bool sealed,
                               std::optional<QStringList> only) override
    {
        Switchboard* board = Net::instance().switchboard();
        // With no switchboard the answer is a Delivery without a route and not an exception, so
        // sendText takes its ordinary undelivered path.
        if (!board) co_return Delivery{envelope.id(), {}, {}, false, {K("the routes are not set up")}};
        auto task = board->send(std::move(peer), std::move(envelope), metered, std::move(only), sealed);
        co_return co_await std::move(task);
    }

    std::optional<NetPeer> peer(const QString& address) override { return Net::instance().byAddress(address); }

    QCoro::Task<QList<E2eState>> states() override { return Sms::instance().e2eList(); }
    QCoro::Task<> setFriend(QString address, QString state) override
    {
        return Sms::instance().friendSet(std::move(address), std::move(state));
    }
    QCoro::Task<> offerKeys(QString address) override
    {
        auto task = Sms::instance().e2eOffer(std::move(address));
        co_await std::move(task);
    }
    QCoro::Task<qint64> storeOut(QString address, QString text) override
    {
        return Sms::instance().netTextOut(std::move(address), std::move(text));
    }
    QCoro::Task<> rowState(qint64 row, QString state) override
    {
        return Sms::instance().netTextState(row, std::move(state));
    }
    QCoro::Task<> dropRow(qint64 row) override { return Sms::instance().netTextDrop(row); }

private:
    // Follows whichever switchboard Net has now, forwarding its acknowledgements.
    void follow()
    {
        Switchboard* board = Net::instance().switchboard();
        // An unchanged board returns here, so repeated calls do not stack up listeners. m_board is
        // a QPointer and turns null when its board is destroyed, so a new board at the same
        // address still counts as new.
        if (board == m_board) return;
        m_ackedFrom.cancel();
        m_board = board;
        if (board) m_ackedFrom = board->acked().listen([this](const QString& id) { m_acked.add(id); });
    }

    std::shared_ptr<Broadcast<Received>> m_received;
    Broadcast<QString> m_acked;
    QPointer<Switchboard> m_board;
    // Declared after m_acked and so destroyed before it, since the listener behind this
    // subscription adds to that stream.
    Subscription m_ackedFrom;
};

}  // namespace

// Several signals settle one Completer. A text message containing "hello" with its quotes gives
// true; another text, a binary message, a disconnect, a socket error or either timeout gives
// false.
QCoro::Task<bool> probeHub(QString url)
{
    auto* socket = new QWebSocket();
    // Both timers are children of the socket, so its deleteLater frees them too.
    auto* opening = new Timer(socket);
    auto* greeting = new Timer(socket);
    opening->setSingleShot(true);
    greeting->setSingleShot(true);
    Completer<bool> done;
    // Connecting ends the 5 s for opening and starts a fresh 5 s for the greeting. A hub that
    // connects after 4 s and greets 4 s later still passes, after 8 s in all.
    QObject::connect(socket, &QWebSocket::connected, socket, [opening, greeting] {
        opening->stop();
        greeting->start(5'000);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [done](const QString& text) mutable { done.complete(text.contains(K("\"hello\""))); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [done](const QByteArray&) mutable { done.complete(false); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [done]() mutable { done.complete(false); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [done](QAbstractSocket::SocketError) mutable { done.complete(false); });
    QObject::connect(opening, &Timer::timeout, socket, [done]() mutable { done.complete(false); });
    QObject::connect(greeting, &Timer::timeout, socket, [done]() mutable { done.complete(false); });
    opening->start(5'000);
    socket->open(QUrl(url));
    const Future<bool> answer = done.future();
    const bool ok = co_await answer;
    // Cuts the signals before abort(), which could otherwise report a disconnect and complete the
    // answer a second time. The socket goes through deleteLater because this coroutine may have
    // been resumed from inside one of its handlers.
    socket->disconnect();
    opening->stop();
    greeting->stop();
    socket->abort();
    socket->deleteLater();
    co_return ok;
}

Friends::Friends(std::unique_ptr<FriendsPort> port, AppState* store, QObject* parent)
    : QObject(parent), m_port(std::move(port)), m_store(store)
{
}

Friends::~Friends() = default;

Friends& Friends::instance()
{
    // No store is passed, so in this instance only m_seen remembers that the hub answered, and
    // look() skips its "net_on" check.
    static Friends* friends = new Friends(appPort());  // lives for the process
    return *friends;
}

std::unique_ptr<FriendsPort> Friends::appPort()
{
    return std::make_unique<AppFriendsPort>();
}

QString Friends::addressKey(const QString& address)
{
    return Net::phoneKey(address);
}

bool Friends::available() const
{
    // Once the hub has been seen this stays true without a route, so it does not mean that a text
    // can go now; online() answers that. The port is asked first on each call, which also lets it
    // follow a new switchboard.
    return m_port->internet() || m_seen || (m_store && m_store->flag(K("friends_seen"), false));
}

QList<E2eState> Friends::friends() const
{
    QList<E2eState> out;
    for (const auto& [key, state] : m_states) {
        if (state.isFriend()) out.append(state);
    }
    return out;
}

std::optional<E2eState> Friends::of(const QString& address) const
{
    const QString key = addressKey(address);
    for (const auto& [k, state] : m_states) {
        if (k == key) return state;
    }
    return std::nullopt;
}

bool Friends::isFriend(const QString& address) const
{
    const auto state = of(address);
    return state && state->isFriend();
}

bool Friends::offers(const E2eState& state) const
{
    // A friend state of "want", "asked", "invited" or "yes" is not empty, so a contact already
    // somewhere in the handshake is not offered a second request.
    return available() && state.friendState().isEmpty() && (state.on() || state.offerable());
}

QCoro::Task<> Friends::look()
{
    if (available()) co_return;
    if (m_store && !m_store->flag(K("net_on"), true)) co_return;
    const qint64 now = Clock::current().elapsedMs();
    // After a probe at 100,000 ms, a call at 650,000 stops here (550,000 is under 600,000) and one
    // at 700,000 goes on. An unset m_lastProbe lets the first call through whatever the clock
    // reads.
    if (m_lastProbe && now - *m_lastProbe < lookEveryMs) co_return;
    // Set before the wait, so a second look() during a running probe stops at the interval check,
    // and a failed probe also uses up its interval.
    m_lastProbe = now;
    QPointer<Friends> self(this);
    bool greeted = false;
    try {
        auto task = m_port->probe();
        greeted = co_await std::move(task);
    } catch (...) {
        logLine(lcFriendNet(), QtDebugMsg, QStringLiteral("looking for friends failed: ") + errorText(std::current_exception()));
    }
    if (!self || !greeted) co_return;
    m_seen = true;
    if (m_store) m_store->setFlag(K("friends_seen"), true);
    Q_EMIT changed();
}

QCoro::Task<> Friends::refresh()
{
    QPointer<Friends> self(this);
    QList<E2eState> states;
    try {
        auto task = m_port->states();
        states = co_await std::move(task);
    } catch (...) {
        logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("the friends' states could not be read: ") + errorText(std::current_exception()));
        // The old m_states stays as it was and changed() is not emitted, so a failed read does not
        // empty the friends list.
        co_return;
    }
    if (!self) co_return;
    m_states.clear();
    for (const E2eState& s : states) {
        const QString key = addressKey(s.address());
        // Two rows whose addresses give the same key share one entry: the later state wins but
        // takes the earlier one's place.
        auto it = std::find_if(m_states.begin(), m_states.end(), [&](const auto& e) { return e.first == key; });
        if (it != m_states.end()) {
            it->second = s;
        } else {
            m_states.append({key, s});
        }
    }
    // Sends the requests that add() left as "want", once the keys are on. The loop runs over the
    // local list because askFor emits changed(), and a slot could start another refresh that
    // clears m_states during the wait. askFor moves the contact to "asked", so the next refresh
    // does not ask again.
    for (const E2eState& s : states) {
        if (!s.on() || s.friendState() != QLatin1String("want")) continue;
        auto task = askFor(s.address());
        co_await std::move(task);
        if (!self) co_return;
    }
    if (m_port->internet() && !m_seen) {
        m_seen = true;
        if (m_store) m_store->setFlag(K("friends_seen"), true);
    }
    Q_EMIT changed();
}

QCoro::Task<> Friends::add(QString address)
{
    const auto known = of(address);
    if (known && known->on()) {
        // They asked first, so adding them is an acceptance and not a second request crossing
        // theirs.
        if (known->friendState() == QLatin1String("invited")) {
            auto task = accept(address);
            co_await std::move(task);
        } else {
            auto task = askFor(address, true);
            co_await std::move(task);
        }
        co_return;
    }
    // The request itself goes out from a later refresh, once our keys are exchanged.
    QPointer<Friends> self(this);
    // The keys are offered first: if that throws, the exception leaves add() and no "want" is
    // stored.
    auto offered = m_port->offerKeys(address);
    co_await std::move(offered);
    if (!self) co_return;
    auto wanted = m_port->setFriend(address, K("want"));
    co_await std::move(wanted);
    if (!self) co_return;
    // The wish went straight to the port and not through setState, so m_states learns of it only
    // from this refresh.
    auto refreshed = refresh();
    co_await std::move(refreshed);
}

// If setState throws, because the phone does not store the state, nothing is sent. The same holds
// for accept, decline and remove.
QCoro::Task<> Friends::askFor(QString address, bool metered)
{
    QPointer<Friends> self(this);
    auto set = setState(address, K("asked"));
    co_await std::move(set);
    if (!self) co_return;
    auto said = say(address, K("ask"), metered);
    co_await std::move(said);
}

QCoro::Task<> Friends::accept(QString address)
{
    QPointer<Friends> self(this);
    auto set = setState(address, K("yes"));
    co_await std::move(set);
    if (!self) co_return;
    auto said = say(address, K("yes"), true);
    co_await std::move(said);
}

// Clears the friend state, which lets offers() hold again for this contact. It differs from remove
// only in the word sent, "no" against "end", and both leave metered false where accept sets it.
QCoro::Task<> Friends::decline(QString address)
{
    QPointer<Friends> self(this);
    auto set = setState(address, QString());
    co_await std::move(set);
    if (!self) co_return;
    auto said = say(address, K("no"));
    co_await std::move(said);
}

QCoro::Task<> Friends::remove(QString address)
{
    QPointer<Friends> self(this);
    auto set = setState(address, QString());
    co_await std::move(set);
    if (!self) co_return;
    auto said = say(address, K("end"));
    co_await std::move(said);
}

// The phone comes first: if it throws, m_states keeps the old state and changed() is not emitted.
// A contact without an entry in m_states is stored on the phone but joins the list only at the
// next refresh.
QCoro::Task<> Friends::setState(QString address, QString state)
{
    QPointer<Friends> self(this);
    auto stored = m_port->setFriend(address, state);
    co_await std::move(stored);
    if (!self) co_return;
    const QString key = addressKey(address);
    for (auto& entry : m_states) {
        if (entry.first == key) entry.second = withFriend(entry.second, state);
    }
    Q_EMIT changed();
}

// Best effort: an unknown peer returns quietly, an exception is only logged and the Delivery is
// dropped, so callers cannot tell whether the word went out.
QCoro::Task<> Friends::say(QString address, QString what, bool metered)
{
    const auto peer = m_port->peer(address);
    if (!peer) co_return;
    try {
        auto task = m_port->send(*peer, Envelope(kinds::friendship, QVariantMap{{K("do"), what}}), metered);
        co_await std::move(task);
    } catch (...) {
        logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a friendship change was not sent: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<bool> Friends::sendText(QString address, QString text)
{
    // These checks come before storeOut, so a false from here leaves no row on the phone.
    if (!m_loaded || !isFriend(address) || !m_port->internet()) co_return false;
    const auto peer = m_port->peer(address);
    if (!peer) co_return false;
    QPointer<Friends> self(this);
    auto stored = m_port->storeOut(address, text);
    const qint64 row = co_await std::move(stored);
    if (!self) co_return false;

    const Envelope envelope(kinds::text, QVariantMap{{K("t"), text}});
    // Starts out as a delivery without a route, so an exception from send ends in dropRow just
    // like an answer that found none.
    Delivery delivery{envelope.id(), {}, {}, false, {}};
    try {
        auto task = m_port->send(*peer, envelope, false, true);
        delivery = co_await std::move(task);
    } catch (...) {
        // Undelivered: the row goes below.
        logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a text to a friend was not sent: ") + errorText(std::current_exception()));
    }
    if (!self) co_return false;

    // The row has to go before false is returned, since the caller then sends the text as an SMS
    // and it would otherwise be on the phone twice.
    if (!delivery.via) {
        auto dropped = m_port->dropRow(row);
        co_await std::move(dropped);
        co_return false;
    }
    // Already acknowledged, so the row goes straight to "delivered" and has no entry in m_unacked.
    if (delivery.acked) {
        auto marked = m_port->rowState(row, K("delivered"));
        co_await std::move(marked);
        co_return true;
    }
    auto marked = m_port->rowState(row, K("sent"));
    co_await std::move(marked);
    // The text is out by now, so this is true even with the object gone; false would make the
    // caller send it again.
    if (!self) co_return true;
    m_unacked.insert(envelope.id(), row);
    if (delivery.handed == Handed::held) {
        auto woken = wake(*peer);
        co_await std::move(woken);
    }
    co_return true;
}

QCoro::Task<> Friends::wake(NetPeer peer)
{
    const qint64 now = Clock::current().elapsedMs();
    const auto last = m_woken.constFind(peer.id);
    if (last != m_woken.constEnd() && now - *last < wakeEveryMs) co_return;
    // Noted before the send, so a second call during the wait is stopped, and a failed wake-up
    // also blocks the next for the rest of the 10 minutes.
    m_woken.insert(peer.id, now);
    try {
        // The only send in this class that names its routes and the only one with sealed false.
        auto task = m_port->send(peer, Envelope(kinds::wake, {}, false), true, false, QStringList{K("sms")});
        co_await std::move(task);
    } catch (...) {
        logLine(lcFriendNet(), QtDebugMsg, QStringLiteral("a friend's phone was not woken: ") + errorText(std::current_exception()));
    }
}

}  // namespace velan
