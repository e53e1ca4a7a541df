/*
 * Blends two field looks into one and paints a rounded box in layers from the outside in: shadows,
 * ring, fill, border, then the inset line. Each layer is skipped when its colour is missing or
 * fully transparent, so later layers lie over earlier ones and a see-through border shows the fill
 * beneath it. The extent that sizes the shadow painting is computed by the same formula in
 * overhang(), and the two must stay in step.
 */
#include "components/field_look.h"

#include "components/shadows.h"

#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace verrin {

namespace {

bool shown(const std::optional<Color>& c)
{
    return c && c->alpha > 0;
}


QRectF grown(const QRectF& r, double by)
{
    return r.adjusted(-by, -by, by, by);
}

size_t hashColor(const Color& c, size_t seed)
{
    return qHashMulti(seed, c.red, c.green, c.blue, c.alpha);
}

}  // namespace

// From a transparent black to an opaque red, the half-way colour is the same red at half alpha,
// not a darkened one. At t = 0 the result then has the red hue with zero alpha, so it looks like
// `from` but need not compare equal to it.
Color fadeColor(const Color& from, const Color& to, double t)
{
    Color start = from, end = to;
    if (from.alpha == 0) start = {to.red, to.green, to.blue, 0};
    if (to.alpha == 0) end = {from.red, from.green, from.blue, 0};
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(start.red, end.red), mix(start.green, end.green), mix(start.blue, end.blue), mix(start.alpha, end.alpha)};
}

FieldLook FieldLook::lerp(const FieldLook& a, const FieldLook& b, double t)
{
    FieldLook out;
    out.fill = fadeColor(a.fill, b.fill, t);
    out.border = fadeColor(a.border, b.border, t);
    out.ring = fadeColor(a.ring, b.ring, t);
    out.ringWidth = a.ringWidth + (b.ringWidth - a.ringWidth) * t;
    out.inset = fadeColor(a.inset, b.inset, t);
    // Taken from `b` even at t = 0, so a blend at its start can differ from `a`.
    out.tint = b.tint;
    out.sheen = b.sheen;
    out.glass = b.glass;
    return out;
}

// Each hash seeds the next, so the same colour in another field gives another result.
size_t qHash(const FieldLook& look, size_t seed)
{
    size_t h = seed;
    for (const Color* c : {&look.fill, &look.border, &look.ring, &look.inset, &look.tint, &look.sheen})
        h = hashColor(*c, h);
    return qHashMulti(h, look.ringWidth, look.glass);
}

// A blur of 10, a spread of -2 and an offset of (0, 4) give 20 + 2 + 4 + 1 = 27. Shadows and ring
// are both measured from the box edge, so the larger counts, not their sum.
double KitBoxPainter::overhang() const
{
    double extent = 0;
    for (const BoxShadow& s : shadows) {
        if (s.color.alpha <= 0) continue;
        extent = std::max(extent, 2 * s.blurRadius + std::abs(s.spreadRadius) + std::hypot(s.offset.x(), s.offset.y()));
    }
    const double ringReach = shown(ring) && ringWidth > 0 ? ringWidth : 0;
    return std::max(extent > 0 ? extent + 1 : 0.0, ringReach);
}

void KitBoxPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const QRectF box(QPointF(), size);
    const double r = clampedRadius(radius, size);
    const QPainterPath outer = roundedBoxPath(box, r);
    const QRectF innerRect = grown(box, -borderWidth);
    // A border wider than the corner radius leaves square inner corners.
    const QPainterPath inner = roundedBoxPath(innerRect, std::max(0.0, r - borderWidth));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QList<ShadowLayer> layers;
    double extent = 0;
    for (const BoxShadow& s : shadows) {
        if (s.color.alpha <= 0) continue;
        extent = std::max(extent, 2 * s.blurRadius + std::abs(s.spreadRadius) + std::hypot(s.offset.x(), s.offset.y()));
        layers.append({toQColor(s.color), s.offset, s.blurRadius > 0 ? s.blurRadius / 2 : 0, s.spreadRadius});
    }
    if (!layers.isEmpty()) paintShadowsOutside(painter, box, r, layers, extent + 1);

    if (shown(ring) && ringWidth > 0) {
        // The odd-even rule leaves the box itself unpainted, so the ring can't show through a
        // translucent fill.
        QPainterPath band;
        band.setFillRule(Qt::OddEvenFill);
        band.addPath(roundedBoxPath(grown(box, ringWidth), r + ringWidth));
        band.addPath(outer);
        painter.fillPath(band, toQColor(*ring));
    }
    if (shown(fill)) painter.fillPath(outer, toQColor(*fill));
    if (shown(border) && borderWidth > 0) {
        QPainterPath band;
        band.setFillRule(Qt::OddEvenFill);
        band.addPath(outer);
        band.addPath(inner);
        painter.fillPath(band, toQColor(*border));
    }
    if (shown(inset) && insetWidth > 0) {
        const QRectF targetRect = insetInside ? innerRect : box;
        const double targetRadius = insetInside ? std::max(0.0, r - borderWidth) : r;
        const QPainterPath target = roundedBoxPath(targetRect, targetRadius);
        // Clipping to the target with path operations keeps the corner curves smooth,
        // which a clip region would not.
        const QPainterPath around = roundedBoxPath(grown(targetRect, 1 + insetWidth), targetRadius + 1 + insetWidth);
        // Subtracting the target shifted down by the line's width leaves a strip along its top
        // that tapers into the corners: for a height of 40 and a width of 1, only 0 to 1 remains.
        const QPainterPath line =
            around.subtracted(target.translated(0, insetWidth)).intersected(target);
        painter.fillPath(line, toQColor(*inset));
    }
    painter.restore();
}

// A new field must be compared here too, or its changes go unreported.
bool KitBoxPainter::shouldRepaint(const KitBoxPainter& old) const
{
    return radius != old.radius || fill != old.fill || border != old.border || borderWidth != old.borderWidth
        || ring != old.ring || ringWidth != old.ringWidth || shadows != old.shadows || inset != old.inset
        || insetWidth != old.insetWidth || insetInside != old.insetInside;
}

}  // namespace verrin
