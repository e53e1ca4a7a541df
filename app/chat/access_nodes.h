#pragma once
// The nodes assistive tools hold for a painted view's rows (or their parts), by
// key: each made once and kept while its row lives, so a tool keeps what it
// holds; the nodes of rows gone are let go once they pile up.

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>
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

// A painted part with no parts of its own: it stands under its view's node, in
// its view's window, and knows nothing of the view once the view is gone.
template <class Owner>
class PaintedPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit PaintedPartAccessible(Owner* owner) : m_owner(owner) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_owner ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_owner ? QAccessible::queryAccessibleInterface(m_owner.data()) : nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

protected:
    QPointer<Owner> m_owner;
};

}  // namespace velan
