/*
 * Keeps a stack of routes and moves pages in and out of it. `push` mounts a route in a host widget
 * of its own and starts its animation; each frame comes back through `place`, and each change of
 * status through `onStatus`, which disposes of a route whose exit has ended. A route that leaves
 * is marked gone first, so `routes` and `current` skip it while `m_routes` still holds it for
 * drawing. Visibility, the accessible state, back requests and the focus rule are worked out from
 * that list and flag when they are needed.
 */
#include "shell/ui/navigator.h"

#include "components/back.h"
#include "components/screen_focus.h"
#include "motion/motion.h"
#include "shell/ui/common/scope.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velan {

// The route's transition value: linear, run forward over the entrance and back
// over the exit on the frames of the current clock. A run that starts part way
// takes the matching part of its duration.
class RouteAnimation : public verrin::Motion {
public:
    RouteAnimation(std::function<void()> onFrame, std::function<void(RouteStatus)> onStatus)
        : Motion(std::move(onFrame)), m_onStatus(std::move(onStatus))
    {}

    double value() const { return m_value; }
    RouteStatus status() const { return m_status; }

    // The share of the way still to go scales the duration, so the speed stays the same after an
    // interruption. From a value of 0.25, `forward(300)` runs for 225 ms and `reverse(300)` for 75
    // ms.
    void forward(qint64 ms) { run(1, double(ms) * (1 - m_value), RouteStatus::forward, RouteStatus::completed); }
    void reverse(qint64 ms) { run(0, double(ms) * m_value, RouteStatus::reverse, RouteStatus::dismissed); }

protected:
    void tick(qint64 nowMs) override
    {
        // A late frame is capped at 1 so that the value never overshoots. With a duration of 200
        // ms, a frame at 50 ms gives 0.25 and one at 230 ms gives 1.
        const double t = m_durationMs <= 0 ? 1 : std::min(1.0, double(nowMs - m_startMs) / m_durationMs);
        m_value = m_from + (m_to - m_from) * t;
        if (t >= 1) {
            // Ticking ends before the callbacks run, since these may start another run. The frame
            // is reported ahead of the status, so the page is already laid out at its end pose
            // when `onStatus` hides or disposes of routes.
            stopTicking();
            m_value = m_to;
            changed();
            setStatus(m_to >= 1 ? RouteStatus::completed : RouteStatus::dismissed);
            return;
        }
        changed();
    }

private:
    void run(double to, double durationMs, RouteStatus running, RouteStatus done)
    {
        stopTicking();
        // A new run starts from wherever the last one stood, so a page popped halfway through its
        // entrance turns back without a jump.
        m_from = m_value;
        m_to = to;
        m_durationMs = durationMs;
        m_startMs = now();
        // With nothing to play, the run ends inside this call and goes straight to its final
        // status. `push` relies on this for the first route, and a pop before the first frame
        // (value still 0) is dismissed here too.
        if (durationMs <= 0 || m_from == to) {
            const bool moved = m_value != to;
            m_value = to;
            if (moved) changed();
            setStatus(done);
            return;
        }
        setStatus(running);
        startTicking();
    }

    void setStatus(RouteStatus status)
    {
        // Listeners hear of changes only; a run that ends in the status it already had reports
        // nothing.
        if (status == m_status) return;
        m_status = status;
        if (m_onStatus) m_onStatus(status);
    }

    std::function<void(RouteStatus)> m_onStatus;
    double m_value = 0;
    double m_from = 0;
    double m_to = 0;
    double m_durationMs = 0;
    qint64 m_startMs = 0;
    RouteStatus m_status = RouteStatus::dismissed;
};

// The widget a route lives in: as large as the navigator, it paints the barrier and
// holds the page, which the transition moves and fades.
class RouteHost : public QWidget {
public:
    RouteHost(Navigator* navigator, Route* route) : QWidget(navigator), m_route(route)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    Route* route() const { return m_route; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_route || !m_route->options().barrier) return;
        QColor color = *m_route->options().barrier;
        // The barrier fades along the toolkit's ordinary ease.
        static const verrin::Curve ease = verrin::Curve::cubic(0.25, 0.1, 0.25, 1.0);
        color.setAlphaF(float(color.alphaF() * ease.transform(std::clamp(m_route->value(), 0.0, 1.0))));
        QPainter painter(this);
        painter.fillRect(rect(), color);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!m_route || !m_route->options().barrier) {
            // Without a barrier the host has no use for the press, and an ignored mouse event goes
            // on to the parent widget.
            event->ignore();
            return;
        }
        event->accept();
        m_pressed = event->button() == Qt::LeftButton;
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_route || !m_route->options().barrier) {
            event->ignore();
            return;
        }
        event->accept();
        // A widget keeps the mouse from press to release, so the release can arrive from outside
        // it. A tap needs the left button both times and an end point within the host; dragging
        // off the barrier cancels it.
        const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_pressed = false;
        // The check on `isCurrent` keeps a barrier that is fading out, or that lies under another
        // route, from popping a second page. Going through `maybePop` lets the back guards have
        // their say.
        if (tapped && m_route->options().barrierDismissible && m_route->isCurrent()) {
            if (Navigator* navigator = m_route->navigator()) navigator->maybePop();
        }
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The page takes its size from the host, so it has to be placed again on each resize.
        if (m_route && m_route->navigator()) m_route->navigator()->place(m_route);
    }

private:
    QPointer<Route> m_route;
    bool m_pressed = false;
};

namespace {

// A reader stays with what lies on top, as the keys do: the routes under a sheet, a popover or
// a page pushed over them are not read.
class RouteHostAccessible final : public QAccessibleWidget {
public:
    explicit RouteHostAccessible(RouteHost* host) : QAccessibleWidget(host, QAccessible::Client) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        Route* route = static_cast<RouteHost*>(widget())->route();
        Navigator* navigator = route ? route->navigator() : nullptr;
        if (!navigator) return s;
        const QList<Route*> live = navigator->routes();
        const qsizetype at = live.indexOf(route);
        // With three active routes, those at 0 and 1 are reported invisible and the one at 2 is
        // read. A leaving route is not in the list, gets -1 and keeps its ordinary state.
        if (at >= 0 && at + 1 < live.size()) s.invisible = true;
        return s;
    }
};

QAccessibleInterface* routeHostFactory(const QString&, QObject* object)
{
    // `RouteHost` declares no meta-object of its own, so the class name passed in cannot identify
    // it and the cast does. Null leaves other objects to the other factories.
    if (auto* host = dynamic_cast<RouteHost*>(object)) return new RouteHostAccessible(host);
    return nullptr;
}

// One list for the whole program: guards enter and leave it with their own lifetime, and
// `guardsOf` picks out those of a route at the moment of asking.
QList<BackGuard*>& guards()
{
    static QList<BackGuard*> list;
    return list;
}

}  // namespace

// Route

Route::Route(Builder builder, RouteOptions options) : m_builder(std::move(builder)), m_options(std::move(options))
{
    // The navigator acts before the signals go out, so listeners find the page placed and the
    // stack updated. `dispose` may run inside the status callback; it defers the deletion, which
    // is why the route can still emit afterwards.
    m_animation = std::make_unique<RouteAnimation>(
        [this]() {
            if (m_navigator) m_navigator->place(this);
            Q_EMIT moved();
        },
        [this](RouteStatus status) {
            if (m_navigator) m_navigator->onStatus(this, status);
            Q_EMIT statusChanged(status);
        });
}

Route::~Route()
{
    // The animation goes first, so no frame can call into a route that is half destroyed. The
    // future is then completed with an empty value, so that a route deleted without a pop still
    // answers whoever waits for it.
    m_animation.reset();
    m_done.complete(QVariant());
}

QWidget* Route::host() const
{
    return m_host;
}

double Route::value() const
{
    return m_animation->value();
}

RouteStatus Route::status() const
{
    return m_animation->status();
}

bool Route::isActive() const
{
    return m_navigator && !m_gone;
}

bool Route::isCurrent() const
{
    return isActive() && m_navigator->current() == this;
}

bool Route::isFirst() const
{
    if (!isActive()) return false;
    const QList<Route*> active = m_navigator->routes();
    return !active.isEmpty() && active.first() == this;
}

RoutePose Route::pose() const
{
    // The default pose has no offset and full opacity, so such a page stands in place from the
    // first frame, whatever the value.
    if (!m_options.transition) return {};
    return m_options.transition(value(), status() == RouteStatus::reverse, m_page);
}

Route* Route::of(const QWidget* widget)
{
    // The nearest host wins: a widget inside a nested navigator belongs to the inner route, not to
    // the outer one.
    for (const QWidget* w = widget; w; w = widgetAbove(w)) {
        if (auto* host = dynamic_cast<const RouteHost*>(w)) return host->route();
    }
    return nullptr;
}

void Route::finish(const QVariant& result)
{
    // Marked before the result is handed over, so that code reacting to the result already finds
    // the route off the active stack.
    m_gone = true;
    m_done.complete(result);
}

// Back guards

BackGuard::BackGuard(QWidget* host, std::function<bool()> canPop, std::function<void(bool)> onPopInvoked)
    : QObject(host), m_host(host), m_canPop(std::move(canPop)), m_onPopInvoked(std::move(onPopInvoked))
{
    guards().append(this);
}

BackGuard::~BackGuard()
{
    guards().removeAll(this);
}

void BackGuard::invoked(bool didPop) const
{
    if (m_onPopInvoked) m_onPopInvoked(didPop);
}

namespace {

// Returned as guarded pointers because the callbacks run on the result may delete a guard while
// the caller is still going through it.
QList<QPointer<BackGuard>> guardsOf(const Route* route)
{
    QList<QPointer<BackGuard>> out;
    for (BackGuard* guard : std::as_const(guards())) {
        if (Route::of(guard->host()) == route) out.append(guard);
    }
    return out;
}

}  // namespace

// Navigator

Navigator::Navigator(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // A static initialiser, so the accessibility factory is installed once for the process, with
    // the first navigator.
    static const bool readable = [] {
        QAccessible::installFactory(routeHostFactory);
        return true;
    }();
    Q_UNUSED(readable);
    // A navigator that is hidden or nested answers false before `maybePop` is tried, which leaves
    // its stack untouched.
    verrin::VerrinBack::addHandler(this, [this]() { return takesBack() && maybePop(); });
    if (qApp) connect(qApp, &QApplication::focusChanged, this, &Navigator::keepFocusAbove);
}

Navigator::~Navigator()
{
    // The pages still to be freed with the widget give their focus up as they go; by then this is
    // no longer a navigator to keep it.
    if (qApp) disconnect(qApp, &QApplication::focusChanged, this, &Navigator::keepFocusAbove);
    // The list is emptied and each route cut loose before it is deleted, so nothing that runs
    // during the deletion can reach this navigator through a route. The host widgets go later, as
    // children of this widget.
    const QList<Route*> routes = m_routes;
    m_routes.clear();
    for (Route* route : routes) {
        route->m_navigator = nullptr;
        delete route;
    }
}

Future<QVariant> Navigator::push(Route* route)
{
    // The route must not be on a navigator yet. One that has left is already due for deletion, so
    // each push needs a new route.
    Q_ASSERT(route && !route->m_navigator);
    Route* previous = current();
    // Remembered before `mount`, since building the page may move the focus. `popRoute` gives it
    // back.
    if (previous && QApplication::focusWidget()) route->m_focusBefore = QApplication::focusWidget();
    m_routes.append(route);
    mount(route);
    const Future<QVariant> result = route->popped();
    if (!previous) {
        // Zero length completes the entrance within this call, so the first page never slides or
        // fades in.
        route->m_animation->forward(0);
    } else {
        route->m_animation->forward(route->m_options.enterMs);
        if (route->m_host) verrin::focusFirstControl(route->m_host);
    }
    for (RouteObserver* observer : std::as_const(m_observers)) observer->didPush(route, previous);
    Q_EMIT changed();
    return result;
}

Future<QVariant> Navigator::pushAndRemoveUntil(Route* route, const std::function<bool(const Route*)>& keep)
{
    // Collected before the push, so the new route is not among them. With A, B and C on the stack
    // and `keep` true for A, this holds C and B; if `keep` is never true, the whole stack goes.
    QList<Route*> doomed;
    const QList<Route*> active = routes();
    for (auto it = active.crbegin(); it != active.crend(); ++it) {
        if (keep(*it)) break;
        doomed.append(*it);
    }
    const Future<QVariant> result = push(route);
    for (Route* gone : std::as_const(doomed)) {
        gone->finish(QVariant());
        gone->m_host->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Parked instead of disposed of, as these pages are still seen behind the entering one.
        // `onStatus` frees them once the new route completes.
        m_removing.append(gone);
        for (RouteObserver* observer : std::as_const(m_observers)) observer->didRemove(gone, route);
    }
    if (!doomed.isEmpty()) Q_EMIT changed();
    // Gone at once when the new page already stands in place.
    if (route->status() == RouteStatus::completed) onStatus(route, RouteStatus::completed);
    return result;
}

// Does not ask the guards whether they allow it, unlike `maybePop`; they still hear
// `invoked(true)` from `popRoute`.
bool Navigator::pop(const QVariant& result)
{
    if (routes().size() <= 1) return false;
    popRoute(current(), result);
    return true;
}

bool Navigator::maybePop(const QVariant& result)
{
    Route* top = current();
    if (!top) return false;
    const auto held = guardsOf(top);
    // Asking stops at the first guard that refuses. The refusal is then told to the whole set,
    // including guards that would have allowed the pop.
    const bool allowed = std::all_of(held.begin(), held.end(), [](const auto& g) { return !g || g->canPop(); });
    if (!allowed) {
        for (const auto& guard : held) {
            if (guard) guard->invoked(false);
        }
        return true;
    }
    // Checked after the guards, so a guard can hold a back request even on the first page. False
    // passes the request on.
    if (top->isFirst()) return false;
    popRoute(top, result);
    return true;
}

// `popRoute` marks the route gone at once, so `current` moves down on each turn although the exits
// have yet to play. The last route is kept without asking `keep`.
void Navigator::popUntil(const std::function<bool(const Route*)>& keep)
{
    while (routes().size() > 1 && !keep(current())) popRoute(current(), QVariant());
}

void Navigator::removeRoute(Route* route)
{
    if (!route || route->m_navigator != this || route->m_gone) return;
    const bool wasCurrent = route->isCurrent();
    route->finish(QVariant());
    // The route is already marked gone here, so `current` gives the one uncovered. For a route in
    // the middle, it is the nearest active one beneath.
    Route* previous = wasCurrent ? current() : below(route);
    for (RouteObserver* observer : std::as_const(m_observers)) observer->didRemove(route, previous);
    dispose(route);
    if (wasCurrent && previous && previous->m_host) verrin::focusFirstControl(previous->m_host);
    Q_EMIT changed();
}

bool Navigator::canPop() const
{
    return routes().size() > 1;
}

QList<Route*> Navigator::routes() const
{
    QList<Route*> out;
    for (Route* route : m_routes) {
        if (!route->m_gone) out.append(route);
    }
    return out;
}

Route* Navigator::current() const
{
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        if (!(*it)->m_gone) return *it;
    }
    return nullptr;
}

QList<Route*> Navigator::shownRoutes() const
{
    return m_routes;
}

// The list holds plain pointers and owns none of them, so an observer has to be removed before it
// is deleted.
void Navigator::addObserver(RouteObserver* observer)
{
    if (observer && !m_observers.contains(observer)) m_observers.append(observer);
}

void Navigator::removeObserver(RouteObserver* observer)
{
    m_observers.removeAll(observer);
}

bool Navigator::takesBack() const
{
    if (!isVisible()) return false;
    for (const QWidget* w = widgetAbove(this); w; w = widgetAbove(w)) {
        if (qobject_cast<const Navigator*>(w)) return false;
    }
    return true;
}

Navigator* Navigator::maybeOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = widgetAbove(w)) {
        if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
    }
    return nullptr;
}

Navigator* Navigator::of(const QWidget* widget)
{
    Navigator* navigator = maybeOf(widget);
    if (!navigator) throw std::logic_error("Navigator.of: no navigator above this widget");
    return navigator;
}

Navigator* Navigator::rootOf(const QWidget* widget)
{
    Navigator* outermost = nullptr;
    for (const QWidget* w = widget; w; w = widgetAbove(w)) {
        if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) outermost = navigator;
    }
    if (!outermost) throw std::logic_error("Navigator.rootOf: no navigator above this widget");
    return outermost;
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the hosts are resized here; each host then places its own page.
    for (Route* route : std::as_const(m_routes)) {
        if (route->m_host) route->m_host->setGeometry(rect());
    }
}

void Navigator::mount(Route* route)
{
    route->setParent(this);
    route->m_navigator = this;
    auto* host = new RouteHost(this, route);
    route->m_host = host;
    host->setGeometry(rect());
    // The builder runs after the host has its parent, route and size, so `Navigator::of` and
    // `Route::of` already work from `host` inside it.
    QWidget* page = route->m_builder ? route->m_builder(host) : nullptr;
    if (page) {
        if (page->parentWidget() != host) page->setParent(host);
        route->m_page = page;
    }
    // Placed before it is shown, so the page first appears in its starting pose and not in its
    // final position.
    place(route);
    restack();
    host->show();
    if (page) page->show();
    updateVisibility();
}

void Navigator::place(Route* route)
{
    QWidget* host = route->m_host;
    QWidget* page = route->m_page;
    if (!host) return;
    if (route->m_options.barrier) host->update();
    if (!page) return;
    const RoutePose pose = route->pose();
    // Whole pixels: an offset of 12.6 becomes 13.
    const QPoint offset(int(std::lround(pose.offset.x())), int(std::lround(pose.offset.y())));
    page->setGeometry(QRect(offset, host->size()));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    if (pose.opacity < 1) {
        if (!fade) {
            fade = new QGraphicsOpacityEffect(page);
            page->setGraphicsEffect(fade);
        }
        fade->setOpacity(std::max(0.0, pose.opacity));
    } else if (fade) {
        // At full opacity the effect is removed, because a widget with one is painted through an
        // off-screen image. Setting null also deletes it, as the page owns its effect.
        page->setGraphicsEffect(nullptr);
    }
}

void Navigator::restack()
{
    // Raising from bottom to top leaves the last route highest, in the order of the list.
    for (Route* route : std::as_const(m_routes)) {
        if (route->m_host) route->m_host->raise();
    }
}

void Navigator::updateVisibility()
{
    // Goes from the top down: hosts are shown until an opaque route that stands in place has been
    // passed. While a new page enters, the one below stays visible; when that page is popped it no
    // longer counts as cover, so the one below returns before the exit plays.
    bool covered = false;
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        Route* route = *it;
        if (route->m_host) route->m_host->setVisible(!covered);
        if (!route->m_gone && route->m_options.opaque && route->status() == RouteStatus::completed) covered = true;
    }
}

void Navigator::onStatus(Route* route, RouteStatus status)
{
    if (status == RouteStatus::dismissed && route->m_gone) {
        dispose(route);
        return;
    }
    // If yet another route was pushed meanwhile, this one is no longer current and the parked
    // routes wait for the newer one.
    if (status == RouteStatus::completed && !route->m_gone && route == current()) {
        // The routes that the push replaced go once it stands in place.
        const auto removing = m_removing;
        // Emptied before the loop, so that `dispose`, which looks at the same list, finds nothing
        // left to start on.
        m_removing.clear();
        for (const auto& gone : removing) {
            if (gone) dispose(gone);
        }
    }
    updateVisibility();
}

void Navigator::dispose(Route* route)
{
    // Makes a second call for the same route harmless.
    if (!m_routes.contains(route)) return;
    m_routes.removeAll(route);
    m_removing.removeAll(route);
    if (QWidget* host = route->m_host) {
        host->hide();
        host->deleteLater();
    }
    route->m_navigator = nullptr;
    // Deletion is deferred because this can run inside a callback of the animation that the route
    // owns.
    route->deleteLater();
    // A push that was still under way when it left takes its removed routes with it.
    if (!m_removing.isEmpty() && (!current() || current()->status() == RouteStatus::completed)) {
        const auto removing = m_removing;
        m_removing.clear();
        for (const auto& gone : removing) {
            if (gone) dispose(gone);
        }
    }
    updateVisibility();
}

void Navigator::popRoute(Route* route, const QVariant& result)
{
    if (!route || route->m_gone) return;
    const auto held = guardsOf(route);
    // Read before the callbacks below, which may move the focus.
    const bool hadFocus = route->m_host && route->m_host->isAncestorOf(QApplication::focusWidget());
    route->finish(result);
    // The leaving page takes no more clicks while its exit plays.
    if (route->m_host) route->m_host->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    Route* next = current();
    for (const auto& guard : held) {
        if (guard) guard->invoked(true);
    }
    for (RouteObserver* observer : std::as_const(m_observers)) observer->didPop(route, next);
    // Has to come before the focus is restored: under an opaque page the next route was hidden,
    // and `isVisible` would turn down the remembered widget.
    updateVisibility();
    if (hadFocus && next && next->m_host) {
        QWidget* back = route->m_focusBefore;
        if (back && back->isVisible() && next->m_host->isAncestorOf(back)) {
            back->setFocus(Qt::OtherFocusReason);
        } else {
            verrin::focusFirstControl(next->m_host);
        }
    }
    Q_EMIT changed();
    // Last, because an exit of zero length, or a value still at 0, ends within this call and
    // disposes of the route, which the steps above still use.
    route->m_animation->reverse(route->m_options.exitMs);
}

Route* Navigator::routeHolding(const QWidget* widget) const
{
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        // Hosts of nested navigators are passed over, so a widget deep inside one counts as part
        // of this navigator's own route.
        if (auto* host = dynamic_cast<const RouteHost*>(w); host && host->parentWidget() == this) return host->route();
    }
    return nullptr;
}

void Navigator::keepFocusAbove(QWidget* old, QWidget* now)
{
    if (!now || !isAncestorOf(now)) return;
    // The highest open route with a barrier is modal: what lies below it takes no keys.
    int modal = -1;
    // With a page at 0, a sheet with a barrier at 1 and a popover without one at 2, `modal` is 1:
    // focus may move between 1 and 2, and a move to 0 is turned back.
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        if (!m_routes[i]->m_gone && m_routes[i]->m_options.barrier) {
            modal = i;
            break;
        }
    }
    if (modal < 0) return;
    Route* owner = routeHolding(now);
    if (!owner || m_routes.indexOf(owner) >= modal) return;
    Route* holder = m_routes[modal];
    Route* oldOwner = old ? routeHolding(old) : nullptr;
    if (old && old != now && oldOwner && m_routes.indexOf(oldOwner) >= modal) {
        // This fires `focusChanged` again, but the owner is then at or above `modal`, so the
        // nested call returns early. A previous widget from below the barrier is no place to
        // return to, and the modal route's first control is used instead.
        old->setFocus(Qt::OtherFocusReason);
    } else if (holder->m_host) {
        verrin::focusFirstControl(holder->m_host);
    }
}

// Leaving routes are skipped. The bottom route, or one that is not in the list, gives null.
Route* Navigator::below(const Route* route) const
{
    Route* last = nullptr;
    for (Route* r : m_routes) {
        if (r == route) return last;
        if (!r->m_gone) last = r;
    }
    return nullptr;
}

}  // namespace velan
