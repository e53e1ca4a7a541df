/*
 * Measures and paints a text pill and a progress bar from the design tokens, and exposes both to
 * assistive technology through one accessibility factory. Token lookups happen at the time of
 * measuring or painting, so a token change needs only new geometry and a repaint. Changes to the
 * bar's value, maximum or mode go through sync(), which decides between running the loop, jumping
 * the fill and animating it. The two motions then request repaints, and painting reads their
 * current progress through fillRect() and fillOpacity().
 */
#include "tokens/guard.h"

#include "components/pill_progress.h"
#include "tokens/names.h"

#include "components/pressable.h"
#include "components/shadows.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace verrin {
namespace {

const Color kPillProgressTransparent{0, 0, 0, 0};

// Reports the full text as the name, even while the drawn text is shortened to fit.
class PillAccessible : public QAccessibleWidget {
public:
    explicit PillAccessible(VerrinPill* pill) : QAccessibleWidget(pill, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return static_cast<VerrinPill*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A progress bar node; it has a value only while determinate, and is busy while looping.
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(VerrinProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    VerrinProgressBar* bar() const { return static_cast<VerrinProgressBar*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return bar()->label();
        if (t == QAccessible::Value) {
            // While looping there is no amount to read out, so the value is empty instead of a
            // misleading 0.
            return bar()->isLooping() ? QString() : VerrinProgressBar::numberText(bar()->shownValue());
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = bar()->isLooping();
        s.focusable = false;
        return s;
    }

    // Withholding the value interface while looping keeps readers from asking for a number at all.
    // The answer depends on the bar's present mode, so it can differ from one call to the next.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) {
            return bar()->isLooping() ? nullptr : static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return bar()->shownValue(); }
    // The bar only displays, so a value set by an assistive tool is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar()->effectiveMax(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }
};

// Qt asks the installed factories in turn; returning null for other objects leaves them to the
// rest.
QAccessibleInterface* displayFactory(const QString&, QObject* object)
{
    if (auto* pill = qobject_cast<VerrinPill*>(object)) return new PillAccessible(pill);
    if (auto* bar = qobject_cast<VerrinProgressBar*>(object)) return new ProgressAccessible(bar);
    return nullptr;
}

// Called by both constructors; the function's static is initialised once, so the factory is
// registered a single time however many widgets are made.
void installPillProgressAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(displayFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

VerrinPill::VerrinPill(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    installPillProgressAccessibility();
    // Never wider than its content; it gives up width by shortening the text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void VerrinPill::setText(const QString& text)
{
    if (m_text == text) return;
    m_text = text;
    // The preferred width follows the text, so the layout has to ask again; a repaint alone would
    // leave the old width.
    updateGeometry();
    update();
}

void VerrinPill::setTone(VerrinPillTone tone)
{
    m_tone = tone;
    update();
}

void VerrinPill::setVariant(VerrinPillVariant variant)
{
    m_variant = variant;
    update();
}

void VerrinPill::setSize(VerrinPillSize size)
{
    m_size = size;
    updateGeometry();
    update();
}

VerrinPill::Colors VerrinPill::colors() const
{
    const auto tokens = componentTokens(const_cast<VerrinPill*>(this));
    const Color muted = colorOr(*tokens, token::textMuted);
    switch (m_variant) {
    case VerrinPillVariant::soft:
        // The transparent border makes paintEvent() skip the outline. It still takes up its width
        // in the measurements, so switching variant does not change the pill's size.
        return {colorOr(*tokens, token::hover), kPillProgressTransparent, muted};
    case VerrinPillVariant::solid:
        return {colorOr(*tokens, token::gray9), kPillProgressTransparent,
                colorOr(*tokens, token::accentContrast)};
    case VerrinPillVariant::outline:
        // No fill at all, so whatever lies behind the pill shows inside the outline.
        return {std::nullopt, colorOr(*tokens, token::borderStrong), muted};
    }
    return {};
}

QFont VerrinPill::font() const
{
    const auto tokens = componentTokens(const_cast<VerrinPill*>(this));
    TextStyle style = tokenOr<TextStyle>({}, [&] {
        return tokens->text(QStringLiteral("xs"), std::nullopt, QStringLiteral("medium"));
    });
    // A style without a positive size cannot be used for measuring or drawing, so 12 stands in.
    if (style.fontSize <= 0) style.fontSize = 12;
    style.height = 1.0;
    return fontOf(style);
}

double VerrinPill::padding() const
{
    const auto tokens = componentTokens(const_cast<VerrinPill*>(this));
    return tokenOr<double>(8, [&] { return tokens->space(2); });
}

double VerrinPill::border() const
{
    const auto tokens = componentTokens(const_cast<VerrinPill*>(this));
    return tokenOr<double>(1, [&] { return tokens->len(token::hairline); });
}

QSize VerrinPill::sizeHint() const
{
    const auto tokens = componentTokens(const_cast<VerrinPill*>(this));
    const double height = tokenOr<double>(22, [&] { return tokens->lenOf(QStringLiteral("1.375rem")); });
    const double text = QFontMetricsF(font()).horizontalAdvance(m_text);
    // Rounded up so that the text is not elided at its own preferred width: a text 40.3 wide with
    // padding 8 and border 1 needs 40.3 + 18 = 58.3, which becomes 59.
    return QSize(int(std::ceil(text + 2 * (padding() + border()))), int(std::ceil(height)));
}

QSize VerrinPill::minimumSizeHint() const
{
    // Room for the padding and borders alone; at this width the text has no space left.
    return QSize(int(std::ceil(2 * (padding() + border()))), sizeHint().height());
}

QString VerrinPill::shownText() const
{
    const double room = width() - 2 * (padding() + border());
    // Below the minimum width the room turns negative, so it is held at 0. The insets must match
    // those in paintEvent(), or the text would be cut at a different width from the one it is
    // drawn in.
    return QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, std::max(0.0, room));
}

bool VerrinPill::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        // Padding, font and height all come from tokens, so the size hint may have changed along
        // with the colours.
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

void VerrinPill::paintEvent(QPaintEvent*)
{
    const auto tokens = componentTokens(this);
    const Colors c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const double radius = clampedRadius(
        tokenOr<double>(box.height() / 2, [&] { return tokens->radius(QStringLiteral("full")); }), box.size());
    const double line = border();
    if (c.fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(qcolorOf(*c.fill));
        painter.drawRoundedRect(box, radius, radius);
    }
    if (c.border.alpha > 0 && line > 0) {
        // A pen is centred on its path, so the path moves in by half the line: a border 1 wide
        // runs along 0.5 and covers 0 to 1, inside the widget. The radius shrinks by the same half
        // to keep the outer curve.
        const double half = line / 2;
        painter.setPen(QPen(qcolorOf(c.border), line));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                                std::max(0.0, radius - half));
    }
    const double inset = line + padding();
    painter.setFont(font());
    painter.setPen(qcolorOf(c.text));
    painter.drawText(box.adjusted(inset, 0, -inset, 0), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

VerrinProgressBar::VerrinProgressBar(QWidget* parent) : QWidget(parent)
{
    installPillProgressAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The motions only advance numbers; these callbacks are what makes each new frame visible.
    m_fill.setOnFrame([this]() { update(); });
    m_loop.setOnFrame([this]() { update(); });
    // Without a value the bar starts in its looping state, but the loop itself waits until the
    // widget is shown.
    sync();
}

void VerrinProgressBar::setValue(std::optional<double> value)
{
    if (m_value == value) return;
    m_value = value;
    sync();
    // Announced after sync() and only for a determinate bar, since a looping one has no value to
    // report.
    if (QAccessible::isActive() && !isLooping()) {
        QAccessibleValueChangeEvent event(this, shownValue());
        QAccessible::updateAccessibility(&event);
    }
}

void VerrinProgressBar::setMax(double max)
{
    if (m_max == max) return;
    m_max = max;
    sync();
}

void VerrinProgressBar::setIndeterminate(bool indeterminate)
{
    if (m_indeterminate == indeterminate) return;
    m_indeterminate = indeterminate;
    sync();
}

void VerrinProgressBar::setSize(VerrinProgressBarSize size)
{
    m_size = size;
    updateGeometry();
    update();
}

void VerrinProgressBar::setTone(VerrinProgressBarTone tone)
{
    m_tone = tone;
    update();
}

void VerrinProgressBar::setLabel(const QString& label)
{
    m_label = label;
}

double VerrinProgressBar::effectiveMax() const
{
    // Guards the division in sync(): zero, negative, infinite and NaN maxima all become 100.
    return std::isfinite(m_max) && m_max > 0 ? m_max : 100;
}

double VerrinProgressBar::shownValue() const
{
    // NaN must be caught before the clamp, which cannot order it. Infinite values are fine: they
    // end at 0 or at the maximum.
    if (!m_value || std::isnan(*m_value)) return 0;
    return std::clamp(*m_value, 0.0, effectiveMax());
}

QString VerrinProgressBar::numberText(double value)
{
    // Whole numbers below 1e15 fit qint64 exactly and print without an exponent, so 1000000.0
    // reads as 1000000. The range check comes before the cast because converting a double that is
    // out of range is undefined.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15) {
        return QString::number(qint64(value));
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Brings both motions in line with the present value and visibility. It is called after each
// change of value, maximum or mode, and again on showing, because isVisible() decides whether
// anything animates.
void VerrinProgressBar::sync()
{
    if (isLooping()) {
        // Forgets the old fill, so the first value after a loop is placed at once instead of
        // sliding from an amount shown before it.
        m_determinateShown = false;
        if (isVisible()) {
            m_loop.start();
        } else {
            m_loop.stop();
        }
    } else {
        // The fill works in shares of the track: a value of 30 with a maximum of 120 gives 0.25.
        const double target = shownValue() / effectiveMax();
        // Jumps when there is no visible earlier fill to move from: coming out of the loop, on the
        // first value, or while hidden. Otherwise the fill glides from its current share to the
        // new one.
        if (m_loop.isAnimating() || !m_determinateShown || !isVisible()) {
            m_loop.stop();
            m_fill.jumpTo(target);
            m_determinateShown = true;
        } else {
            const auto tokens = componentTokens(this);
            const MotionTiming timing = tokenOr<MotionTiming>({std::chrono::milliseconds(240), Curve()}, [&] {
                return MotionTiming{tokens->duration(token::durationNormal),
                                    curveOf(*tokens, Ease::out)};
            });
            m_fill.animateTo(target, timing);
        }
    }
    update();
}

double VerrinProgressBar::trackHeight() const
{
    const auto tokens = componentTokens(const_cast<VerrinProgressBar*>(this));
    const QString height = m_size == VerrinProgressBarSize::sm   ? QStringLiteral("0.375rem")
                         : m_size == VerrinProgressBarSize::md ? QStringLiteral("0.625rem")
                                                               : QStringLiteral("0.875rem");
    return tokenOr<double>(10, [&] { return tokens->lenOf(height); });
}

Color VerrinProgressBar::toneColor() const
{
    const auto tokens = componentTokens(const_cast<VerrinProgressBar*>(this));
    switch (m_tone) {
    case VerrinProgressBarTone::accent: return colorOr(*tokens, token::accentSolid);
    case VerrinProgressBarTone::success: return colorOr(*tokens, token::successSolid);
    case VerrinProgressBarTone::warning: return colorOr(*tokens, token::warningSolid);
    case VerrinProgressBarTone::danger: return colorOr(*tokens, token::dangerSolid);
    }
    return fallbackColor(token::accentSolid);
}

QRectF VerrinProgressBar::trackRect() const
{
    const double h = trackHeight();
    // Centres the track when the layout gives more height than it needs: a widget 20 high with a
    // track of 10 starts it at 5.
    return QRectF(0, (height() - h) / 2, width(), h);
}

QRectF VerrinProgressBar::fillRect() const
{
    const QRectF track = trackRect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (!isLooping()) {
        // The motion's value is clamped because an easing curve may overshoot, and the fill must
        // not pass the track's ends.
        const double w = track.width() * std::clamp(m_fill.value(), 0.0, 1.0);
        return QRectF(rtl ? track.right() - w : track.left(), track.top(), w, track.height());
    }
    const auto tokens = componentTokens(const_cast<VerrinProgressBar*>(this));
    // With animations disabled nothing travels; the whole track is filled and fillOpacity() makes
    // it pulse instead.
    if (tokens->disableAnimations()) return track;
    const double segment = track.width() * 0.4;
    const Curve curve = tokenOr<Curve>(evalCurve(QStringLiteral("ease-in-out")), [&] {
        return curveOf(*tokens, Ease::inOut);
    });
    const double c = curve.transform(m_loop.progress());
    // Carries the segment from just before the track to just past it. On a track of 200 the
    // segment is 80: c = 0 gives -80, c = 0.5 gives 60, which is centred, and c = 1 gives 200.
    // Both ends are fully outside, so the restart of the loop is not seen. Right-to-left layouts
    // mirror the path.
    const double offset = (c * 1.4 - 0.4) / 0.4 * segment;
    return QRectF(rtl ? track.right() - segment - offset : track.left() + offset, track.top(), segment,
                  track.height());
}

double VerrinProgressBar::fillOpacity() const
{
    if (!isLooping()) return 1;
    if (!componentTokens(const_cast<VerrinProgressBar*>(this))->disableAnimations()) return 1;
    const double t = m_loop.progress();
    // Folds one loop into a rise and a fall, so the pulse ends where it began: t = 0.25 and t =
    // 0.75 both give 0.5. The opacity then moves between 0.3 and 0.7.
    const double u = t < 0.5 ? 2 * t : 2 * (1 - t);
    static const Curve easeInOut = evalCurve(QStringLiteral("ease-in-out"));
    return 0.3 + 0.4 * easeInOut.transform(u);
}

QSize VerrinProgressBar::sizeHint() const
{
    return QSize(160, int(std::ceil(trackHeight())));
}

QSize VerrinProgressBar::minimumSizeHint() const
{
    // The bar may shrink to no width, but its height is kept.
    return QSize(0, int(std::ceil(trackHeight())));
}

bool VerrinProgressBar::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

void VerrinProgressBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restarts a loop that hiding stopped, or that was asked for before the bar was visible.
    sync();
}

void VerrinProgressBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden loop would keep requesting frames for nothing; showEvent() starts it again.
    if (isLooping()) m_loop.stop();
}

void VerrinProgressBar::paintEvent(QPaintEvent*)
{
    const auto tokens = componentTokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double radius = clampedRadius(
        tokenOr<double>(track.height() / 2, [&] { return tokens->radius(QStringLiteral("full")); }), track.size());
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    // Set before anything is drawn, so it rounds the track and also cuts off the parts of the
    // looping segment that lie beyond its ends.
    painter.setClipPath(shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qcolorOf(colorOr(*tokens, token::segmentTrack)));
    painter.drawRect(track);

    const QRectF fill = fillRect();
    if (fill.width() <= 0) return;
    Color color = toneColor();
    // Multiplied rather than assigned, so a tone that is already translucent stays so.
    color.alpha *= fillOpacity();
    // A small fill can be narrower than the track's rounding, so its radius is fitted to its own
    // size.
    const double fillRadius = clampedRadius(radius, fill.size());
    painter.setBrush(qcolorOf(color));
    painter.drawRoundedRect(fill, fillRadius, fillRadius);
}

}  // namespace verrin
