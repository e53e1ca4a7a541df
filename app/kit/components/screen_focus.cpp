/*
 * Decides where keyboard focus goes within an area: which control gets it first, when it is given,
 * how Tab runs and how Down leaves a field. The searches walk Qt's focus chain, which spans the
 * window, and keep only descendants of the area. Wishes about single widgets are stored as dynamic
 * properties on them, and waiting for a key or a show is done by small event filters owned by the
 * widget they watch.
 */
#include "components/screen_focus.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <utility>

namespace verrin {
namespace {

const char* const kAccessibleRole = "verrinAccessibleRole";
const char* const kTakesFocusFirst = "verrinTakesFocusFirst";

QAccessibleInterface* roleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(kAccessibleRole);
    // Widgets without the property get null, which leaves them to the other factories.
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

// Owned by the field, while the results are held weakly because they may be destroyed first.
class DownInto : public QObject {
public:
    DownInto(QWidget* field, QWidget* results) : QObject(field), m_results(results) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is ignored because macOS sets it on the arrow keys.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        QWidget* results = m_results;
        if (key->key() != Qt::Key_Down || !plain || !results || !results->isVisible() || !results->isEnabled()
            || !(results->focusPolicy() & Qt::TabFocus))
            return QObject::eventFilter(watched, event);
        // The key is consumed only when the focus really moves; otherwise the field handles Down
        // as usual.
        results->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    QPointer<QWidget> m_results;
};

class FocusOnShow : public QObject {
public:
    FocusOnShow(QWidget* area, std::function<void()> give) : QObject(area), m_give(std::move(give))
    {
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent() && m_give) {
            // Its children show after it, in a posted call: the focus goes after them.
            QMetaObject::invokeMethod(parent(), std::exchange(m_give, {}), Qt::QueuedConnection);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_give;
};

}  // namespace

void focusWhenShown(QWidget* area, std::function<void()> give)
{
    if (!area || !give) return;
    // An area already on screen gets the call at once, before this function returns.
    if (area->isVisible())
        give();
    else
        new FocusOnShow(area, std::move(give));
}

void tabFirst(QWidget* area, QWidget* first)
{
    if (!area || !first) return;
    // Collected before any change, as setTabOrder() rewrites the chain being walked. With A, B, F,
    // C, D in the chain and C inside F, putting F first gives F, C and A, B, D, so Tab runs F, C,
    // A, B, D.
    QList<QWidget*> above, below;
    const qsizetype bound = area->window()->findChildren<QWidget*>().size() + 1;
    QWidget* w = area->nextInFocusChain();
    for (qsizetype i = 0; w && w != area && i < bound; ++i, w = w->nextInFocusChain()) {
        if (!area->isAncestorOf(w) || w->focusPolicy() == Qt::NoFocus || w->focusProxy()) continue;
        (w == first || first->isAncestorOf(w) ? above : below).append(w);
    }
    const QList<QWidget*> order = above + below;
    for (qsizetype i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

void downMovesInto(QWidget* field, QWidget* results)
{
    if (!field || !results) return;
    field->installEventFilter(new DownInto(field, results));
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set this before a reader first asks for the widget, because Qt caches the node it built.
    widget->setProperty(kAccessibleRole, int(role));
}

// A body that takes the focus only so the keys scroll it: a reader hears a container, not a control.
static bool onlyScrolls(QWidget* widget)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    if (!node) return true;
    const QAccessible::Role role = node->role();
    return role == QAccessible::Client || role == QAccessible::Pane || role == QAccessible::NoRole;
}

QWidget* firstControlIn(QWidget* area)
{
    if (!area) return nullptr;
    // The chain runs round the whole window: bounded by the widgets there are.
    const qsizetype bound = area->window()->findChildren<QWidget*>().size() + 1;
    QWidget* scroller = nullptr;
    QWidget* w = area->nextInFocusChain();
    for (qsizetype i = 0; w && w != area && i < bound; ++i, w = w->nextInFocusChain()) {
        if (!area->isAncestorOf(w) || w->focusProxy()) continue;
        // Visibility is judged relative to the area, so this also works before the area itself is
        // shown.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(area)) continue;
        // A text field takes the focus only when its screen asks for it (autofocus): given it
        // unasked, it would hold the keyboard, and its page would stop following what it shows.
        if (w->property(kTakesFocusFirst).toBool()) return w;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
        if (node && node->role() == QAccessible::EditableText) continue;
        if (!onlyScrolls(w)) return w;
        // The first scrolling body is only a fallback, returned when no real control follows.
        if (!scroller) scroller = w;
    }
    return scroller;
}

void setTakesFocusFirst(QWidget* field, bool takes)
{
    if (field) field->setProperty(kTakesFocusFirst, takes);
}

void focusFirstControl(QWidget* area, Qt::FocusReason reason)
{
    if (!area) return;
    if (QWidget* first = firstControlIn(area))
        first->setFocus(reason);
    else
        area->setFocus(reason);
}

}  // namespace verrin
