/*
 * Turns sideways drag moves into a shown offset and a stage, and paints the row shifted over a
 * coloured layer. Moves add up in a raw distance, which is damped to the right and then compared
 * with the stage limits. Letting go hands the offset to a glide motion that takes it back to 0,
 * and a new grab takes it over from there. The width must be set before the first drag, since it
 * limits the reach to the left and places the delete limit.
 */
#include "chat/list/swipe_actions.h"

#include "chat/list/list_paint.h"
#include "motion/motion.h"
#include "shell/art/icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace velan {

namespace {

const QColor kSwipeArchive(0x4f, 0x5b, 0xd5);
const QColor kSwipeDelete(0xdd, 0x3a, 0x30);
const QColor kSwipePin(0xd3, 0x8b, 0x00);

// The layer's colour and the icon's size both use this timing, so they finish together.
verrin::MotionTiming swipeFade()
{
    return {std::chrono::milliseconds(SwipeActions::kFadeMs), verrin::Curve::cubic(0, 0, 0.58, 1)};
}

// Mixes each channel linearly, alpha included: t = 0 gives a, t = 1 gives b, and red 79 to 221 at
// 0.5 gives 150.
QColor swipeMix(const QColor& a, const QColor& b, double t)
{
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

}  // namespace

verrin::MotionTiming SwipeActions::backTiming()
{
    return {std::chrono::milliseconds(kBackMs), verrin::Curve::cubic(0.33, 1, 0.68, 1)};
}

SwipeStage SwipeActions::stageFor(double offset, double width)
{
    // At width 400 the limit is 232, so -100 archives and -240 deletes; at width 300 the share is
    // 174 and the floor of 208 applies. Delete is tested first because its offsets also pass the
    // archive test.
    const double deleteFrom = std::max(kDeleteShare * width, kDeleteFloor);
    if (offset <= -deleteFrom) return SwipeStage::delete_;
    if (offset <= -kStageFrom) return SwipeStage::archive;
    if (offset >= kStageFrom) return SwipeStage::pin;
    return SwipeStage::none;
}

double SwipeActions::damped(double raw)
{
    // The two pieces meet at 76, so the row does not jump there. The full raw reach of 228 shows
    // as 152 * 0.45 + 76 = 144.4; drags to the left pass unchanged.
    return raw > kStageFrom ? (raw - kStageFrom) * kDamping + kStageFrom : raw;
}

double SwipeActions::undamped(double shown)
{
    return shown > kStageFrom ? (shown - kStageFrom) / kDamping + kStageFrom : shown;
}

QColor SwipeActions::stageColor(SwipeStage stage, const SwipeColors& colors)
{
    switch (stage) {
    case SwipeStage::archive: return kSwipeArchive;
    case SwipeStage::delete_: return kSwipeDelete;
    case SwipeStage::pin: return kSwipePin;
    case SwipeStage::none: break;
    }
    return colors.paper3;
}

// m_onFrame is declared first, so it is filled before the motions take it; the parameter has been
// moved from by then.
SwipeActions::SwipeActions(std::function<void()> onFrame)
    : m_onFrame(std::move(onFrame)), m_fade(std::make_unique<verrin::TimedMotion>(1, m_onFrame)),
      m_scale(std::make_unique<verrin::TimedMotion>(1, m_onFrame)), m_back(std::make_unique<verrin::TimedMotion>(0, m_onFrame))
{}

// Defined here because the header only declares TimedMotion, and unique_ptr needs the complete
// type to delete it.
SwipeActions::~SwipeActions() = default;

double SwipeActions::shown() const
{
    return m_dragging ? m_shown : m_back->value();
}

bool SwipeActions::isIdle() const
{
    return !m_dragging && m_back->value() == 0 && !m_back->isAnimating();
}

bool SwipeActions::showsLabel() const
{
    return std::abs(shown()) > kLabelFrom;
}

void SwipeActions::grab()
{
    m_back->jumpTo(m_back->value());  // stops where it is
    m_shown = m_back->value();
    // The raw distance is rebuilt from the shown one so the next move continues without a jump: a
    // row caught at 100 resumes from raw 129.3, and 10 more shows 104.5.
    m_raw = undamped(m_shown);
    m_dragging = true;
}

bool SwipeActions::drag(double dx)
{
    if (!m_dragging) grab();
    // Clamping the stored distance drops any overshoot, so a drag back from beyond the limit moves
    // the row at once.
    m_raw = std::clamp(m_raw + dx, -m_width, kRightReach);
    m_shown = damped(m_raw);
    const SwipeStage stage = stageFor(m_shown, m_width);
    const bool turned = stage != m_stage;
    // Haptic marks would go here; this platform plays none.
    if (turned) setStage(stage);
    if (m_onFrame) m_onFrame();
    return turned;
}

SwipeStage SwipeActions::letGo()
{
    // Stage and offset are read before the resets below, which would otherwise lose both. Without
    // a drag this returns none and restarts the glide from its current place.
    const SwipeStage reached = m_stage;
    const double at = m_dragging ? m_shown : m_back->value();
    m_dragging = false;
    m_raw = 0;
    setStage(SwipeStage::none);
    m_back->jumpTo(at);
    m_back->animateTo(0, backTiming());
    if (m_onFrame) m_onFrame();
    return reached;
}

void SwipeActions::setStage(SwipeStage stage)
{
    // The stage being left must be saved before it is overwritten. The fade starts again from 0,
    // while the scale carries on from its present value.
    m_fadeFrom = m_stage;
    m_stage = stage;
    m_fade->jumpTo(0);
    m_fade->animateTo(1, swipeFade());
    m_scale->animateTo(stage == SwipeStage::none ? 1.0 : 1.12, swipeFade());
}

void SwipeActions::paint(QPainter& painter, const QRectF& box, const SwipeSides& sides, const SwipeColors& colors,
                         const std::function<void(QPainter&)>& row) const
{
    const double offset = shown();
    if (offset == 0) {
        row(painter);
        return;
    }
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.fillRect(box, swipeMix(stageColor(m_fadeFrom, colors), stageColor(m_stage, colors), m_fade->value()));

    const bool right = offset > 0;
    const LucideIcon* icon = nullptr;
    QString label;
    if (m_stage == SwipeStage::delete_) {
        icon = &icons::trash;
        label = QStringLiteral("Delete");
    } else if (right) {
        icon = sides.pinIcon;
        label = sides.pinLabel;
    } else {
        icon = sides.archiveIcon;
        label = sides.archiveLabel;
    }
    const QColor ink = m_stage == SwipeStage::none ? colors.ink2 : QColor(Qt::white);
    constexpr double iconSide = 20;
    const QFontMetricsF metrics(colors.label);
    const bool withLabel = showsLabel() && !label.isEmpty();
    const double labelWidth = withLabel ? metrics.horizontalAdvance(label) : 0;
    const double groupWidth = iconSide + (withLabel ? colors.gap + labelWidth : 0);
    // The icon stands on the outer side: icon then label on the left edge, label then icon on the right.
    const double left = right ? box.left() + colors.padding : box.right() - colors.padding - groupWidth;
    const double middle = box.center().y();
    const double scale = m_scale->value();
    // Scaling about the group's outer edge keeps the padding constant while the icon and label
    // grow.
    const QPointF pivot(right ? left : left + groupWidth, middle);
    painter.save();
    painter.translate(pivot);
    painter.scale(scale, scale);
    painter.translate(-pivot);
    const double iconX = right ? left : left + groupWidth - iconSide;
    if (icon) paintListIcon(painter, *icon, QRectF(iconX, middle - iconSide / 2, iconSide, iconSide), ink, 2, true);
    if (withLabel) {
        const double labelX = right ? left + iconSide + colors.gap : left;
        painter.setFont(colors.label);
        painter.setPen(ink);
        // drawText takes the baseline, so half the text height is taken off and the ascent added
        // to centre the label.
        painter.drawText(QPointF(labelX, middle - metrics.height() / 2 + metrics.ascent()), label);
    }
    painter.restore();

    // The clip was set before this shift and still holds, so the moved row is cut at the box's
    // edges.
    painter.translate(offset, 0);
    painter.fillRect(box, colors.page);
    row(painter);
    painter.restore();
}

}  // namespace velan
