#pragma once
// Frosted glass: what lies under a panel, grabbed from the window, blurred,
// colour-matrixed and clipped to the panel's rounded shape.

#include "components/blur.h"
#include "tokens/values.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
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
