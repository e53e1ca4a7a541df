/*
 * Keeps the list of buddies and carries out the steps of a friendship: asking, accepting,
 * declining, ending and sharing a profile. Each buddy has a state text, and the public lists are
 * filters on it. A change is made in memory, saved as one JSON array through the port, and told to
 * the other side in an envelope. Buddies reaches the outside only through its port; the one here
 * joins it to Sms, Me and Net.
 */
#include "core/friends/buddies.h"

#include "core/core_log.h"
#include "core/net/net.h"
#include "core/plain.h"
#include "core/sms.h"
#include "velan/clock.h"
#include "velan/log_line.h"

#include <nlohmann/json.hpp>

namespace velan {
namespace {

using Json = nlohmann::ordered_json;



class AppBuddiesPort : public BuddiesPort {
public:
    AppBuddiesPort() : m_received(std::make_shared<Broadcast<FromBuddy>>())
    {
        // The hook stays with Net and holds only a weak pointer, so a message that comes after
        // this port is gone is dropped.
        std::weak_ptr<Broadcast<FromBuddy>> weak = m_received;
        Net::instance().addHook([weak](const Received& r) {
            if (auto stream = weak.lock()) stream->add(FromBuddy{r.envelope, r.peer.id});
        });
        // The port is no QObject, so m_context stands in as the receiver and ends the connection
        // when it is destroyed.
        QObject::connect(&Net::instance(), &Net::changed, &m_context, [this] { follow(); });
        follow();
    }

    Broadcast<FromBuddy>& received() override { return *m_received; }
    Broadcast<FromBuddy>& hellos() override { return m_hellos; }

    std::optional<QString> username() override { return Me::instance().username(); }
    QString displayName() override { return Me::instance().displayName(); }
    QString bio() override { return Me::instance().bio(); }
    QCoro::Task<std::optional<WhoIs>> whois(QString username) override
    {
        return Me::instance().whois(std::move(username));
    }

    QCoro::Task<WhoIs> me() override
    {
        // The key arrives as bytes and is handed on as Base64 text, the form in which a WhoIs
        // carries it.
        auto task = Sms::instance().netIdentity();
        const NetIdentity identity = co_await std::move(task);
        co_return WhoIs{identity.id, QString::fromLatin1(identity.key.toBase64())};
    }

    QCoro::Task<> keep(QString json) override
    {
        // Stored first, then refreshed: if storing fails, the exception leaves here and Net is not
        // refreshed.
        auto kept = Sms::instance().buddiesKeep(std::move(json));
        co_await std::move(kept);
        auto refreshed = Net::instance().refresh();
        co_await std::move(refreshed);
    }

    QCoro::Task<bool> send(QString id, Envelope envelope, bool sealed) override
    {
        Switchboard* board = Net::instance().switchboard();
        if (!board) co_return false;
        // A sealed send to someone Net does not know fails in the switchboard for want of a key.
        const NetPeer peer = Net::instance().byId(id).value_or(NetPeer{id, {}, {}, {}});
        try {
            auto task = board->send(peer, std::move(envelope), false, QStringList{K("hub")}, sealed);
            const Delivery delivery = co_await std::move(task);
            // True only when the delivery names a way it went. No switchboard, no way and an
            // exception all give false, so callers need no catch for a failed delivery.
            co_return delivery.via.has_value();
        } catch (...) {
            logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a message to a buddy was not sent: ") + errorText(std::current_exception()));
            co_return false;
        }
    }

private:
    // Hears the hellos of whichever switchboard Net has now.
    void follow()
    {
        Switchboard* board = Net::instance().switchboard();
        // Net's signal can come without a new switchboard; returning here keeps the present
        // subscription. When the board did change, the old subscription is cancelled before the
        // new one is made, and with no board nothing is heard until the next signal.
        if (board == m_board) return;
        m_hellosFrom.cancel();
        m_board = board;
        if (board) {
            m_hellosFrom = board->hellos().listen([this](const HelloRecord& h) { m_hellos.add(FromBuddy{h.envelope, h.from}); });
        }
    }

    std::shared_ptr<Broadcast<FromBuddy>> m_received;
    Broadcast<FromBuddy> m_hellos;
    QObject m_context;
    // Becomes null when the switchboard is deleted, so a new one at the same address is not taken
    // for the old.
    QPointer<Switchboard> m_board;
    Subscription m_hellosFrom;
};

}  // namespace

// ---- Buddy ----

Buddy::Buddy(QString username, QString id, QString key, QString name, QString bio, QString state, qint64 added)
    : m_username(std::move(username)),
      m_id(std::move(id)),
      m_key(std::move(key)),
      m_name(std::move(name)),
      m_bio(std::move(bio)),
      m_state(std::move(state)),
      m_added(added)
{
}

// The one-letter keys must match those of toJson(), or lists already saved lose the field.
Buddy Buddy::from(const QVariantMap& map)
{
    return Buddy(field::textOr(map, K("u")), plain::toText(map.value(K("i")), K("\"i\"")), field::textOr(map, K("k")),
                 field::textOr(map, K("n")), field::textOr(map, K("b")), field::textOr(map, K("s")),
                 field::numberOr(map, K("a"), 0));
}

QString Buddy::shown() const
{
    // With no name yet, the username "ann" is shown as "@ann".
    return m_name.isEmpty() ? QLatin1Char('@') + m_username : m_name;
}

// An absent argument keeps the old value, while an empty text replaces it. Username, id, key and
// the time added cannot be changed this way.
Buddy Buddy::copyWith(std::optional<QString> name, std::optional<QString> bio, std::optional<QString> state) const
{
    Buddy b = *this;
    if (name) b.m_name = *name;
    if (bio) b.m_bio = *bio;
    if (state) b.m_state = *state;
    return b;
}

Json Buddy::toJson() const
{
    return Json{{"u", utf8(m_username)}, {"i", utf8(m_id)}, {"k", utf8(m_key)}, {"n", utf8(m_name)},
                {"b", utf8(m_bio)},      {"s", utf8(m_state)}, {"a", m_added}};
}

// ---- Buddies ----

Buddies::Buddies(std::unique_ptr<BuddiesPort> port, QObject* parent) : QObject(parent), m_port(std::move(port)) {}

Buddies::~Buddies() = default;

Buddies& Buddies::instance()
{
    static Buddies* buddies = new Buddies(appPort());  // lives for the process
    return *buddies;
}

std::unique_ptr<BuddiesPort> Buddies::appPort()
{
    return std::make_unique<AppBuddiesPort>();
}

QList<Buddy> Buddies::inState(const QString& state) const
{
    // A copy, so a caller can go through it while the real list changes, as shareProfile() does
    // across its waits.
    QList<Buddy> out;
    for (const Buddy& b : m_buddies) {
        if (b.state() == state) out.append(b);
    }
    return out;
}

QList<Buddy> Buddies::friends() const
{
    return inState(K("yes"));
}

QList<Buddy> Buddies::requests() const
{
    // Requests that wait for this user's answer; add() accepts such a buddy instead of asking.
    return inState(K("invited"));
}

QList<Buddy> Buddies::asked() const
{
    return inState(K("asked"));
}

std::optional<Buddy> Buddies::byId(const QString& id) const
{
    for (const Buddy& b : m_buddies) {
        if (b.id() == id) return b;
    }
    return std::nullopt;
}

QVariantMap Buddies::profile() const
{
    // The common body of the ask, the acceptance and the profile update; a missing username goes
    // out as empty text.
    return QVariantMap{{K("u"), m_port->username().value_or(QString())},
                       {K("n"), m_port->displayName()},
                       {K("b"), m_port->bio()}};
}

void Buddies::put(const Buddy& buddy)
{
    // Keeps one entry per id. A replaced buddy moves to the end: putting A into A, B, C gives B,
    // C, A.
    m_buddies.removeIf([&](const Buddy& b) { return b.id() == buddy.id(); });
    m_buddies.append(buddy);
}

QCoro::Task<> Buddies::save()
{
    // The whole list is turned into text before the wait, so a change made meanwhile is not part
    // of this save. If keeping fails, the exception reaches the caller, changed() is not sent and
    // the list in memory stays as changed.
    Json list = Json::array();
    for (const Buddy& b : m_buddies) list.push_back(b.toJson());
    QPointer<Buddies> self(this);
    auto kept = m_port->keep(QString::fromStdString(list.dump()));
    co_await std::move(kept);
    if (self) Q_EMIT changed();
}

QCoro::Task<Buddy> Buddies::add(QString username)
{
    const QString name = tidyHandle(username);
    if (!m_port->username()) throw MeError(K("Choose your own username first."));
    QPointer<Buddies> self(this);
    auto lookup = m_port->whois(name);
    const std::optional<WhoIs> found = co_await std::move(lookup);
    if (!found) throw MeError(K("Nobody has the username @") + name + K("."));
    auto identity = m_port->me();
    const WhoIs mine = co_await std::move(identity);
    // Compared by id, since only the looked-up name is at hand here.
    if (found->id == mine.id) throw MeError(K("That's you."));
    if (!self) throw MeError(K("Nobody has the username @") + name + K("."));

    // Looked up after the waits, so the state is the current one. A friend is returned as is and
    // an invitation is accepted; a buddy already "asked" falls through, gets a fresh entry with
    // the key just found, and is asked again.
    if (const auto known = byId(found->id)) {
        if (known->state() == QLatin1String("yes")) co_return *known;
        if (known->state() == QLatin1String("invited")) {
            auto accepted = accept(*known);
            co_return co_await std::move(accepted);
        }
    }
    const Buddy buddy(name, found->id, found->key, QString(), QString(), K("asked"), Clock::current().nowMs());
    put(buddy);
    // Saved before the ask goes out, so a failed save means nothing is sent.
    auto saved = save();
    co_await std::move(saved);
    if (!self) co_return buddy;
    QVariantMap body = profile();
    body.insert(K("buddy"), K("ask"));
    body.insert(K("k"), mine.key);
    // The ask is an unsealed hello that carries this user's own key; the other messages here are
    // buddy envelopes without one. The result of the send is not used, so the buddy stays "asked"
    // even if it did not go out.
    auto sent = m_port->send(buddy.id(), Envelope(kinds::hello, body), false);
    co_await std::move(sent);
    co_return buddy;
}

QCoro::Task<Buddy> Buddies::accept(Buddy buddy)
{
    // The copy keeps the id, key and time added. It is put and saved before the other side is
    // told, so a failed save sends no "yes".
    const Buddy yes = buddy.copyWith(std::nullopt, std::nullopt, K("yes"));
    put(yes);
    QPointer<Buddies> self(this);
    auto saved = save();
    co_await std::move(saved);
    if (!self) co_return yes;
    QVariantMap body = profile();
    body.insert(K("s"), K("yes"));
    auto sent = m_port->send(yes.id(), Envelope(kinds::buddy, body));
    co_await std::move(sent);
    co_return yes;
}

QCoro::Task<> Buddies::decline(Buddy buddy)
{
    // The parameter is a copy of its own, so its id is still there for the "no" sent after the
    // entry is gone.
    m_buddies.removeIf([&](const Buddy& b) { return b.id() == buddy.id(); });
    QPointer<Buddies> self(this);
    auto saved = save();
    co_await std::move(saved);
    if (!self) co_return;
    auto sent = m_port->send(buddy.id(), Envelope(kinds::buddy, QVariantMap{{K("s"), K("no")}}));
    co_await std::move(sent);
}

QCoro::Task<> Buddies::remove(Buddy buddy)
{
    QPointer<Buddies> self(this);
    // The reverse order of decline(): the "end" goes out while the buddy is still listed and
    // saved. With the app's port an undelivered message only gives false, so the buddy is removed
    // all the same.
    auto sent = m_port->send(buddy.id(), Envelope(kinds::buddy, QVariantMap{{K("s"), K("end")}}));
    co_await std::move(sent);
    if (!self) co_return;
    m_buddies.removeIf([&](const Buddy& b) { return b.id() == buddy.id(); });
    auto saved = save();
    co_await std::move(saved);
}

QCoro::Task<> Buddies::shareProfile()
{
    QPointer<Buddies> self(this);
    const QList<Buddy> yes = friends();
    for (const Buddy& b : yes) {
        // Checked before each buddy, because this object may have gone during the send before. The
        // profile is built anew each time, so a name changed midway reaches the buddies still to
        // come.
        if (!self) co_return;
        QVariantMap body = profile();
        body.insert(K("s"), K("me"));
        auto sent = m_port->send(b.id(), Envelope(kinds::buddy, body));
        co_await std::move(sent);
    }
}

}  // namespace velan
