/*
 * Paints the outer and inner shadows of rounded boxes and keeps the finished pictures for reuse.
 * The two painters turn shadow lists into layers, and paintComposite() looks the set up by size,
 * scale and subpixel place, renders it if it is new and draws it pixel for pixel. The widgets
 * build on this: an inner shadow is painted by the widget itself, while an outer one needs
 * BoxCaster, which keeps a sibling layer beneath its target because a widget cannot paint outside
 * its own bounds.
 */
#include "components/shadows.h"

#include "components/blur.h"
#include "tokens/tokens.h"

#include <QCache>
#include <QEvent>
#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace verrin {

namespace {


// rgba() holds eight bits a channel, so colours that differ by less share a hash and are told
// apart by the equality test.
size_t qHash(const ShadowLayer& l, size_t seed = 0)
{
    return qHashMulti(seed, l.color.rgba(), l.offset.x(), l.offset.y(), l.sigma, l.spread);
}

// A finished set of layers around (or inside) one box, in device pixels.
struct CompositeKey {
    bool inside;
    // The first four are in logical units, and scale turns them into device pixels. The reach is
    // how far outer shadows may extend beyond the box; it is 0 for inner ones.
    double width, height, radius, reach, scale;
    int fracX, fracY;  // where the box starts within a device pixel, in 1/16
    QList<ShadowLayer> layers;
    bool operator==(const CompositeKey&) const = default;
};

// Each layer's hash seeds the next, so the same layers in another order give another hash, as they
// give another picture.
size_t qHash(const CompositeKey& k, size_t seed = 0)
{
    size_t h = qHashMulti(seed, k.inside, k.width, k.height, k.radius, k.reach, k.scale, k.fracX, k.fracY);
    for (const ShadowLayer& l : k.layers) h = qHash(l, h);
    return h;
}

struct Composite {
    QImage image;     // device pixels
    QPoint topLeft;   // relative to the box's first device pixel
    QRect clear;      // a part of the image with nothing in it
};

// The cost of an entry is its size in bytes, so the limit is 24 MiB of pixels. QCache drops the
// least recently used entries when it is full, so a pointer from it must not be held across an
// insert.
QCache<CompositeKey, Composite>& composites()
{
    static QCache<CompositeKey, Composite> cache(24 * 1024 * 1024);
    return cache;
}

// Where the box lands on the device: the scale from logical to device pixels, the
// device pixel holding the box's corner and the corner's place within it. Null when
// the painter is rotated or sheared, which the caches do not cover.
struct Placement {
    double scale;
    QPoint pixel;
    QPointF fraction;
};

// Accepts moves and an even, positive scale. Rounding is downward, so a corner at -0.25 gives
// pixel -1 and fraction 0.75. A corner at 10.3 gives pixel 10 and 5/16; one at 10.99 gives pixel
// 10 and 16/16, a whole pixel on, which still draws in the right place.
std::optional<Placement> placementOf(const QPainter& painter, const QRectF& box)
{
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || !qFuzzyCompare(t.m11(), t.m22()) || t.m11() <= 0) return std::nullopt;
    const QPointF corner = t.map(box.topLeft());
    const QPoint pixel(int(std::floor(corner.x())), int(std::floor(corner.y())));
    const QPointF fraction = corner - QPointF(pixel);
    // A sixteenth of a pixel is below what anyone sees, and keeps the key small.
    return Placement{t.m11(), pixel, QPointF(std::round(fraction.x() * 16) / 16, std::round(fraction.y() * 16) / 16)};
}

// Draws a device-pixel image with its top-left at a device pixel, whatever the
// painter's own transform, leaving out a part known to be clear.
void drawAtDevicePixel(QPainter& painter, const QImage& image, QPoint pixel, const QRect& clear = {})
{
    painter.save();
    painter.setWorldTransform(QTransform());
    // Undo what is left (the device's ratio and any offset the widget system adds),
    // so one unit is one device pixel. Setting a ratio on the image would copy it.
    painter.setWorldTransform(painter.deviceTransform().inverted());
    if (clear.isEmpty()) {
        painter.drawImage(pixel, image);
    } else {
        // Blending transparent pixels costs as much as any others: skip the clear middle.
        const QRect all = image.rect();
        // Four bands around the clear part: above, below, left and right. QRect's right() and
        // bottom() are the last pixels inside, hence the + 1. With 100 rows and rows 20 to 79
        // clear, the upper band has 20 rows and the lower starts at 80 with 20 more.
        const QRect bands[] = {
            QRect(all.left(), all.top(), all.width(), clear.top() - all.top()),
            QRect(all.left(), clear.bottom() + 1, all.width(), all.bottom() - clear.bottom()),
            QRect(all.left(), clear.top(), clear.left() - all.left(), clear.height()),
            QRect(clear.right() + 1, clear.top(), all.right() - clear.right(), clear.height()),
        };
        for (const QRect& band : bands) {
            // A band is empty where the clear part touches the edge of the image.
            if (band.width() > 0 && band.height() > 0) painter.drawImage(pixel + band.topLeft(), image, band);
        }
    }
    painter.restore();
}

// Draws the layers on an image that covers the box and its reach, then cuts the box out. For a box
// of 100 by 40 with reach 10 at scale 2 and no fraction, the image is 240 by 120 and starts at
// -20, -20.
Composite renderOutside(const CompositeKey& key, QPointF fraction)
{
    const double s = key.scale;
    // The fraction is in device pixels, so dividing by the scale puts the corner back at the same
    // subpixel place once the painter scales it.
    const QRectF box(fraction / s, QSizeF(key.width, key.height));
    const double grow = key.reach;
    const QRectF area = box.adjusted(-grow, -grow, grow, grow);
    const QPoint topLeft(int(std::floor(area.left() * s)), int(std::floor(area.top() * s)));
    const QSize pixels(int(std::ceil(area.right() * s)) - topLeft.x(), int(std::ceil(area.bottom() * s)) - topLeft.y());
    // At least one pixel, because QPainter cannot paint on a null image.
    Composite out{QImage(pixels.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied), topLeft, {}};
    out.image.fill(Qt::transparent);

    QPainter p(&out.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(-QPointF(topLeft));
    p.scale(s, s);
    p.setClipRect(area);
    const double radius = clampedRadius(key.radius, box.size());
    for (const ShadowLayer& layer : key.layers) {
        // A blurred layer comes from the mask cache; one without blur is a sharp shape, filled
        // directly.
        if (layer.sigma > 0) {
            BlurMask mask = BlurMaskCache::instance().mask(box.size(), radius, layer.sigma, layer.spread, layer.color, s);
            p.drawImage(box.topLeft() + layer.offset + mask.origin, mask.image);
        } else {
            const QRectF shape =
                box.translated(layer.offset).adjusted(-layer.spread, -layer.spread, layer.spread, layer.spread);
            // A negative spread shrinks the corners with the shape: radius 8 and spread -10 give
            // square ones.
            p.fillPath(roundedBoxPath(shape, std::max(0.0, radius + layer.spread)), layer.color);
        }
    }
    // The box itself stays clear, so a translucent surface shows no shadow through it.
    p.setClipping(false);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(roundedBoxPath(box, radius), Qt::black);
    // Rows of the box between its rounded corners are wholly cut out.
    const QRectF middle = box.adjusted(0, radius, 0, -radius);
    // Rounded inward, so a pixel counts as clear when it lies wholly within the box. A box of 100
    // by 40 with radius 8 at scale 1 has columns 0 to 99 and rows 8 to 31 clear.
    const QRect inside(QPoint(int(std::ceil(middle.left() * s)), int(std::ceil(middle.top() * s))),
                       QPoint(int(std::floor(middle.right() * s)) - 1, int(std::floor(middle.bottom() * s)) - 1));
    out.clear = inside.translated(-topLeft).intersected(out.image.rect());
    return out;
}

// An inner shadow is a sheet of colour with a hole in it, blurred and seen through the box. Each
// layer makes its own sheet, and the corners are trimmed once at the end. The image covers the box
// alone, so no reach is needed.
Composite renderInside(const CompositeKey& key, QPointF fraction)
{
    const double s = key.scale;
    const QRectF box(fraction / s, QSizeF(key.width, key.height));
    const QPoint topLeft(int(std::floor(box.left() * s)), int(std::floor(box.top() * s)));
    const QSize pixels(int(std::ceil(box.right() * s)) - topLeft.x(), int(std::ceil(box.bottom() * s)) - topLeft.y());
    Composite out{QImage(pixels.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied), topLeft, {}};
    out.image.fill(Qt::transparent);
    const double radius = clampedRadius(key.radius, box.size());

    QPainter p(&out.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(-QPointF(topLeft));
    p.scale(s, s);
    for (const ShadowLayer& layer : key.layers) {
        // Spread narrows the hole and the offset moves it: an offset of 2 downward uncovers a
        // strip of colour along the top edge.
        const QRectF hole =
            box.adjusted(layer.spread, layer.spread, -layer.spread, -layer.spread).translated(layer.offset);
        const QPainterPath holePath = roundedBoxPath(hole, std::max(0.0, radius - layer.spread));
        // Beyond the box the colour is solid, so a margin of three deviations is as good
        // as an endless one.
        const double margin = std::ceil(3 * layer.sigma * s + 1) / s;
        const QRectF around = box.adjusted(-margin, -margin, margin, margin);
        // Without blur the odd-even rule fills what lies between the outer rectangle and the hole,
        // and no separate image is needed.
        if (layer.sigma <= 0) {
            QPainterPath frame;
            frame.setFillRule(Qt::OddEvenFill);
            frame.addRect(around);
            frame.addPath(holePath);
            p.fillPath(frame, layer.color);
            continue;
        }
        const QPoint origin(int(std::floor(around.left() * s)), int(std::floor(around.top() * s)));
        QImage frame(int(std::ceil(around.right() * s)) - origin.x(), int(std::ceil(around.bottom() * s)) - origin.y(),
                     QImage::Format_ARGB32_Premultiplied);
        frame.fill(layer.color);
        {
            // The braces end this painter before the blur works on the image it was painting.
            QPainter f(&frame);
            f.setRenderHint(QPainter::Antialiasing);
            f.translate(-QPointF(origin));
            f.scale(s, s);
            f.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            f.fillPath(holePath, Qt::black);
        }
        // The frame is in device pixels, so the deviation is scaled to match.
        gaussianBlur(frame, layer.sigma * s, BlurEdge::Clamp);
        p.save();
        // The frame is already at device scale; drawing it through the scaled transform would
        // enlarge it a second time.
        p.resetTransform();
        p.translate(-QPointF(topLeft));
        p.drawImage(QPointF(origin), frame);
        p.restore();
    }
    // Only what lies within the rounded box remains.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // The mask is a full image because DestinationIn affects just the pixels it is drawn over:
    // filling the path directly would leave the colour outside the corners standing.
    QImage keep(out.image.size(), QImage::Format_ARGB32_Premultiplied);
    keep.fill(Qt::transparent);
    {
        QPainter k(&keep);
        k.setRenderHint(QPainter::Antialiasing);
        k.translate(-QPointF(topLeft));
        k.scale(s, s);
        k.fillPath(roundedBoxPath(box, radius), Qt::black);
    }
    p.resetTransform();
    p.drawImage(0, 0, keep);
    return out;
}

// The one way to the screen for both kinds of shadow. Opacity is not part of the key but applied
// when drawing, so a shadow that fades reuses a single picture.
void paintComposite(QPainter& painter, const QRectF& box, double radius, const QList<ShadowLayer>& layers,
                    double reach, bool inside, double opacity)
{
    if (layers.isEmpty() || box.isEmpty() || opacity <= 0) return;
    const auto placement = placementOf(painter, box);
    CompositeKey key{inside, box.width(), box.height(), radius, inside ? 0.0 : reach, 1.0, 0, 0, layers};
    Composite composite;
    if (placement) {
        key.scale = placement->scale;
        // The fraction is already a whole number of sixteenths, which a double holds exactly, so
        // the cast loses nothing: 0.3125 gives 5.
        key.fracX = int(placement->fraction.x() * 16);
        key.fracY = int(placement->fraction.y() * 16);
        if (const Composite* found = composites().object(key)) {
            // Copying a Composite shares the pixels, since QImage is implicitly shared.
            composite = *found;
        } else {
            composite = inside ? renderInside(key, placement->fraction) : renderOutside(key, placement->fraction);
            // The cache owns the new entry and deletes it at once if it costs more than the whole
            // limit. Drawing uses the local copy, so the shadow still appears.
            composites().insert(key, new Composite(composite),
                                int(std::min<qsizetype>(composite.image.sizeInBytes(), INT_MAX)));
        }
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        drawAtDevicePixel(painter, composite.image, placement->pixel + composite.topLeft, composite.clear);
        painter.restore();
        return;
    }
    // Turned painters are rare: render at the logical size and let the painter map it.
    composite = inside ? renderInside(key, {}) : renderOutside(key, {});
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(box.topLeft() + QPointF(composite.topLeft), composite.image);
    painter.restore();
}

}  // namespace

// An empty or inverted rectangle gives an empty path, so a hole or shape shrunk away by its spread
// draws nothing.
QPainterPath roundedBoxPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (rect.width() <= 0 || rect.height() <= 0) return path;
    const double r = clampedRadius(radius, rect.size());
    if (r > 0) path.addRoundedRect(rect, r, r);
    else path.addRect(rect);
    return path;
}

// Half the shorter side is the most a corner can take: 999 on a box of 200 by 34 gives 17. The
// negated test sends NaN to 0 along with zero and negative values.
double clampedRadius(double radius, const QSizeF& size)
{
    if (!(radius > 0)) return 0;
    return std::min(radius, std::min(size.width(), size.height()) / 2);
}

void paintShadowsOutside(QPainter& painter, const QRectF& box, double radius, const QList<ShadowLayer>& layers,
                         double reach, double opacity)
{
    paintComposite(painter, box, radius, layers, reach, false, opacity);
}

void paintShadowsInside(QPainter& painter, const QRectF& box, double radius, const QList<ShadowLayer>& layers)
{
    paintComposite(painter, box, radius, layers, 0, true, 1);
}

// Both levels go: the finished pictures and the blurred masks that outer ones are built from.
void clearShadowCaches()
{
    composites().clear();
    BlurMaskCache::instance().clear();
}

// The result may mix inset and outer shadows, in the order written; the caller separates them.
QList<CssShadow> cssShadowsOf(const Tokens& tokens, const QString& expression)
{
    return evalShadows(tokens.resolve(expression), tokens.cssContext());
}

QList<BoxShadow> CssShadowLayers::outer(const QList<CssShadow>& shadows)
{
    QList<BoxShadow> out;
    for (const CssShadow& s : shadows) {
        if (!s.inset) out.append(s.toBoxShadow());
    }
    return out;
}

// Fully transparent shadows are dropped here, so they cost no rendering later.
InsetShadowPainter::InsetShadowPainter(const QList<CssShadow>& shadows, double radius) : m_radius(radius)
{
    for (const CssShadow& s : shadows) {
        if (s.inset && s.color.alpha > 0) m_shadows.append(s);
    }
}

// The deviation handed on is half the blur: a blur of 8 gives 4.
void InsetShadowPainter::paint(QPainter& painter, const QSizeF& size) const
{
    QList<ShadowLayer> layers;
    // The first layer of a CSS list ends on top.
    for (auto it = m_shadows.crbegin(); it != m_shadows.crend(); ++it)
        layers.append({toQColor(it->color), it->offset, it->blur > 0 ? it->blur / 2 : 0, it->spread});
    paintShadowsInside(painter, QRectF(QPointF(), size), m_radius, layers);
}

// Lists of equal length are compared pairwise, so a change of order counts as a change. The inset
// flag needs no test, as the constructor kept inset shadows alone.
bool InsetShadowPainter::shouldRepaint(const InsetShadowPainter& old) const
{
    if (m_radius != old.m_radius || m_shadows.size() != old.m_shadows.size()) return true;
    for (qsizetype i = 0; i < m_shadows.size(); ++i) {
        const CssShadow &a = m_shadows[i], &b = old.m_shadows[i];
        if (a.offset != b.offset || a.blur != b.blur || a.spread != b.spread || !(a.color == b.color)) return true;
    }
    return false;
}

OuterShadowPainter::OuterShadowPainter(QList<BoxShadow> shadows, double radius)
    : m_shadows(std::move(shadows)), m_radius(radius)
{}

// How far the picture must extend so that the shadow farthest out fits, whichever way it is
// offset. An offset of 4 downward with blur 12 and no spread gives 4 + 24 + 1 = 29. Without
// shadows it is 0.
double OuterShadowPainter::extent() const
{
    double e = 0;
    for (const BoxShadow& s : m_shadows) {
        e = std::max(e, std::hypot(s.offset.x(), s.offset.y()) + std::abs(s.spreadRadius) + 2 * s.blurRadius + 1);
    }
    return e;
}

void OuterShadowPainter::paint(QPainter& painter, const QSizeF& size, double opacity) const
{
    QList<ShadowLayer> layers;
    for (const BoxShadow& s : m_shadows)
        layers.append({toQColor(s.color), s.offset, boxShadowSigma(s.blurRadius), s.spreadRadius});
    paintShadowsOutside(painter, QRectF(QPointF(), size), m_radius, layers, extent(), opacity);
}

bool OuterShadowPainter::shouldRepaint(const OuterShadowPainter& old) const
{
    return m_radius != old.m_radius || m_shadows != old.m_shadows;
}

namespace {

// No margins or spacing, so the child fills the box and the shadow's edge follows the child's.
void adopt(QWidget* box, QWidget* child)
{
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

// The sibling that carries the shadow. Presses pass through it and it takes no focus, so its
// overhang does not get in the way of what it covers.
class CasterLayer : public QWidget {
public:
    CasterLayer(QWidget* target, const BoxCaster::Paint& paint, QWidget* parent)
        : QWidget(parent), m_target(target), m_paint(paint)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // How far the layer extends past the target on each side; place() sets it together with the
    // geometry.
    int margin = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_target) return;
        QPainter painter(this);
        // Puts the origin at the target's corner, so the paint function can draw as if on the
        // target itself.
        painter.translate(margin, margin);
        m_paint(painter, QSizeF(m_target->size()), this, QPoint(margin, margin));
    }

private:
    // The layer belongs to the target's parent and not to the target, so the target may be gone
    // first.
    QPointer<QWidget> m_target;
    // A reference to the caster's own function, so the layer must not outlive its caster;
    // ~BoxCaster() sees to that.
    const BoxCaster::Paint& m_paint;
};

}  // namespace

// Being a child of the target, the caster goes with it. It is placed at once because a target
// already laid out may send no further event.
BoxCaster::BoxCaster(QWidget* target, Paint paint) : QObject(target), m_target(target), m_paint(std::move(paint))
{
    target->installEventFilter(this);
    place();
}

BoxCaster::~BoxCaster()
{
    // The layer's owner is the target's parent, so it would stay behind if not deleted here. The
    // pointer is null if the parent has already deleted it.
    delete m_layer.data();
}

// Rounded up to whole units so nothing is cut off: 28.2 becomes 29, and a negative reach becomes
// 0.
void BoxCaster::setReach(double reach)
{
    const int margin = int(std::ceil(std::max(0.0, reach)));
    if (margin == m_margin) return;
    m_margin = margin;
    place();
}

bool BoxCaster::placed() const
{
    return m_layer;
}

void BoxCaster::update()
{
    // Without a layer there is no parent to hold one, and the target is repainted instead.
    if (m_layer) m_layer->update();
    else m_target->update();
}

// Follows the target through whatever can leave the layer misplaced, wrongly stacked or wrongly
// shown. Restacking sends its event to the layer and not to the target, so this does not loop. The
// event is passed on in every case.
bool BoxCaster::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            place();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Brings the layer into line with the target and can be called at any time. A target without a
// parent has no sibling, so its layer is removed.
void BoxCaster::place()
{
    QWidget* parent = m_target->parentWidget();
    if (!parent) {
        delete m_layer.data();
        return;
    }
    // After a change of parent the layer is made anew; the delete clears the guarded pointer, so
    // the next test sees none.
    if (m_layer && m_layer->parentWidget() != parent) delete m_layer.data();
    if (!m_layer) m_layer = new CasterLayer(m_target, m_paint, parent);
    auto* layer = static_cast<CasterLayer*>(m_layer.data());
    layer->margin = m_margin;
    // A target at 10, 10 of 100 by 40 with margin 29 gets a layer at -19, -19 of 158 by 98.
    layer->setGeometry(m_target->geometry().adjusted(-m_margin, -m_margin, m_margin, m_margin));
    // Asked relative to the parent: while the parent is hidden the layer is still marked shown,
    // and appears along with the target.
    const bool visible = m_target->isVisibleTo(parent);
    layer->setVisible(visible);
    if (visible) layer->stackUnder(m_target);
    layer->update();
}

VerrinInsetShadows::VerrinInsetShadows(const QList<CssShadow>& shadows, double radius, QWidget* child,
                                       QWidget* parent)
    : QWidget(parent), m_painter(shadows, radius), m_child(child)
{
    adopt(this, child);
}

void VerrinInsetShadows::setShadows(const QList<CssShadow>& shadows, double radius)
{
    InsetShadowPainter next(shadows, radius);
    // Compared before the old painter is overwritten on the next line.
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = std::move(next);
    if (repaint) update();
}

void VerrinInsetShadows::paintEvent(QPaintEvent*)
{
    if (m_painter.isEmpty()) return;
    QPainter p(this);
    m_painter.paint(p, size());
}

VerrinOuterShadows::VerrinOuterShadows(const QList<CssShadow>& shadows, double radius, QWidget* child,
                                       QWidget* parent)
    : QWidget(parent), m_painter(CssShadowLayers::outer(shadows), radius), m_child(child)
{
    adopt(this, child);
    placeCaster();
}

VerrinOuterShadows::~VerrinOuterShadows()
{
    // The layer's paint reads m_painter through this object. Left to QObject, the caster would go
    // after the members had been destroyed, so it goes first.
    delete m_caster.data();
}

void VerrinOuterShadows::setShadows(const QList<CssShadow>& shadows, double radius)
{
    OuterShadowPainter next(CssShadowLayers::outer(shadows), radius);
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = std::move(next);
    // New shadows may reach farther, or there may be none left, so the caster is made, resized or
    // removed.
    placeCaster();
    // An unchanged reach makes setReach() return early, so a change of colour alone needs this
    // repaint.
    if (repaint && m_caster) m_caster->update();
}

void VerrinOuterShadows::setShadowOpacity(double opacity)
{
    // Clamped before comparing, so repeated values beyond the range cause no repaint.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    if (m_caster) m_caster->update();
}

// The caster exists while there are outer shadows to draw, so a plain box costs no extra widget.
void VerrinOuterShadows::placeCaster()
{
    if (m_painter.isEmpty()) {
        delete m_caster.data();
        return;
    }
    if (!m_caster) {
        // The function reads painter and opacity at each paint, so replacing either needs a
        // repaint but no new caster.
        m_caster = new BoxCaster(this, [this](QPainter& painter, const QSizeF& size, QWidget*, const QPoint&) {
            m_painter.paint(painter, size, m_opacity);
        });
    }
    m_caster->setReach(m_painter.extent());
}

}  // namespace verrin
