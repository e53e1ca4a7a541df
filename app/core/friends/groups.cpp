/*
 * Keeps the list of groups and changes a group by publishing its whole new state. An admin's
 * change goes through publish: the version rises by one, keep saves the state on the phone and
 * updates m_groups, a note is stored, and tell sends the result to the members. States, texts and
 * leave messages go as one envelope per member with a known peer. The sends are all started before
 * the first is awaited, so a slow member does not hold up the others. After waits the coroutines
 * check a QPointer, as the object may be gone.
 */
#include "core/friends/groups.h"

#include "core/core_log.h"
#include "core/friends/friends.h"
#include "core/model.h"
#include "core/net/net.h"
#include "core/net/net_crypto.h"
#include "core/net/net_json.h"
#include "core/plain.h"
#include "core/sms.h"
#include "velan/log_line.h"

namespace velan {
namespace {

using Json = nlohmann::ordered_json;

// The phone's JSON text, which must hold an object.
Json objectOf(const QString& text, const char* method)
{
    std::optional<Json> parsed = json::parseObject(text.toUtf8(), net::kBounds);
    if (!parsed) throw TypeError(QStringLiteral("the answer to \"%1\" is not a JSON object").arg(K(method)));
    return std::move(*parsed);
}

QStringList idsOf(const QList<GroupMember>& members)
{
    QStringList out;
    for (const GroupMember& m : members) out.append(m.id());
    return out;
}

Envelope groupEnvelope(const QString& group, const QString& what, QVariantMap rest = {})
{
    // The rest is inserted last, so an entry in it named "g" or "do" would replace the one set
    // here.
    QVariantMap body{{K("g"), group}, {K("do"), what}};
    body.insert(rest);
    // Each call draws eight fresh random bytes, 16 hex digits, so the envelopes that carry one
    // text to several members differ in this value.
    return Envelope(kinds::group, body, true, std::nullopt, NetCrypto::hex(NetCrypto::randomBytes(8)));
}

class AppGroupsPort : public GroupsPort {
public:
    AppGroupsPort() : m_received(std::make_shared<Broadcast<Received>>())
    {
        // The hook is not removed when this port goes, so it holds the stream weakly and falls
        // silent once the port has released it.
        std::weak_ptr<Broadcast<Received>> weak = m_received;
        Net::instance().addHook([weak](const Received& r) {
            if (auto stream = weak.lock()) stream->add(r);
        });
    }

    Broadcast<Received>& received() override { return *m_received; }

    QCoro::Task<Json> draft(QString id, QString name, QStringList addresses) override
    {
        auto task = Sms::instance().groupDraft(std::move(id), std::move(name), std::move(addresses));
        const QString text = co_await std::move(task);
        co_return objectOf(text, "groupDraft");
    }

    QCoro::Task<Json> member(QString address) override
    {
        auto task = Sms::instance().groupMember(std::move(address));
        const QString text = co_await std::move(task);
        co_return objectOf(text, "groupMember");
    }

    QCoro::Task<Group> save(Json state) override
    {
        auto task = Sms::instance().groupSave(QString::fromStdString(state.dump()));
        const QVariantMap saved = co_await std::move(task);
        // Net is refreshed before the group is handed back, so publish and create reach tell, with
        // its byId lookups, only after the refresh.
        auto refreshed = Net::instance().refresh();
        co_await std::move(refreshed);
        // Built from the phone's answer and not from the state that was passed in: state() writes
        // no thread, no member names and no "me" mark, so these have to come from the phone.
        co_return Group::from(saved);
    }

    QCoro::Task<> note(QString id, QString text) override
    {
        return Sms::instance().groupNote(std::move(id), std::move(text));
    }
    QCoro::Task<qint64> storeOut(QString id, QString text) override
    {
        return Sms::instance().groupTextOut(std::move(id), std::move(text));
    }
    QCoro::Task<> rowState(qint64 row, QString state) override
    {
        return Sms::instance().groupTextState(row, std::move(state));
    }
    bool internet() override { return Friends::instance().online(); }
    // Goes through Friends so that both share one record of wake-ups: a peer woken for a friend's
    // text is not woken again for a group within the same 10 minutes.
    QCoro::Task<> wake(NetPeer peer) override { return Friends::instance().wake(std::move(peer)); }
    std::optional<NetPeer> peer(const QString& id) override { return Net::instance().byId(id); }
    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope) override
    {
        return Net::instance().send(std::move(peer), std::move(envelope));
    }

private:
    std::shared_ptr<Broadcast<Received>> m_received;
};

}  // namespace

// ---- Groups ----

Groups::Groups(std::unique_ptr<GroupsPort> port, QObject* parent) : QObject(parent), m_port(std::move(port)) {}

Groups::~Groups() = default;

Groups& Groups::instance()
{
    static Groups* groups = new Groups(appPort());  // lives for the process
    return *groups;
}

std::unique_ptr<GroupsPort> Groups::appPort()
{
    return std::make_unique<AppGroupsPort>();
}

QList<Group> Groups::all() const
{
    return m_groups;
}

std::optional<Group> Groups::ofThread(qint64 thread) const
{
    for (const Group& g : m_groups) {
        // Groups that are gone are found as well. A group without a thread holds -1, so asking for
        // -1 would return the first such group.
        if (g.thread() == thread) return g;
    }
    return std::nullopt;
}

QString Groups::who(const GroupMember& member)
{
    if (member.me()) return K("You");
    if (member.name()) return *member.name();
    if (!member.address().isEmpty()) return member.address();
    return K("Someone");
}

QCoro::Task<Group> Groups::keep(Json state)
{
    QPointer<Groups> self(this);
    auto task = m_port->save(std::move(state));
    Group group = co_await std::move(task);
    if (!self) co_return group;
    // Matched by the id in the phone's answer. A known group is replaced where it stands, so the
    // order of the list does not change, and a new one goes to the end.
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) { return g.id() == group.id(); });
    if (it != m_groups.end()) {
        *it = group;
    } else {
        m_groups.append(group);
    }
    Q_EMIT changed();
    co_return group;
}

// A group that was left fails just like an unknown one. The result is a copy, so a coroutine can
// go on using it after m_groups has changed during a wait.
Group Groups::mineOrFail(const QString& id) const
{
    for (const Group& g : m_groups) {
        if (g.id() == id && !g.gone()) return g;
    }
    throw GroupStateError(K("Not in that group"));
}

Group Groups::asAdmin(const QString& id) const
{
    Group g = mineOrFail(id);
    if (!g.amAdmin()) throw GroupStateError(K("Only an admin of the group can change it"));
    return g;
}

QCoro::Task<> Groups::tell(Group group, QStringList ids)
{
    Json state = group.state();
    // The group's id already travels as "g" in the envelope, so it is taken out of the state.
    state.erase("id");
    const QVariantMap told = net::fromJson(state).toMap();
    QStringList distinct;
    for (const QString& id : ids) {
        // publish appends ids to those of the members, so one may come twice; each id gets one
        // envelope.
        if (!distinct.contains(id)) distinct.append(id);
    }
    // Every send starts before any is awaited.
    QList<std::pair<NetPeer, Future<Delivery>>> sends;
    for (const QString& id : distinct) {
        const auto peer = m_port->peer(id);
        // A member without a known peer is skipped quietly and does not learn of the change from
        // this call.
        if (!peer) continue;
        const Envelope envelope = groupEnvelope(group.id(), K("state"), {{K("s"), told}});
        sends.append({*peer, share(m_port->send(*peer, envelope))});
    }
    QPointer<Groups> self(this);
    for (const auto& [peer, sent] : sends) {
        // The try sits inside the loop, so one member's failed send or wake-up does not keep the
        // rest from being awaited. If the object goes away, the sends are still awaited and only
        // the wake-ups, which need m_port, are left out.
        try {
            const Delivery delivery = co_await sent;
            if (self && delivery.via && !delivery.acked && delivery.handed == Handed::held) {
                auto woken = m_port->wake(peer);
                co_await std::move(woken);
            }
        } catch (...) {
            logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a group message to a member was not sent: ") + errorText(std::current_exception()));
        }
    }
}

QCoro::Task<Group> Groups::create(QString name, QStringList addresses)
{
    if (addresses.isEmpty()) throw GroupStateError(K("A group needs someone in it"));
    // The user takes one of the places, so 49 addresses fill a group of 50.
    if (addresses.size() > maxPeople - 1) throw GroupStateError(K("A group can have 50 people"));
    // Sixteen random bytes give an id of 32 hex digits, chosen here before the phone drafts the
    // state.
    const QString id = NetCrypto::hex(NetCrypto::randomBytes(16));
    const QString trimmed = name.trimmed();
    QPointer<Groups> self(this);
    auto drafted = m_port->draft(id, trimmed, addresses);
    Json state = co_await std::move(drafted);
    // There is no Group to return yet, so this has to throw; the later checks can return the saved
    // one.
    if (!self) throw GroupStateError(K("Not in that group"));
    auto kept = keep(std::move(state));
    const Group group = co_await std::move(kept);
    if (!self) co_return group;
    const QString note = trimmed.isEmpty() ? K("You made the group") : K("You made the group \"") + trimmed + K("\"");
    auto noted = m_port->note(group.id(), note);
    co_await std::move(noted);
    if (!self) co_return group;
    auto told = tell(group, idsOf(group.others()));
    co_await std::move(told);
    co_return group;
}

QCoro::Task<> Groups::add(QString id, QString address)
{
    const Group group = asAdmin(id);
    // Here the count includes the user, so a group of 49 still takes one more and a group of 50
    // does not.
    if (group.members().size() >= maxPeople) throw GroupStateError(K("A group can have 50 people"));
    QPointer<Groups> self(this);
    auto found = m_port->member(address);
    const Json member = co_await std::move(found);
    if (!self) co_return;
    QString memberId;
    // The phone's answer may name the id by its short or long key; the first one that holds a text
    // is taken.
    for (const char* key : {"i", "id"}) {
        const auto it = member.find(key);
        if (it != member.end() && it->is_string()) {
            memberId = QString::fromStdString(it->get<std::string>());
            break;
        }
    }
    // Someone already in the group causes no new version, no note and no message.
    if (group.member(memberId)) co_return;

    Group::Change change;
    Json members = group.memberMaps();
    members.push_back(member);
    change.members = std::move(members);
    // The note is made from the saved group, because the new member's name is known only from the
    // phone's answer. The address as given stands in if the id is not found there.
    auto published = publish(group, std::move(change), [memberId, address](const Group& now) {
        const auto added = now.member(memberId);
        return K("You added ") + (added ? who(*added) : address);
    });
    co_await std::move(published);
}

QCoro::Task<> Groups::remove(QString id, QString member)
{
    const Group group = asAdmin(id);
    const auto gone = group.member(member);
    // The user's own entry is not removed this way; leave() is the way out, and it tells the
    // others so.
    if (!gone || gone->me()) co_return;

    Group::Change change;
    Json members = Json::array();
    for (const GroupMember& m : group.members()) {
        if (m.id() != member) members.push_back(m.saved());
    }
    QStringList admins = group.admins();
    // Members and admins are written separately, so the id has to leave both lists or it would
    // stay an admin without being a member.
    admins.removeAll(member);
    change.members = std::move(members);
    change.admins = admins;
    // The removed member learns it from a state without itself.
    const QString note = K("You removed ") + who(*gone);
    // The note is fixed beforehand from the old group, as the saved one no longer holds this
    // member's name. For the same reason the id is passed on as one more to tell.
    auto published = publish(group, std::move(change), [note](const Group&) { return note; }, {member});
    co_await std::move(published);
}

QCoro::Task<> Groups::setAdmin(QString id, QString member, bool admin)
{
    const Group group = asAdmin(id);
    const auto target = group.member(member);
    // The user's own right cannot be changed here, and setting a right to what it already is
    // publishes nothing.
    if (!target || target->me() || target->admin() == admin) co_return;

    QStringList admins = group.admins();
    if (admin) {
        admins.append(member);
    } else {
        admins.removeAll(member);
    }
    Group::Change change;
    // The list alone is enough to take the right away, since the member entries written by saved()
    // carry no admin flag.
    change.admins = admins;
    const QString note = admin ? K("You made ") + who(*target) + K(" an admin") : who(*target) + K(" is no longer an admin");
    auto published = publish(group, std::move(change), [note](const Group&) { return note; });
    co_await std::move(published);
}

QCoro::Task<> Groups::rename(QString id, QString name)
{
    const Group group = asAdmin(id);
    const QString trimmed = name.trimmed();
    // Compared after trimming, so renaming "Club" to " Club " publishes nothing, while a name of
    // spaces only removes the name.
    if (trimmed == group.name()) co_return;

    Group::Change change;
    change.name = trimmed;
    const QString note =
        trimmed.isEmpty() ? K("You removed the group's name") : K("You named the group \"") + trimmed + K("\"");
    auto published = publish(group, std::move(change), [note](const Group&) { return note; });
    co_await std::move(published);
}

QCoro::Task<> Groups::publish(Group group, Group::Change change, std::function<QString(const Group&)> note,
                              QStringList alsoTell)
{
    // A group at v 4 is saved as v 5. The save comes first: if keep throws, no note is written and
    // no member is told.
    change.v = group.v() + 1;
    QPointer<Groups> self(this);
    auto kept = keep(group.state(change));
    const Group now = co_await std::move(kept);
    if (!self) co_return;
    auto noted = m_port->note(now.id(), note(now));
    co_await std::move(noted);
    if (!self) co_return;
    auto told = tell(now, idsOf(now.others()) << alsoTell);
    co_await std::move(told);
}

QCoro::Task<> Groups::leave(QString id)
{
    // Any member may leave, so this does not ask for an admin.
    const Group group = mineOrFail(id);
    QList<Future<Delivery>> sends;
    for (const GroupMember& m : group.others()) {
        const auto peer = m_port->peer(m.id());
        if (!peer) continue;
        // Sent as a "leave" of its own and not as a new state, so the version stays as it is.
        sends.append(share(m_port->send(*peer, groupEnvelope(group.id(), K("leave")))));
    }
    for (const Future<Delivery>& sent : sends) {
        try {
            co_await sent;
        } catch (...) {
            // Counts as a delivery that went nowhere.
            logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("leaving a group was not told to a member: ") + errorText(std::current_exception()));
        }
    }
    Group::Change change;
    // Set only after the others were told, and also when telling them failed. The group stays in
    // m_groups, but mineOrFail refuses it from then on.
    change.gone = true;
    QPointer<Groups> self(this);
    auto kept = keep(group.state(change));
    const Group now = co_await std::move(kept);
    if (!self) co_return;
    auto noted = m_port->note(now.id(), K("You left the group"));
    co_await std::move(noted);
}

// A false from the checks means that nothing was stored. Once the row exists, a text that found no
// route still gives true with its row marked "failed", unlike Friends::sendText, which drops the
// row and returns false.
QCoro::Task<bool> Groups::sendText(QString id, QString text)
{
    if (!m_loaded) co_return false;
    std::optional<Group> group;
    for (const Group& g : m_groups) {
        if (g.id() == id) group = g;
    }
    if (!group || group->gone() || !m_port->internet()) co_return false;

    QPointer<Groups> self(this);
    auto stored = m_port->storeOut(id, text);
    const qint64 row = co_await std::move(stored);
    if (!self) co_return false;

    QList<std::pair<NetPeer, Future<Delivery>>> sends;
    for (const GroupMember& m : group->others()) {
        const auto peer = m_port->peer(m.id());
        if (!peer) continue;
        const Envelope envelope = groupEnvelope(id, K("text"), {{K("t"), text}});
        sends.append({*peer, share(m_port->send(*peer, envelope))});
    }
    bool wentOut = false;
    for (const auto& [peer, sent] : sends) {
        try {
            const Delivery delivery = co_await sent;
            if (!delivery.via) continue;
            // One route is enough: if two of three members fail and the third send finds a route,
            // the row still becomes "sent".
            wentOut = true;
            if (self && !delivery.acked && delivery.handed == Handed::held) {
                auto woken = m_port->wake(peer);
                co_await std::move(woken);
            }
        } catch (...) {
            logLine(lcFriendNet(), QtWarningMsg, QStringLiteral("a group text to a member was not sent: ") + errorText(std::current_exception()));
        }
    }
    if (!self) co_return true;
    // In a group with nobody else there is nothing to send, which counts as sent. With others in
    // it but no known peer among them, the row becomes "failed".
    const bool sent = wentOut || group->others().isEmpty();
    auto marked = m_port->rowState(row, sent ? K("sent") : K("failed"));
    co_await std::move(marked);
    co_return true;
}

}  // namespace velan
