/*
 * Turns conversations and messages into the plain facts plugins see, and keeps the tags found in
 * them as a small ordered set. A conversation and a single message fill the same structure by
 * different rules, mainly for the senders and for whether one of them is a contact. The tag set is
 * a list searched from the front, which keeps the order of finding and relies on each kind being
 * stored once.
 */
#include "plugins/plugin_facts.h"

#include "velan/local_zone.h"

namespace velan {

bool anyoneNamed(const QList<Person>& people)
{
    for (const Person& person : people) {
        if (person.name() && !person.name()->isEmpty()) return true;
    }
    return false;
}

MessageFacts MessageFacts::conversation(const Conversation& conversation)
{
    MessageFacts facts;
    facts.thread = conversation.id();
    // Held for every conversation listed: the exact size, without the room a list grows by.
    facts.senders.reserve(conversation.people().size());
    for (const Person& person : conversation.people()) facts.senders.append(person.address());
    // The last heard text is preferred; the snippet stands in when there is none.
    facts.text = conversation.heard() ? *conversation.heard() : conversation.snippet();
    facts.contact = anyoneNamed(conversation.people());
    // One known person is enough for a group if the conversation carries group data.
    facts.group = conversation.people().size() >= 2 || conversation.group().has_value();
    // The local wall time from the zone's kept offsets: no look at the system's zone per conversation.
    const QDateTime date = LocalZone::wallTime(conversation.ms());
    // An invalid date is left out, so a date that is present can be used without another check.
    if (date.isValid()) facts.date = date;
    facts.unread = conversation.unread();
    facts.muted = conversation.muted();
    return facts;
}

MessageFacts MessageFacts::message(const Message& message, const QList<Person>& people, qint64 thread)
{
    QList<Person> from;  // none for my own message, unless the thread has one person
    if (!message.outgoing()) {
        for (const Person& person : people) {
            if (person.address() == message.address()) from.append(person);
        }
    }
    // In a thread with one person that person is taken even if the address did not match, for
    // example because the message writes the same number differently. Only the contact flag
    // depends on this list.
    if (from.isEmpty() && people.size() == 1) from = people;
    MessageFacts facts;
    facts.thread = thread;
    // An incoming message with an address names just that sender. My own message, or one without
    // an address, lists everyone in the thread.
    if (!message.outgoing() && !message.address().isEmpty()) {
        facts.senders = {message.address()};
    } else {
        facts.senders.reserve(people.size());
        for (const Person& person : people) facts.senders.append(person.address());
    }
    facts.text = message.body();
    facts.contact = anyoneNamed(from);
    facts.group = people.size() > 1;
    if (message.date().isValid()) facts.date = message.date();
    facts.outgoing = message.outgoing();
    return facts;
}

nlohmann::ordered_json MessageFacts::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["thread"] = thread;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& sender : senders) list.push_back(sender.toStdString());
    json["senders"] = std::move(list);
    json["text"] = text.toStdString();
    json["contact"] = contact;
    json["group"] = group;
    // Missing values are written as null, not left out, so the object has the same keys for every
    // text.
    json["date"] = date ? nlohmann::ordered_json(date->toMSecsSinceEpoch()) : nlohmann::ordered_json(nullptr);
    json["unread"] = unread;
    json["muted"] = muted;
    json["outgoing"] = outgoing ? nlohmann::ordered_json(*outgoing) : nlohmann::ordered_json(nullptr);
    return json;
}

QString Tag::toString() const
{
    // Both values go in with one call, so a percent sign and digit inside the kind are not taken
    // for a place to fill.
    return detail ? QStringLiteral("%1 (%2)").arg(kind, *detail) : kind;
}

TagSet::TagSet(const QList<Tag>& tags)
{
    for (const Tag& tag : tags) {
        // The test keeps each kind single: "code" with "12" followed by "code" with "34" leaves
        // only "12".
        if (!has(tag.kind)) m_entries.append({tag.kind, tag.detail});
    }
}

const TagSet& TagSet::empty()
{
    static const TagSet none;
    return none;
}

bool TagSet::has(const QString& kind) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == kind) return true;
    }
    return false;
}

std::optional<QString> TagSet::detail(const QString& kind) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == kind) return entry.second;
    }
    return std::nullopt;
}

bool TagSet::same(const TagSet& other) const
{
    if (m_entries.size() != other.m_entries.size()) return false;
    // With equal sizes and no kind stored twice, finding each entry in the other set is enough.
    // The order does not matter. The kind is tested apart from the detail, because a missing kind
    // and a kind without detail both give none.
    for (const auto& entry : m_entries) {
        if (!other.has(entry.first) || other.detail(entry.first) != entry.second) return false;
    }
    return true;
}

QString TagSet::toString() const
{
    if (m_entries.isEmpty()) return QStringLiteral("no tags");
    QStringList parts;
    for (const auto& entry : m_entries) parts.append(Tag{entry.first, entry.second}.toString());
    return parts.join(QStringLiteral(", "));
}

}  // namespace velan
