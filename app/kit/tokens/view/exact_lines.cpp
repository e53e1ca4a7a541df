/*
 * Paints wrapped text on a line height that may be fractional. `TextView` turns its style into a
 * font, a whole-pixel pitch and a baseline, lays the text out lazily at the widget's width, and
 * offsets each line at paint time by a shift and a step. `ExactLines` asks the view for its height
 * at a width, recovers pitch and line count from it, and hands back the shift and step that land
 * the lines on its own line height. Const queries fill mutable caches in the view, so a change of
 * text, style, alignment or font calls `forget()` before `relayout()`.
 */
#include "tokens/view/exact_lines.h"

#include "tokens/view/heading.h"
#include "tokens/view/line_heights.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace verrin {

namespace {

struct Metrics {
    double pitch;     // whole pixels
    double baseline;  // from the line's top, whole pixels
};

// With ascent 15, descent 4, font size 16 and height 1.5, the natural box is 19 and the exact one
// 24. Half the leading is 2.5, so the pitch is 24 and the baseline round(17.5) = 18.
Metrics metricsOf(const QFont& font, const TextStyle& style)
{
    const QFontMetricsF fm(font);
    const double natural = fm.ascent() + fm.descent();
    // The style's height is a multiple of its font size; a missing or non-positive value falls
    // back to the face's own box.
    const double exact = style.height && *style.height > 0 && style.fontSize > 0 ? *style.height * style.fontSize
                                                                                 : natural;
    // The leading is shared evenly above and below; the engine keeps lines and
    // baselines on whole pixels.
    const double halfLeading = (exact - natural) / 2;
    // The floor of 1 keeps lines from piling up when a tiny height rounds to 0. A box smaller than
    // the face gives negative half-leading, which moves the baseline up.
    return {std::max(1.0, std::round(exact)), std::round(halfLeading + fm.ascent())};
}

const char* const kHeadingProperty = "verrinHeading";

// Reads the view on each query instead of keeping a copy, so later changes of text or heading mark
// show up. The cast in `text()` relies on the factory making this for a `TextView` only.
class TextViewAccessible final : public QAccessibleWidget {
public:
    explicit TextViewAccessible(TextView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}
    QAccessible::Role role() const override
    {
        return isHeading(widget()) ? QAccessible::Heading : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins over its text.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<TextView*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* textViewAccessFactory(const QString&, QObject* object)
{
    // Qt offers objects of other classes here too; null leaves them to the other factories.
    if (auto* view = qobject_cast<TextView*>(object)) return new TextViewAccessible(view);
    return nullptr;
}

}  // namespace

void setHeading(QWidget* text, bool heading)
{
    text->setProperty(kHeadingProperty, heading);
}

bool isHeading(const QWidget* text)
{
    // A widget that was not marked has no such property, and the invalid variant reads as false.
    return text->property(kHeadingProperty).toBool();
}

TextView::TextView(QString text, TextStyle style, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_style(std::move(style))
{
    // The static's initializer runs once, with the first view made.
    static const bool accessible = [] {
        QAccessible::installFactory(textViewAccessFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Fonts added to the application may set the style's face anew.
    connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] {
        forget();
        relayout();
    });
    relayout();
}

void TextView::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    forget();
    relayout();
    // The text serves as the accessible name only while no explicit name is set, so only then has
    // the name changed.
    if (QAccessible::isActive() && accessibleName().isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void TextView::setStyle(const TextStyle& style)
{
    if (style == m_style) return;
    m_style = style;
    forget();
    relayout();
}

void TextView::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    forget();
    relayout();
}

// Drops what was derived from text, style and font. A width of -1 matches no real widget width, so
// the next `laidOut()` lays out again. References returned by `shape()` end here.
void TextView::forget()
{
    m_shape.reset();
    m_linesByWidth.clear();
    m_sizeHint.reset();
    m_layoutWidth = -1;
}

const TextView::Shape& TextView::shape() const
{
    if (!m_shape) {
        Shape s;
        s.font = fontOf(m_style);
        const Metrics m = metricsOf(s.font, m_style);
        s.pitch = m.pitch;
        s.baseline = m.baseline;
        m_shape = std::move(s);
    }
    return *m_shape;
}

double TextView::linePitch() const
{
    return shape().pitch;
}

double TextView::firstBaseline() const
{
    return shape().baseline;
}

void TextView::layoutAt(QTextLayout& layout, double width) const
{
    const Shape& s = shape();
    layout.setText(m_text);
    layout.setFont(s.font);
    QTextOption option(m_alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides where the next line starts, so it is set before another line is
        // created. The line's own ascent is subtracted, which keeps the baseline in place when a
        // fallback font is taller.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, i * s.pitch + s.baseline - line.ascent()));
    }
    layout.endLayout();
}

// Looks in the small cache, then in the kept layout if it has this width, else lays out a
// temporary one, so asking about other widths leaves the painted layout alone.
int TextView::lineCountFor(int width) const
{
    for (const auto& [w, lines] : m_linesByWidth)
        if (w == width) return lines;
    int lines = 0;
    if (width == m_layoutWidth) {
        // An empty paragraph still takes one line.
        lines = std::max(1, m_layout.lineCount());
    } else {
        QTextLayout layout;
        layoutAt(layout, width);
        lines = std::max(1, layout.lineCount());
    }
    // A layout asks about a handful of widths over and over (the current, the hint's, a minimum).
    if (m_linesByWidth.size() >= 4) m_linesByWidth.removeFirst();
    // Holds at most four pairs; the oldest insertion goes first, and a hit does not renew a pair.
    m_linesByWidth.append({width, lines});
    return lines;
}

double TextView::layoutHeightFor(int width) const
{
    return lineCountFor(width) * linePitch();
}

// Affects painting only. Without `updateGeometry()`, the call from `ExactLines::relayout()` does
// not send a layout request back to the wrapper.
void TextView::setLineCorrection(double shift, double step)
{
    if (shift == m_shift && step == m_step) return;
    m_shift = shift;
    m_step = step;
    update();
}

QList<double> TextView::paintedLineTops() const
{
    QList<double> tops;
    const double pitch = linePitch();
    const int count = std::max(1, laidOut().lineCount());
    for (int i = 0; i < count; ++i) tops.append(i * pitch + m_shift + m_step * i);
    return tops;
}

int TextView::lineAt(double y) const
{
    const int count = std::max(1, laidOut().lineCount());
    const double slot = linePitch() + m_step;
    return std::clamp(int(std::floor(y / slot)), 0, count - 1);
}

int TextView::heightForWidth(int width) const
{
    if (!hasStyle()) return 0;
    // The small allowance keeps floating-point noise just above a whole number from adding a
    // pixel.
    return int(std::ceil(layoutHeightFor(width) - 1e-9));
}

QSize TextView::sizeHint() const
{
    if (!hasStyle()) return {0, 0};
    if (!m_sizeHint) {
        QTextLayout layout;
        // So wide that ordinary text does not wrap, which yields its natural width. Rounding that
        // up, 83.2 to 84, keeps the text from wrapping at its own hint.
        layoutAt(layout, 1e6);
        double widest = 0;
        for (int i = 0; i < layout.lineCount(); ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        m_sizeHint = QSize(int(std::ceil(widest)), int(std::ceil(std::max(1, layout.lineCount()) * linePitch())));
    }
    return *m_sizeHint;
}

QSize TextView::minimumSizeHint() const
{
    if (!hasStyle()) return {0, 0};
    return {0, int(std::ceil(linePitch()))};
}

const QTextLayout& TextView::laidOut() const
{
    // A new height alone lays out nothing anew.
    if (m_layoutWidth != width()) {
        m_layoutWidth = width();
        layoutAt(m_layout, m_layoutWidth);
    }
    return m_layout;
}

// Only marks the layout stale. `updateGeometry()` is also what reaches an `ExactLines` parent, as
// a layout request.
void TextView::relayout()
{
    // Laid out when painted or asked about: a view styled right after it is made loads no
    // font for the style it had before.
    m_layoutWidth = -1;
    updateGeometry();
    update();
}

void TextView::changeEvent(QEvent* event)
{
    // Colour does not affect layout, so a repaint is enough.
    if (event->type() == QEvent::PaletteChange) update();
    // The style's font stands on the application's: a new one may set lines apart anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        forget();
        relayout();
    }
    QWidget::changeEvent(event);
}

void TextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_style.color ? qcolorOf(*m_style.color) : palette().color(QPalette::WindowText));
    const QTextLayout& layout = laidOut();
    // The layout already holds each line's position; the offset adds just the correction.
    for (int i = 0; i < layout.lineCount(); ++i) layout.lineAt(i).draw(&painter, QPointF(0, m_shift + m_step * i));
}

ExactLines::ExactLines(double lineHeight, std::optional<double> baseline, QWidget* child, QWidget* parent)
    : QWidget(parent), m_lineHeight(lineHeight), m_baseline(baseline), m_child(child)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (child) {
        // Reparenting hides a widget, so it has to be shown again afterwards.
        child->setParent(this);
        child->show();
    }
    relayout();
}

// The wrapper takes the view as its child but has no parent itself, so callers place the returned
// widget, not the view.
QWidget* ExactLines::of(TextView* view, double pixelRatio)
{
    const TextStyle& style = view->style();
    if (!(style.fontSize > 0) || !style.height || !(*style.height > 0)) return view;
    const LineBox box = normalLineBox(style, pixelRatio);
    return new ExactLines(box.height, pixelRatio == 1 ? std::nullopt : std::optional<double>(box.ascent), view);
}

// For height 66 and line height 22.5, round gives 23, which does not divide 66; 22 does, three
// times, so the pitch is 22. The rounded value is tried first and wins when several fit.
double ExactLines::enginePitch(double height, double lineHeight)
{
    const double rounded = std::round(lineHeight);
    for (double c : {rounded, rounded - 1, rounded + 1}) {
        if (!(c > 0)) continue;
        const double n = std::round(height / c);
        // Every candidate would divide a height of 0, so n must be positive.
        if (n > 0 && std::abs(height - n * c) <= 0.01) return c;
    }
    return rounded;
}

void ExactLines::setLineHeight(double lineHeight)
{
    if (lineHeight == m_lineHeight) return;
    m_lineHeight = lineHeight;
    relayout();
    updateGeometry();
}

void ExactLines::setBaseline(std::optional<double> baseline)
{
    if (baseline == m_baseline) return;
    m_baseline = baseline;
    relayout();
    updateGeometry();
}

// Changes no widget geometry, so it can be asked about any width. Three lines at pitch 23 under a
// line height of 22.6 measure 69 in the child and 67.8 here.
ExactLines::Layout ExactLines::measure(int width) const
{
    Layout out;
    if (!m_child) return out;
    auto* view = qobject_cast<TextView*>(m_child.data());
    if (view && !view->hasStyle()) return out;  // measured once it has its style
    if (view) out.childHeight = view->layoutHeightFor(width);
    else if (m_child->hasHeightForWidth()) out.childHeight = m_child->heightForWidth(width);
    else out.childHeight = m_child->sizeHint().height();
    const double h = out.childHeight;
    out.pitch = enginePitch(h, m_lineHeight);
    // Stays 0 for a child that is not a `TextView`, which then keeps its own height.
    out.lines = view && out.pitch > 0 ? int(std::round(h / out.pitch)) : 0;
    if (out.lines > 0 && std::abs(h - out.lines * out.pitch) <= 0.01) {
        out.height = out.lines * m_lineHeight;
        if (m_baseline) out.shift = *m_baseline - view->firstBaseline();
    } else {
        out.lines = 0;
        out.height = h;
    }
    return out;
}

void ExactLines::relayout()
{
    const Layout m = measure(width());
    m_lines = m.lines;
    m_pitch = m.pitch;
    m_shift = m.lines ? m.shift : 0;
    if (!m_child) return;
    // The taller of both heights, so lines spread beyond the engine's pitch are not clipped: three
    // lines at pitch 22 and line height 22.4 need 68 pixels, not 66.
    m_child->setGeometry(0, 0, width(), int(std::ceil(std::max(m.childHeight, m.height) - 1e-9)));
    if (auto* view = qobject_cast<TextView*>(m_child.data()))
        view->setLineCorrection(m_shift, m.lines ? m_lineHeight - m.pitch : 0);
}

int ExactLines::heightForWidth(int width) const
{
    return int(std::ceil(measure(width).height - 1e-9));
}

QSize ExactLines::sizeHint() const
{
    const int width = m_child ? m_child->sizeHint().width() : 0;
    return {width, heightForWidth(width)};
}

QSize ExactLines::minimumSizeHint() const
{
    return {0, int(std::ceil(m_lineHeight - 1e-9))};
}

void ExactLines::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can wrap the child differently, which changes the line count.
    relayout();
}

bool ExactLines::event(QEvent* event)
{
    // The child's text or style changed: lay out again and tell whoever places this.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        updateGeometry();
    }
    return QWidget::event(event);
}

}  // namespace verrin
