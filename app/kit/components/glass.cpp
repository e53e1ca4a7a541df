#include "components/glass.h"

#include "components/shadows.h"
#include "tokens/guard.h"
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
    filter.sigma = tokenOr(0.0, [&] { return tokens.len(QStringLiteral("verrin-blur-sm")); });
    const double s = tokenOr(1.0, [&] { return tokens.number(QStringLiteral("verrin-glass-saturate")); });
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

bool sameShadows(const QList<CssShadow>& a, const QList<CssShadow>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].blur != b[i].blur || a[i].spread != b[i].spread
            || !(a[i].color == b[i].color))
            return false;
    }
    return true;
}

MenuSurfacePainter::MenuSurfacePainter(Color fill, Color border, double borderWidth, double radius,
                                       QList<CssShadow> insetShadows)
    : m_fill(fill), m_border(border), m_borderWidth(borderWidth), m_radius(radius), m_inset(std::move(insetShadows))
{}

void MenuSurfacePainter::paint(QPainter& painter, const QSizeF& size) const
{
    const QRectF outer(QPointF(), size);
    const double r = clampedRadius(m_radius, size);
    const QRectF inner = outer.adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    const double innerRadius = std::max(0.0, r - m_borderWidth);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedBoxPath(outer, r), toQColor(m_fill));
    QList<ShadowLayer> layers;
    // The last layer first, so the list's first ends on top.
    for (auto it = m_inset.crbegin(); it != m_inset.crend(); ++it)
        layers.append({toQColor(it->color), it->offset, it->blur > 0 ? it->blur / 2 : 0, it->spread});
    paintShadowsInside(painter, inner, innerRadius, layers);
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addPath(roundedBoxPath(outer, r));
    ring.addPath(roundedBoxPath(inner, innerRadius));
    painter.fillPath(ring, toQColor(m_border));
    painter.restore();
}

bool MenuSurfacePainter::shouldRepaint(const MenuSurfacePainter& old) const
{
    return !(m_fill == old.m_fill) || !(m_border == old.m_border) || m_borderWidth != old.m_borderWidth
        || m_radius != old.m_radius || !sameShadows(m_inset, old.m_inset);
}

MenuShadowPainter::MenuShadowPainter(QList<CssShadow> shadows, double radius, double opacity)
    : m_shadows(std::move(shadows)), m_radius(radius), m_opacity(opacity)
{}

double MenuShadowPainter::reach() const
{
    double reach = 0;
    for (const CssShadow& s : m_shadows)
        reach = std::max(reach, std::hypot(s.offset.x(), s.offset.y()) + 2 * s.blur + std::abs(s.spread));
    return reach;
}

void MenuShadowPainter::paint(QPainter& painter, const QSizeF& size) const
{
    if (m_shadows.isEmpty() || m_opacity <= 0) return;
    QList<ShadowLayer> layers;
    for (auto it = m_shadows.crbegin(); it != m_shadows.crend(); ++it)
        layers.append({toQColor(it->color), it->offset, it->blur > 0 ? it->blur / 2 : 0, it->spread});
    paintShadowsOutside(painter, QRectF(QPointF(), size), m_radius, layers, reach() + 1, m_opacity);
}

bool MenuShadowPainter::shouldRepaint(const MenuShadowPainter& old) const
{
    return m_radius != old.m_radius || m_opacity != old.m_opacity || !sameShadows(m_shadows, old.m_shadows);
}

}  // namespace verrin
