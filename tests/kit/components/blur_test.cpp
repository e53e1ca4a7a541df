// The kit's Gaussian against a reference computed in double precision, the colour
// matrix, and the mask cache.

#include "components/blur.h"

#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace verrin;

namespace {

// A scene with hard edges in several colours and a translucent patch.
QImage scene(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), QColor(255, 255, 255));
    p.fillRect(QRect(w / 8, h / 2, w / 6, h / 3), QColor(220, 40, 10));
    p.fillRect(QRect(w / 2, h / 8, w / 3, h / 6), QColor(20, 90, 250, 140));
    p.fillRect(QRect(w * 3 / 4, h * 3 / 4, 3, 3), QColor(0, 0, 0));
    return image;
}

// Separable convolution with the sampled Gaussian, wide enough to lose nothing,
// in doubles, with nothing beyond the edges.
std::vector<double> reference(const QImage& image, double sigma)
{
    const int w = image.width(), h = image.height();
    const int radius = int(std::ceil(5 * sigma));
    std::vector<double> k(size_t(2 * radius + 1));
    double total = 0;
    for (int i = -radius; i <= radius; ++i) total += k[size_t(i + radius)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& v : k) v /= total;
    std::vector<double> in(size_t(w * h * 4)), mid(in.size(), 0), out(in.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) in[size_t((y * w + x) * 4 + c)] = image.constScanLine(y)[x * 4 + c];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = -radius; i <= radius; ++i) {
                const int sx = x + i;
                if (sx < 0 || sx >= w) continue;
                for (int c = 0; c < 4; ++c)
                    mid[size_t((y * w + x) * 4 + c)] += k[size_t(i + radius)] * in[size_t((y * w + sx) * 4 + c)];
            }
    for (int y = 0; y < h; ++y)
        for (int i = -radius; i <= radius; ++i) {
            const int sy = y + i;
            if (sy < 0 || sy >= h) continue;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    out[size_t((y * w + x) * 4 + c)] += k[size_t(i + radius)] * mid[size_t((sy * w + x) * 4 + c)];
        }
    return out;
}

struct Error {
    double worst = 0;
    double mean = 0;
};

Error compare(const QImage& got, const std::vector<double>& want)
{
    Error e;
    const int w = got.width(), h = got.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x) {
            const double d = std::abs(got.constScanLine(y)[x] - want[size_t(y * w * 4 + x)]);
            e.worst = std::max(e.worst, d);
            e.mean += d;
        }
    e.mean /= double(w) * h * 4;
    return e;
}

TEST(GaussianBlur, StaysCloseToTheReference)
{
    // Up to a deviation of 6 pixels the image is blurred as it is: within rounding and
    // the kernel's cut at three deviations.
    // Above, it is blurred on a reduced copy: within 2 % of full scale at worst and
    // a fraction of a level on average.
    struct Case {
        double sigma;
        double worst;
        double mean;
    };
    const Case cases[] = {{0.5, 1.5, 0.3}, {1, 1.5, 0.3}, {2.5, 1.5, 0.3}, {5.5, 1.5, 0.3},
                          {6, 5, 0.5},   {12, 5, 0.5}, {20, 5, 0.5}, {40, 5, 0.5}};
    for (const Case& c : cases) {
        const QImage source = scene(c.sigma > 10 ? 320 : 160, c.sigma > 10 ? 240 : 120);
        QImage image = source;
        gaussianBlur(image, c.sigma);
        const Error e = compare(image, reference(source, c.sigma));
        EXPECT_LE(e.worst, c.worst) << "sigma " << c.sigma;
        EXPECT_LE(e.mean, c.mean) << "sigma " << c.sigma;
    }
}

// Reduced copies of sizes that do not divide into whole blocks, and parts kept from
// inside the image, stay as close to the reference as the rest.
TEST(GaussianBlur, PartBlocksAndKeptPartsStayCloseToTheReference)
{
    const struct {
        int width, height;
        double sigma;
        QRect keep;
    } cases[] = {
        {163, 117, 12, QRect(0, 0, 163, 117)},
        {170, 121, 20, QRect(0, 0, 170, 121)},
        {331, 245, 40, QRect(0, 0, 331, 245)},
        {163, 117, 12, QRect(17, 9, 101, 77)},
        {331, 245, 40, QRect(53, 31, 203, 151)},
    };
    for (const auto& c : cases) {
        const QImage source = scene(c.width, c.height);
        const QImage kept = gaussianBlurred(source, c.sigma, BlurEdge::Transparent, c.keep);
        const std::vector<double> whole = reference(source, c.sigma);
        std::vector<double> want;
        for (int y = c.keep.top(); y <= c.keep.bottom(); ++y)
            for (int x = c.keep.left() * 4; x < (c.keep.right() + 1) * 4; ++x) want.push_back(whole[size_t(y * c.width * 4 + x)]);
        ASSERT_EQ(kept.size(), c.keep.size());
        const Error e = compare(kept, want);
        // The bounds above, with part blocks at the edges a little coarser on average.
        EXPECT_LE(e.worst, 5) << c.width << "x" << c.height << " sigma " << c.sigma;
        EXPECT_LE(e.mean, 0.6) << c.width << "x" << c.height << " sigma " << c.sigma;
    }
    // Carried on past the edges, one colour stays that colour, part blocks too.
    for (double sigma : {12.0, 40.0}) {
        QImage flat(83, 61, QImage::Format_ARGB32_Premultiplied);
        flat.fill(QColor(40, 120, 200, 255));
        QImage image = flat;
        gaussianBlur(image, sigma, BlurEdge::Clamp);
        EXPECT_EQ(image, flat) << sigma;
    }
}

TEST(GaussianBlur, KeepsPremultipliedColoursValid)
{
    QImage image = scene(120, 90);
    gaussianBlur(image, 7.5);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p)) << x << "," << y;
        }
}

TEST(GaussianBlur, EdgesFadeOrCarryOn)
{
    for (double sigma : {3.0, 15.0}) {
        QImage flat(80, 60, QImage::Format_ARGB32_Premultiplied);
        flat.fill(QColor(40, 120, 200));
        QImage clamped = flat;
        gaussianBlur(clamped, sigma, BlurEdge::Clamp);
        EXPECT_EQ(clamped.pixel(0, 0), flat.pixel(0, 0)) << sigma;
        EXPECT_EQ(clamped.pixel(40, 30), flat.pixel(40, 30)) << sigma;
        QImage faded = flat;
        gaussianBlur(faded, sigma, BlurEdge::Transparent);
        // A corner pixel keeps half the kernel and its own middle row on each axis.
        const double axis = 0.5 + 0.5 / (std::sqrt(2 * M_PI) * sigma);
        EXPECT_NEAR(qAlpha(faded.pixel(0, 0)), 255 * axis * axis, 2) << sigma;
    }
}

TEST(GaussianBlur, NothingForNoDeviation)
{
    const QImage source = scene(40, 30);
    QImage image = source;
    gaussianBlur(image, 0);
    EXPECT_EQ(image, source);
}

TEST(ColorMatrix, SaturateFollowsTheFilterEffectsRows)
{
    const ColorMatrix one = saturateFilter(1);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_NEAR(one.m[size_t(row * 5 + col)], row == col ? 1 : 0, 1e-12);
    const ColorMatrix two = saturateFilter(2);
    EXPECT_NEAR(two.m[0], 0.213 + 0.787 * 2, 1e-12);
    EXPECT_NEAR(two.m[6], 0.715 + 0.285 * 2, 1e-12);
    EXPECT_NEAR(two.m[12], 0.072 + 0.928 * 2, 1e-12);

    QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(200, 100, 50, 255));
    image.setPixel(1, 0, qRgba(100, 50, 25, 128));  // the same colour at half strength
    QImage grey = image;
    applyColorMatrix(grey, saturateFilter(0));
    const int luma = int(std::lround(0.213 * 200 + 0.715 * 100 + 0.072 * 50));
    EXPECT_EQ(grey.pixel(0, 0), qRgba(luma, luma, luma, 255));
    EXPECT_EQ(qAlpha(grey.pixel(1, 0)), 128);
    EXPECT_NEAR(qRed(grey.pixel(1, 0)), luma / 2.0, 1);
    QImage vivid = image;
    applyColorMatrix(vivid, saturateFilter(1.8));
    EXPECT_EQ(qRed(vivid.pixel(0, 0)), 255);  // clipped
    EXPECT_LT(qBlue(vivid.pixel(0, 0)), 50);
    QImage same = image;
    applyColorMatrix(same, saturateFilter(1));
    EXPECT_EQ(same, image);
}

TEST(BlurMaskCache, KeepsOneMaskPerShape)
{
    auto& cache = BlurMaskCache::instance();
    cache.clear();
    const BlurMask a = cache.mask({100, 40}, 8, 3, 0, QColor(0, 0, 0, 60), 1);
    const BlurMask b = cache.mask({100, 40}, 8, 3, 0, QColor(0, 0, 0, 60), 1);
    EXPECT_EQ(cache.misses(), 1);
    EXPECT_EQ(a.image.constBits(), b.image.constBits());
    cache.mask({100, 40}, 8, 3, 0, QColor(0, 0, 0, 61), 1);
    cache.mask({100, 40}, 8, 3, 2, QColor(0, 0, 0, 60), 1);
    cache.mask({100, 40}, 8, 3, 0, QColor(0, 0, 0, 60), 2);
    EXPECT_EQ(cache.misses(), 4);
    // The mask reaches three deviations beyond the shape, at device resolution.
    EXPECT_EQ(a.origin, QPointF(-9, -9));
    EXPECT_EQ(a.image.size(), QSize(118, 58));
    const BlurMask spread = cache.mask({100, 40}, 8, 3, 2, QColor(0, 0, 0, 60), 1);
    EXPECT_EQ(spread.origin, QPointF(-11, -11));
    EXPECT_EQ(cache.mask({100, 40}, 8, 3, 0, QColor(0, 0, 0, 60), 2).image.size(), QSize(236, 116));
    cache.clear();
}

}  // namespace
