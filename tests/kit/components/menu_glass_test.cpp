// The menu glass painters, on rendered pixels: the drop shadows fade with the
// panel, the highlight runs along the top, and only a change repaints.

#include "components/menu_glass.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

QImage paintMenu(const MenuShadowPainter& shadows, const MenuSurfacePainter* surface = nullptr)
{
    QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(40, 40);
    shadows.paint(p, QSizeF(120, 80));
    if (surface) surface->paint(p, QSizeF(120, 80));
    return image;
}

TEST(MenuShadowPainter, FadesWithThePanel)
{
    const QList<CssShadow> list = {{{0, 8}, 0, 0, {0, 0, 0, 0.6}, false}};
    const QImage full = paintMenu(MenuShadowPainter(list, 12, 1));
    const QImage half = paintMenu(MenuShadowPainter(list, 12, 0.5));
    EXPECT_EQ(qAlpha(full.pixel(100, 124)), 153);
    EXPECT_NEAR(qAlpha(half.pixel(100, 124)), 76.5, 1);
    // Nothing under the panel itself, and nothing at all at opacity 0.
    EXPECT_EQ(qAlpha(full.pixel(100, 100)), 0);
    const QImage gone = paintMenu(MenuShadowPainter(list, 12, 0));
    EXPECT_EQ(qAlpha(gone.pixel(100, 124)), 0);
    // A negative spread shrinks the shadow; its corners stay round or square, never inverted.
    const QImage smaller = paintMenu(MenuShadowPainter({{{0, 8}, 0, -4, {0, 0, 0, 1}, false}}, 2, 1));
    EXPECT_EQ(qAlpha(smaller.pixel(100, 122)), 255);
    EXPECT_EQ(qAlpha(smaller.pixel(100, 125)), 0);
    EXPECT_EQ(qAlpha(smaller.pixel(42, 122)), 0);
}

TEST(MenuSurfacePainter, HighlightRunsAlongTheTopInnerEdge)
{
    const Color fill{0, 0, 1, 1}, border{0, 1, 0, 1}, highlight{1, 0, 0, 1};
    const MenuSurfacePainter surface(fill, border, 1, 12, {{{0, 1}, 0, 0, highlight, true}});
    const QImage image = paintMenu(MenuShadowPainter({}, 12, 1), &surface);
    EXPECT_EQ(image.pixel(100, 40), qRgb(0, 255, 0));   // the border
    EXPECT_EQ(image.pixel(100, 41), qRgb(255, 0, 0));   // the highlight, inside it
    EXPECT_EQ(image.pixel(100, 42), qRgb(0, 0, 255));   // the fill
    EXPECT_EQ(image.pixel(100, 118), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(100, 119), qRgb(0, 255, 0));
    // With no inset layer: fill and border only.
    const MenuSurfacePainter bare(fill, border, 1, 12, {});
    EXPECT_EQ(paintMenu(MenuShadowPainter({}, 12, 1), &bare).pixel(100, 41), qRgb(0, 0, 255));
}

TEST(MenuPainters, RepaintOnlyForAChange)
{
    const QList<CssShadow> a = {{{0, 4}, 8, 0, {0, 0, 0, 0.2}, false}};
    const QList<CssShadow> b = {{{0, 4}, 9, 0, {0, 0, 0, 0.2}, false}};
    EXPECT_FALSE(MenuShadowPainter(a, 12, 1).shouldRepaint(MenuShadowPainter(a, 12, 1)));
    EXPECT_TRUE(MenuShadowPainter(a, 12, 0.9).shouldRepaint(MenuShadowPainter(a, 12, 1)));
    EXPECT_TRUE(MenuShadowPainter(b, 12, 1).shouldRepaint(MenuShadowPainter(a, 12, 1)));
    const MenuSurfacePainter s({1, 1, 1, 0.8}, {0, 0, 0, 0.1}, 1, 12, {});
    EXPECT_FALSE(s.shouldRepaint(MenuSurfacePainter({1, 1, 1, 0.8}, {0, 0, 0, 0.1}, 1, 12, {})));
    EXPECT_TRUE(s.shouldRepaint(MenuSurfacePainter({1, 1, 1, 0.8}, {0, 0, 0, 0.1}, 2, 12, {})));
}

}  // namespace
