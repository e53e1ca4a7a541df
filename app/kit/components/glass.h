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

// The filtered backdrop of one surface, kept between its repaints, read in one of two ways.
//
// `Source::grab`: what lies behind is rendered again (`grabBehind`) only after that changes
// (the surface or an ancestor moves or resizes; a widget painted before it repaints, shows or
// hides within the blur's reach), at most once per frame, and for a new size or pixel ratio.
// Repaints of the surface itself and of its children draw the kept image. The surface becomes
// opaque to the window (its repaints no longer repaint what lies under it): the window then skips
// repainting what the surface covers whole, so a change drawn wholly inside the surface's rect is
// seen only with the next change around it.
//
// `Source::painted`: the surface stays see-through, so the window paints what lies under it
// first, in the same pass, wherever the surface is painted; the surface reads those pixels back
// from the window's backing store and filters them again only when they changed. Nothing behind
// it is rendered a second time: a list scrolling under it costs one read of the surface's pixels
// a frame. The blur does not reach past the surface's edges. A render of the surface elsewhere
// (a grab of the window) draws what was kept, or grabs as above when that is out of date.
//
// Either way the surface's paint event must begin with paint() or paintClear(), which cover
// every pixel of it.
class KeptBackdrop : public QObject {
    Q_OBJECT

public:
    enum class Source { grab, painted };

    // How what lies behind a surface is read: grabBehind, unless a test put its own.
    using Grab = std::function<QImage(QWidget* surface, const QRect& area)>;
    // Puts the grab every kept backdrop uses; gives back the one before.
    static Grab setGrab(Grab grab);

    KeptBackdrop(QWidget* surface, const BackdropFilter& filter, Source source = Source::grab);
    ~KeptBackdrop() override;

    void setFilter(const BackdropFilter& filter);
    const BackdropFilter& filter() const { return m_filter; }
    // Whether the next paint grabs again.
    bool stale() const;
    Source source() const { return m_source; }
    // How often what lies behind was filtered again: grabbed, or read back changed.
    int refreshes() const { return m_refreshes; }

    // What lies behind the surface, filtered inside the rounded rectangle of `radius`
    // over its whole rect and as it is outside it.
    void paint(QPainter& painter, double radius);
    // What lies behind the surface, unfiltered: the surface shows nothing of its own.
    void paintClear(QPainter& painter);

private:
    friend class KeptBackdropWatch;
    void refresh(double radius);
    // From the window's backing store, as this pass painted it under the surface; false when the
    // painter does not paint there or the pixels cannot be read.
    bool readPainted(QPainter& painter, double radius);
    // A change behind the surface: grabbed again at the next paint.
    void invalidate();

    QPointer<QWidget> m_surface;
    BackdropFilter m_filter;
    Source m_source;
    int m_refreshes = 0;
    bool m_stale = true;
    QSize m_size;
    double m_ratio = 0;
    double m_radius = -1;
    QPoint m_at;        // where the images go: the surface's part within its window
    QRect m_readAt;     // where `m_clear` lies in the window, device pixels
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
