#pragma once
// Floating panels: the window's overlay, anchored layers with their presence
// transition and dismissal, and back requests.
//
// A panel is a child of its top-level window, not a pop-up window of its own:
// panels lie above the window's other children in the order they were opened
// and are placed in window coordinates. A press outside a panel therefore still
// reaches whatever lies under it, and a panel can blur what it covers.
//
// A layer never changes its own open state: it reports an outside press
// (`onDismiss`) and a back request (`onBack`), and its owner sets it closed.
//
//     auto* layer = new VerrinAnchoredLayer(button);       // lives as long as `button`
//     layer->setPlacement(Placement::bottomStart);
//     layer->setBuilder([](QWidget* box) { return new MyPanel(box); });  // on each opening
//     layer->setOnDismiss([&] { layer->setOpen(false); });
//     layer->setOnBack([&] { layer->setOpen(false); });
//     layer->setOpen(true);

#include "components/anchored.h"
#include "components/glass.h"
#include "motion/motion.h"
#include "tokens/text_style.h"

#include <QGraphicsEffect>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace verrin {

class Tokens;
class VerrinAnchoredLayer;
class LayerRouter;

// The floating panels of one top-level window, bottom to top.
class VerrinOverlay : public QObject {
    Q_OBJECT
public:
    // The overlay of the window `widget` is in; made on first use, it lives as long as the window.
    static VerrinOverlay* of(QWidget* widget);

    QWidget* window() const { return m_window; }
    // Makes `panel` a child of the window, above its other children and every panel added before.
    void add(QWidget* panel);
    // Takes the panel out of the stacking order; it stays a child of the window.
    void remove(QWidget* panel);
    // Keeps `decoration` (a child of the window, such as a shadow) right under the
    // panel that holds `part`.
    void keepUnder(QWidget* part, QWidget* decoration);
    // The panel that holds `widget` (or is it), or null.
    QWidget* panelOf(const QWidget* widget) const;
    QList<QWidget*> panels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit VerrinOverlay(QWidget* window);
    void restack();
    void scheduleRestack();

    struct Entry {
        QPointer<QWidget> panel;
        QList<QPointer<QWidget>> under;
    };
    QWidget* m_window;
    QList<Entry> m_entries;
    bool m_restackPending = false;
};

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

// The layers whose panels count as inside for one another's outside presses.
// Layers add their panel while it is shown.
class VerrinLayerStack {
public:
    void add(QWidget* panel);
    void remove(QWidget* panel);
    bool holds(const HitPath& path) const;
    int size() const;

private:
    QList<QPointer<QWidget>> m_panels;
};

// A panel's pose during its presence transition.
struct PresencePose {
    double opacity = 1;
    double scale = 1;
    double offsetY = 0;  // logical pixels, negative is up

    static PresencePose resting() { return {1, 1, 0}; }
    static PresencePose entryStart() { return {0, 0.96, -4}; }
    static PresencePose entryStartReduced() { return {0, 1, 0}; }
    static PresencePose exitTarget() { return {0, 0.98, -2}; }
    static PresencePose lerp(const PresencePose& a, const PresencePose& b, double t);
    bool operator==(const PresencePose&) const = default;
};

// The presence transition of one shown panel: it scales the panel about the edge
// that faces the anchor and moves it, and publishes its opacity for the panel to
// apply (the menu's glass fades itself and its shadows with it).
class VerrinPresence : public QObject {
    Q_OBJECT
public:
    // A presence that always stands at rest: what panels outside any layer read.
    static VerrinPresence* resting();

    bool show() const { return m_show; }
    PresencePose pose() const;
    // The pose's opacity, 0 to 1.
    double opacity() const;
    bool isRunning() const { return m_running; }
    Qt::Alignment alignment() const { return m_alignment; }
    // The pose as a transform of a panel of `size`, in the panel's coordinates.
    QTransform transform(const QSizeF& size) const;

Q_SIGNALS:
    void changed();

private:
    friend class VerrinAnchoredLayer;
    explicit VerrinPresence(QObject* parent = nullptr);
    // The first run, from the entry start pose.
    void start(const Tokens& tokens, bool show);
    // A change of `show` runs from wherever the panel is.
    void setShow(bool show, const Tokens& tokens);
    void setAlignment(Qt::Alignment alignment);
    void run(const Tokens& tokens);
    void frame();

    bool m_show = true;
    bool m_running = false;
    PresencePose m_start;
    PresencePose m_target;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    TimedMotion m_progress{1};
    std::function<void()> m_onExitComplete;
};

// Attaches a floating panel to a view. While open the panel is built, placed in
// the window's overlay beside the anchor (the view itself unless another anchor is
// given), and brought in and out by its presence. It takes the window's root
// theme, not the scope of the view.
class VerrinAnchoredLayer : public QObject {
    Q_OBJECT
public:
    // Builds the panel for one opening inside `box`, the widget placed in the
    // overlay; the layer owns the panel until the exit has played.
    using Builder = std::function<QWidget*(QWidget* box)>;

    // Lives as long as `child`, the view the layer belongs to.
    explicit VerrinAnchoredLayer(QWidget* child);
    ~VerrinAnchoredLayer() override;

    void setOpen(bool open);
    // None places the panel beside the child.
    void setAnchor(std::shared_ptr<const VerrinAnchor> anchor);
    void setPlacement(Placement placement);
    void setConstraints(const PanelConstraints& constraints);
    // Panels of the same stack are inside for one another's presses; none is a stack of its own.
    void setStack(std::shared_ptr<VerrinLayerStack> stack);
    // A press outside the panel, the anchor and the stack's panels.
    void setOnDismiss(std::function<void()> onDismiss) { m_onDismiss = std::move(onDismiss); }
    // A back request while this layer is the most recently opened one.
    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
    void setBuilder(Builder builder) { m_builder = std::move(builder); }

    QWidget* child() const { return m_child; }
    bool isOpen() const { return m_open; }
    // In the overlay: from opening until the exit has played.
    bool isShown() const { return m_shown; }
    // Whether it watches every press of the application.
    bool isListening() const { return m_listening; }
    bool hearsBack() const;
    // The anchor in force: the given one, or the child.
    std::shared_ptr<const VerrinAnchor> effectiveAnchor() const;
    // The last position reported by the placement; none until the first report and after each close.
    const std::optional<AnchoredPosition>& position() const { return m_position; }
    // The panel as the builder made it, while shown.
    QWidget* panel() const { return m_panel; }
    // What is placed in the overlay: a box around the panel.
    QWidget* panelBox() const { return m_box; }
    VerrinPresence* presence() const { return m_presence; }

    // The presence of the panel that holds `widget`; a resting one outside any layer.
    static VerrinPresence* opacityOf(QWidget* widget);
    // The shown and open layers of the program, in the order they were opened.
    static QList<VerrinAnchoredLayer*> backOrder();

Q_SIGNALS:
    // The placement reported a new position; the panel may read `position()`.
    void positionChanged();

private:
    friend class LayerRouter;
    void mount();
    void sync();
    void onPointer(const HitPath& path);
    void onPosition(const AnchoredPosition& position);
    void onExitComplete();
    void updateAlignment();
    void tearDown();

    QPointer<QWidget> m_child;
    bool m_open = false;
    std::shared_ptr<const VerrinAnchor> m_anchor;
    Placement m_placement = Placement::bottom;
    PanelConstraints m_constraints;
    std::shared_ptr<VerrinLayerStack> m_stack;
    std::function<void()> m_onDismiss;
    std::function<void()> m_onBack;
    Builder m_builder;

    bool m_shown = false;
    bool m_listening = false;
    std::optional<AnchoredPosition> m_position;
    QPointer<QWidget> m_box;
    QPointer<QWidget> m_panel;
    QPointer<VerrinAnchored> m_anchored;
    QPointer<VerrinPresence> m_presence;
};

// The text style of floating panels: the sans family list of "verrin-font-sans"
// over `base`, in the colour "verrin-text", without decoration.
TextStyle verrinPanelTextStyle(const Tokens& tokens, const TextStyle& base);
// The same over a base that inherits everything.
TextStyle verrinPanelTextStyle(const Tokens& tokens);
// The same for the tokens that `widget` reads.
TextStyle verrinPanelTextStyle(QWidget* widget);

// The glass backdrop of floating panels: a blur by "verrin-blur-lg", then
// saturation by "verrin-glass-saturate".
BackdropFilter verrinGlassFilter(const Tokens& tokens);

}  // namespace verrin
