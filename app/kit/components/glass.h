#pragma once
// Frosted glass: what lies under a panel, grabbed from the window, blurred,
// colour-matrixed and clipped to the panel's rounded shape.

#include "components/blur.h"
#include "tokens/values.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace verrin {

class Tokens;

// A backdrop filter: a Gaussian blur followed by an optional colour matrix.
struct BackdropFilter {
    double sigma = 0;  // logical pixels, on both axes
    std::optional<ColorMatrix> matrix;
    bool operator==(const BackdropFilter&) const = default;
};

// What the window shows under `widget` within `area` (widget coordinates): everything
// painted before the widget, without the widget, its children or anything above it.
// The image is in device pixels.
QImage grabBehind(QWidget* widget, const QRect& area);

// Paints the filtered backdrop of `widget` into `rect` (widget coordinates), clipped
// to a rounded rectangle of `radius`.
void paintBackdrop(QPainter& painter, QWidget* widget, const QRect& rect, double radius,
                   const BackdropFilter& filter);

// The filtered backdrop of one surface, kept between its repaints: what lies behind
// it is grabbed again only after that changes (the surface or an ancestor moves or
// resizes; a widget painted before it repaints, shows or hides within the blur's
// reach), at most once per frame, and for a new size or pixel ratio. Repaints of
// the surface itself and of its children draw the kept image.
//
// The surface becomes opaque to the window (its repaints no longer repaint what
// lies under it): its paint event must begin with paint() or paintClear(), which
// cover every pixel of it. The window then skips repainting what the surface covers
// whole, so a change drawn wholly inside the surface's rect is seen only with the
// next change around it.
class KeptBackdrop : public QObject {
    Q_OBJECT

public:
    // How what lies behind a surface is read: grabBehind, unless a test put its own.
    using Grab = std::function<QImage(QWidget* surface, const QRect& area)>;
    // Puts the grab every kept backdrop uses; gives back the one before.
    static Grab setGrab(Grab grab);

    KeptBackdrop(QWidget* surface, const BackdropFilter& filter);
    ~KeptBackdrop() override;

    void setFilter(const BackdropFilter& filter);
    const BackdropFilter& filter() const { return m_filter; }
    // Whether the next paint grabs again.
    bool stale() const;

    // What lies behind the surface, filtered inside the rounded rectangle of `radius`
    // over its whole rect and as it is outside it.
    void paint(QPainter& painter, double radius);
    // What lies behind the surface, unfiltered: the surface shows nothing of its own.
    void paintClear(QPainter& painter);

private:
    friend class KeptBackdropWatch;
    void refresh(double radius);
    // A change behind the surface: grabbed again at the next paint.
    void invalidate();

    QPointer<QWidget> m_surface;
    BackdropFilter m_filter;
    bool m_stale = true;
    QSize m_size;
    double m_ratio = 0;
    double m_radius = -1;
    QPoint m_at;        // where the images go: the surface's part within its window
    QImage m_clear;     // what lies behind, as it is
    QImage m_filtered;  // filtered and clipped to the shape
};

// The kit's glass behind a child: blur "verrin-blur-sm", then saturation by
// "verrin-glass-saturate". Disabled, there is no filter at all.
class VerrinBackdrop : public QWidget {
    Q_OBJECT

public:
    VerrinBackdrop(double radius, bool enabled, QWidget* child = nullptr, QWidget* parent = nullptr);

    // The filter the scope's tokens describe.
    static BackdropFilter filterOf(const Tokens& tokens);

    void setFilter(const BackdropFilter& filter);
    void setRadius(double radius);
    void setEnabledFilter(bool enabled);
    const BackdropFilter& filter() const { return m_filter; }
    bool filterEnabled() const { return m_enabled; }
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    bool m_enabled;
    BackdropFilter m_filter;
    QPointer<QWidget> m_child;
};

// A blurred and saturated backdrop filling its area, clipped to a rounded rectangle.
class GlassBackdrop : public QWidget {
    Q_OBJECT

public:
    GlassBackdrop(double blur, double saturation, double radius, double strength = 1, QWidget* parent = nullptr);

    // None when the strength leaves nothing to draw.
    std::optional<BackdropFilter> filter() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_blur;
    double m_saturation;
    double m_radius;
    double m_strength;
};

}  // namespace verrin
