#pragma once
// What a plugin is allowed to know of a text: the plain facts of one message or
// one conversation, and the tags its classifiers found in it.

#include "core/model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace velan {

struct MessageFacts {
    qint64 thread = 0;
    QStringList senders;               // the addresses the text is from
    QString text;                      // the body, or the conversation's last heard text
    bool contact = false;              // a sender is a saved contact (has a name)
    bool group = false;                // more than one other person takes part
    std::optional<QDateTime> date;
    bool unread = false;               // always false for a single message
    bool muted = false;                // always false for a single message
    std::optional<bool> outgoing;      // none for the facts of a conversation

    static MessageFacts conversation(const Conversation& conversation);
    // `people` are the thread's; `thread` its id.
    static MessageFacts message(const Message& message, const QList<Person>& people, qint64 thread);

    // "thread", "senders", "text", "contact", "group", "date" (milliseconds or null),
    // "unread", "muted", "outgoing" (null for a conversation), in that order.
    nlohmann::ordered_json toJson() const;

    bool operator==(const MessageFacts&) const = default;
};

// Some person of `people` has a non-empty name.
bool anyoneNamed(const QList<Person>& people);

// One finding of a classifier: "code" with the code, "kind" with the kind's id, "asks" alone.
struct Tag {
    QString kind;
    std::optional<QString> detail;

    // The kind alone, or the kind, a blank and the detail in parentheses.
    QString toString() const;
    bool operator==(const Tag&) const = default;
};

// The tags of one text: one entry per kind, in the order the kinds were first found.
class TagSet {
public:
    TagSet() = default;
    // Per kind, the detail of the first tag of that kind wins.
    explicit TagSet(const QList<Tag>& tags);

    // The set of a text without tags, shared.
    static const TagSet& empty();

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool has(const QString& kind) const;
    // None both when the kind is missing and when it has no detail.
    std::optional<QString> detail(const QString& kind) const;
    // The same kinds with equal details.
    bool same(const TagSet& other) const;
    const QList<std::pair<QString, std::optional<QString>>>& entries() const { return m_entries; }
    // "no tags", or each tag's text form joined with ", ".
    QString toString() const;

private:
    QList<std::pair<QString, std::optional<QString>>> m_entries;
};

}  // namespace velan
