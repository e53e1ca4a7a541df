#pragma once
// The kit's own selection handles and the toolbar that is a text field's context
// menu. Both float over the window: they are placed in the field's floating host,
// a widget covering the window in whose coordinates they are laid out. That is the
// window itself unless an overlay layer registers a finder of its own.

#include "components/field_core.h"

#include <QList>
#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <memory>

namespace verrin {

class VerrinPressable;

// Where floating pieces of a field go; none gives the field's window.
using FloatingHostFinder = std::function<QWidget*(QWidget* field)>;
void setFloatingHostFinder(FloatingHostFinder finder);
QWidget* floatingHostFor(QWidget* field);

enum class TextSelectionHandleType { left, right, collapsed };

// A handle's tip may reach past its box; the view built for it is larger by this
// much on every side, with the box in its middle.
inline constexpr int kSelectionHandleBleed = 5;

// The drop each handle is drawn as: a circle with one square corner, turned so
// that the corner points at the selection's end.
QPainterPath selectionHandlePath(double width);
double selectionHandleTurn(TextSelectionHandleType type);  // radians

class VerrinTextSelectionControls {
public:
    explicit VerrinTextSelectionControls(Color color = {}) : color(color) {}

    QSizeF handleSize(double textLineHeight) const;
    // The point of the handle that sits on the selection's end.
    QPointF handleAnchor(TextSelectionHandleType type, double textLineHeight) const;
    // `onTap` is not used: a tap on a handle has no action of its own. The view is
    // the handle's box grown by kSelectionHandleBleed on every side.
    QWidget* buildHandle(QWidget* parent, TextSelectionHandleType type, const std::function<void()>& onTap,
                         double textLineHeight) const;

    bool operator==(const VerrinTextSelectionControls&) const = default;

    Color color;
};

// One button of the toolbar.
struct ToolbarEntry {
    QString label;
    std::function<void()> run;
};

// The editor's items in their order, each with its own label or the one its type
// gives; an item of another type without a label is left out.
QList<ToolbarEntry> toolbarEntries(const QList<ContextMenuButtonItem>& items);

struct ToolbarPlacement {
    QPointF topLeft;  // window coordinates
    bool above = true;
};

// Centred on the anchor and kept inside the window less `margin` (and the top
// inset at the top); above the primary anchor by `gap` when it fits, else 20
// below the lower anchor.
ToolbarPlacement placeSelectionToolbar(const QSizeF& window, double topInset, double margin, double gap,
                                       const TextSelectionToolbarAnchors& anchors, const QSizeF& toolbar);

// A row of buttons, one per entry, in a rounded raised box that scrolls sideways
// when the entries need more width than the window gives.
class VerrinTextSelectionToolbar : public QWidget {
    Q_OBJECT
public:
    VerrinTextSelectionToolbar(std::shared_ptr<const Tokens> tokens, VerrinEditableText* editable, QWidget* host);
    ~VerrinTextSelectionToolbar() override;

    const QList<ToolbarEntry>& entries() const { return m_entries; }
    const QList<VerrinPressable*>& buttons() const { return m_buttons; }
    VerrinEditableText* editable() const { return m_editable; }
    bool placedAbove() const { return m_above; }
    // Sideways scroll of the row, 0 at its start.
    int scrollOffset() const { return m_offset; }
    void scrollTo(int offset);
    // Lays it out at the editable text's anchors.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Metrics;
    Metrics metrics() const;
    void build();
    void paintBox(QPainter& painter, const QSizeF& size) const;
    QPainterPath shape(const QSizeF& size) const;

    std::shared_ptr<const Tokens> m_tokens;
    QPointer<VerrinEditableText> m_editable;
    QList<ToolbarEntry> m_entries;
    QList<VerrinPressable*> m_buttons;
    QWidget* m_viewport = nullptr;
    QWidget* m_row = nullptr;
    BoxCaster* m_caster = nullptr;
    bool m_above = true;
    int m_offset = 0;
};

}  // namespace verrin
