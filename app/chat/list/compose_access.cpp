// The new-message page's painted parts from the keyboard and for assistive
// tools: the result list moves with the arrows, Home, End, Page Up and Page
// Down and adds its current row with Enter or Space; the chips move with Left
// and Right and remove the current one with Enter, Space, Delete or Backspace.
// Tools read the results as a list of rows and the chips as buttons, each with
// its press.

#include "chat/access_nodes.h"
#include "chat/list/compose_screen.h"
#include "components/pressable.h"
#include "tokens/tokens.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>
#include <cmath>
#include <optional>

namespace velan {

namespace {

// One row of the results or one chip, by its place: both are read from their widget when asked.
class ComposePartAccessible final : public PaintedPartAccessible<QWidget> {
public:
    ComposePartAccessible(QWidget* owner, int index) : PaintedPartAccessible(owner), m_index(index) {}

    // The owner is either a result list or a group of chips, so at most one of results() and
    // chips() is non-null. Both are null once the widget is gone, and count() then gives 0.
    ComposeResults* results() const { return qobject_cast<ComposeResults*>(m_owner.data()); }
    ComposeChips* chips() const { return qobject_cast<ComposeChips*>(m_owner.data()); }
    int count() const
    {
        if (ComposeResults* r = results()) return int(r->rows().size());
        if (ComposeChips* c = chips()) return c->count();
        return 0;
    }

    // Once this holds, one of the two casts has succeeded, which is why the methods below use
    // chips() unchecked when results() is null. An index past the end of a shortened list makes
    // the node invalid.
    bool isValid() const override { return m_owner && m_index < count(); }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) return {};
        if (ComposeResults* r = results()) {
            QStringList texts = r->shownTexts(m_index);
            // A named row without a subtitle still yields an empty second text; dropping it keeps
            // a stray ", " off the end of the name.
            texts.removeAll(QString());
            return texts.join(QStringLiteral(", "));
        }
        return chips()->labels().value(m_index);
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid()) return {};
        if (ComposeResults* r = results()) {
            // rowRect() already has the scroll offset taken off and counts from the viewport's
            // corner, so the viewport maps it to the screen. toAlignedRect() rounds outwards, so a
            // fractional edge stays inside the reported rectangle.
            const QRect local = r->rowRect(m_index).toAlignedRect();
            return QRect(r->viewport()->mapToGlobal(local.topLeft()), local.size());
        }
        const QRect local = chips()->chipRect(m_index).toAlignedRect();
        return QRect(chips()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return results() ? QAccessible::ListItem : QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        if (ComposeResults* r = results()) {
            s.focused = r->hasFocus() && r->current() == m_index;
            // rect() is in screen coordinates, so the viewport is taken there too before the two
            // are compared. A row that is partly scrolled out still intersects and does not count
            // as offscreen.
            const QRect port(r->viewport()->mapToGlobal(QPoint(0, 0)), r->viewport()->size());
            s.offscreen = !rect().intersects(port);
        } else {
            s.focused = chips()->hasFocus() && chips()->current() == m_index;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString& name) override
    {
        if (!isValid() || name != pressAction()) return;
        // Emits the same signal as Enter on the current part, so a press from a tool takes the
        // page's usual path. The part pressed need not be the current one.
        if (ComposeResults* r = results())
            Q_EMIT r->rowPressed(m_index);
        else
            Q_EMIT chips()->removeWanted(m_index);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name != pressAction()) return {};
        return {QStringLiteral("Return"), QStringLiteral("Space")};
    }

private:
    int m_index;
};

// The results (a list) or the chips (a group of buttons): their children are the rows or chips, in order.
class ComposePartsAccessible final : public QAccessibleWidget {
public:
    ComposePartsAccessible(QWidget* widget, QAccessible::Role role, QString name)
        : QAccessibleWidget(widget, role), m_name(std::move(name))
    {}

    QString text(QAccessible::Text t) const override
    {
        // ComposeChips::setPeople() makes the joined chip labels the accessible name, so the fixed
        // name is read there while nobody is chosen.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return m_name;
        return QAccessibleWidget::text(t);
    }
    int childCount() const override
    {
        if (auto* r = qobject_cast<ComposeResults*>(widget())) return int(r->rows().size());
        if (auto* c = qobject_cast<ComposeChips*>(widget())) return c->count();
        return 0;
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        QWidget* owner = widget();
        // A node is keyed by its place, so it describes whoever stands there after the rows
        // change. The last function tells which keys still have a part: with 3 rows "0" to "2"
        // pass and "3" fails. The cast is needed because child() is const and the node store
        // changes.
        return const_cast<ComposePartsAccessible*>(this)->m_nodes.node(
            QString::number(index), [owner, index] { return new ComposePartAccessible(owner, index); },
            [this](const QString& key) { return key.toInt() < childCount(); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares pointers, so it relies on child() giving the same node again for the same
        // place.
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* row = child(i); row->rect().contains(x, y)) return row;
        return nullptr;
    }
    // The current part counts as focused while the widget itself has the keyboard. The index is -1
    // when nothing is current, and the answer is then null.
    QAccessibleInterface* focusChild() const override
    {
        int at = -1;
        if (auto* r = qobject_cast<ComposeResults*>(widget())) at = r->current();
        if (auto* c = qobject_cast<ComposeChips*>(widget())) at = c->current();
        return widget()->hasFocus() && at >= 0 ? child(at) : nullptr;
    }

private:
    QString m_name;
    AccessNodes m_nodes;
};

// Null for any other object lets Qt go on to its other factories.
QAccessibleInterface* composeAccessFactory(const QString&, QObject* object)
{
    if (auto* results = qobject_cast<ComposeResults*>(object))
        return new ComposePartsAccessible(results, QAccessible::List, QStringLiteral("Contacts"));
    if (auto* chips = qobject_cast<ComposeChips*>(object))
        return new ComposePartsAccessible(chips, QAccessible::Grouping, QStringLiteral("Recipients"));
    return nullptr;
}

// Builds no nodes unless a tool is listening. The focus check keeps a change of the current part
// silent while the user is elsewhere, for example in the text field.
void announceComposePart(QWidget* owner, int index)
{
    if (!QAccessible::isActive() || !owner->hasFocus() || index < 0) return;
    QAccessibleInterface* parts = QAccessible::queryAccessibleInterface(owner);
    if (QAccessibleInterface* part = parts ? parts->child(index) : nullptr) {
        QAccessibleEvent event(part, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

// The ring is drawn inside the part, 3 pixels in from each edge, so a 300 by 58 row gives a 294 by
// 52 rectangle. Drawn outside, it would be cut off at the widget's edges. Without a radius the
// choice is left to paintFocusRing().
void paintComposeRing(QPainter& painter, const QRectF& rect, std::optional<double> radius, const verrin::Tokens& tokens)
{
    verrin::FocusRingStyle ring;
    ring.radius = radius;
    ring.gap = 0;
    verrin::paintFocusRing(painter, rect.adjusted(3, 3, -3, -3), ring, tokens);
}

}  // namespace

void installComposeAccess()
{
    // Both widget constructors call this; the static initializer runs once, so the later calls do
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(composeAccessFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// --- Results ---

void ComposeResults::setCurrent(int index)
{
    // Ignoring a bad index lets the key handler pass what it computed for an empty list, such as
    // -1 for End.
    if (index < 0 || index >= m_rows.size()) return;
    m_current = index;
    const QRectF row = rowRect(index);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls just far enough to show the whole row. With rows 58 high, a scroll value of 100 puts
    // row 1 at -42, so the value becomes 58. In a 200 high viewport at value 0, row 5 ends at 348
    // and the value becomes 148.
    if (row.top() < 0)
        bar->setValue(bar->value() + int(std::floor(row.top())));
    else if (row.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(row.bottom() - viewport()->height())));
    viewport()->update();
    announceComposePart(this, index);
}

void ComposeResults::keyPressEvent(QKeyEvent* event)
{
    // Keys of the number pad carry KeypadModifier, which must not count as a modifier here.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int n = int(m_rows.size());
    // The whole rows that fit, at least one so that the page keys always move: 300 / 58 gives 5.
    // Page Down from row 17 of 20 stops at 19.
    const int page = std::max(1, int(viewport()->height() / std::max(1.0, m_rowHeight)));
    const int at = m_current;
    // -2 means that no movement key was pressed; -1 cannot serve, since End gives it for an empty
    // list.
    int next = -2;
    switch (event->key()) {
    case Qt::Key_Up: next = at < 0 ? 0 : std::max(0, at - 1); break;
    case Qt::Key_Down: next = at < 0 ? 0 : std::min(n - 1, at + 1); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = n - 1; break;
    case Qt::Key_PageUp: next = std::max(0, at - page); break;
    case Qt::Key_PageDown: next = std::min(n - 1, std::max(0, at) + page); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!plain) break;
        event->accept();
        // With no current row, the first press picks row 0 instead of adding somebody the user has
        // not seen marked.
        if (at >= 0 && at < n)
            Q_EMIT rowPressed(at);
        else
            setCurrent(0);
        return;
    default: break;
    }
    if (next != -2 && plain) {
        event->accept();
        setCurrent(next);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ComposeResults::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Coming back resumes at the row left behind; the first row is taken when there is none or it
    // no longer exists.
    if (m_current < 0 || m_current >= m_rows.size()) m_current = m_rows.isEmpty() ? -1 : 0;
    viewport()->update();
    announceComposePart(this, m_current);
}

void ComposeResults::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The ring depends on hasFocus(), so it has to be painted away. The rows are drawn on the
    // viewport, hence its update and not the area's own.
    viewport()->update();
}

void ComposeResults::paintCurrent(QPainter& painter) const
{
    if (!hasFocus() || m_current < 0 || m_current >= m_rows.size() || !m_tokens) return;
    paintComposeRing(painter, rowRect(m_current), m_tokens->lenOf(QStringLiteral("0.75rem")), *m_tokens);
}

// --- Chips ---

void ComposeChips::setCurrent(int index)
{
    if (index < 0 || index >= m_people.size()) return;
    m_current = index;
    update();
    announceComposePart(this, index);
}

void ComposeChips::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int n = int(m_people.size());
    if (plain && n > 0) {
        // Up and Down follow the order of the chips like Left and Right, whatever line they are
        // on. From -1 both directions land on chip 0.
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            setCurrent(std::max(0, m_current - 1));
            event->accept();
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            setCurrent(std::min(n - 1, m_current + 1));
            event->accept();
            return;
        case Qt::Key_Home:
            setCurrent(0);
            event->accept();
            return;
        case Qt::Key_End:
            setCurrent(n - 1);
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            event->accept();
            // The page answers by calling setPeople(), which pulls m_current back into range:
            // removing chip 2 of 3 leaves chip 1 current, so repeated presses go on removing.
            if (m_current >= 0 && m_current < n) Q_EMIT removeWanted(m_current);
            return;
        default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

void ComposeChips::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // With no chips the index is -1, which announceComposePart() and paintCurrent() both pass
    // over.
    if (m_current < 0 || m_current >= m_people.size()) m_current = m_people.isEmpty() ? -1 : 0;
    update();
    announceComposePart(this, m_current);
}

void ComposeChips::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void ComposeChips::paintCurrent(QPainter& painter) const
{
    // Checked against the laid out rectangles, because that is the list indexed here.
    if (!hasFocus() || m_current < 0 || m_current >= m_rects.size() || !m_tokens) return;
    paintComposeRing(painter, m_rects[m_current], std::nullopt, *m_tokens);
}

}  // namespace velan
