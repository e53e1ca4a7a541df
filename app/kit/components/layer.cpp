/*
 * Keeps floating panels stacked above the other children of their window and carries one anchored
 * panel from opening to the end of its exit. Opening mounts a box in the window's overlay, gives
 * it a presence and a placement, and then registers the layer with the shared router. Closing
 * merely turns the presence round; the box is torn down when the exit reports completion, so a
 * layer can be shown while it is no longer open. Presses come back through onPointer and
 * placements through onPosition, and both rely on tearDown to cut their callbacks before the box
 * goes.
 */
#include "components/layer.h"

#include "components/pressable.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace verrin {

namespace {

// What a layer puts in the overlay: the panel, filling it. Presses on it never
// fall through to the window, gaps and padding included.
class PanelBox : public QWidget {
public:
    PanelBox()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    void setPanel(QWidget* panel) { layout()->addWidget(panel); }
    // Null until mount() sets it. opacityOf() climbs past a box that has none.
    VerrinPresence* presence = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// The edge of the panel that faces its anchor: a panel on the top side is aligned to its own
// bottom. Without a position yet it is the centre.
Qt::Alignment alignmentFacing(const std::optional<AnchoredPosition>& position)
{
    if (!position) return Qt::AlignCenter;
    switch (position->side) {
    case PhysicalSide::top: return Qt::AlignBottom | Qt::AlignHCenter;
    case PhysicalSide::bottom: return Qt::AlignTop | Qt::AlignHCenter;
    case PhysicalSide::left: return Qt::AlignRight | Qt::AlignVCenter;
    case PhysicalSide::right: return Qt::AlignLeft | Qt::AlignVCenter;
    }
    return Qt::AlignCenter;
}

}  // namespace

// The overlay

VerrinOverlay::VerrinOverlay(QWidget* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("VerrinOverlay"));
    // The filter lets the overlay see children the window gains later, which Qt would otherwise
    // put above the open panels.
    window->installEventFilter(this);
}

VerrinOverlay* VerrinOverlay::of(QWidget* widget)
{
    if (!widget) return nullptr;
    QWidget* window = widget->window();
    // Direct children only: a dialog parented to this window has an overlay of its own, which a
    // recursive search could return by mistake.
    if (auto* found = window->findChild<VerrinOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    return new VerrinOverlay(window);
}

void VerrinOverlay::add(QWidget* panel)
{
    if (!panel) return;
    // Changing the parent hides a widget, so the caller has to show the panel after adding it, as
    // mount() does.
    if (panel->parentWidget() != m_window) panel->setParent(m_window);
    // Adding a panel again moves it to the top and forgets the decorations it had. Entries whose
    // panel has died go at the same time.
    m_entries.removeIf([panel](const Entry& e) { return !e.panel || e.panel == panel; });
    m_entries.append(Entry{panel, {}});
    restack();
}

void VerrinOverlay::remove(QWidget* panel)
{
    // No restack is needed, since the remaining panels keep their order among themselves.
    m_entries.removeIf([panel](const Entry& e) { return !e.panel || e.panel == panel; });
}

void VerrinOverlay::keepUnder(QWidget* part, QWidget* decoration)
{
    QWidget* panel = panelOf(part);
    if (!panel || !decoration) return;
    for (Entry& e : m_entries) {
        if (e.panel != panel) continue;
        // A decoration given twice moves to the end of the list and so lies nearest the panel.
        e.under.removeIf([decoration](const QPointer<QWidget>& w) { return !w || w == decoration; });
        e.under.append(decoration);
    }
    restack();
}

QWidget* VerrinOverlay::panelOf(const QWidget* widget) const
{
    // The climb ends at the window, so a widget outside every panel gives null.
    for (const QWidget* w = widget; w && w != m_window; w = w->parentWidget()) {
        for (const Entry& e : m_entries) {
            if (e.panel == w) return e.panel;
        }
    }
    return nullptr;
}

QList<QWidget*> VerrinOverlay::panels() const
{
    QList<QWidget*> out;
    for (const Entry& e : m_entries) {
        if (e.panel) out.append(e.panel);
    }
    return out;
}

void VerrinOverlay::restack()
{
    // Cleared first, so a queued restack that is still on its way finds nothing to do.
    m_restackPending = false;
    m_entries.removeIf([](const Entry& e) { return !e.panel; });
    // Raising from bottom to top leaves the last one highest: panel A with shadow s, then panel B,
    // end as s, A, B above the rest.
    for (const Entry& e : std::as_const(m_entries)) {
        for (const auto& under : e.under) {
            if (under && under->parentWidget() == m_window) under->raise();
        }
        if (e.panel->parentWidget() == m_window) e.panel->raise();
    }
}

void VerrinOverlay::scheduleRestack()
{
    // Several children added before the event loop runs again share one restack. Waiting also lets
    // add() finish, because setParent() sends ChildAdded before the new panel is listed.
    if (m_restackPending) return;
    m_restackPending = true;
    QMetaObject::invokeMethod(this, [this]() { if (m_restackPending) restack(); }, Qt::QueuedConnection);
}

bool VerrinOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever the window gains later goes under the open panels.
    if (watched == m_window && event->type() == QEvent::ChildAdded && !m_entries.isEmpty()) scheduleRestack();
    return QObject::eventFilter(watched, event);
}

// Layer stacks

void VerrinLayerStack::add(QWidget* panel)
{
    m_panels.removeIf([panel](const QPointer<QWidget>& p) { return !p || p == panel; });
    if (panel) m_panels.append(panel);
}

void VerrinLayerStack::remove(QWidget* panel)
{
    m_panels.removeIf([panel](const QPointer<QWidget>& p) { return !p || p == panel; });
}

bool VerrinLayerStack::holds(const HitPath& path) const
{
    for (const auto& p : m_panels) {
        // A hidden panel does not count as inside, even while it is still listed.
        if (p && p->isVisible() && path.contains(p.data())) return true;
    }
    return false;
}

int VerrinLayerStack::size() const
{
    int n = 0;
    // Dead pointers stay in the list until the next add or remove, so they are skipped here.
    for (const auto& p : m_panels) n += p ? 1 : 0;
    return n;
}

// The layer

VerrinAnchoredLayer::VerrinAnchoredLayer(QWidget* child) : QObject(child), m_child(child)
{
    VerrinBack::listen();
}

VerrinAnchoredLayer::~VerrinAnchoredLayer()
{
    tearDown();
}

void VerrinAnchoredLayer::tearDown()
{
    auto& router = LayerRouter::instance();
    // Leaves the router before anything is taken apart. m_listening has to follow, because sync()
    // compares against it.
    router.setRoute(this, false);
    router.setBack(this, false);
    m_listening = false;
    if (m_stack && m_box) m_stack->remove(m_box);
    // Queued reports of the box's parts must not reach a layer that is gone.
    if (m_presence) m_presence->m_onExitComplete = nullptr;
    if (m_anchored) m_anchored->setOnPosition(nullptr);
    if (m_box) {
        if (auto* overlay = VerrinOverlay::of(m_box)) overlay->remove(m_box);
        // The box may be in the middle of handling the very event that got us here.
        m_box->hide();
        m_box->deleteLater();
    }
    m_box = nullptr;
    m_panel = nullptr;
    m_presence = nullptr;
    m_anchored = nullptr;
    m_shown = false;
}

void VerrinAnchoredLayer::setOpen(bool open)
{
    if (open == m_open) return;
    m_open = open;
    // A layer reopened during its exit keeps its panel and turns the presence round; the builder
    // does not run again. Closing one that is not shown has no presence to turn and goes straight
    // to sync().
    if (open && !m_shown) {
        mount();
    } else if (m_presence && m_box) {
        m_presence->setShow(open, *componentTokens(m_box));
    }
    sync();
}

void VerrinAnchoredLayer::setAnchor(std::shared_ptr<const VerrinAnchor> anchor)
{
    m_anchor = std::move(anchor);
    if (m_anchored) m_anchored->setAnchor(effectiveAnchor());
}

void VerrinAnchoredLayer::setPlacement(Placement placement)
{
    m_placement = placement;
    if (m_anchored) m_anchored->setPlacement(placement);
}

void VerrinAnchoredLayer::setConstraints(const PanelConstraints& constraints)
{
    m_constraints = constraints;
    if (m_anchored) m_anchored->setPanelConstraints(constraints);
}

void VerrinAnchoredLayer::setStack(std::shared_ptr<VerrinLayerStack> stack)
{
    if (stack == m_stack) return;
    // A shown box changes stacks at once, so presses are judged by the new stack from then on.
    if (m_stack && m_box) m_stack->remove(m_box);
    m_stack = std::move(stack);
    if (m_stack && m_box) m_stack->add(m_box);
}

std::shared_ptr<const VerrinAnchor> VerrinAnchoredLayer::effectiveAnchor() const
{
    if (m_anchor) return m_anchor;
    return WidgetAnchor::of(m_child);
}

bool VerrinAnchoredLayer::hearsBack() const
{
    const auto& backs = LayerRouter::instance().backs();
    return !backs.isEmpty() && backs.last() == this;
}

QList<VerrinAnchoredLayer*> VerrinAnchoredLayer::backOrder()
{
    return LayerRouter::instance().backs();
}

void VerrinAnchoredLayer::mount()
{
    if (!m_child) return;
    // Set before the builder runs, so a builder that changes the open state cannot mount a second
    // box.
    m_shown = true;
    auto* box = new PanelBox();
    m_box = box;
    // The panel takes the window's theme, found through the view that opened it.
    setOpener(box, m_child);
    new VerrinRootScope(box);
    VerrinOverlay::of(m_child)->add(box);

    auto* presence = new VerrinPresence(box);
    box->presence = presence;
    m_presence = presence;
    presence->m_onExitComplete = [this]() { onExitComplete(); };
    presence->setAlignment(alignmentFacing(m_position));
    box->setGraphicsEffect(new PresenceEffect(presence));

    if (m_builder) {
        // The builder may return null; the box is then placed empty.
        m_panel = m_builder(box);
        if (m_panel) box->setPanel(m_panel);
    }
    auto* anchored = new VerrinAnchored(box, effectiveAnchor(), m_placement);
    m_anchored = anchored;
    anchored->setPanelConstraints(m_constraints);
    anchored->setOnPosition([this](const AnchoredPosition& position) { onPosition(position); });
    if (m_stack) m_stack->add(box);

    presence->start(*componentTokens(box), m_open);
    box->show();
    // Placement comes last, when the content is built, the constraints are set and onPosition is
    // connected.
    anchored->layoutNow();
}

void VerrinAnchoredLayer::sync()
{
    auto& router = LayerRouter::instance();
    // Presses are heard while the panel is shown, exit included, but back requests only while it
    // is also open.
    if (m_shown != m_listening) {
        m_listening = m_shown;
        router.setRoute(this, m_listening);
    }
    router.setBack(this, m_shown && m_open);
}

void VerrinAnchoredLayer::onPointer(const HitPath& path)
{
    if (!m_shown) return;
    if (m_box && path.contains(m_box.data())) return;
    // A press on the trigger is left to the trigger, which toggles the layer itself.
    if (effectiveAnchor()->holds(path)) return;
    if (m_stack && m_stack->holds(path)) return;
    // The copy keeps the function alive if the callback replaces it or destroys the layer.
    const auto onDismiss = m_onDismiss;
    if (onDismiss) onDismiss();
}

void VerrinAnchoredLayer::onPosition(const AnchoredPosition& position)
{
    // An unchanged position stops here, so positionChanged means a real change.
    if (m_position == position) return;
    m_position = position;
    updateAlignment();
    Q_EMIT positionChanged();
}

void VerrinAnchoredLayer::updateAlignment()
{
    if (m_presence) m_presence->setAlignment(alignmentFacing(m_position));
}

void VerrinAnchoredLayer::onExitComplete()
{
    // The layer may have been opened again while the exit was playing; the panel is then still
    // wanted.
    if (m_open || !m_shown) return;
    tearDown();
    // Without the reset, reopening at the same place would compare equal in onPosition() and send
    // no signal.
    m_position.reset();
    sync();
}

VerrinPresence* VerrinAnchoredLayer::opacityOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        // PanelBox has no Q_OBJECT, so the cast has to be a dynamic_cast.
        if (auto* box = dynamic_cast<PanelBox*>(w)) {
            if (box->presence) return box->presence;
        }
        if (w->isWindow()) break;
    }
    return VerrinPresence::resting();
}

TextStyle verrinPanelTextStyle(const Tokens& tokens, const TextStyle& base)
{
    TextStyle style = base;
    const QStringList families =
        tokenOr<QStringList>({}, [&] { return tokens.families(token::fontSans); });
    style.color = colorOr(tokens, token::text);
    if (!families.isEmpty()) style.fontFamily = families.first();
    // Families A, B, C give A as the family and B, C plus the base's own fallbacks behind it. With
    // a single family the base's fallbacks stay as they are.
    if (families.size() >= 2) {
        QStringList fallbacks = families.mid(1);
        if (base.fontFamilyFallback) fallbacks += *base.fontFamilyFallback;
        style.fontFamilyFallback = fallbacks;
    }
    return style;
}

TextStyle verrinPanelTextStyle(const Tokens& tokens)
{
    TextStyle base;
    base.inherit = true;
    return verrinPanelTextStyle(tokens, base);
}

TextStyle verrinPanelTextStyle(QWidget* widget)
{
    return verrinPanelTextStyle(*componentTokens(widget));
}

BackdropFilter verrinGlassFilter(const Tokens& tokens)
{
    BackdropFilter filter;
    filter.sigma = tokenOr(0.0, [&] { return tokens.len(token::blurLg); });
    // A saturation of 1 leaves colours unchanged, so a missing token means no effect.
    const double s = tokenOr(1.0, [&] { return tokens.number(token::glassSaturate); });
    filter.matrix = saturateFilter(s);
    return filter;
}

}  // namespace verrin
