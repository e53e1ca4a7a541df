#include "components/glass.h"

#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/tokens.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace verrin {

namespace {

// Grabs in progress: the paint events they cause are not changes behind anything.
int glassGrabDepth = 0;

KeptBackdrop::Grab& keptBackdropGrab()
{
    static KeptBackdrop::Grab grab = &grabBehind;
    return grab;
}

// The blur reaches three deviations beyond the panel, so the grab does too.
int glassMargin(const BackdropFilter& filter)
{
    return int(std::ceil(3 * filter.sigma)) + 1;
}

// What lies behind `rect` of a widget: `shown`, the part of `rect` within the window;
// `shaped`, its filtered image clipped to the rounded shape; with `keepClear`,
// `clear`, its image as it is. Images in device pixels.
struct GlassBehind {
    QRect shown;
    QImage shaped;
    QImage clear;
};

// `keep` of `image` (device pixels) blurred, colour-matrixed and clipped to the rounded shape of
// `rect` (widget coordinates); what is kept lies at `at` (widget coordinates).
QImage filteredShape(QImage image, const QRect& keep, const QRect& rect, const QPoint& at, double radius,
                     const BackdropFilter& filter)
{
    const double ratio = image.devicePixelRatio();
    QImage blurred = gaussianBlurred(std::move(image), filter.sigma * ratio, BlurEdge::Clamp, keep);
    if (filter.matrix) applyColorMatrix(blurred, *filter.matrix);

    // Keep what falls inside the rounded shape, with smooth edges.
    QImage shaped(blurred.size(), QImage::Format_ARGB32_Premultiplied);
    shaped.setDevicePixelRatio(ratio);
    shaped.fill(Qt::transparent);
    blurred.setDevicePixelRatio(ratio);
    QPainter p(&shaped);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-at);
    p.fillPath(roundedBoxPath(rect, radius), Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.drawImage(at, blurred);
    return shaped;
}

GlassBehind glassBehind(QWidget* widget, const QRect& rect, double radius, const BackdropFilter& filter,
                        const KeptBackdrop::Grab& grab, bool keepClear)
{
    GlassBehind out;
    const int margin = glassMargin(filter);
    QWidget* window = widget->window();
    const QPoint toWindow = widget->mapTo(window, QPoint());
    const QRect wanted = rect.adjusted(-margin, -margin, margin, margin);
    const QRect area = wanted.translated(toWindow).intersected(window->rect()).translated(-toWindow);
    out.shown = rect.intersected(area);
    if (out.shown.isEmpty()) return out;
    QImage grabbed = grab(widget, area);
    const double ratio = grabbed.devicePixelRatio();
    const QRect keep(((out.shown.topLeft() - area.topLeft()) * ratio), (QSizeF(out.shown.size()) * ratio).toSize());
    if (keepClear) {
        out.clear = grabbed.copy(keep);
        out.clear.setDevicePixelRatio(ratio);
    }
    // Only the panel's own part is kept once the margin has fed the blur.
    out.shaped = filteredShape(std::move(grabbed), keep, rect, out.shown.topLeft(), radius, filter);
    return out;
}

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
    ++glassGrabDepth;
    const auto done = qScopeGuard([] { --glassGrabDepth; });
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
    const GlassBehind behind = glassBehind(widget, rect, radius, filter, &grabBehind, false);
    if (!behind.shaped.isNull()) painter.drawImage(behind.shown.topLeft(), behind.shaped);
}

// ---- kept backdrop

// Sees every widget event of the application and tells each kept backdrop about
// those that change what lies behind its surface.
class KeptBackdropWatch : public QObject {
public:
    // The application's, made on first use.
    static KeptBackdropWatch& instance()
    {
        if (!current()) {
            current() = new KeptBackdropWatch(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(current());
        }
        return *current();
    }
    // None once the application has gone.
    static QPointer<KeptBackdropWatch>& current()
    {
        static QPointer<KeptBackdropWatch> watch;
        return watch;
    }

    void add(KeptBackdrop* kept) { m_kept.append(kept); }
    void remove(KeptBackdrop* kept) { m_kept.removeAll(kept); }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            // What a grab renders is not a change.
            if (glassGrabDepth > 0) return false;
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            break;
        default:
            return false;
        }
        if (m_kept.isEmpty() || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        for (KeptBackdrop* kept : std::as_const(m_kept)) {
            if (!kept->m_stale && touches(*kept, widget, event)) kept->invalidate();
        }
        return false;
    }

private:
    using QObject::QObject;

    // Whether `widget` is painted before `surface` (neither holds the other).
    static bool paintedBefore(QWidget* widget, QWidget* surface)
    {
        QList<QWidget*> chain;
        for (QWidget* w = surface; w; w = w->parentWidget()) {
            chain.append(w);
            if (w->isWindow()) break;
        }
        for (QWidget* child = widget; child && !child->isWindow(); child = child->parentWidget()) {
            QWidget* parent = child->parentWidget();
            const qsizetype at = chain.indexOf(parent);
            if (at < 1) continue;
            // Siblings paint in the order of their parent's children, the bottom first.
            const QObjectList& siblings = parent->children();
            return siblings.indexOf(child) < siblings.indexOf(chain[at - 1]);
        }
        return false;
    }

    static bool touches(const KeptBackdrop& kept, QWidget* widget, QEvent* event)
    {
        QWidget* surface = kept.m_surface;
        if (!surface || !surface->isVisible()) return false;
        const QEvent::Type type = event->type();
        const bool placed = type == QEvent::Move || type == QEvent::Resize || type == QEvent::ParentChange ||
                            type == QEvent::ZOrderChange || type == QEvent::Show;
        if (widget == surface) return placed;
        const bool ancestor = widget->isAncestorOf(surface);
        if (ancestor && placed) return true;
        if (surface->isAncestorOf(widget)) return false;
        QWidget* window = surface->window();
        if (widget->window() != window || !(ancestor || paintedBefore(widget, surface))) return false;

        const QPoint at = widget->mapTo(window, QPoint());
        QRegion touched(QRect(at, widget->size()));
        if (type == QEvent::Paint) {
            touched = static_cast<QPaintEvent*>(event)->region().translated(at);
        } else if (type == QEvent::Move) {
            const QPoint old = static_cast<QMoveEvent*>(event)->oldPos() - widget->pos();
            touched += QRect(at + old, widget->size());
        } else if (type == QEvent::Resize) {
            touched += QRect(at, static_cast<QResizeEvent*>(event)->oldSize());
        }
        const QRect covered(surface->mapTo(window, QPoint()), surface->size());
        // Wholly under the surface: painted only on the way to the surface itself (a widget below
        // an ancestor that is not opaque as a whole is painted through it); a real change there is
        // not repainted by the window either, so it waits for the next change around the surface.
        if (type == QEvent::Paint && (touched - covered).isEmpty()) return false;
        const int margin = glassMargin(kept.m_filter);
        return touched.intersects(covered.adjusted(-margin, -margin, margin, margin));
    }

    QList<KeptBackdrop*> m_kept;
};

KeptBackdrop::Grab KeptBackdrop::setGrab(Grab grab)
{
    Grab before = std::move(keptBackdropGrab());
    keptBackdropGrab() = grab ? std::move(grab) : Grab(&grabBehind);
    return before;
}

KeptBackdrop::KeptBackdrop(QWidget* surface, const BackdropFilter& filter, Source source)
    : QObject(surface), m_surface(surface), m_filter(filter), m_source(source)
{
    if (source == Source::grab) surface->setAttribute(Qt::WA_OpaquePaintEvent);
    KeptBackdropWatch::instance().add(this);
}

KeptBackdrop::~KeptBackdrop()
{
    if (KeptBackdropWatch* watch = KeptBackdropWatch::current()) watch->remove(this);
}

void KeptBackdrop::setFilter(const BackdropFilter& filter)
{
    if (filter == m_filter) return;
    m_filter = filter;
    invalidate();
}

bool KeptBackdrop::stale() const
{
    return m_stale || !m_surface || m_surface->size() != m_size || m_surface->devicePixelRatioF() != m_ratio;
}

void KeptBackdrop::invalidate()
{
    if (m_stale) return;
    m_stale = true;
    // A see-through surface is painted again with whatever is painted under it.
    if (m_surface && m_source == Source::grab) m_surface->update();
}

bool KeptBackdrop::readPainted(QPainter& painter, double radius)
{
    QWidget* surface = m_surface;
    // Only the window's own backing store holds, under the surface, what this pass has just painted
    // there; a render elsewhere (a grab of the window, an effect) reads behind by rendering it.
    QBackingStore* store = surface->window()->backingStore();
    QPaintEngine* engine = painter.paintEngine();
    if (!store || !engine || !store->paintDevice() || engine->paintDevice() != store->paintDevice()) return false;
    if (store->paintDevice()->devType() != QInternal::Image) return false;
    const QImage& painted = *static_cast<const QImage*>(store->paintDevice());
    const double ratio = surface->devicePixelRatioF();
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !qFuzzyCompare(toDevice.m11(), ratio)
        || !qFuzzyCompare(toDevice.m22(), ratio))
        return false;
    const QRect inDevice = toDevice.mapRect(QRectF(surface->rect())).toAlignedRect();
    if (inDevice.isEmpty() || !painted.rect().contains(inDevice)) return false;

    // What this pass painted under the surface is fresh; the rest of it is the surface's own
    // earlier paint, and stands for what was read under it before.
    QImage behind = painted.copy(inDevice).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRegion clip = engine->systemClip();
    const QRegion old = clip.isEmpty() ? QRegion() : QRegion(inDevice) - clip;
    if (!old.isEmpty()) {
        if (m_clear.isNull() || m_readAt != inDevice || m_ratio != ratio || m_clear.format() != behind.format())
            return false;
        for (const QRect& part : old) {
            const QRect local = part.translated(-inDevice.topLeft()).intersected(behind.rect());
            const size_t bytes = size_t(local.width()) * 4;
            for (int y = local.top(); y <= local.bottom(); ++y)
                std::memcpy(behind.scanLine(y) + size_t(local.left()) * 4,
                            m_clear.constScanLine(y) + size_t(local.left()) * 4, bytes);
        }
    }
    behind.setDevicePixelRatio(ratio);
    const bool same = !m_filtered.isNull() && radius == m_radius && m_size == surface->size() && m_ratio == ratio
                      && m_at == QPoint() && behind == m_clear;
    if (!same) {
        m_filtered = filteredShape(behind, behind.rect(), surface->rect(), QPoint(), radius, m_filter);
        m_clear = std::move(behind);
        m_at = QPoint();
        m_readAt = inDevice;
        m_size = surface->size();
        m_ratio = ratio;
        m_radius = radius;
        ++m_refreshes;
    }
    m_stale = false;
    return true;
}

void KeptBackdrop::refresh(double radius)
{
    QWidget* surface = m_surface;
    GlassBehind behind = glassBehind(surface, surface->rect(), radius, m_filter, keptBackdropGrab(), true);
    m_clear = std::move(behind.clear);
    m_filtered = std::move(behind.shaped);
    m_at = behind.shown.topLeft();
    // Where the kept pixels lie in the window, in device pixels, for a later read to fill in from.
    const QPoint inWindow = surface->mapTo(surface->window(), behind.shown.topLeft());
    m_readAt = QRect((QPointF(inWindow) * m_clear.devicePixelRatio()).toPoint(), m_clear.size());
    m_size = surface->size();
    m_ratio = surface->devicePixelRatioF();
    m_radius = radius;
    m_stale = false;
    ++m_refreshes;
}

void KeptBackdrop::paint(QPainter& painter, double radius)
{
    if (!m_surface || m_surface->size().isEmpty()) return;
    const bool read = m_source == Source::painted && readPainted(painter, radius);
    if (!read && (stale() || radius != m_radius)) refresh(radius);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(m_at, m_clear);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(m_at, m_filtered);
    painter.restore();
}

void KeptBackdrop::paintClear(QPainter& painter)
{
    if (!m_surface || m_surface->size().isEmpty()) return;
    const double radius = std::max(0.0, m_radius);
    const bool read = m_source == Source::painted && readPainted(painter, radius);
    if (!read && stale()) refresh(radius);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(m_at, m_clear);
    painter.restore();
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
