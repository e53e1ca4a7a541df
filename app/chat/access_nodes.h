#pragma once
// The nodes assistive tools hold for a painted view's rows (or their parts), by
// key: each made once and kept while its row lives, so a tool keeps what it
// holds; the nodes of rows gone are let go once they pile up.

#include <QAccessible>
#include <QHash>
#include <QString>
#include <algorithm>
#include <functional>

namespace velan {

class AccessNodes {
public:
    AccessNodes() = default;
    AccessNodes(const AccessNodes&) = delete;
    AccessNodes& operator=(const AccessNodes&) = delete;
    ~AccessNodes()
    {
        for (QAccessible::Id id : std::as_const(m_nodes)) QAccessible::deleteAccessibleInterface(id);
    }

    // `make` runs only for a key not seen yet; `alive` says whether a key's row is still there.
    QAccessibleInterface* node(const QString& key, const std::function<QAccessibleInterface*()>& make,
                               const std::function<bool(const QString&)>& alive)
    {
        if (const auto hit = m_nodes.constFind(key); hit != m_nodes.constEnd())
            return QAccessible::accessibleInterface(*hit);
        if (m_nodes.size() >= m_sweepAt) {
            for (auto it = m_nodes.begin(); it != m_nodes.end();) {
                if (alive(it.key())) {
                    ++it;
                    continue;
                }
                QAccessible::deleteAccessibleInterface(*it);
                it = m_nodes.erase(it);
            }
            m_sweepAt = std::max<qsizetype>(256, 2 * m_nodes.size());
        }
        QAccessibleInterface* made = make();
        m_nodes.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

private:
    QHash<QString, QAccessible::Id> m_nodes;
    qsizetype m_sweepAt = 256;
};

}  // namespace velan
