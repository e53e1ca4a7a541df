#pragma once
// Back requests on the desktop and the router that sees every press and key of
// the application first: presses reach the listening anchored layers, back keys
// and the mouse's back button become back requests.

#include "components/anchored.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>

class QKeyEvent;

namespace verrin {

class VerrinAnchoredLayer;

// Back requests on the desktop: Escape that nothing else took, Alt+Left and the
// mouse's back button. The most recently opened layer that is open takes a
// request first; then the handlers, the newest first.
class VerrinBack {
public:
    // Runs a back request; true when someone took it.
    static bool request();
    // `handler` answers true when it took the request; it is dropped with `owner`.
    static void addHandler(QObject* owner, std::function<bool()> handler);
    static bool isBackKey(const QKeyEvent& event);
    // Starts listening to the application's keys and buttons (the first layer does it too).
    static void listen();
};

// Sees every press and key of the application before it is delivered: presses
// reach the listening layers, back keys and the back button become back requests.
class LayerRouter : public QObject {
public:
    static LayerRouter& instance();

    // Whether `layer` hears every press.
    void setRoute(VerrinAnchoredLayer* layer, bool on);
    // Whether `layer` takes back requests; the last one set takes them first.
    void setBack(VerrinAnchoredLayer* layer, bool on);
    const QList<VerrinAnchoredLayer*>& backs() const { return m_backs; }
    void addHandler(QObject* owner, std::function<bool()> handler);
    bool request();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Press {
        quint64 timestamp;
        QPointF global;
        Qt::MouseButton button;
        QEvent::Type type;
        bool operator==(const Press&) const = default;
    };
    struct Handler {
        QPointer<QObject> owner;
        std::function<bool()> handler;
    };

    LayerRouter();
    void pointerDown(const HitPath& path);

    QList<VerrinAnchoredLayer*> m_routes;
    QList<VerrinAnchoredLayer*> m_backs;
    QList<Handler> m_handlers;
    std::optional<Press> m_lastPress;
};

}  // namespace verrin
