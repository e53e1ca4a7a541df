/*
 * Builds groups and members from maps and writes a group back as the JSON object that is saved and
 * told to members. Reading takes long or short member keys, while writing uses the short ones. A
 * member can be made admin by its own flag or by the group's list, but only the list is written. A
 * change is not applied to a Group: state() lays it over the old values and from() reads the
 * result back.
 */
#include "core/friends/groups.h"

#include "core/model.h"
#include "core/plain.h"

namespace velan {
namespace {

using Json = nlohmann::ordered_json;

// The value under the long key, else under the short one.
QVariant groupEither(const QVariantMap& map, const char* longKey, const char* shortKey)
{
    const auto it = map.constFind(K(longKey));
    // A long key that is present wins even when its value is null; the short one is tried only
    // when the long one is absent.
    return it != map.constEnd() ? *it : map.value(K(shortKey));
}

QString groupTextOrEmpty(const QVariant& value, const char* what)
{
    return plain::isNothing(value) ? QString() : plain::toText(value, K(what));
}

}  // namespace

GroupMember GroupMember::from(const QVariantMap& map)
{
    GroupMember m;
    m.m_id = plain::toText(groupEither(map, "id", "i"), K("a member's \"id\""));
    // Unlike the id, a missing key or address is accepted and becomes an empty text.
    m.m_key = groupTextOrEmpty(groupEither(map, "key", "k"), "a member's \"key\"");
    m.m_address = groupTextOrEmpty(groupEither(map, "address", "a"), "a member's \"address\"");
    m.m_name = field::textOrNothing(map, K("name"));
    m.m_photo = field::textOrNothing(map, K("photo"));
    m.m_admin = field::flag(map, K("admin"));
    m.m_me = field::flag(map, K("me"));
    return m;
}

Json GroupMember::saved() const
{
    return Json{{"i", utf8(m_id)}, {"k", utf8(m_key)}, {"a", utf8(m_address)}};
}

Group Group::from(const QVariantMap& map)
{
    Group g;
    g.m_id = plain::toText(map.value(K("id")), K("\"id\""));
    g.m_name = field::textOr(map, K("name"));
    // A map without a version counts as version 1, so the first change published from it carries
    // 2.
    g.m_v = field::numberOr(map, K("v"), 1);
    g.m_thread = field::numberOr(map, K("thread"), -1);
    g.m_gone = field::flag(map, K("gone"));
    QStringList admins;
    for (const QVariant& a : field::listOrEmpty(map, K("admins"))) admins.append(plain::toText(a, K("an admin")));
    for (const QVariant& item : field::listOrEmpty(map, K("members"))) {
        GroupMember m = GroupMember::from(plain::toMap(item, K("a member")));
        // The list only grants the right: a member flagged as admin but absent from the list stays
        // one.
        if (admins.contains(m.id())) m.m_admin = true;
        g.m_members.append(std::move(m));
    }
    return g;
}

QList<GroupMember> Group::others() const
{
    QList<GroupMember> out;
    for (const GroupMember& m : m_members) {
        if (!m.me()) out.append(m);
    }
    return out;
}

std::optional<GroupMember> Group::mine() const
{
    for (const GroupMember& m : m_members) {
        if (m.me()) return m;
    }
    return std::nullopt;
}

bool Group::amAdmin() const
{
    const auto me = mine();
    // Someone who has left the group is no admin of it, whatever the member list still says.
    return !m_gone && me && me->admin();
}

std::optional<GroupMember> Group::member(const QString& id) const
{
    for (const GroupMember& m : m_members) {
        if (m.id() == id) return m;
    }
    return std::nullopt;
}

QString Group::title() const
{
    if (!m_name.isEmpty()) return m_name;
    QList<Person> people;
    for (const GroupMember& m : others()) people.append(Person(m.address(), m.name(), m.photo()));
    return Conversation::peopleTitle(people);
}

Json Group::memberMaps() const
{
    Json out = Json::array();
    for (const GroupMember& m : m_members) out.push_back(m.saved());
    return out;
}

QStringList Group::admins() const
{
    QStringList out;
    for (const GroupMember& m : m_members) {
        if (m.admin()) out.append(m.id());
    }
    return out;
}

// Fields set in the change replace the group's own. For a group at v 3, a change with v 4 and a
// name gives the new name and v 4 with the old members and admins. The default admins come from
// the old members, so a change that drops an admin has to carry its own admins list.
Json Group::state(const Change& change) const
{
    Json j = Json::object();
    j["id"] = utf8(m_id);
    j["name"] = utf8(change.name.value_or(m_name));
    j["v"] = change.v.value_or(m_v);
    j["members"] = change.members ? *change.members : memberMaps();
    Json admins = Json::array();
    for (const QString& a : change.admins.value_or(this->admins())) admins.push_back(utf8(a));
    j["admins"] = std::move(admins);
    if (change.gone.value_or(m_gone)) j["gone"] = true;
    return j;
}

}  // namespace velan
