/*
 * Animates a panel's entry and exit as a blend between two poses and applies the result as a
 * graphics effect. start() or setShow() picks the two ends, run() drives one progress value from 0
 * to 1, and frame() passes each step on through changed(). The effect listens to that signal and
 * is enabled only while the pose is scaled or shifted. When an exit has finished, the completion
 * callback runs from the event loop.
 */
#include "components/presence.h"

#include "tokens/guard.h"
#include "tokens/tokens.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace verrin {

// Presence

PresencePose PresencePose::lerp(const PresencePose& a, const PresencePose& b, double t)
{
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return {mix(a.opacity, b.opacity), mix(a.scale, b.scale), mix(a.offsetY, b.offsetY)};
}

VerrinPresence::VerrinPresence(QObject* parent) : QObject(parent)
{
    // Equal ends make the pose resting at any progress, so a presence that was never started shows
    // its panel normally.
    m_start = m_target = PresencePose::resting();
    m_progress.setOnFrame([this]() { frame(); });
}

VerrinPresence* VerrinPresence::resting()
{
    static VerrinPresence* presence = new VerrinPresence();  // lives for the process
    return presence;
}

PresencePose VerrinPresence::pose() const
{
    return PresencePose::lerp(m_start, m_target, m_progress.value());
}

double VerrinPresence::opacity() const
{
    // The blend can leave the range if the easing curve overshoots.
    return std::clamp(pose().opacity, 0.0, 1.0);
}

QTransform VerrinPresence::transform(const QSizeF& size) const
{
    const PresencePose p = pose();
    double ax = size.width() / 2, ay = size.height() / 2;
    if (m_alignment & Qt::AlignLeft) ax = 0;
    if (m_alignment & Qt::AlignRight) ax = size.width();
    if (m_alignment & Qt::AlignTop) ay = 0;
    if (m_alignment & Qt::AlignBottom) ay = size.height();
    QTransform t;
    // The steps apply to a point in reverse order: pivot to the origin, scale, then back with the
    // vertical offset, which is therefore not scaled. For 200 by 100 aligned to the top, the pivot
    // is (100, 0), and a scale of 0.9 moves the left edge from 0 to 10 while the top stays put.
    t.translate(ax, ay + p.offsetY);
    t.scale(p.scale, p.scale);
    t.translate(-ax, -ay);
    return t;
}

void VerrinPresence::start(const Tokens& tokens, bool show)
{
    m_show = show;
    // Unlike setShow(), this begins from the entry pose whatever was showing before.
    m_start = tokens.disableAnimations() ? PresencePose::entryStartReduced() : PresencePose::entryStart();
    run(tokens);
}

void VerrinPresence::setShow(bool show, const Tokens& tokens)
{
    if (show == m_show) return;
    m_show = show;
    // A reversal starts from wherever the panel is.
    m_start = pose();
    run(tokens);
}

void VerrinPresence::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    Q_EMIT changed();
}

void VerrinPresence::run(const Tokens& tokens)
{
    const MotionTiming timing =
        tokenOr<MotionTiming>({std::chrono::milliseconds(150), Curve()}, [&] { return transition(tokens); });
    m_target = m_show ? PresencePose::resting() : PresencePose::exitTarget();
    // Lowered so that a frame caused by the jump to 0 is not taken for the end of the run.
    m_running = false;
    m_progress.jumpTo(0);
    m_running = true;
    m_progress.animateTo(1, timing);
    // If the motion finished inside animateTo(), frame() has already lowered the flag and emitted
    // the signal.
    if (m_running) Q_EMIT changed();
}

void VerrinPresence::frame()
{
    Q_EMIT changed();
    if (!m_running || m_progress.isAnimating()) return;
    m_running = false;
    // Only an exit has a completion to report.
    if (m_show) return;
    // The panel leaves after this frame, unless it was opened again meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // A copy: the callback may take this presence's own down.
            const auto done = m_onExitComplete;
            // Checked again because the call is queued: by now the panel may be opening, or a new
            // exit may be under way. With this as the context object, the call is dropped if the
            // presence is destroyed first.
            if (!m_show && !m_running && done) done();
        },
        Qt::QueuedConnection);
}

// The effects

void TransformEffect::draw(QPainter* painter)
{
    const std::optional<QTransform> transform = pose(sourceBoundingRect(Qt::LogicalCoordinates).size());
    if (!transform) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Combined with the painter's own transform, so the pose is applied within the widget's
    // position.
    painter->setWorldTransform(*transform, true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

PresenceEffect::PresenceEffect(VerrinPresence* presence) : m_presence(presence)
{
    QObject::connect(presence, &VerrinPresence::changed, this, [this]() { sync(); });
    sync();
}

QRectF PresenceEffect::boundingRectFor(const QRectF& rect) const
{
    // Room above and below for the entry shift, whichever its direction; without it the moved
    // panel would be clipped.
    const double reach = std::abs(PresencePose::entryStart().offsetY);
    return rect.adjusted(0, -reach, 0, reach);
}

std::optional<QTransform> PresenceEffect::pose(const QSizeF& size) const
{
    if (!m_presence || isResting()) return std::nullopt;
    return m_presence->transform(size);
}

// Opacity is left out, so a pure fade does not enable the effect. The presence must not be null
// here, which is why pose() and sync() test it first.
bool PresenceEffect::isResting() const
{
    const PresencePose pose = m_presence->pose();
    return pose.scale == 1 && pose.offsetY == 0;
}

void PresenceEffect::sync()
{
    if (!m_presence) return;
    const bool moving = !isResting();
    // At rest the effect is switched off, and the widget paints directly instead of through a
    // pixmap.
    if (isEnabled() != moving) setEnabled(moving);
    if (moving) update();
}

}  // namespace verrin
