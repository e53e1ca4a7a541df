/*
 * Draws an on/off switch whose value belongs to the owner: a press runs toggle(), which only asks
 * for the opposite value, and setValue() is what changes the one shown. It stores the value first,
 * because syncTrack() reads it to aim the track colour and settle() reads it to aim the thumb.
 * Both animations call update() on their frames, and paintFace() draws from their current values.
 */
#include "components/switch.h"

#include "components/shadows.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace verrin {
namespace {

// One list serves both painters in paintFace(): outer layers go beneath the thumb's fill and the
// inset highlight goes over it.
const QString kSwitchThumbShadows =
    QStringLiteral("inset 0 var(--verrin-hairline) 0 var(--verrin-glass-highlight), var(--verrin-shadow-2)");
const QString kThumbColor = QStringLiteral("oklch(0.995 0 0)");

MotionTiming fastTiming(const Tokens& tokens)
{
    return tokenOr<MotionTiming>({std::chrono::milliseconds(150), Curve()}, [&] { return transition(tokens); });
}

double lengthOr(const Tokens& tokens, const QString& expression, double fallback)
{
    return tokenOr<double>(fallback, [&] { return tokens.lenOf(expression); });
}

}  // namespace

VerrinSwitch::VerrinSwitch(QWidget* parent) : VerrinPressable(parent)
{
    setHaptic(HapticKind::selection);
    setButton(false);
    setToggled(false);
    setFocusable(true);
    // A layout takes the size from sizeHint() alone, so a change of metrics must be followed by
    // updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_offset.setOnFrame([this]() { update(); });
    m_track.setOnFrame([this]() { update(); });
    m_ring = new VerrinFocusRing(this, FocusRingStyle{std::nullopt, 2, 2, std::nullopt});
    connect(this, &VerrinPressable::pressStateChanged, this, [this]() { m_ring->setRingVisible(pressState().focused); });
    setOnPress([this]() { toggle(); });
    syncTrack(false);
}

double VerrinSwitch::travel(VerrinSwitchSize size)
{
    return size == VerrinSwitchSize::sm ? 16 : 18;
}

void VerrinSwitch::setValue(bool value)
{
    // The callback is not called from here, so an owner can answer a request by calling this
    // inside its own handler without starting a loop.
    if (m_value == value) return;
    m_value = value;
    setToggled(value);
    syncTrack(isVisible());
    settle();
    update();
}

void VerrinSwitch::setOnChanged(std::function<void(bool)> onChanged)
{
    m_onChanged = std::move(onChanged);
}

void VerrinSwitch::setSize(VerrinSwitchSize size)
{
    if (m_size == size) return;
    m_size = size;
    updateGeometry();
    settle();
    update();
}

VerrinSwitch::Geometry VerrinSwitch::metrics() const
{
    const auto tokens = componentTokens(const_cast<VerrinSwitch*>(this));
    const bool small = m_size == VerrinSwitchSize::sm;
    Geometry g;
    // The fallbacks agree with travel(): for md, 2 padding + 18 travel + 22 thumb + 2 padding make
    // the track's 44, and for sm 2 + 16 + 18 + 2 make 38.
    g.track = QSizeF(lengthOr(*tokens, small ? QStringLiteral("2.375rem") : QStringLiteral("2.75rem"), small ? 38 : 44),
                     lengthOr(*tokens, small ? QStringLiteral("1.375rem") : QStringLiteral("1.625rem"), small ? 22 : 26));
    g.padding = lengthOr(*tokens, QStringLiteral("0.125rem"), 2);
    g.thumb = lengthOr(*tokens, small ? QStringLiteral("1.125rem") : QStringLiteral("1.375rem"), small ? 18 : 22);
    return g;
}

QSize VerrinSwitch::sizeHint() const
{
    const QSizeF track = metrics().track;
    // Rounded up so that a track of fractional size still fits; trackRect() centres it in the
    // space left over.
    return QSize(int(std::ceil(track.width())), int(std::ceil(track.height())));
}

QRectF VerrinSwitch::trackRect() const
{
    const QSizeF track = metrics().track;
    return QRectF(QPointF((width() - track.width()) / 2, (height() - track.height()) / 2), track);
}

QRectF VerrinSwitch::thumbRect() const
{
    const Geometry g = metrics();
    const QRectF track = trackRect();
    const double top = track.top() + g.padding;
    // Right-to-left, the offset is taken from the right edge. On a 44-wide md track starting at 0
    // the thumb goes from x = 2 to 20 left-to-right, and from 20 to 2 right-to-left.
    if (layoutDirection() == Qt::RightToLeft) {
        return QRectF(track.right() - g.padding - g.thumb - m_offset.value(), top, g.thumb, g.thumb);
    }
    return QRectF(track.left() + g.padding + m_offset.value(), top, g.thumb, g.thumb);
}

void VerrinSwitch::toggle()
{
    if (m_onChanged) m_onChanged(!m_value);
    settle();
}

void VerrinSwitch::settle()
{
    const double rest = m_value ? travel(m_size) : 0;
    // m_target is the resting place last asked for, not the thumb's position now, so a repeated
    // call leaves a running slide alone. Going from md to sm changes it from 18 to 16 when on,
    // while off stays at 0.
    if (rest == m_target) return;
    m_target = rest;
    // Nobody watches a hidden switch move.
    if (componentTokens(this)->disableAnimations() || !isVisible()) {
        m_offset.jumpTo(rest);
    } else {
        m_offset.animateTo(rest, kSwitchThumbTolerance);
    }
}

void VerrinSwitch::syncTrack(bool animate)
{
    const auto tokens = componentTokens(this);
    const Color target = m_value
        ? colorOr(*tokens, token::accentSolid)
        : colorOr(*tokens, token::border);
    if (animate) {
        m_track.setTarget(target, fastTiming(*tokens));
    } else {
        m_track.jumpTo(target);
    }
}

void VerrinSwitch::optionsChanged()
{
    syncTrack(isVisible());
    updateGeometry();
    update();
}

void VerrinSwitch::changeEvent(QEvent* event)
{
    VerrinPressable::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) update();
}

void VerrinSwitch::showEvent(QShowEvent* event)
{
    VerrinPressable::showEvent(event);
    // Placed under its theme at last: its colours are the theme's from the start.
    syncTrack(false);
}

void VerrinSwitch::paintFace(QPainter& painter, const QRectF& track, const PressState&)
{
    const auto tokens = componentTokens(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(Qt::NoPen);

    // The radius is cut to half the track's shorter side, 13 for a 44 by 26 track.
    const double trackRadius = clampedRadius(
        tokenOr<double>(track.height() / 2, [&] { return tokens->radius(QStringLiteral("full")); }), track.size());
    painter.setBrush(qcolorOf(m_track.value()));
    painter.drawRoundedRect(track, trackRadius, trackRadius);

    const QRectF thumb = thumbRect();
    const double thumbRadius = thumb.height() / 2;
    std::optional<Color> fill;
    // The override hook is asked first; if it gives no colour the kit's own is used, and a
    // near-white constant stands in if that cannot be resolved.
    if (auto* overrides = VerrinOverrides::maybeOf(this); overrides && overrides->hooks().switchThumb) {
        fill = tokenOr<std::optional<Color>>(std::nullopt, [&] { return overrides->hooks().switchThumb(*tokens); });
    }
    if (!fill) fill = tokenOr<Color>(Color{0.99, 0.99, 0.99, 1}, [&] { return tokens->colorOf(kThumbColor); });
    const auto shadows = tokenOr<QList<CssShadow>>({}, [&] { return cssShadowsOf(*tokens, kSwitchThumbShadows); });

    painter.save();
    painter.translate(thumb.topLeft());
    OuterShadowPainter(CssShadowLayers::outer(shadows), thumbRadius).paint(painter, thumb.size());
    painter.setPen(Qt::NoPen);
    painter.setBrush(qcolorOf(*fill));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), thumb.size()), thumbRadius, thumbRadius);
    InsetShadowPainter(shadows, thumbRadius).paint(painter, thumb.size());
    painter.restore();
}

}  // namespace verrin
