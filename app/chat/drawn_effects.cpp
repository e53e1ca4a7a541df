// The screen effects drawn from code: confetti, balloons, hearts, snow,
// velans, lasers, fireworks, echo and the spotlight. Each particle draws its
// values in a fixed order whether or not it is drawn in this frame, so its
// values are the same in every frame of a run.

#include "chat/effect_painter.h"

#include "tokens/view/typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <optional>
#include <cmath>

namespace velan {

namespace {

double drawnClamp(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

double drawnDegrees(double radians)
{
    return radians * 180.0 / M_PI;
}

// Replaces the colour's alpha rather than multiplying it. Clamping lets callers pass fade formulas
// that run past 0 or 1.
QColor drawnAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(drawnClamp(opacity)));
    return color;
}

// A heart around the origin, scaled by `z`: from the tip at 0.35 z below, up the left side to the
// notch at 0.42 z above, then down the mirrored right side.
QPainterPath drawnHeart(double z)
{
    QPainterPath path(QPointF(0, 0.35 * z));
    path.cubicTo(QPointF(-1.1 * z, -0.35 * z), QPointF(-0.45 * z, -z), QPointF(0, -0.42 * z));
    path.cubicTo(QPointF(0.45 * z, -z), QPointF(1.1 * z, -0.35 * z), QPointF(0, 0.35 * z));
    path.closeSubpath();
    return path;
}

// A figure `z` wide and 1.24 `z` high, centred on the origin. The head is a half circle about (0,
// -0.12 z), so its top lies at -0.62 z, level in distance with the feet at 0.62 z.
QPainterPath drawnVelan(double z)
{
    QPainterPath path(QPointF(-z / 2, 0.62 * z));
    path.lineTo(-z / 2, -0.12 * z);
    // Over the top, clockwise on screen: from the left end of the head to the right.
    path.arcTo(QRectF(-z / 2, -0.12 * z - z / 2, z, z), 180, -180);
    path.lineTo(z / 2, 0.62 * z);
    // The hem runs back from right to left in three arches; each control point at 0.42 z lifts the
    // middle of its arch to 0.52 z.
    path.quadTo(QPointF(0.33 * z, 0.42 * z), QPointF(0.165 * z, 0.62 * z));
    path.quadTo(QPointF(0, 0.42 * z), QPointF(-0.165 * z, 0.62 * z));
    path.quadTo(QPointF(-0.33 * z, 0.42 * z), QPointF(-z / 2, 0.62 * z));
    path.closeSubpath();
    return path;
}

// The part of `line` inside `box`, if any.
std::optional<QLineF> drawnClip(const QLineF& line, const QRectF& box)
{
    // `from` and `to` are fractions along the line, narrowed by each edge of the box in turn. For
    // (0,0) to (10,0) and a box spanning x 2 to 8 around it, the left edge raises `from` to 0.2
    // and the right edge lowers `to` to 0.8, leaving (2,0) to (8,0).
    double from = 0, to = 1;
    const double dx = line.dx(), dy = line.dy();
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {line.x1() - box.left(), box.right() - line.x1(), line.y1() - box.top(), box.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this edge, so dividing would fail: outside the edge nothing is
        // left, inside it the edge sets no limit.
        if (p[i] == 0) {
            if (q[i] < 0) return std::nullopt;
            continue;
        }
        const double r = q[i] / p[i];
        // A negative `p` means the line is heading in across this edge, so it bounds the start; a
        // positive one means it is heading out and bounds the end.
        if (p[i] < 0) from = std::max(from, r);
        else to = std::min(to, r);
    }
    if (from > to) return std::nullopt;
    return QLineF(line.pointAt(from), line.pointAt(to));
}

// Confetti and balloons pick from this list with a literal 7, so a change in its length must be
// matched there. Fireworks use the list's own size.
const QList<QColor>& drawnBright()
{
    static const QList<QColor> colors{"#FF5A5F", "#FFB400", "#00C2A8", "#4F5BD5", "#B5279F", "#2A9D4B", "#4CC9F0"};
    return colors;
}

}  // namespace

// Dispatches only the effects listed here; for any other, this call draws nothing and takes no
// random values. Fireworks and celebration share one routine and differ in palette and number of
// shells.
void EffectPainter::drawnLayer(Frame& frame, EffectRandom& random)
{
    static const QList<QColor> warm{"#FFD166", "#FFB400", "#FF8C42", "#FFF1B8", "#E63946"};
    switch (m_effect) {
    case ScreenEffect::fireworks: fireworks(frame, random, drawnBright(), 7); break;
    case ScreenEffect::celebration: fireworks(frame, random, warm, 12); break;
    case ScreenEffect::lasers: lasers(frame, random); break;
    case ScreenEffect::echo: echo(frame, random); break;
    case ScreenEffect::spotlight: spotlight(frame); break;
    default: break;
    }
}

void EffectPainter::confetti(Frame& frame, EffectRandom& random)
{
    const QList<QColor>& bright = drawnBright();
    QPainter& p = frame.p;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 140; ++i) {
        // In order: place across, delay, speed, width of sway, phase, spin and size. The colour
        // pick follows, and reordering any of these changes how every piece looks.
        double r[7];
        for (double& value : r) value = random.next();
        const QColor color = bright.at(random.pick(7));
        // Each piece has its own clock, starting late and running at its own rate. With r[1] and
        // r[2] at 0.5 it starts at t = 0.175, and at t = 0.5 has a progress of 1.3 * 0.325 =
        // 0.4225; on a canvas 740 high that puts it at y = 402.5.
        const double progress = (0.9 + 0.8 * r[2]) * (frame.t - 0.35 * r[1]);
        if (progress <= 0) continue;
        const double y = 1.25 * progress * (frame.H + 60) - 20;
        // The largest piece reaches less than 9 pixels from its centre, so at 20 past the bottom
        // it is out of sight. Later pieces may still be visible, hence `continue`.
        if (y > frame.H + 20) continue;
        const double phase = 2 * M_PI * r[4];
        const double x = r[0] * frame.W + std::sin(9 * progress + phase) * (10 + 26 * r[3]);
        // Tumbling is imitated by squashing the height between 0.45 and 1.05 of `z`, while the
        // width stays fixed.
        const double flip = std::abs(std::cos(2 * phase + 14 * progress));
        const double z = 6 + 6 * r[6];
        const double high = 0.45 * z + 0.6 * z * flip;
        p.save();
        // Moving before rotating makes the piece spin about its own centre, not about the canvas
        // corner.
        p.translate(x, y);
        p.rotate(drawnDegrees((r[5] - 0.5) * 16 * progress + phase));
        p.fillRect(QRectF(-z / 2, -high / 2, z, high), drawnAlpha(color, frame.f));
        p.restore();
        mark(EffectMark::Kind::piece, i, {x, y}, z, frame.f);
    }
    p.restore();
}

void EffectPainter::balloons(Frame& frame, EffectRandom& random)
{
    const QList<QColor>& bright = drawnBright();
    static const QColor string("#9A9AA2");
    QPainter& p = frame.p;
    for (int i = 0; i < 16; ++i) {
        double r[5];
        for (double& value : r) value = random.next();
        const QColor color = bright.at(random.pick(7));
        const double progress = (frame.t - 0.4 * r[1]) * (0.9 + 0.5 * r[2]);
        if (progress <= 0) continue;
        const double phase = 2 * M_PI * r[4];
        const double B = 24 + 16 * r[3];
        const double x = (0.06 + 0.88 * r[0]) * frame.W + 14 * std::sin(6 * progress + phase);
        // Starts with the whole balloon below the canvas. The climb grows with `B`, so a large
        // balloon also clears the top, string included, before progress reaches 0.84.
        const double y = frame.H + 2 * B - 1.2 * progress * (6 * B + frame.H);
        const double b = y + 1.05 * B;
        // Wholly above or below the canvas, string included: nothing to draw.
        if (b + 2 * B < 0 || y - 1.05 * B > frame.H) continue;

        // The string hangs from just under the knot and both its ends stay below the balloon's
        // centre; only the control point swings, by up to 8 pixels.
        QPainterPath line(QPointF(x, b + 5));
        line.quadTo(QPointF(x + 8 * std::sin(phase + 10 * progress), b + B), QPointF(x, b + 2 * B));
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(drawnAlpha(string, 0.8 * frame.f), 1.2));
        p.drawPath(line);
        p.restore();

        // The balloon itself is drawn once per size and colour.
        const double size = std::round(B);
        // The key must name whatever the drawing depends on, here size and colour. The box must
        // hold all of it: the knot ends 6 pixels below the oval and the box 8 below, so a longer
        // knot needs a taller box.
        const Picture body = figure(QStringLiteral("balloon|%1|%2").arg(size).arg(color.name()),
                                    QRectF(-0.85 * size - 6, -1.05 * size - 1, 1.7 * size + 12, 2.1 * size + 9),
                                    frame.ratio, [&](QPainter& q) {
                                        const double knotY = 1.05 * size;
                                        q.setPen(Qt::NoPen);
                                        // Only the balloon's constant translucency goes into the
                                        // picture. The frame's fade is applied when placing it, so
                                        // fading needs no new picture.
                                        q.setBrush(drawnAlpha(color, 0.92));
                                        q.drawEllipse(QPointF(0, 0), 0.85 * size, 1.05 * size);
                                        // The knot's tip starts 2 pixels inside the oval, so no
                                        // gap shows between them.
                                        const QPointF knot[] = {{-5, knotY + 6}, {5, knotY + 6}, {0, knotY - 2}};
                                        q.drawPolygon(knot, 3);
                                        q.setBrush(drawnAlpha(Qt::white, 0.35));
                                        q.drawEllipse(QPointF(-0.32 * size, -0.42 * size), 0.17 * size, 0.26 * size);
                                    });
        place(frame, body, {x, y}, 0, B / size, frame.f);
        mark(EffectMark::Kind::balloon, i, {x, y}, B, 0.92 * frame.f);
    }
}

void EffectPainter::hearts(Frame& frame, EffectRandom& random)
{
    static const QList<QColor> palette{"#FF3B5C", "#FF6B8B", "#E0245E", "#FF8FA3"};
    for (int i = 0; i < 30; ++i) {
        double r[5];
        for (double& value : r) value = random.next();
        const QColor color = palette.at(random.pick(4));
        const double progress = (frame.t - 0.45 * r[1]) * (0.8 + 0.7 * r[2]);
        if (progress <= 0) continue;
        const double phase = 2 * M_PI * r[4];
        const double z = 14 + 22 * r[3];
        const double x = (0.05 + 0.9 * r[0]) * frame.W + 18 * std::sin(7 * progress + phase);
        // The rise includes 4 z, so large hearts travel further than small ones and also get past
        // the top.
        const double y = frame.H + z - 1.15 * progress * (4 * z + frame.H);
        if (y < -2 * z) continue;
        // The eased value stops changing once progress reaches 0.2, so the entrance takes the
        // first fifth and the scale then stays constant.
        const double pop = effectEaseOutBack(drawnClamp(5 * progress));
        const double alpha = drawnClamp(0.9 - 0.35 * progress) * frame.f;
        if (alpha <= 0) continue;
        const double size = std::round(z);
        const QPainterPath outline = drawnHeart(size);
        // The outline's own bounds serve as the box, with a pixel added all round for the softened
        // edge.
        const Picture heart = figure(QStringLiteral("heart|%1|%2").arg(size).arg(color.name()),
                                     outline.boundingRect().adjusted(-1, -1, 1, 1), frame.ratio, [&](QPainter& q) {
                                         q.setPen(Qt::NoPen);
                                         q.setBrush(color);
                                         q.drawPath(outline);
                                     });
        place(frame, heart, {x, y}, 0.25 * std::sin(phase + 5 * progress), pop * z / size, alpha);
        mark(EffectMark::Kind::heart, i, {x, y}, z * pop, alpha);
    }
}

void EffectPainter::snow(Frame& frame, EffectRandom& random)
{
    static const QColor halo("#9DB4D6");
    QPainter& p = frame.p;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Flakes are spread over the whole height from the start instead of entering at an edge, so
    // they fade in over the first 0.08 of the run: at t = 0.04 they have half their opacity.
    const double g = drawnClamp(frame.t / 0.08);
    for (int i = 0; i < 110; ++i) {
        double r[5];
        for (double& value : r) value = random.next();
        const double v = 0.5 + 0.7 * r[2];
        // The remainder sends a flake that leaves the bottom back to the top. With r[1] = 0.8 and
        // v = 0.85, t = 0.5 gives 1.395, which becomes 0.395. The jump runs from 10 pixels below
        // the canvas to 10 above, and the largest flake with its halo has a radius of 5.5, so it
        // is not seen.
        const double height = std::fmod(r[1] + 1.4 * frame.t * v, 1.0);
        const double y = height * (frame.H + 20) - 10;
        const double x = r[0] * frame.W + 16 * std::sin(2 * M_PI * r[4] + 8 * frame.t * v);
        const double rho = 1.5 + 3.2 * r[3];
        if (g <= 0) continue;
        // The halo goes down first and is 0.8 pixel wider, so a thin bluish rim remains to set the
        // white flake off from a light ground.
        p.setBrush(drawnAlpha(halo, 0.55 * frame.f * g));
        p.drawEllipse(QPointF(x, y), rho + 0.8, rho + 0.8);
        p.setBrush(drawnAlpha(Qt::white, 0.95 * frame.f * g));
        p.drawEllipse(QPointF(x, y), rho, rho);
        mark(EffectMark::Kind::flake, i, {x, y}, rho, 0.95 * frame.f * g);
    }
    p.restore();
}

void EffectPainter::velans(Frame& frame, EffectRandom& random)
{
    static const QColor glow("#8C95FF");
    static const QColor eyes("#1C1C22");
    for (int i = 0; i < 14; ++i) {
        double r[5];
        for (double& value : r) value = random.next();
        const double progress = (frame.t - 0.4 * r[1]) * (0.8 + 0.5 * r[2]);
        if (progress <= 0) continue;
        // One sine drives both the sideways sway and the tilt, which keeps the lean in step with
        // the movement.
        const double s = std::sin(2 * M_PI * r[4] + 6 * progress);
        const double z = 34 + 34 * r[3];
        const double x = (0.08 + 0.84 * r[0]) * frame.W + 22 * s;
        const double y = frame.H + z - 1.15 * progress * (4 * z + frame.H);
        const double alpha = drawnClamp(0.92 - 0.3 * progress) * frame.f;
        // The feet are 0.62 z below the centre, so at y below -z the whole figure has left through
        // the top.
        if (y < -z || alpha <= 0) continue;
        // Each figure is drawn once per size.
        const double size = std::round(z);
        const QPainterPath outline = drawnVelan(size);
        const Picture velan =
            figure(QStringLiteral("velan|%1").arg(size), outline.boundingRect().adjusted(-2, -2, 2, 2), frame.ratio,
                   [&](QPainter& q) {
                       // The outline is stroked 3 wide and then filled over, which hides the inner
                       // half and leaves a glow of 1.5 pixels outside. The box margin of 2 is
                       // there to hold it.
                       q.setBrush(Qt::NoBrush);
                       q.setPen(QPen(drawnAlpha(glow, 0.55), 3));
                       q.drawPath(outline);
                       q.setPen(Qt::NoPen);
                       q.setBrush(Qt::white);
                       q.drawPath(outline);
                       q.setBrush(eyes);
                       q.drawEllipse(QPointF(-0.16 * size, -0.12 * size), 0.065 * size, 0.095 * size);
                       q.drawEllipse(QPointF(0.16 * size, -0.12 * size), 0.065 * size, 0.095 * size);
                   });
        place(frame, velan, {x, y}, 0.14 * s, z / size, alpha);
        mark(EffectMark::Kind::velan, i, {x, y}, z, alpha);
    }
}

void EffectPainter::lasers(Frame& frame, EffectRandom& random)
{
    static const QList<QColor> palette{"#39FF14", "#FF2BD6", "#2BD9FF", "#FFE600"};
    // A beam across its width: the glow 10 pixels wide at 0.16 with the core
    // 2.2 pixels wide at 0.85 over it, each edge softened over a pixel as
    // antialiasing would. One gradient fill a beam costs a tenth of stroking it twice.
    static const QList<QLinearGradient> beams = [] {
        QList<QLinearGradient> made;
        for (const QColor& color : palette) {
            // The gradient runs across the beam in the beam's own coordinates, so one per colour
            // fits every angle once the painter is rotated.
            QLinearGradient beam(0, -5.5, 0, 5.5);
            // The opacity of the 0.85 core laid over the 0.16 glow, about 0.874.
            const double core = 0.16 + (1 - 0.16) * 0.85;
            const std::pair<double, double> stops[] = {{-5.5, 0},   {-4.5, 0.16}, {-1.6, 0.16}, {-0.6, core},
                                                       {0.6, core}, {1.6, 0.16},  {4.5, 0.16},  {5.5, 0}};
            for (const auto& [at, alpha] : stops) beam.setColorAt((at + 5.5) / 11, drawnAlpha(color, alpha));
            made.append(beam);
        }
        return made;
    }();
    QPainter& p = frame.p;
    const QPointF source(frame.W / 2, -10);
    // Reaches at least 8 pixels past the canvas on each side, more than the beam's half width of
    // 5.5, so the squared ends of a clipped beam stay out of view. The source at -10 lies inside
    // it.
    const QRectF canvas(-8, -16, frame.W + 16, frame.H + 24);
    for (int i = 0; i < 12; ++i) {
        double r[4];
        for (double& value : r) value = random.next();
        const double psi = 2 * M_PI * r[3];
        // Since y grows downwards, pi / 2 points straight down. r[0] sets the resting direction to
        // either side of that, and the sine swings the beam around it.
        const double angle = M_PI / 2 + 1.6 * (r[0] - 0.5) +
                             std::sin(M_PI * frame.t * (3 + 5 * r[2]) + psi) * (0.35 + 0.5 * r[1]);
        const QPointF end = source + 1.4 * frame.H * QPointF(std::cos(angle), std::sin(angle));
        const double flicker = 0.55 + 0.45 * std::abs(std::sin(psi + 40 * frame.t));
        // Only the part over the canvas is filled.
        if (const auto shown = drawnClip(QLineF(source, end), canvas)) {
            p.save();
            p.translate(source);
            p.rotate(drawnDegrees(angle));
            p.setOpacity(frame.f * flicker);
            // After the rotation the beam lies along the x axis, so distances from the source are
            // directly the rectangle's ends.
            const double from = QLineF(source, shown->p1()).length(), to = QLineF(source, shown->p2()).length();
            p.fillRect(QRectF(from, -5.5, to - from, 11), beams.at(i % 4));
            p.restore();
        }
        // Recorded with the full, unclipped end, even when no part of the beam was over the
        // canvas.
        mark(EffectMark::Kind::beam, i, end, 1.4 * frame.H, 0.85 * frame.f * flicker);
    }
}

void EffectPainter::fireworks(Frame& frame, EffectRandom& random, const QList<QColor>& palette, int shells)
{
    QPainter& p = frame.p;
    QList<double> angles, lengths;
    for (int i = 0; i < shells; ++i) {
        const double r0 = random.next(), r1 = random.next(), r2 = random.next();
        const QColor& color = palette.at(random.pick(int(palette.size())));
        const double r3 = random.next();
        // The number of sparks comes from the random sequence itself and decides how many values
        // follow. They must be taken before the shell can be skipped, or every later shell would
        // change from frame to frame.
        const int sparks = 26 + random.pick(10);
        angles.resize(sparks);
        lengths.resize(sparks);
        // All angles are taken before any length; merging the two loops would hand out the values
        // differently. Sparks are evenly spaced, with a small random turn each.
        for (int j = 0; j < sparks; ++j) angles[j] = 2 * M_PI * j / sparks + 0.2 * random.next();
        for (int j = 0; j < sparks; ++j) lengths[j] = 0.7 + 0.5 * random.next();

        // Launches are spread over the first 0.72 of the run, and each burst lasts 0.34. Shell 3
        // of 7 with r2 = 0 goes off at about 0.309 and is over at about 0.649.
        const double launch = 0.72 * i / shells + 0.05 * r2;
        const double u = (frame.t - launch) / 0.34;
        if (u <= 0 || u >= 1) continue;
        const QPointF centre((0.15 + 0.7 * r0) * frame.W, (0.12 + 0.45 * r1) * frame.H);
        const double R = (0.16 + 0.12 * r3) * frame.W;
        const double e = effectEaseOutCubic(u);
        const double alpha = (1 - effectEaseIn(u)) * frame.f;
        if (alpha > 0) {
            for (int j = 0; j < sparks; ++j) {
                const QPointF way(std::cos(angles.at(j)), std::sin(angles.at(j)));
                const double reach = R * lengths.at(j) * e;
                // Each spark is a streak over the outer 22 percent of its reach. The drop grows
                // with the square of time and is larger at the head, 46 against 36 pixels, so the
                // streaks bend downwards as they age.
                stroke(frame, centre + way * reach * 0.78 + QPointF(0, 36 * u * u),
                       centre + way * reach + QPointF(0, 46 * u * u), 2.6, color, alpha);
            }
            mark(EffectMark::Kind::spark, i, centre, R * e, alpha);
        }
        // A white flash marks the first 12 percent of the burst, shrinking from a radius of 16 to
        // 2.
        if (u < 0.12 && frame.f > 0) {
            const double radius = 2 + 14 * (1 - u / 0.12);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(drawnAlpha(Qt::white, 0.8 * frame.f));
            p.drawEllipse(centre, radius, radius);
            p.restore();
            mark(EffectMark::Kind::flash, i, centre, radius, 0.8 * frame.f);
        }
    }
}

QColor EffectPainter::echoInk() const
{
    return m_style.color ? verrin::qcolorOf(*m_style.color) : QColor("#111111");
}

void EffectPainter::echo(Frame& frame, EffectRandom& random)
{
    // Made once before the loop; all copies are scalings of this one picture.
    const Picture sign = glyph(echoSign(m_text), 26, echoInk(), frame.ratio);
    for (int i = 0; i < 26; ++i) {
        double r[4];
        for (double& value : r) value = random.next();
        const double progress = (frame.t - 0.45 * r[1]) * (0.8 + 0.7 * r[2]);
        if (progress <= 0) continue;
        const double k = 0.35 + 1.1 * r[3];
        // Larger copies are also more opaque, which makes them look nearer: before fading, 0.41 at
        // the smallest scale and 0.90 at the largest.
        const double alpha = drawnClamp((0.25 + 0.45 * k) * frame.f * (1 - 0.3 * progress));
        const double y = 40 + frame.H - 1.2 * progress * (frame.H + 160);
        const double w = sign.box.width() * k;
        // Runs from just outside the left edge to the right edge, so copies may be cut off at
        // either side.
        const double x = r[0] * (frame.W + w) - w;
        if (alpha <= 0 || y > frame.H || y + sign.box.height() * k < 0) continue;
        place(frame, sign, {x, y}, 0, k, alpha);
        mark(EffectMark::Kind::copy, i, {x, y}, k, alpha);
    }
}

void EffectPainter::spotlight(Frame& frame)
{
    const double t = frame.t;
    // Rises over the first 0.15, holds until 0.8, then falls to zero at the end: t = 0.9 gives
    // 0.5. The dimming follows this curve alone and does not use the frame's `f`.
    const double a = t < 0.15 ? t / 0.15 : t <= 0.8 ? 1.0 : drawnClamp((1 - t) / 0.2);
    if (a <= 0) return;
    const QPointF centre(0.5 * frame.W, 0.78 * frame.H);
    // The radius swings twice over a run, between 0.43 and 0.49 of the width.
    const double radius = frame.W * (0.46 + 0.03 * std::sin(4 * M_PI * t));
    // The dimmed canvas with a soft hole cut out of it, as one fill: clear
    // inside 0.72 of the radius, fading to the full dim at the rim and beyond.
    const QColor dim = drawnAlpha(Qt::black, 0.78 * a);
    QRadialGradient shade(centre, radius);
    shade.setColorAt(0, Qt::transparent);
    // `Qt::transparent` is black without opacity, so the fade to the dim black changes only in
    // opacity and picks up no other tint.
    shade.setColorAt(0.72, Qt::transparent);
    shade.setColorAt(1, dim);
    shade.setSpread(QGradient::PadSpread);
    frame.p.fillRect(QRectF(0, 0, frame.W, frame.H), shade);
    // The index -1 stands for no particle, as there is only one spotlight.
    mark(EffectMark::Kind::dim, -1, centre, radius, 0.78 * a);
}

}  // namespace velan
