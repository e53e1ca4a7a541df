/*
 * Presents the painted conversation list to Qt's accessibility layer as a list node with one child
 * node per readable row. Qt reaches the list node through the factory, and the list node finds or
 * makes row nodes by key. A row node stores just its key and looks up its position again when
 * asked, so its text, rectangle and state follow the list as rows move or leave. Child indexes
 * count readable rows while the view's indexes count all items, so the two must not be mixed.
 */
#include "chat/list/list_view_access.h"

#include "chat/access_nodes.h"
#include "chat/list/list_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

namespace velan {

namespace {

// Counting, indexing and hit testing share this filter; if one of them used another, child() and
// indexOfChild() would stop agreeing.
bool listRowReadable(const ListItem& item)
{
    return item.kind != ListItem::Kind::spacer && item.kind != ListItem::Kind::older;
}

// One row, by its key: everything else is read from the list when asked, so a row
// that moves keeps its node.
class ListRowAccessible final : public PaintedPartAccessible<ConversationListView> {
public:
    ListRowAccessible(ConversationListView* view, QString key) : PaintedPartAccessible(view), m_key(std::move(key)) {}

    const QString& key() const { return m_key; }
    // Gives -1 when the view is gone or the key has left the list, so callers test the result
    // before touching m_owner.
    int index() const { return m_owner ? m_owner->indexOf(m_key) : -1; }

    bool isValid() const override { return index() >= 0; }

    QString text(QAccessible::Text t) const override
    {
        const int at = index();
        if (at < 0) return {};
        if (t == QAccessible::Name) return m_owner->spoken(at);
        // A voice channel's name says how many are in it; what it shows says who.
        if (t == QAccessible::Description && m_owner->item(at).voice) return m_owner->item(at).voice->subtitle;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        const int at = index();
        if (at < 0) return {};
        // Rounds outwards to whole pixels: a row from 10.4 to 50.2 is reported as 10 to 51.
        const QRect local = m_owner->itemRect(at).toAlignedRect();
        return QRect(m_owner->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const int at = index();
        if (at < 0) {
            s.invalid = true;
            return s;
        }
        const QRect port(m_owner->viewport()->mapToGlobal(QPoint(0, 0)), m_owner->viewport()->size());
        // A row that is partly in view still counts as on screen.
        s.offscreen = !rect().intersects(port);
        s.hasPopup = m_owner->item(at).conversation.has_value();
        s.focusable = true;
        s.focused = m_owner->hasFocus() && m_owner->currentKey() == m_key;
        if (m_owner->item(at).state.selecting) {
            s.checkable = true;
            s.checked = m_owner->item(at).state.selected;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller receives a bare void*, so the pointer is converted to the action base first;
        // a plain this could address the wrong subobject.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        const int at = index();
        if (at < 0) return {};
        QStringList out{pressAction()};
        if (m_owner->item(at).conversation) out.append(showMenuAction());
        return out;
    }
    void doAction(const QString& name) override
    {
        const int at = index();
        // The test against actionNames() also turns away a menu request on a row that has no
        // conversation.
        if (at < 0 || !actionNames().contains(name)) return;
        // The row is brought into view first, so what opens from it opens where it is.
        const QRectF row = m_owner->itemRect(at);
        // Adding the row's top brings it to the viewport's top edge: at scroll value 300, a top of
        // -40 gives 260 and a top of 650 gives 950, which the scroll bar limits to its maximum.
        if (row.top() < 0 || row.bottom() > m_owner->viewport()->height())
            m_owner->verticalScrollBar()->setValue(m_owner->verticalScrollBar()->value() + int(row.top()));
        if (name == showMenuAction())
            m_owner->openMenu(at);
        else
            m_owner->activate(at);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
        if (name == showMenuAction()) return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
        return {};
    }

private:
    QString m_key;
};

// The list: its children are the readable rows, in order. It owns the nodes it handed out.
class ConversationListAccessible final : public QAccessibleWidget {
public:
    explicit ConversationListAccessible(ConversationListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    ConversationListView* view() const { return static_cast<ConversationListView*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && view()->accessibleName().isEmpty()) return QStringLiteral("Conversations");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return readableBefore(view()->count()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0) return nullptr;
        // With the items spacer, A, older, B, child(1) passes over the spacer and the older item
        // and returns B, at view index 3. The const_cast is there because node() is not const.
        for (int i = 0, seen = 0; i < view()->count(); ++i) {
            if (!listRowReadable(view()->item(i))) continue;
            if (seen++ == index) return const_cast<ConversationListAccessible*>(this)->node(view()->item(i).key);
        }
        return nullptr;
    }
    // The inverse of child(): for B at view index 3 in that example, one readable row comes before
    // it, so the answer is 1. A null or foreign interface fails the cast and gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const ListRowAccessible*>(child);
        const int at = row ? row->index() : -1;
        return at >= 0 && listRowReadable(view()->item(at)) ? readableBefore(at) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < view()->count(); ++i) {
            if (listRowReadable(view()->item(i)) && view()->itemRect(i).contains(local))
                return const_cast<ConversationListAccessible*>(this)->node(view()->item(i).key);
        }
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const ConversationListView* list = view();
        // The current key can outlast its row, so it is looked up before a node is requested for
        // it.
        if (!list->hasFocus() || list->indexOf(list->currentKey()) < 0) return nullptr;
        return const_cast<ConversationListAccessible*>(this)->node(list->currentKey());
    }

    QAccessibleInterface* node(const QString& key)
    {
        ConversationListView* list = view();
        // The first callback builds the node for this key, the second tells whether a given key is
        // still in the list. The first captures by reference, so it must run before this call
        // returns.
        return m_nodes.node(
            key, [&] { return new ListRowAccessible(list, key); },
            [list](const QString& k) { return list->indexOf(k) >= 0; });
    }

private:
    // Counted where asked, with no list of positions made: a tool walks thousands of rows.
    int readableBefore(int end) const
    {
        int n = 0;
        for (int i = 0; i < end; ++i)
            if (listRowReadable(view()->item(i))) ++n;
        return n;
    }

    AccessNodes m_nodes;
};

QAccessibleInterface* conversationListAccessFactory(const QString&, QObject* object)
{
    // Qt asks installed factories about objects of other classes too; null lets it go on looking.
    if (auto* view = qobject_cast<ConversationListView*>(object)) return new ConversationListAccessible(view);
    return nullptr;
}

}  // namespace

QAccessibleInterface* conversationListRowAccessible(ConversationListView* view, const QString& key)
{
    auto* list = view ? dynamic_cast<ConversationListAccessible*>(QAccessible::queryAccessibleInterface(view))
                      : nullptr;
    // The key is checked before node() is called, so no node is made for a spacer or for a row
    // that has left.
    if (!list || view->indexOf(key) < 0 || !listRowReadable(view->item(view->indexOf(key)))) return nullptr;
    return list->node(key);
}

void installConversationListAccess()
{
    // A local static is initialised once, so repeated calls install the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(conversationListAccessFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace velan
