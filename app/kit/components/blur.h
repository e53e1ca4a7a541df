#pragma once
// Gaussian blur and colour matrices on premultiplied images: the kit's own
// counterparts of blur mask filters and backdrop filters, which QPainter lacks.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <array>

namespace verrin {

// What a blur assumes beyond the image's edges.
enum class BlurEdge {
    Transparent,  // nothing: shapes fade out at the border (masks)
    Clamp,        // the edge pixels go on (backdrops)
};

// Blurs a premultiplied ARGB32 image in place with a separable Gaussian of the
// given deviation in pixels of the image. Large deviations are blurred on a
// reduced copy whose box and bilinear filtering are accounted for in the deviation,
// which keeps the cost flat at a small error (see the blur tests for the bound).
void gaussianBlur(QImage& image, double sigma, BlurEdge edge = BlurEdge::Transparent);

// The same blur, giving only the part `keep` of the result (the rest of the image
// still feeds the blur). Cheaper when a margin is blurred only to be dropped; pass
// the image by move when it is not needed any more.
QImage gaussianBlurred(QImage image, double sigma, BlurEdge edge, const QRect& keep);

// A 4 × 5 colour matrix: rows red, green, blue, alpha; columns red, green, blue,
// alpha and offset (channels 0 to 1, not premultiplied).
struct ColorMatrix {
    std::array<double, 20> m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    bool operator==(const ColorMatrix&) const = default;
};

// The W3C Filter Effects "saturate" operation: 1 leaves colours as they are.
ColorMatrix saturateFilter(double s);

// Applies the matrix to every pixel of a premultiplied ARGB32 image.
void applyColorMatrix(QImage& image, const ColorMatrix& matrix);

// A rounded rectangle filled in one colour and blurred, as a shadow draws it. The
// image is in device pixels; `origin` is where its top-left corner lies relative to
// the rectangle's, in logical pixels.
struct BlurMask {
    QImage image;
    QPointF origin;
};

// Masks by rectangle size, corner radius, deviation (logical pixels), spread,
// colour and device pixel ratio; kept within a memory budget, least recently used
// dropped first. `size` and `radius` describe the rectangle before the spread.
class BlurMaskCache {
public:
    static BlurMaskCache& instance();

    BlurMask mask(const QSizeF& size, double radius, double sigma, double spread, const QColor& color,
                  double pixelRatio);

    int count() const;
    int misses() const { return m_misses; }
    void clear();

private:
    int m_misses = 0;
};

}  // namespace verrin
