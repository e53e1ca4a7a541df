#pragma once
// Floating panels: the window's overlay and anchored layers with their
// dismissal. Their presence transition is in components/presence.h, back
// requests in components/back.h.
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
#include "components/back.h"
#include "components/glass.h"
#include "components/presence.h"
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
