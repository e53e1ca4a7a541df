/*
 * Checks that velan::paintCachedPicture gives the same pixels as drawing in place and does not
 * draw again for a key it knows. Each case paints one face on three equal canvases: directly,
 * through the cache, and through the cache again with a callback that fails if it is called. The
 * third canvas relies on the second having filled the cache, so their order matters.
 */
#include "shell/ui/common/card_fill.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The largest difference of any channel between two images of one size.
int cachedPictureDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

void cachedPictureFace(QPainter& p, const QRectF& box, const QColor& wash)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(wash);
    p.drawEllipse(box);
    QFont font;
    font.setPixelSize(18);
    p.setFont(font);
    // The disc was drawn with no pen, and text is drawn with the pen, so without this line the
    // letters would not appear.
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("AB"));
}

QImage cachedPictureCanvas(double dpr)
{
    QImage image(QSize(120, 90) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(0xF4, 0xF4, 0xF4));
    return image;
}

// A picture copied from the cache looks as it does painted in place, on either
// pixel ratio; it is drawn once per key, and a new key (a new colour) draws anew.
TEST(CachedPicture, LooksAsPaintedInPlace)
{
    const struct {
        double dpr;
        QRectF box;
        QColor wash;
    } cases[] = {
        {2, {20, 15, 48, 48}, QColor(0xDD, 0xE4, 0xF8)},
        {2, {20, 15, 48, 48}, QColor(0xF8, 0xDD, 0xE4)},
        {1, {10, 30, 40, 40}, QColor(0xDD, 0xE4, 0xF8)},
    };
    for (const auto& c : cases) {
        QImage direct = cachedPictureCanvas(c.dpr);
        {
            QPainter p(&direct);
            p.translate(c.box.topLeft());
            cachedPictureFace(p, QRectF(QPointF(), c.box.size()), c.wash);
        }
        QImage cached = cachedPictureCanvas(c.dpr);
        {
            QPainter p(&cached);
            // The first and last cases share a colour and thus this key, though their box size and
            // pixel ratio differ. The cache has to tell those apart itself for the last case to
            // match.
            velan::paintCachedPicture(p, c.box, QStringLiteral("test-face:") + c.wash.name(),
                                      [&](QPainter& into, const QRectF& box) { cachedPictureFace(into, box, c.wash); });
        }
        QImage once = cachedPictureCanvas(c.dpr);
        {
            QPainter p(&once);
            velan::paintCachedPicture(p, c.box, QStringLiteral("test-face:") + c.wash.name(),
                                      [](QPainter&, const QRectF&) { FAIL() << "drawn again"; });
        }
        SCOPED_TRACE(c.wash.name().toStdString() + " at " + std::to_string(c.dpr));
        EXPECT_LE(cachedPictureDifference(cached, direct), 2);
        EXPECT_LE(cachedPictureDifference(once, direct), 2);
        // A point 15 above the centre lies inside the disc but clear of the 18-pixel letters, so
        // it has the pure wash. In the first case (44, 39) becomes (44, 24), which is device pixel
        // (88, 48).
        const QPoint inside = (c.box.center() - QPointF(0, 15)).toPoint() * c.dpr;
        EXPECT_EQ(once.pixel(inside), c.wash.rgba());
    }
}

}  // namespace
