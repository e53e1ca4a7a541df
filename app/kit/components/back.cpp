/*
 * Watches the whole application through one event filter and turns input into two kinds of calls.
 * A press goes to the layers listed in m_routes; a back key or the mouse's back button becomes a
 * request. A request goes to the last layer in m_backs, and only when that list is empty do the
 * handlers get their turn. VerrinBack forwards to the single LayerRouter, whose first use creates
 * it.
 */
#include "components/back.h"

#include "components/layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace verrin {

// The router

LayerRouter& LayerRouter::instance()
{
    static LayerRouter* router = new LayerRouter();  // lives for the process
    return *router;
}

LayerRouter::LayerRouter()
{
    // Runs once, when the router is created, so the QApplication must exist before the first call
    // of instance().
    if (qApp) qApp->installEventFilter(this);
}

void LayerRouter::setRoute(VerrinAnchoredLayer* layer, bool on)
{
    // Removing first keeps one entry per layer and puts a layer set again at the end.
    m_routes.removeAll(layer);
    if (on) m_routes.append(layer);
}

// A layer set again keeps its place, unlike in setRoute.
void LayerRouter::setBack(VerrinAnchoredLayer* layer, bool on)
{
    if (!on) {
        m_backs.removeAll(layer);
    } else if (!m_backs.contains(layer)) {
        m_backs.append(layer);
    }
}

void LayerRouter::addHandler(QObject* owner, std::function<bool()> handler)
{
    m_handlers.append({owner, std::move(handler)});
}

bool LayerRouter::request()
{
    if (!m_backs.isEmpty()) {
        // The callback may close or delete the layer.
        const auto onBack = m_backs.last()->m_onBack;
        if (onBack) onBack();
        // The request counts as taken even without a callback, so no handler runs behind an open
        // layer.
        return true;
    }
    m_handlers.removeIf([](const Handler& h) { return !h.owner; });
    // A handler may add others while it runs, so the loop walks a copy; the owner is tested again
    // because an earlier handler may have deleted it.
    const auto handlers = m_handlers;
    for (auto it = handlers.crbegin(); it != handlers.crend(); ++it) {
        if (it->owner && it->handler && it->handler()) return true;
    }
    return false;
}

bool LayerRouter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target) break;
        auto* press = static_cast<QMouseEvent*>(event);
        // A press that no widget accepts travels up through the parents; only its first stop counts.
        const Press seen{press->timestamp(), press->globalPosition(), press->button(), event->type()};
        if (m_lastPress && *m_lastPress == seen) break;
        m_lastPress = seen;
        if (press->button() == Qt::BackButton) {
            if (request()) return true;
            break;
        }
        pointerDown(hitPathOf(target));
        break;
    }
    case QEvent::KeyPress: {
        // A key reaches the window itself only when nothing below took it.
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || !target->isWindow()) break;
        if (VerrinBack::isBackKey(*static_cast<QKeyEvent*>(event)) && request()) {
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void LayerRouter::pointerDown(const HitPath& path)
{
    // One layer's onPointer may delete another or end its route. The guarded pointers notice the
    // first, the contains() test the second.
    QList<QPointer<VerrinAnchoredLayer>> routes;
    for (VerrinAnchoredLayer* layer : std::as_const(m_routes)) routes.append(layer);
    for (const auto& layer : routes) {
        if (layer && m_routes.contains(layer.data())) layer->onPointer(path);
    }
}

// Back requests

bool VerrinBack::request()
{
    return LayerRouter::instance().request();
}

void VerrinBack::addHandler(QObject* owner, std::function<bool()> handler)
{
    LayerRouter::instance().addHandler(owner, std::move(handler));
}

bool VerrinBack::isBackKey(const QKeyEvent& event)
{
    // Keys on the number pad carry an extra modifier that must not spoil the comparison.
    const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Escape) return modifiers == Qt::NoModifier;
    if (event.key() == Qt::Key_Left) return modifiers == Qt::AltModifier;
    return event.key() == Qt::Key_Back;
}

void VerrinBack::listen()
{
    LayerRouter::instance();
}

}  // namespace verrin
