/*
 * Draws the drag handles of a text selection, and builds, places and paints the floating toolbar
 * with its commands. The toolbar reads its entries from the editable once, in the constructor, and
 * makes each a button in a row inside a clipping viewport. place() must follow: it fits the
 * toolbar to the host, positions it by the selection's anchors and shows it. The box behind the
 * buttons is painted by a BoxCaster sibling, or by the toolbar itself when no sibling could be
 * placed.
 */
#include "components/text_selection.h"

#include "components/pressable.h"
#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace verrin {
namespace {

constexpr double kHandleSize = 22;
// How far below the lower anchor the toolbar goes when it does not fit above.
constexpr double kBelowDrop = 20;

// Returns a reference to one finder shared by the whole process, so setFloatingHostFinder() can
// replace it by assignment. It starts out empty, which floatingHostFor() checks before calling it.
FloatingHostFinder& hostFinder()
{
    static FloatingHostFinder finder;
    return finder;
}

// Gives the left edge that centres a box on `position`, pushed back inside 0 to `max`. With width
// 100 and max 300, position 150 gives 100, position 30 gives 0 and position 280 gives 200. The
// width must not exceed `max`, or the right-hand case turns negative; placeSelectionToolbar()
// limits it beforehand.
double centerOn(double position, double width, double max)
{
    if (position - width / 2 < 0) return 0;
    if (position + width / 2 > max) return max - width;
    return position - width / 2;
}

class SelectionHandle : public QWidget {
public:
    SelectionHandle(QWidget* parent, TextSelectionHandleType type, const Color& color)
        : QWidget(parent), m_type(type), m_color(color)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // The widget is larger than the handle by the bleed on each side, because a turned corner
        // can reach outside the 22-pixel square and a widget cannot paint beyond itself.
        // paintEvent() shifts its origin by the same amount.
        resize(int(kHandleSize) + 2 * kSelectionHandleBleed, int(kHandleSize) + 2 * kSelectionHandleBleed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(kSelectionHandleBleed, kSelectionHandleBleed);
        const QPointF centre(kHandleSize / 2, kHandleSize / 2);
        // Moves the origin to the centre and back so that the handle turns in place; without this
        // it would swing around its top left corner.
        painter.translate(centre);
        painter.rotate(selectionHandleTurn(m_type) * 180 / std::numbers::pi);
        painter.translate(-centre);
        painter.fillPath(selectionHandlePath(kHandleSize), toQColor(m_color));
    }

private:
    TextSelectionHandleType m_type;
    Color m_color;
};

}  // namespace

void setFloatingHostFinder(FloatingHostFinder finder)
{
    hostFinder() = std::move(finder);
}

QWidget* floatingHostFor(QWidget* field)
{
    if (!field) return nullptr;
    if (const auto& finder = hostFinder()) {
        // A finder may decline by returning null, and the field's own window is then the host.
        if (QWidget* host = finder(field)) return host;
    }
    return field->window();
}

QPainterPath selectionHandlePath(double width)
{
    // A circle with its top left quarter squared off, so the handle has one sharp corner at (0,
    // 0). The other handle shapes are this one turned by selectionHandleTurn().
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, width, width));
    QPainterPath corner;
    corner.addRect(QRectF(0, 0, width / 2, width / 2));
    return circle.united(corner);
}

// The clockwise turn in radians that brings the sharp corner to the text: a quarter turn puts it
// at the top right for the left handle, and an eighth puts it at the top centre for the collapsed
// one.
double selectionHandleTurn(TextSelectionHandleType type)
{
    switch (type) {
    case TextSelectionHandleType::left: return std::numbers::pi / 2;
    case TextSelectionHandleType::right: return 0;
    case TextSelectionHandleType::collapsed: return std::numbers::pi / 4;
    }
    return 0;
}

QSizeF VerrinTextSelectionControls::handleSize(double) const
{
    return {kHandleSize, kHandleSize};
}

QPointF VerrinTextSelectionControls::handleAnchor(TextSelectionHandleType type, double) const
{
    // These points follow the turned corner and must change with selectionHandleTurn(). For the
    // collapsed handle the corner is 11 * sqrt(2), about 15.6, from the centre at y = 11, so its
    // tip lies near y = -4.6, which is why the anchor is above the square.
    switch (type) {
    case TextSelectionHandleType::left: return {kHandleSize, 0};
    case TextSelectionHandleType::right: return {0, 0};
    case TextSelectionHandleType::collapsed: return {kHandleSize / 2, -4};
    }
    return {};
}

QWidget* VerrinTextSelectionControls::buildHandle(QWidget* parent, TextSelectionHandleType type,
                                                  const std::function<void()>&, double) const
{
    return new SelectionHandle(parent, type, color);
}

QList<ToolbarEntry> toolbarEntries(const QList<ContextMenuButtonItem>& items)
{
    QList<ToolbarEntry> entries;
    for (const ContextMenuButtonItem& item : items) {
        QString label;
        if (item.label) {
            label = *item.label;
        } else {
            switch (item.type) {
            case ContextMenuButtonType::cut: label = QStringLiteral("Cut"); break;
            case ContextMenuButtonType::copy: label = QStringLiteral("Copy"); break;
            case ContextMenuButtonType::paste: label = QStringLiteral("Paste"); break;
            case ContextMenuButtonType::selectAll: label = QStringLiteral("Select all"); break;
            case ContextMenuButtonType::lookUp: label = QStringLiteral("Look Up"); break;
            case ContextMenuButtonType::searchWeb: label = QStringLiteral("Search Web"); break;
            case ContextMenuButtonType::share: label = QStringLiteral("Share"); break;
            // An item with neither its own label nor one of the types above is left out, since its
            // button would have no text.
            default: continue;
            }
        }
        entries.append({label, item.onPressed});
    }
    return entries;
}

ToolbarPlacement placeSelectionToolbar(const QSizeF& window, double topInset, double margin, double gap,
                                       const TextSelectionToolbarAnchors& anchors, const QSizeF& toolbar)
{
    const QRectF area(margin, topInset + margin, std::max(0.0, window.width() - 2 * margin),
                      std::max(0.0, window.height() - topInset - 2 * margin));
    const QPointF above = anchors.primary - QPointF(0, gap);
    const QPointF below = anchors.secondary.value_or(anchors.primary) + QPointF(0, kBelowDrop);
    // With no inset, margin and gap 8 and height 32, a primary anchor at y = 100 leaves 92 - 8 - 8
    // = 76, so the toolbar goes above, from 60 to 92. At y = 40 only 16 is left, so it goes below:
    // a secondary anchor at 60 puts its top at 80.
    const bool fits = toolbar.height() <= above.y() - margin - (topInset + margin);
    // From here on positions are relative to the area's corner, which is added back in the result.
    const QPointF anchor = (fits ? above : below) - area.topLeft();
    const double width = std::min(toolbar.width(), area.width());
    const double x = centerOn(anchor.x(), width, area.width());
    const double y = fits ? std::max(0.0, anchor.y() - toolbar.height()) : anchor.y();
    return {area.topLeft() + QPointF(x, y), fits};
}

// The initial values double as fallbacks: metrics() keeps them for tokens that cannot be resolved.
struct VerrinTextSelectionToolbar::Metrics {
    double gap = 8;
    double margin = 8;
    double top = 0;
    double height = 32;
    double hairline = 1;
    double radius = 8;
    double padding = 12;
    double fontSize = 14;
};

VerrinTextSelectionToolbar::VerrinTextSelectionToolbar(std::shared_ptr<const Tokens> tokens,
                                                       VerrinEditableText* editable, QWidget* host)
    : QWidget(host), m_tokens(std::move(tokens)), m_editable(editable)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_entries = editable ? toolbarEntries(editable->contextMenuButtonItems()) : QList<ToolbarEntry>{};
    m_caster = new BoxCaster(this, [this](QPainter& painter, const QSizeF& size, QWidget*, const QPoint&) {
        paintBox(painter, size);
    });
    build();
    qApp->installEventFilter(this);
}

VerrinTextSelectionToolbar::~VerrinTextSelectionToolbar() = default;

VerrinTextSelectionToolbar::Metrics VerrinTextSelectionToolbar::metrics() const
{
    const Tokens& t = *m_tokens;
    Metrics m;
    m.gap = tokenOr(m.gap, [&] { return t.space(2); });
    m.margin = tokenOr(m.margin, [&] { return t.space(2); });
    m.top = tokenOr(0.0, [&] { return t.lenOf(QStringLiteral("env(safe-area-inset-top, 0px)")); });
    m.height = tokenOr(m.height, [&] { return t.len(token::controlHeightSm); });
    m.hairline = tokenOr(m.hairline, [&] { return t.len(token::hairline); });
    m.radius = tokenOr(m.radius, [&] { return t.radius(QStringLiteral("md")); });
    m.padding = tokenOr(m.padding, [&] { return t.space(3); });
    m.fontSize = tokenOr(m.fontSize, [&] { return t.fontSize(QStringLiteral("sm")); });
    return m;
}

QPainterPath VerrinTextSelectionToolbar::shape(const QSizeF& size) const
{
    QPainterPath path;
    const double r = clampedRadius(metrics().radius, size);
    path.addRoundedRect(QRectF(QPointF(), size), r, r);
    return path;
}

void VerrinTextSelectionToolbar::build()
{
    if (m_entries.isEmpty()) {
        // Nothing to offer: the toolbar takes no space.
        resize(0, 0);
        hide();
        return;
    }
    const Metrics m = metrics();
    const Color text = colorOr(*m_tokens, token::text);
    const Color active = colorOr(*m_tokens, token::active);
    TextStyle style = tokenOr<TextStyle>({}, [&] { return kitFont(*m_tokens, text, m.fontSize, QStringLiteral("medium")); });
    if (style.fontSize <= 0) style.fontSize = m.fontSize;
    const QFont font = fontOf(style);
    const QFontMetricsF metricsOfFont(font);

    m_viewport = new QWidget(this);
    m_row = new QWidget(m_viewport);
    // The hairline border takes its width from the top and the bottom, so a 32-pixel toolbar with
    // a 1-pixel hairline has 30-pixel buttons.
    const int buttonHeight = std::max(0, int(std::round(m.height - 2 * m.hairline)));
    int x = 0;
    for (const ToolbarEntry& entry : m_entries) {
        auto* button = new VerrinPressable(m_row);
        button->setOnPress(entry.run);
        button->setHaptic(HapticKind::light);
        button->setButton(true);
        button->setFocusable(false);
        button->setAutofocus(false);
        button->setSkipSemantics(false);
        // Readers hear the button's text, as they would of a labelled button.
        button->setAccessibleName(entry.label);
        const QString label = entry.label;
        button->setFace([this, button, label, font, text, active](QPainter& painter, const QRectF& rect,
                                                                   const PressState& state) {
            if (state.pressed) {
                painter.save();
                // Pressed ends stay inside the toolbar's rounded corners.
                const QPoint at = button->mapTo(this, QPoint());
                // The clip is the toolbar's outline in the button's coordinates, hence the shift
                // by the button's position. mapTo() is asked at each paint because scrolling moves
                // the row. The save and restore around it keep the clip off the label.
                painter.setClipPath(shape(QSizeF(size())).translated(-at));
                painter.fillRect(rect, qcolorOf(active));
                painter.restore();
            }
            painter.setFont(font);
            painter.setPen(qcolorOf(text));
            painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, label);
        });
        // Rounded up so that the label and its padding on both sides fit in whole pixels; 31.4 of
        // text with 12 of padding gives 56.
        const int width = int(std::ceil(metricsOfFont.horizontalAdvance(label) + 2 * m.padding));
        button->setGeometry(x, 0, width, buttonHeight);
        x += width;
        m_buttons.append(button);
    }
    m_row->resize(x, buttonHeight);
}

void VerrinTextSelectionToolbar::place()
{
    QWidget* host = parentWidget();
    // With no entries build() stops before creating the viewport and the row, so nothing below may
    // run.
    if (m_entries.isEmpty() || !host || !m_editable) return;
    const Metrics m = metrics();
    const double content = m_row->width() + 2 * m.hairline;
    // A 400-pixel row with a 1-pixel hairline wants 402, but a host 300 wide with margins of 8
    // allows 284. The viewport then gets 282, and the remaining 118 is reached by scrolling.
    const double width = std::min(content, std::max(0.0, host->width() - 2 * m.margin));
    const auto placement = placeSelectionToolbar(QSizeF(host->size()), m.top, m.margin, m.gap,
                                                 m_editable->contextMenuAnchors(), QSizeF(width, m.height));
    m_above = placement.above;
    setGeometry(QRectF(placement.topLeft, QSizeF(width, m.height)).toRect());
    const int inset = int(std::round(m.hairline));
    m_viewport->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    // Limits the kept offset again, as the viewport may have changed width.
    scrollTo(m_offset);
    KitBoxPainter box;
    // Only the shadows are set because this box is used just for its overhang; they must match
    // those in paintBox(), so that the caster reaches far enough for them.
    box.shadows = tokenOr<QList<BoxShadow>>({}, [&] { return m_tokens->shadow(token::shadow3); });
    m_caster->setReach(box.overhang());
    show();
    raise();
}

void VerrinTextSelectionToolbar::scrollTo(int offset)
{
    if (!m_row || !m_viewport) return;
    const int most = std::max(0, m_row->width() - m_viewport->width());
    m_offset = std::clamp(offset, 0, most);
    m_row->move(-m_offset, 0);
}

void VerrinTextSelectionToolbar::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Pixel deltas are preferred over angles, and the horizontal axis over the vertical, so a
    // plain wheel also scrolls the row. A usual notch of 120 gives 40 pixels, and a positive delta
    // moves back towards the first button.
    int delta = !pixels.isNull() ? (pixels.x() != 0 ? pixels.x() : pixels.y())
                                 : (angle.x() != 0 ? angle.x() : angle.y()) / 3;
    scrollTo(m_offset - delta);
    event->accept();
}

bool VerrinTextSelectionToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere but on the toolbar closes it.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // The filter sits on the application, so presses on widgets outside the toolbar arrive
        // here too. The toolbar and its descendants are excluded, which lets a button receive its
        // own press.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != this && !isAncestorOf(widget) && m_editable) m_editable->hideToolbar();
    } else if (watched == parentWidget() && event->type() == QEvent::Resize && m_editable) {
        m_editable->hideToolbar();
    }
    return QWidget::eventFilter(watched, event);
}

void VerrinTextSelectionToolbar::paintEvent(QPaintEvent*)
{
    // A placed caster already draws the box and its shadows under this widget. Without one the box
    // is drawn here, and whatever falls outside the widget's edges is cut off.
    if (m_caster->placed()) return;
    QPainter painter(this);
    paintBox(painter, QSizeF(size()));
}

void VerrinTextSelectionToolbar::paintBox(QPainter& painter, const QSizeF& size) const
{
    const Metrics m = metrics();
    KitBoxPainter box;
    box.radius = m.radius;
    box.fill = colorOr(*m_tokens, token::surfaceRaised);
    box.border = colorOr(*m_tokens, token::border);
    box.borderWidth = m.hairline;
    box.shadows = tokenOr<QList<BoxShadow>>({}, [&] { return m_tokens->shadow(token::shadow3); });
    box.paint(painter, size);
}

}  // namespace verrin
