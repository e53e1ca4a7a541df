#pragma once
// CSS box-shadow lists turned into painting: outer layers that never show through a
// translucent surface, inset layers, and the widgets that carry them. Shadows are
// blurred with the kit's own Gaussian (components/blur.h) and kept as images, so a
// settled surface repaints from a cache.

#include "tokens/values.h"

#include <QColor>
#include <QPainterPath>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <algorithm>
#include <functional>

class QPainter;

namespace verrin {

class Tokens;

inline QColor toQColor(const Color& c)
{
    return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                            float(std::clamp(c.blue, 0.0, 1.0)), float(std::clamp(c.alpha, 0.0, 1.0)));
}

// One blurred copy of a rounded box, as the painters below draw it.
struct ShadowLayer {
    QColor color;
    QPointF offset;
    double sigma = 0;   // Gaussian deviation in logical pixels; 0 draws it sharp
    double spread = 0;  // grows the box (outer) or shrinks the hole (inset)
    bool operator==(const ShadowLayer&) const = default;
};

// The corner radius a box of this size can take: 0 up to half its shorter side.
double clampedRadius(double radius, const QSizeF& size);

// The rounded box as a path; an empty box gives an empty path.
QPainterPath roundedBoxPath(const QRectF& rect, double radius);

// Paints the layers, in the order given, as copies of the rounded box moved by their
// offset and grown by their spread, only where they fall outside the box and no
// further than `reach` beyond it. `opacity` fades the whole set.
void paintShadowsOutside(QPainter& painter, const QRectF& box, double radius, const QList<ShadowLayer>& layers,
                         double reach, double opacity = 1);

// Paints the layers, in the order given, inside the rounded box: each is everything
// outside the box shrunk by its spread and moved by its offset, blurred, clipped to the box.
void paintShadowsInside(QPainter& painter, const QRectF& box, double radius, const QList<ShadowLayer>& layers);

// Drops every cached shadow image (finished sets and blur masks).
void clearShadowCaches();

// The resolved shadow list of an expression in a scope; not cached.
QList<CssShadow> cssShadowsOf(const Tokens& tokens, const QString& expression);

struct CssShadowLayers {
    // The outer layers as box shadows, in list order.
    static QList<BoxShadow> outer(const QList<CssShadow>& shadows);
};

// The Gaussian deviation with which the toolkit draws a box shadow's blur radius.
inline double boxShadowSigma(double blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

class InsetShadowPainter {
public:
    InsetShadowPainter() = default;
    // Keeps the inset layers whose colour is not fully transparent.
    InsetShadowPainter(const QList<CssShadow>& shadows, double radius);

    bool isEmpty() const { return m_shadows.isEmpty(); }
    const QList<CssShadow>& shadows() const { return m_shadows; }
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const InsetShadowPainter& old) const;

private:
    QList<CssShadow> m_shadows;
    double m_radius = 0;
};

class OuterShadowPainter {
public:
    OuterShadowPainter() = default;
    OuterShadowPainter(QList<BoxShadow> shadows, double radius);

    bool isEmpty() const { return m_shadows.isEmpty(); }
    const QList<BoxShadow>& shadows() const { return m_shadows; }
    // How far beyond the box the shadows may paint.
    double extent() const;
    // Paints around the box (0, 0, size); the painter must reach beyond it.
    void paint(QPainter& painter, const QSizeF& size, double opacity = 1) const;
    bool shouldRepaint(const OuterShadowPainter& old) const;

private:
    QList<BoxShadow> m_shadows;
    double m_radius = 0;
};

// Paints a list's inset layers under its child (which fills it).
class VerrinInsetShadows : public QWidget {
    Q_OBJECT

public:
    VerrinInsetShadows(const QList<CssShadow>& shadows, double radius, QWidget* child = nullptr,
                       QWidget* parent = nullptr);

    void setShadows(const QList<CssShadow>& shadows, double radius);
    const InsetShadowPainter& painter() const { return m_painter; }
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InsetShadowPainter m_painter;
    QPointer<QWidget> m_child;
};

// Paints a widget's box beyond the widget's own edges (rings, shadows): a
// see-through sibling placed right under it that follows its geometry. Without a
// parent there is nowhere to put it, and `placed` is false.
class BoxCaster : public QObject {
    Q_OBJECT
public:
    // Paints the target's box of `size` at `origin` of the widget painted on.
    using Paint = std::function<void(QPainter&, const QSizeF& size, QWidget* surface, const QPoint& origin)>;
    BoxCaster(QWidget* target, Paint paint);
    ~BoxCaster() override;

    // How far beyond the target the painting reaches.
    void setReach(double reach);
    bool placed() const;
    void update();
    QWidget* layer() const { return m_layer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* m_target;
    Paint m_paint;
    int m_margin = 0;
    QPointer<QWidget> m_layer;
};

// Paints a list's outer layers around its child (which fills it). A widget cannot
// paint beyond itself, so the shadows are drawn by a sibling placed right under it.
class VerrinOuterShadows : public QWidget {
    Q_OBJECT

public:
    VerrinOuterShadows(const QList<CssShadow>& shadows, double radius, QWidget* child = nullptr,
                       QWidget* parent = nullptr);
    ~VerrinOuterShadows() override;

    void setShadows(const QList<CssShadow>& shadows, double radius);
    // Fades the shadows with a box that fades (a toast on its way in or out).
    void setShadowOpacity(double opacity);
    double shadowOpacity() const { return m_opacity; }
    const OuterShadowPainter& painter() const { return m_painter; }
    QWidget* child() const { return m_child; }
    // The sibling that draws the shadows, or null while there are none or no parent.
    QWidget* caster() const { return m_caster ? m_caster->layer() : nullptr; }

private:
    void placeCaster();

    OuterShadowPainter m_painter;
    QPointer<QWidget> m_child;
    QPointer<BoxCaster> m_caster;
    double m_opacity = 1;
};

}  // namespace verrin
