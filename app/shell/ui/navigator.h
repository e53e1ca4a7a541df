#pragma once
// A stack of pages for every screen of the program. A `Navigator` is a widget
// that shows its routes one above the other: each route builds its page inside
// a widget of its own (the page's context: `Navigator::of` and `Route::of` work
// from there), brings it in and out with its own transition and durations, may
// lay a barrier over what lies below, and hands a result back to whoever
// pushed it. Observers hear of pushes, pops and removals; back guards inside a
// route can hold back its pop.
//
// The program's back requests (Escape that nothing took, Alt+Left, the mouse's
// back button) go to the anchored layers first and then to the outermost
// visible navigator, which asks its top route to go back one page.
//
//     auto* route = new Route([](QWidget* host) { return new MyPage(host); },
//                             {.opaque = true, .enterMs = 260, .exitMs = 220, .transition = slide});
//     Future<QVariant> result = Navigator::of(widget)->push(route);
//
// While a route with a barrier is open, keyboard focus stays in it and above it.

#include "velan/future.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace velan {

class Navigator;
class Route;
class RouteAnimation;

enum class RouteStatus { dismissed, forward, completed, reverse };

// Where a page stands during its route's transition.
struct RoutePose {
    QPointF offset;  // logical pixels from its place
    double opacity = 1;
    bool operator==(const RoutePose&) const = default;
};

// The pose of a page from its route's animation: `value` runs linearly from 0
// (not shown) to 1 (in place); `leaving` is set while it runs back.
using RouteTransition = std::function<RoutePose(double value, bool leaving, const QWidget* page)>;

struct RouteOptions {
    bool opaque = true;                   // once in place, the routes below are not shown
    std::optional<QColor> barrier;        // laid over the routes below, fading with the route
    bool barrierDismissible = false;      // a press on the barrier asks the navigator to go back
    qint64 enterMs = 300;
    qint64 exitMs = 300;
    RouteTransition transition;           // none: the page stands in place, shown at once
    QString name;
};

class Route : public QObject {
    Q_OBJECT
public:
    // Builds the page inside `host`, the route's own widget.
    using Builder = std::function<QWidget*(QWidget* host)>;

    explicit Route(Builder builder, RouteOptions options = {});
    ~Route() override;

    const RouteOptions& options() const { return m_options; }
    Navigator* navigator() const { return m_navigator; }
    // The route's widget while it is on a navigator.
    QWidget* host() const;
    QWidget* page() const { return m_page; }
    double value() const;
    RouteStatus status() const;
    // On a navigator and not popped or removed.
    bool isActive() const;
    bool isCurrent() const;
    bool isFirst() const;
    // Completes with the result once the route is popped, or with nothing once it is removed.
    Future<QVariant> popped() const { return m_done.future(); }
    RoutePose pose() const;

    // The route whose page holds `widget`.
    static Route* of(const QWidget* widget);

Q_SIGNALS:
    void statusChanged(velan::RouteStatus status);
    // A frame of its transition.
    void moved();

private:
    friend class Navigator;
    friend class RouteHost;
    void finish(const QVariant& result);

    Builder m_builder;
    RouteOptions m_options;
    QPointer<Navigator> m_navigator;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_page;
    std::unique_ptr<RouteAnimation> m_animation;
    Completer<QVariant> m_done;
    bool m_gone = false;           // popped or removed
    QPointer<QWidget> m_focusBefore;
};

// Hears what happens on a navigator. `previous` is the route that was, or becomes, current beside it.
class RouteObserver {
public:
    virtual ~RouteObserver() = default;
    virtual void didPush(Route* route, Route* previous) { Q_UNUSED(route) Q_UNUSED(previous) }
    virtual void didPop(Route* route, Route* previous) { Q_UNUSED(route) Q_UNUSED(previous) }
    virtual void didRemove(Route* route, Route* previous) { Q_UNUSED(route) Q_UNUSED(previous) }
};

// Holds back the pop of the route that holds `host`: while `canPop` answers false,
// a back request does not pop the route and `onPopInvoked(false)` runs instead;
// when the route is popped, `onPopInvoked(true)` runs. Lives as long as `host`.
class BackGuard : public QObject {
    Q_OBJECT
public:
    BackGuard(QWidget* host, std::function<bool()> canPop, std::function<void(bool didPop)> onPopInvoked = {});
    ~BackGuard() override;

    QWidget* host() const { return m_host; }
    bool canPop() const { return !m_canPop || m_canPop(); }
    void invoked(bool didPop) const;

private:
    QWidget* m_host;
    std::function<bool()> m_canPop;
    std::function<void(bool)> m_onPopInvoked;
};

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Puts `route` on top and takes it over. The first route stands in place at once.
    Future<QVariant> push(Route* route);
    // Puts `route` on top and removes every route below it down to the first for
    // which `keep` answers true; they stay under the new page until it is in place.
    Future<QVariant> pushAndRemoveUntil(Route* route, const std::function<bool(const Route*)>& keep);
    // Pops the top route with `result`; the last route is never popped. True when one was.
    bool pop(const QVariant& result = {});
    // A request to go back one page: the top route's guards may hold it (the request
    // counts as taken); otherwise it pops. False when only the first route is left
    // and no guard took the request.
    bool maybePop(const QVariant& result = {});
    // Pops routes until `keep` answers true for the top one.
    void popUntil(const std::function<bool(const Route*)>& keep);
    // Takes a route out of the stack at once, without its exit.
    void removeRoute(Route* route);

    bool canPop() const;
    // The active routes, bottom to top.
    QList<Route*> routes() const;
    Route* current() const;
    // Every route with a widget here, leaving ones included, bottom to top.
    QList<Route*> shownRoutes() const;

    void addObserver(RouteObserver* observer);
    void removeObserver(RouteObserver* observer);

    // Whether a back request of the program reaches it: it is visible and no navigator is above it.
    bool takesBack() const;

    static Navigator* maybeOf(const QWidget* widget);
    // Fails with std::logic_error where no navigator is above.
    static Navigator* of(const QWidget* widget);
    // The outermost navigator above `widget`.
    static Navigator* rootOf(const QWidget* widget);

Q_SIGNALS:
    // A push, a pop or a removal: what `canPop` answers may have changed.
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class Route;
    friend class RouteHost;
    void mount(Route* route);
    void place(Route* route);
    void restack();
    void updateVisibility();
    void onStatus(Route* route, RouteStatus status);
    void dispose(Route* route);
    void popRoute(Route* route, const QVariant& result);
    Route* below(const Route* route) const;
    // The route of this navigator that holds `widget`, or null.
    Route* routeHolding(const QWidget* widget) const;
    void keepFocusAbove(QWidget* old, QWidget* now);

    QList<Route*> m_routes;  // owned; leaving routes stay until their exit has played
    QList<RouteObserver*> m_observers;
    QList<QPointer<Route>> m_removing;  // removed, shown until the route above is in place
};

}  // namespace velan
