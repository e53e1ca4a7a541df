// The conversation list from the keyboard: the arrows, Home, End, Page Up and
// Page Down move the current row among the items that can be pressed; Enter and
// Space press it; the Menu key and Shift+F10 open its menu, as a long press does.

#include "chat/list/list_view.h"

#include "chat/list/list_view_access.h"
#include "components/pressable.h"
#include "shell/ui/shell/app_shell.h"
#include "tokens/tokens.h"
#include "velan/clock.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <utility>

namespace velan {

bool ConversationListView::isPressable(int index) const
{
    if (index < 0 || index >= count()) return false;
    switch (item(index).kind) {
    case ListItem::Kind::conversation:
    case ListItem::Kind::voice:
    case ListItem::Kind::hiddenLine:
    case ListItem::Kind::archiveRow: return true;
    default: return false;
    }
}

void ConversationListView::setCurrent(int index)
{
    if (!isPressable(index)) return;
    m_current = item(index).key;
    m_ringShown = true;
    exact(index);  // shaped, so it is brought into view at its real height
    reveal(index);
    viewport()->update();
    if (QAccessible::isActive() && hasFocus()) {
        if (QAccessibleInterface* row = conversationListRowAccessible(this, m_current)) {
            QAccessibleEvent event(row, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void ConversationListView::reveal(int index)
{
    const QRectF row = itemRect(index);
    QScrollBar* bar = verticalScrollBar();
    // In the shell the navigation pill floats over the list's foot: a row under it is not in view.
    const double shown = viewport()->height() - (AppShell::maybeOf(this) ? AppShell::pillRoom(this) : 0.0);
    if (row.top() < 0)
        bar->setValue(bar->value() + int(std::floor(row.top())));
    else if (row.bottom() > shown)
        bar->setValue(bar->value() + int(std::ceil(std::min(row.top(), row.bottom() - shown))));
}

void ConversationListView::stepCurrent(Step step)
{
    const int n = count();
    int at = indexOf(m_current);
    auto seek = [&](int from, int direction) {
        for (int i = from; i >= 0 && i < n; i += direction)
            if (isPressable(i)) return i;
        return -1;
    };
    if (at < 0) {
        // From nothing: the first row in view, whichever way the key points.
        const int top = std::max(0, itemAt(QPoint(0, 0)));
        const int found = step == Step::last ? seek(n - 1, -1) : step == Step::first ? seek(0, 1) : seek(top, 1);
        setCurrent(found);
        return;
    }
    int next = -1;
    switch (step) {
    case Step::previous: next = seek(at - 1, -1); break;
    case Step::next: next = seek(at + 1, 1); break;
    case Step::first: next = seek(0, 1); break;
    case Step::last: next = seek(n - 1, -1); break;
    case Step::pageUp:
    case Step::pageDown: {
        // A page: the row a viewport's height away, or the last one before the end.
        const double page = std::max(1, viewport()->height());
        const QRectF now = itemRect(at);
        const double y = step == Step::pageDown ? now.top() + page : now.top() - page;
        int target = itemAt(QPoint(0, int(y)));
        if (target < 0) target = step == Step::pageDown ? n - 1 : 0;
        next = step == Step::pageDown ? seek(target, -1) : seek(target, 1);
        if (next == at || next < 0) next = step == Step::pageDown ? seek(at + 1, 1) : seek(at - 1, -1);
        break;
    }
    }
    if (next >= 0)
        setCurrent(next);
    else
        reveal(at);
}

void ConversationListView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const int at = indexOf(m_current);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (!plain) break;
        static const QHash<int, Step> steps{{Qt::Key_Up, Step::previous},   {Qt::Key_Down, Step::next},
                                            {Qt::Key_Home, Step::first},    {Qt::Key_End, Step::last},
                                            {Qt::Key_PageUp, Step::pageUp}, {Qt::Key_PageDown, Step::pageDown}};
        stepCurrent(steps.value(event->key()));
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!plain) break;
        event->accept();
        // Before the keys reached a row, the first press finds one.
        if (at < 0)
            stepCurrent(Step::next);
        else
            activate(at);
        return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        if (event->key() == Qt::Key_F10 ? mods != Qt::ShiftModifier : !plain) break;
        event->accept();
        if (at < 0) {
            stepCurrent(Step::next);
            return;
        }
        setCurrent(at);
        openMenu(at);
        return;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ConversationListView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (event->reason() == Qt::MouseFocusReason) return;
    // Reached from the keyboard: the current row, or the first in view, is shown and announced.
    const int at = indexOf(m_current);
    if (at >= 0)
        setCurrent(at);
    else
        stepCurrent(Step::next);
}

void ConversationListView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ConversationListView::paintCurrent(QPainter& painter) const
{
    const int at = indexOf(m_current);
    if (!hasFocus() || !m_ringShown || at < 0 || !m_tokens) return;
    // Around the row's card, inside the list's own edges.
    const double side = m_tokens->space(2);
    const QRectF row = itemRect(at).adjusted(side, 3, -side, -3);
    if (!row.intersects(QRectF(viewport()->rect()))) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    verrin::FocusRingStyle ring;
    ring.radius = m_tokens->lenOf(QStringLiteral("1rem"));
    ring.gap = 0;
    verrin::paintFocusRing(painter, row, ring, *m_tokens);
    painter.restore();
}

void ConversationListView::longPressed()
{
    if (m_pressed < 0 || m_gesture != Gesture::none) return;
    const int at = std::exchange(m_pressed, -1);
    m_longPressDone = true;
    viewport()->update();
    openMenu(at);
}

}  // namespace velan
