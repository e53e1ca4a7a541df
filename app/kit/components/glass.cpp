#include "components/glass.h"

#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace verrin {

namespace {

// Renders one widget's part of the window area (window coordinates) where it lies.
void renderPart(QPainter& painter, QWidget* widget, QWidget* window, const QRect& area, bool withChildren)
{
    const QPoint at = widget->mapTo(window, QPoint());
    const QRegion source = QRegion(area.translated(-at)) & widget->rect();
    if (source.isEmpty()) return;
    QWidget::RenderFlags flags = QWidget::DrawWindowBackground;
    if (withChildren) flags |= QWidget::DrawChildren;
    // render() places the source region's corner at the offset it is given.
    widget->render(&painter, at + source.boundingRect().topLeft(), source, flags);
}

}  // namespace

QImage grabBehind(QWidget* widget, const QRect& area)
{
    QWidget* window = widget->window();
    const double ratio = widget->devicePixelRatioF();
    QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    if (area.isEmpty()) return image;

    QList<QWidget*> path;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        path.prepend(w);
        if (w == window) break;
    }
    const QRect inWindow = area.translated(widget->mapTo(window, QPoint()));
    QPainter painter(&image);
    painter.translate(-inWindow.topLeft());
    // Painting order is parent first, then children from the bottom up; what lies
    // under the widget is everything painted before it.
    for (qsizetype level = 0; level + 1 < path.size(); ++level) {
        QWidget* current = path[level];
        QWidget* next = path[level + 1];
        renderPart(painter, current, window, inWindow, false);
        for (QObject* object : current->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child == next) break;
            if (!child || child->isWindow() || !child->isVisible()) continue;
            renderPart(painter, child, window, inWindow, true);
        }
    }
    return image;
}

void paintBackdrop(QPainter& painter, QWidget* widget, const QRect& rect, double radius,
                   const BackdropFilter& filter)
{
    if (rect.isEmpty()) return;
    // The blur reaches three deviations beyond the panel, so the grab does too.
    const int margin = int(std::ceil(3 * filter.sigma)) + 1;
    QWidget* window = widget->window();
    const QPoint toWindow = widget->mapTo(window, QPoint());
    const QRect wanted = rect.adjusted(-margin, -margin, margin, margin);
    const QRect area = wanted.translated(toWindow).intersected(window->rect()).translated(-toWindow);
    QImage grabbed = grabBehind(widget, area);
    const double ratio = grabbed.devicePixelRatio();
    const QRect shown = rect.intersected(area);
    const QRect keep(((shown.topLeft() - area.topLeft()) * ratio), (QSizeF(shown.size()) * ratio).toSize());
    // Only the panel's own part is kept once the margin has fed the blur.
    QImage image = gaussianBlurred(std::move(grabbed), filter.sigma * ratio, BlurEdge::Clamp, keep);
    if (filter.matrix) applyColorMatrix(image, *filter.matrix);

    // Keep what falls inside the rounded shape, with smooth edges.
    QImage shaped(image.size(), QImage::Format_ARGB32_Premultiplied);
    shaped.setDevicePixelRatio(ratio);
    shaped.fill(Qt::transparent);
    {
        image.setDevicePixelRatio(ratio);
        QPainter p(&shaped);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-shown.topLeft());
        p.fillPath(roundedBoxPath(rect, radius), Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.drawImage(shown.topLeft(), image);
    }
    painter.drawImage(shown.topLeft(), shaped);
}

VerrinBackdrop::VerrinBackdrop(double radius, bool enabled, QWidget* child, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_enabled(enabled), m_child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

BackdropFilter VerrinBackdrop::filterOf(const Tokens& tokens)
{
    BackdropFilter filter;
    filter.sigma = tokenOr(0.0, [&] { return tokens.len(token::blurSm); });
    const double s = tokenOr(1.0, [&] { return tokens.number(token::glassSaturate); });
    filter.matrix = saturateFilter(s);
    return filter;
}

void VerrinBackdrop::setFilter(const BackdropFilter& filter)
{
    if (filter == m_filter) return;
    m_filter = filter;
    update();
}

void VerrinBackdrop::setRadius(double radius)
{
    if (radius == m_radius) return;
    m_radius = radius;
    update();
}

void VerrinBackdrop::setEnabledFilter(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    update();
}

void VerrinBackdrop::paintEvent(QPaintEvent*)
{
    if (!m_enabled) return;
    QPainter painter(this);
    paintBackdrop(painter, this, rect(), m_radius, m_filter);
}

GlassBackdrop::GlassBackdrop(double blur, double saturation, double radius, double strength, QWidget* parent)
    : QWidget(parent), m_blur(blur), m_saturation(saturation), m_radius(radius), m_strength(strength)
{}

std::optional<BackdropFilter> GlassBackdrop::filter() const
{
    if (!(m_strength > 0)) return std::nullopt;
    BackdropFilter filter;
    filter.sigma = m_blur;
    const double s = 1 + (m_saturation - 1) * m_strength;
    if (s != 1) filter.matrix = saturateFilter(s);
    return filter;
}

void GlassBackdrop::paintEvent(QPaintEvent*)
{
    const auto f = filter();
    if (!f) return;
    QPainter painter(this);
    paintBackdrop(painter, this, rect(), m_radius, *f);
}

}  // namespace verrin
