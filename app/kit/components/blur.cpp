#include "components/blur.h"

#include <QCache>
#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace verrin {

namespace {

// Integer weights of a sampled Gaussian, summing to exactly 1 << 16.
std::vector<uint32_t> kernel(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<double> real(size_t(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        real[size_t(k + radius)] = std::exp(-(k * k) / (2 * sigma * sigma));
        total += real[size_t(k + radius)];
    }
    std::vector<uint32_t> weights(real.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < real.size(); ++i) {
        weights[i] = uint32_t(std::lround(real[i] / total * 65536.0));
        sum += weights[i];
    }
    weights[size_t(radius)] += 65536u - sum;  // rounding leftovers go to the centre
    return weights;
}

// One pass down the columns: every output row is a weighted sum of input rows, so the
// inner loop runs along contiguous bytes.
void blurRows(const uint8_t* src, uint8_t* dst, int width, int height, qsizetype srcStride,
              qsizetype dstStride, const std::vector<uint32_t>& weights, BlurEdge edge)
{
    const int radius = int(weights.size() / 2);
    const int bytes = width * 4;
    std::vector<uint32_t> acc(static_cast<size_t>(bytes));
    for (int y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 32768u);  // rounds the final shift
        for (int k = -radius; k <= radius; ++k) {
            int row = y + k;
            if (row < 0 || row >= height) {
                if (edge == BlurEdge::Transparent) continue;
                row = std::clamp(row, 0, height - 1);
            }
            const uint32_t w = weights[size_t(k + radius)];
            const uint8_t* in = src + row * srcStride;
            uint32_t* a = acc.data();
            for (int i = 0; i < bytes; ++i) a[i] += w * in[i];
        }
        uint8_t* out = dst + y * dstStride;
        for (int i = 0; i < bytes; ++i) out[i] = uint8_t(acc[size_t(i)] >> 16);
    }
}

QImage transposed(const QImage& image)
{
    QImage out(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    constexpr int block = 32;
    for (int by = 0; by < h; by += block) {
        for (int bx = 0; bx < w; bx += block) {
            for (int y = by; y < std::min(h, by + block); ++y) {
                const auto* in = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
                for (int x = bx; x < std::min(w, bx + block); ++x)
                    reinterpret_cast<uint32_t*>(out.scanLine(x))[y] = in[x];
            }
        }
    }
    return out;
}

void blurFull(QImage& image, double sigma, BlurEdge edge)
{
    const auto weights = kernel(sigma);
    const int w = image.width(), h = image.height();
    QImage vertical(w, h, QImage::Format_ARGB32_Premultiplied);
    blurRows(image.constBits(), vertical.bits(), w, h, image.bytesPerLine(), vertical.bytesPerLine(), weights,
             edge);
    QImage across = transposed(vertical);
    QImage done(across.width(), across.height(), QImage::Format_ARGB32_Premultiplied);
    blurRows(across.constBits(), done.bits(), across.width(), across.height(), across.bytesPerLine(),
             done.bytesPerLine(), weights, edge);
    const QImage back = transposed(done);
    for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), back.constScanLine(y), size_t(w) * 4);
}

// Averages f × f blocks into a copy with `pad` more pixels on every side, where the
// blur can spread; outside the image counts as transparent or as the edge.
QImage reduced(const QImage& image, int f, int pad, BlurEdge edge)
{
    const int w = image.width(), h = image.height();
    const int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
    QImage out(sw + 2 * pad, sh + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    std::vector<uint32_t> sums(static_cast<size_t>(sw) * 4);
    for (int sy = 0; sy < sh; ++sy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int rows = std::min(f, h - sy * f);
        for (int y = sy * f; y < sy * f + rows; ++y) {
            const uint8_t* in = image.constScanLine(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) sums[size_t((x / f) * 4 + c)] += in[x * 4 + c];
        }
        auto* out8 = reinterpret_cast<uint8_t*>(out.scanLine(sy + pad)) + pad * 4;
        for (int sx = 0; sx < sw; ++sx) {
            const int cols = std::min(f, w - sx * f);
            const uint32_t count = edge == BlurEdge::Transparent ? uint32_t(f * f) : uint32_t(rows * cols);
            for (int c = 0; c < 4; ++c) out8[sx * 4 + c] = uint8_t((sums[size_t(sx * 4 + c)] + count / 2) / count);
        }
    }
    if (edge == BlurEdge::Clamp) {
        for (int y = pad; y < pad + sh; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
            for (int x = 0; x < pad; ++x) line[x] = line[pad];
            for (int x = pad + sw; x < sw + 2 * pad; ++x) line[x] = line[pad + sw - 1];
        }
        for (int y = 0; y < pad; ++y) std::memcpy(out.scanLine(y), out.constScanLine(pad), size_t(out.width()) * 4);
        for (int y = pad + sh; y < sh + 2 * pad; ++y)
            std::memcpy(out.scanLine(y), out.constScanLine(pad + sh - 1), size_t(out.width()) * 4);
    }
    return out;
}

// Bilinear resampling of the reduced image (with its padding) back onto the full grid.
void enlargeInto(const QImage& small, QImage& image, int f, int pad)
{
    const int w = image.width(), h = image.height();
    std::vector<int> x0(static_cast<size_t>(w));
    std::vector<uint32_t> fx(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        const double pos = (x + 0.5) / f - 0.5 + pad;
        x0[size_t(x)] = int(std::floor(pos));
        fx[size_t(x)] = uint32_t(std::lround((pos - x0[size_t(x)]) * 256));
    }
    for (int y = 0; y < h; ++y) {
        const double pos = (y + 0.5) / f - 0.5 + pad;
        const int y0 = int(std::floor(pos));
        const uint32_t fy = uint32_t(std::lround((pos - y0) * 256));
        const uint8_t* r0 = small.constScanLine(y0);
        const uint8_t* r1 = small.constScanLine(y0 + 1);
        uint8_t* out = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int a = x0[size_t(x)] * 4, b = a + 4;
            const uint32_t wx = fx[size_t(x)];
            for (int c = 0; c < 4; ++c) {
                const uint32_t top = r0[a + c] * (256 - wx) + r0[b + c] * wx;
                const uint32_t bottom = r1[a + c] * (256 - wx) + r1[b + c] * wx;
                out[x * 4 + c] = uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
            }
        }
    }
}

struct MaskKey {
    double width, height, radius, sigma, spread, ratio;
    QRgb color;
    bool operator==(const MaskKey&) const = default;
};

size_t qHash(const MaskKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.width, k.height, k.radius, k.sigma, k.spread, k.ratio, k.color);
}

QCache<MaskKey, BlurMask>& masks()
{
    // Costs are in bytes; the budget holds a few hundred card-sized shadows.
    static QCache<MaskKey, BlurMask> cache(32 * 1024 * 1024);
    return cache;
}

}  // namespace

void gaussianBlur(QImage& image, double sigma, BlurEdge edge)
{
    if (!(sigma > 0) || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    int f = 1;
    while (f < 8 && sigma >= 6.0 * f) f *= 2;
    if (f == 1 || image.width() < 2 * f || image.height() < 2 * f) {
        blurFull(image, sigma, edge);
        return;
    }
    // Box averaging adds a variance of (f² − 1) / 12 and bilinear enlarging f² / 6.
    const double rest = sigma * sigma - (f * f - 1) / 12.0 - f * f / 6.0;
    const double small = std::sqrt(rest) / f;
    const int pad = int(std::ceil(3 * small)) + 1;
    QImage reducedImage = reduced(image, f, pad, edge);
    blurFull(reducedImage, small, edge);
    enlargeInto(reducedImage, image, f, pad);
}

ColorMatrix saturateFilter(double s)
{
    return {{0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0, 0,  //
             0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s, 0, 0,  //
             0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s, 0, 0,  //
             0, 0, 0, 1, 0}};
}

void applyColorMatrix(QImage& image, const ColorMatrix& matrix)
{
    if (image.isNull() || matrix == ColorMatrix()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto& m = matrix.m;
    // With alpha untouched and no offsets, the matrix is linear in the colour and works
    // on premultiplied values as they are.
    const bool linear = m[3] == 0 && m[4] == 0 && m[8] == 0 && m[9] == 0 && m[13] == 0 && m[14] == 0
        && m[15] == 0 && m[16] == 0 && m[17] == 0 && m[18] == 1 && m[19] == 0;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            if (alpha == 0) continue;
            double r = qRed(p), g = qGreen(p), b = qBlue(p), a = alpha;
            if (!linear) {
                r = r * 255 / a;
                g = g * 255 / a;
                b = b * 255 / a;
            }
            double out[4];
            for (int row = 0; row < 4; ++row) {
                const double* k = &m[size_t(row * 5)];
                out[row] = k[0] * r + k[1] * g + k[2] * b + k[3] * a + k[4] * 255;
            }
            if (linear) {
                auto clip = [&](double v) { return int(std::lround(std::clamp(v, 0.0, double(alpha)))); };
                line[x] = qRgba(clip(out[0]), clip(out[1]), clip(out[2]), alpha);
            } else {
                const int na = int(std::lround(std::clamp(out[3], 0.0, 255.0)));
                auto clip = [&](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0) * na / 255)); };
                line[x] = qRgba(clip(out[0]), clip(out[1]), clip(out[2]), na);
            }
        }
    }
}

BlurMaskCache& BlurMaskCache::instance()
{
    static BlurMaskCache cache;
    return cache;
}

BlurMask BlurMaskCache::mask(const QSizeF& size, double radius, double sigma, double spread, const QColor& color,
                             double pixelRatio)
{
    const MaskKey key{size.width(), size.height(), radius, sigma, spread, pixelRatio, color.rgba()};
    if (const BlurMask* found = masks().object(key)) return *found;
    ++m_misses;

    const QRectF shape = QRectF(QPointF(), size).adjusted(-spread, -spread, spread, spread);
    const double cornerRadius = std::max(0.0, radius + spread);
    const double pad = std::ceil(3 * sigma * pixelRatio) / pixelRatio;
    const QRectF area = shape.adjusted(-pad, -pad, pad, pad);
    const QSize pixels(std::max(1, int(std::ceil(area.width() * pixelRatio))),
                       std::max(1, int(std::ceil(area.height() * pixelRatio))));
    auto* mask = new BlurMask;
    mask->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    mask->image.fill(Qt::transparent);
    if (shape.width() > 0 && shape.height() > 0) {
        QPainter p(&mask->image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixelRatio, pixelRatio);
        p.translate(-area.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(shape, cornerRadius, cornerRadius);
    }
    gaussianBlur(mask->image, sigma * pixelRatio, BlurEdge::Transparent);
    mask->image.setDevicePixelRatio(pixelRatio);
    mask->origin = area.topLeft();
    const BlurMask copy = *mask;
    masks().insert(key, mask, int(std::min<qsizetype>(mask->image.sizeInBytes(), INT_MAX)));
    return copy;
}

int BlurMaskCache::count() const
{
    return int(masks().count());
}

void BlurMaskCache::clear()
{
    masks().clear();
    m_misses = 0;
}

}  // namespace verrin
