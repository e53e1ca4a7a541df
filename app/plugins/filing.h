#pragma once
// The user's own filing of conversations: thread id to a section id, where the
// empty text keeps a conversation in Messages, out of every section. Stored in
// "plugins_filed" as entries "<thread>:<section>" joined with ",": 42:codes,77:

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace velan {

class Filing {
public:
    // Entries past this many are not read; no filing comes near it.
    static constexpr qsizetype kMaxEntries = 100'000;

    Filing() = default;
    static const Filing& empty();

    // Pieces without ":" or with an id that is no integer are skipped; a later
    // piece for the same thread replaces the earlier one in its place.
    static Filing parse(const std::optional<QString>& text);
    QString encode() const;

    bool isEmpty() const { return m_order.isEmpty(); }
    qsizetype size() const { return m_order.size(); }
    // The section id ("" for Messages), or none when the thread is not filed.
    std::optional<QString> of(qint64 thread) const;
    // The threads in stored order.
    const QList<qint64>& threads() const { return m_order; }

    // A copy with the thread filed under `sectionId`, or taken out with none; a new thread goes last.
    Filing with(qint64 thread, const std::optional<QString>& sectionId) const;
    // A copy holding only the threads of `threads`.
    Filing keeping(const QSet<qint64>& threads) const;

    bool operator==(const Filing& other) const { return m_order == other.m_order && m_values == other.m_values; }

private:
    void put(qint64 thread, const QString& sectionId);

    QList<qint64> m_order;
    QHash<qint64, QString> m_values;
};

}  // namespace velan
