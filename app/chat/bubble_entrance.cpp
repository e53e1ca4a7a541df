#include "chat/bubble_entrance.h"

#include "chat/effect_painter.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/theme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace velan {

EntrancePose entrancePose(BubbleEffect effect, double v)
{
    v = std::clamp(v, 0.0, 1.0);
    switch (effect) {
    case BubbleEffect::slam:
        // A fall from large that ends a little small with a tilt straightening,
        // then a wobble about 1 that dies out.
        if (v < 0.35) {
            const double u = v / 0.35;
            return {2.4 - 1.5 * effectEaseIn(u), -0.12 * (1 - u)};
        }
        return {1 - 0.1 * (1 - v) * std::sin(3 * M_PI * (v - 0.35) / 0.65), 0};
    case BubbleEffect::loud:
        return {1 + 0.55 * std::sin(M_PI * v) * (1 - 0.2 * v), 0.05 * std::sin(10 * M_PI * v) * (1 - v)};
    case BubbleEffect::gentle: return {0.45 + 0.55 * effectEaseOut(v), 0};
    case BubbleEffect::invisibleInk: return {};
    }
    return {};
}

QTransform entranceTransform(const EntrancePose& pose, const QRectF& box)
{
    const QPointF centre = box.center();
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.rotateRadians(pose.tilt);
    transform.scale(pose.scale, pose.scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

BubbleEntrance::BubbleEntrance(BubbleEffect effect, std::function<void()> onFrame)
    : m_effect(effect), m_value(1, std::move(onFrame))
{}

void BubbleEntrance::begin(bool animate, bool animationsDisabled)
{
    if (m_begun) return;
    m_begun = true;
    m_plays = animate && !animationsDisabled;
    m_value.jumpTo(m_plays ? 0 : 1);
}

void BubbleEntrance::run()
{
    if (!m_plays) return;
    m_plays = false;
    m_value.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(kDurationMs), verrin::Curve()});
}

// Paints a picture of the view's content through the entrance's transform,
// reaching beyond the view while the content is drawn large.
class BubbleEntranceView::Painter : public QGraphicsEffect {
public:
    Painter(const BubbleEntrance& entrance, QObject* parent) : QGraphicsEffect(parent), m_entrance(entrance) {}

    void setContent(QPixmap content, QRect place)
    {
        m_content = std::move(content);
        m_place = place;
        updateBoundingRect();
    }
    // The entrance moved: the area drawn in changes with it.
    void moved() { updateBoundingRect(); }

    // `rect` is the view's own rectangle, wherever Qt places it.
    QRectF boundingRectFor(const QRectF& rect) const override
    {
        if (m_content.isNull()) return rect;
        const QRectF place = QRectF(m_place).translated(rect.topLeft());
        return m_entrance.transform(place).mapRect(place) | rect;
    }

protected:
    void draw(QPainter* painter) override
    {
        if (m_content.isNull()) {
            drawSource(painter);
            return;
        }
        // Where the view is in the painter's terms.
        const QPointF origin = sourceBoundingRect(Qt::LogicalCoordinates).topLeft();
        const QRectF place = QRectF(m_place).translated(origin);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setTransform(m_entrance.transform(place), true);
        painter->drawPixmap(place, m_content, QRectF(m_content.rect()));
        painter->restore();
    }

private:
    const BubbleEntrance& m_entrance;
    QPixmap m_content;
    QRect m_place;
};

BubbleEntranceView::BubbleEntranceView(BubbleEffect effect, bool animate, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_entrance(effect, [this]() { moved(); }), m_animate(animate)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) {
        // Hidden while a picture of it enters, it keeps its place.
        QSizePolicy policy = content->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        content->setSizePolicy(policy);
        layout->addWidget(content);
    }
    m_painter = new Painter(m_entrance, this);
    setGraphicsEffect(m_painter);
}

void BubbleEntranceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_entrance.hasBegun()) return;
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    m_entrance.begin(m_animate, tokens && tokens->disableAnimations());
    if (m_entrance.value() >= 1 || !m_content) {
        moved();
        return;
    }
    // The content is drawn as a picture while it enters: drawn small, the
    // widgets under it must not count on it covering its area.
    if (layout()) layout()->activate();
    m_painter->setContent(m_content->grab(), m_content->geometry());
    m_content->hide();
    // From the start pose, once the first frame has been drawn, if the view is still there.
    afterFrame(this, [this]() { m_entrance.run(); });
}

void BubbleEntranceView::moved()
{
    if (!m_painter) return;
    if (m_entrance.isRunning() || m_entrance.value() < 1) {
        m_painter->moved();
        return;
    }
    // Entered (or never to enter): the content draws itself, without an effect in the way.
    m_painter = nullptr;
    setGraphicsEffect(nullptr);
    if (m_content) m_content->show();
}

}  // namespace velan
