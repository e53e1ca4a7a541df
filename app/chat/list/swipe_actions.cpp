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

verrin::MotionTiming swipeFade()
{
    return {std::chrono::milliseconds(SwipeActions::kFadeMs), verrin::Curve::cubic(0, 0, 0.58, 1)};
}

QColor swipeMix(const QColor& a, const QColor& b, double t)
{
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

}  // namespace

// The glide home after letting go: ease-out-cubic from the offset at letting go to 0.
class SwipeActions::Back : public verrin::Motion {
public:
    explicit Back(std::function<void()> onFrame) : Motion(std::move(onFrame)) {}

    double value() const { return m_value; }
    void start(double from)
    {
        m_from = m_value = from;
        m_startMs = now();
        if (from == 0) return;
        startTicking();
    }
    // Stops where it is.
    void stop()
    {
        stopTicking();
        m_from = m_value;
    }

protected:
    void tick(qint64 nowMs) override
    {
        const double t = std::clamp(double(nowMs - m_startMs) / kBackMs, 0.0, 1.0);
        const double eased = 1 - std::pow(1 - t, 3);
        m_value = m_from * (1 - eased);
        if (t >= 1) {
            m_value = 0;
            stopTicking();
        }
        changed();
    }

private:
    double m_from = 0;
    double m_value = 0;
    qint64 m_startMs = 0;
};

SwipeStage SwipeActions::stageFor(double offset, double width)
{
    const double deleteFrom = std::max(kDeleteShare * width, kDeleteFloor);
    if (offset <= -deleteFrom) return SwipeStage::delete_;
    if (offset <= -kStageFrom) return SwipeStage::archive;
    if (offset >= kStageFrom) return SwipeStage::pin;
    return SwipeStage::none;
}

double SwipeActions::damped(double raw)
{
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

SwipeActions::SwipeActions(std::function<void()> onFrame)
    : m_onFrame(std::move(onFrame)), m_fade(std::make_unique<verrin::TimedMotion>(1, m_onFrame)),
      m_scale(std::make_unique<verrin::TimedMotion>(1, m_onFrame)), m_back(std::make_unique<Back>(m_onFrame))
{}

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
    m_back->stop();
    m_shown = m_back->value();
    m_raw = undamped(m_shown);
    m_dragging = true;
}

bool SwipeActions::drag(double dx)
{
    if (!m_dragging) grab();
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
    const SwipeStage reached = m_stage;
    const double at = m_dragging ? m_shown : m_back->value();
    m_dragging = false;
    m_raw = 0;
    setStage(SwipeStage::none);
    m_back->start(at);
    if (m_onFrame) m_onFrame();
    return reached;
}

void SwipeActions::setStage(SwipeStage stage)
{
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
        painter.drawText(QPointF(labelX, middle - metrics.height() / 2 + metrics.ascent()), label);
    }
    painter.restore();

    painter.translate(offset, 0);
    painter.fillRect(box, colors.page);
    row(painter);
    painter.restore();
}

}  // namespace velan
