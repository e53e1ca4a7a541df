/*
 * Presents the painted message list to Qt's accessibility layer as a tree of list, rows and
 * pressable parts. A node holds the view, a row key and a part index, looks the row up afresh on
 * each call, and answers with empty values once the row or the view is gone. The list's interface
 * makes and keeps the nodes, so rows, parts and messageRowAccessible go through its node().
 * Actions travel back to the view as presses or menu requests. The factory has to be installed
 * before Qt can find the list's interface.
 */
#include "chat/view/message_view_access.h"

#include "chat/access_nodes.h"
#include "chat/view/message_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace velan {

namespace {

// Part indices start at 0, so -1 cannot collide with one, and partOf rejects it as out of range.
constexpr int kAccessRow = -1;  // a node of the row itself, not of one of its parts

class MessageViewAccessible;

// Declared ahead because ThreadNodeAccessible::child needs the list's class complete and is
// therefore defined after it.
MessageViewAccessible* messageViewAccessOf(MessageView* view);

// A row of the list (`control` is kAccessRow) or one of its parts, by index. It keeps
// only the row's key and reads everything else from the list when asked.
class ThreadNodeAccessible final : public QAccessibleInterface,
                                   public QAccessibleActionInterface,
                                   public QAccessibleValueInterface {
public:
    ThreadNodeAccessible(MessageView* view, QString key, int control)
        : m_view(view), m_key(std::move(key)), m_control(control)
    {}

    const QString& key() const { return m_key; }
    int control() const { return m_control; }

    // A part is known by its position: index 2 is valid while the row has three parts and becomes
    // invalid when it has two. A tool may still hold the node by then, so the other methods repeat
    // these checks themselves.
    bool isValid() const override
    {
        if (!m_view) return false;
        ThreadElement* element = m_view->element(m_key);
        return element && (m_control == kAccessRow || m_control < element->controls().size());
    }
    // Rows and parts are painted, with no QObject behind them, so tools have to work through the
    // interface itself.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }

    // A part asks for its row through messageRowAccessible, which goes through the list's kept
    // nodes and gives null once the row is gone.
    QAccessibleInterface* parent() const override
    {
        if (!m_view) return nullptr;
        if (m_control == kAccessRow) return QAccessible::queryAccessibleInterface(m_view.data());
        return messageRowAccessible(m_view, m_key);
    }
    int childCount() const override
    {
        if (m_control != kAccessRow) return 0;
        const ThreadElement* element = m_view ? m_view->element(m_key) : nullptr;
        return element ? int(element->controls().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override;
    // A part's control number is its child index, so matching the key is enough to answer. If the
    // row itself is passed in, its control of -1 comes back, which also means "not a child"; null
    // fails the cast and gives -1 too.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* node = dynamic_cast<const ThreadNodeAccessible*>(child);
        if (m_control != kAccessRow || !node || node->key() != m_key || node->control() >= childCount()) return -1;
        return node->control();
    }
    // x and y are screen coordinates, as rect() returns them. Where parts overlap, the one with
    // the lower index wins.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* node = child(i);
            if (node && node->rect().contains(x, y)) return node;
        }
        return nullptr;
    }

    // A row answers for its name and nothing else. The name of a play button states what a press
    // would do now, so it reads "Pause voice message" while the voice message is playing.
    QString text(QAccessible::Text t) const override
    {
        const ThreadElement* element = m_view ? m_view->element(m_key) : nullptr;
        if (!element) return {};
        if (m_control == kAccessRow) return t == QAccessible::Name ? element->spoken() : QString();
        const std::optional<ThreadControl> part = partOf(*element);
        if (!part) return {};
        if (t == QAccessible::Name) {
            if (part->kind == ThreadControl::play)
                return voice(part->hit.part).playing ? QStringLiteral("Pause voice message")
                                                     : QStringLiteral("Play voice message");
            return part->name;
        }
        if (t == QAccessible::Value) {
            if (part->kind == ThreadControl::track) return voice(part->hit.part).time();
            if (part->kind == ThreadControl::link) return part->hit.url;
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    // The part's rectangle is relative to its row, so it is shifted by the row's corner first: a
    // part at (10, 8) in a row at (0, 120) lands at (10, 128) in the viewport.
    QRect rect() const override
    {
        if (!m_view) return {};
        const QRectF row = m_view->rowRect(m_key);
        QRectF box = row;
        if (m_control != kAccessRow) {
            const ThreadElement* element = m_view->element(m_key);
            const std::optional<ThreadControl> part = element ? partOf(*element) : std::nullopt;
            if (!part) return {};
            box = part->rect.translated(row.topLeft());
        }
        // Rounds outwards so the whole shape is covered: a left edge of 10.4 and a width of 20.2
        // become 10 and 21. Rounding comes before the mapping because the global position is taken
        // from whole pixels.
        const QRect local = box.toAlignedRect();
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        const ThreadElement* element = m_view ? m_view->element(m_key) : nullptr;
        if (!element) return QAccessible::NoRole;
        if (m_control == kAccessRow) return QAccessible::ListItem;
        const std::optional<ThreadControl> part = partOf(*element);
        if (!part) return QAccessible::NoRole;
        // The switch has no default, so a compiler that warns about unhandled enum values can
        // point out a new kind without a role.
        switch (part->kind) {
        case ThreadControl::link: return QAccessible::Link;
        case ThreadControl::sticker: return QAccessible::Graphic;
        case ThreadControl::track: return QAccessible::ProgressBar;
        case ThreadControl::chip:
        case ThreadControl::picture:
        case ThreadControl::play:
        case ThreadControl::video:
        case ThreadControl::retryDownload:
        case ThreadControl::edited: return QAccessible::Button;
        }
        return QAccessible::NoRole;
    }

    // Offscreen compares two rectangles in screen coordinates, this node's and the viewport's.
    // Rows have no keyboard focus of their own: one counts as focused when the view has the focus
    // and names this row as its focused one.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_view) {
            s.invalid = true;
            return s;
        }
        const QRect box = rect();
        const QRect port(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
        s.offscreen = !box.intersects(port);
        if (m_control == kAccessRow) {
            const ThreadElement* element = m_view->element(m_key);
            // The same two kinds for which actionNames offers the menu; change both places
            // together, or a row will announce a popup it cannot open.
            const bool menu = element
                              && (element->row().kind == ThreadRow::Kind::bubble
                                  || element->row().kind == ThreadRow::Kind::notice);
            s.focusable = menu;
            s.focused = menu && m_view->hasFocus() && m_view->focusedRow() == m_key;
            s.hasPopup = menu;
        } else if (role() == QAccessible::Link) {
            s.linked = true;
        }
        return s;
    }

    // The casts matter because the class has several bases: a void pointer must hold the address
    // of the requested base, which may differ from `this`. The value interface is given for a
    // voice track alone, so other parts don't announce a position.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::ValueInterface && m_control != kAccessRow && role() == QAccessible::ProgressBar)
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    // Actions: a part is pressed; a row is pressed (reveal, retry) and opens its menu.
    QStringList actionNames() const override
    {
        const ThreadElement* element = m_view ? m_view->element(m_key) : nullptr;
        if (!element) return {};
        QStringList out;
        if (m_control == kAccessRow) {
            const auto* bubble = dynamic_cast<const BubbleElement*>(element);
            // A press on a row is offered while its ink hides the content or the message can be
            // sent again. Elements that are not bubbles fail the cast and get no press.
            if (bubble && (bubble->inkHidden() || element->row().retry)) out.append(pressAction());
            if (element->row().kind == ThreadRow::Kind::bubble || element->row().kind == ThreadRow::Kind::notice)
                out.append(showMenuAction());
            return out;
        }
        const std::optional<ThreadControl> part = partOf(*element);
        // A part whose hit is none has nothing to press. A sticker is pressable just while its row
        // can be retried, though it stays in the tree as a graphic.
        if (part && part->hit.kind != ThreadHit::none && (part->kind != ThreadControl::sticker || element->row().retry))
            out.append(pressAction());
        return out;
    }
    // The name is checked against the current actions, not those the tool read earlier, so a press
    // that no longer applies, such as a retry after the message went through, does nothing.
    void doAction(const QString& name) override
    {
        const ThreadElement* element = m_view ? m_view->element(m_key) : nullptr;
        if (!element || !actionNames().contains(name)) return;
        if (name == showMenuAction()) {
            m_view->openMenuOf(m_key);
            return;
        }
        if (m_control == kAccessRow) {
            m_view->press(ThreadHit{ThreadHit::content, m_key, {}, -1, {}});
            return;
        }
        // The part's own hit goes to the same press() that the row case uses.
        if (const std::optional<ThreadControl> part = partOf(*element)) m_view->press(part->hit);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The track: where the voice message is, in seconds.
    QVariant currentValue() const override { return seconds(voice(trackPart()).position); }
    // The position can be read but not moved from here, which is also why the step size is 0.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return seconds(voice(trackPart()).length); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    // Returns a copy, since the list of parts is local to the call. The range check covers both a
    // row node (-1) and a part that has since disappeared.
    std::optional<ThreadControl> partOf(const ThreadElement& element) const
    {
        const QList<ThreadControl> parts = element.controls();
        if (m_control < 0 || m_control >= parts.size()) return std::nullopt;
        return parts[m_control];
    }
    VoiceShown voice(qint64 part) const { return m_view && part >= 0 ? m_view->voices()->shown(part) : VoiceShown{}; }
    qint64 trackPart() const
    {
        const ThreadElement* element = m_view ? m_view->element(m_key) : nullptr;
        const std::optional<ThreadControl> part = element ? partOf(*element) : std::nullopt;
        return part ? part->hit.part : -1;
    }
    // The count becomes a double before the division, so 1500 ms gives 1.5 and not 1.
    static double seconds(Millis span) { return double(span.count()) / 1000.0; }

    // Clears itself when the view is destroyed, so the checks on m_view fail cleanly instead of
    // reaching a deleted widget.
    QPointer<MessageView> m_view;
    QString m_key;
    int m_control;
};

// The list: its children are the rows in view. It owns the nodes it handed out.
class MessageViewAccessible final : public QAccessibleWidget {
public:
    explicit MessageViewAccessible(MessageView* view) : QAccessibleWidget(view, QAccessible::List) {}

    MessageView* view() const { return static_cast<MessageView*>(widget()); }

    // The node of a row or a part, made once and kept while its row lives.
    QAccessibleInterface* node(const QString& key, int control)
    {
        MessageView* list = view();
        return m_nodes.node(
            key + u'\x1f' + QString::number(control), [&] { return new ThreadNodeAccessible(list, key, control); },
            [list](const QString& id) { return list->element(id.section(u'\x1f', 0, 0)) != nullptr; });
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && view()->accessibleName().isEmpty()) return QStringLiteral("Messages");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(view()->rowsInView().size()); }
    // Indices follow what is in view and shift with scrolling, while nodes go by key, so a row
    // keeps its node at a new index. The const_cast is needed because node() may add to m_nodes.
    QAccessibleInterface* child(int index) const override
    {
        const QStringList rows = view()->rowsInView();
        if (index < 0 || index >= rows.size()) return nullptr;
        return const_cast<MessageViewAccessible*>(this)->node(rows[index], kAccessRow);
    }
    // Parts are turned away first; they carry their row's key and would otherwise be reported at
    // the row's index. A row scrolled out of view gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* node = dynamic_cast<const ThreadNodeAccessible*>(child);
        if (!node || node->control() != kAccessRow) return -1;
        return int(view()->rowsInView().indexOf(node->key()));
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* row = child(i);
            if (row && row->rect().contains(x, y)) return row;
        }
        return nullptr;
    }
    // The focused row is returned without checking that it is among the rows in view.
    QAccessibleInterface* focusChild() const override
    {
        if (!view()->hasFocus() || view()->focusedRow().isEmpty()) return nullptr;
        return const_cast<MessageViewAccessible*>(this)->node(view()->focusedRow(), kAccessRow);
    }

private:
    AccessNodes m_nodes;
};

// The index doubles as the part's control number. The node comes from the list's store, so the row
// does not own its parts.
QAccessibleInterface* ThreadNodeAccessible::child(int index) const
{
    if (m_control != kAccessRow || index < 0 || index >= childCount()) return nullptr;
    MessageViewAccessible* list = messageViewAccessOf(m_view);
    return list ? list->node(m_key, index) : nullptr;
}

// Qt creates the interface through the factory on first request and returns the same one
// afterwards. The cast gives null if the view has some other interface, for instance because the
// factory was not installed.
MessageViewAccessible* messageViewAccessOf(MessageView* view)
{
    return view ? dynamic_cast<MessageViewAccessible*>(QAccessible::queryAccessibleInterface(view)) : nullptr;
}

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* messageViewAccessFactory(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<MessageView*>(object)) return new MessageViewAccessible(view);
    return nullptr;
}

}  // namespace

void installMessageViewAccess()
{
    // A static local is initialised once, so each list may call this and the factory is installed
    // the first time.
    static const bool installed = [] {
        QAccessible::installFactory(messageViewAccessFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface* messageRowAccessible(MessageView* view, const QString& key)
{
    MessageViewAccessible* list = messageViewAccessOf(view);
    // A null view has already given a null list, so view->element is not reached with it. Checking
    // the key keeps nodes from being made for rows that don't exist.
    if (!list || !view->element(key)) return nullptr;
    return list->node(key, kAccessRow);
}

}  // namespace velan
