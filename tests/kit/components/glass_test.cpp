// The backdrop grab and filter, and the menu glass painters, on rendered pixels.

#include "components/glass.h"
#include "tokens/sheet.h"
#include "tokens/tokens.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

QWidget* solid(QWidget* parent, const QRect& geometry, const QColor& color)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, color);
    w->setPalette(palette);
    w->setGeometry(geometry);
    return w;
}

// A white window with a red block whose right edge runs down the middle at x = 100.
struct Scene {
    QWidget window;
    QWidget* block;
    Scene()
    {
        window.resize(200, 120);
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        block = solid(&window, QRect(0, 0, 100, 120), QColor(255, 0, 0));
    }
};

TEST(Backdrop, GrabsOnlyWhatLiesUnderThePanel)
{
    Scene scene;
    auto* panel = new QWidget(&scene.window);
    panel->setGeometry(50, 20, 100, 80);
    solid(panel, QRect(0, 0, 20, 20), QColor(0, 255, 0));            // the panel's own child
    solid(&scene.window, QRect(140, 90, 60, 30), QColor(0, 0, 255));  // a sibling above the panel
    scene.window.show();

    const QImage under = grabBehind(panel, panel->rect());
    ASSERT_EQ(under.size(), QSize(100, 80));
    EXPECT_EQ(under.pixelColor(10, 10), QColor(255, 0, 0));   // the block, not the child
    EXPECT_EQ(under.pixelColor(70, 40), QColor(Qt::white));   // the window
    EXPECT_EQ(under.pixelColor(95, 75), QColor(Qt::white));   // not the sibling above
}

TEST(Backdrop, BlursAndSaturatesInsideItsShapeOnly)
{
    Scene scene;
    auto* glass = new VerrinBackdrop(16, true, nullptr, &scene.window);
    glass->setGeometry(60, 20, 80, 80);
    BackdropFilter filter;
    filter.sigma = 4;
    filter.matrix = saturateFilter(0);
    glass->setFilter(filter);
    scene.window.show();

    const QImage shot = scene.window.grab().toImage();
    // Across the block's edge the colours run into each other, in grey.
    const QColor left = shot.pixelColor(98, 60), right = shot.pixelColor(102, 60);
    EXPECT_EQ(left.red(), left.green());
    EXPECT_GT(right.red(), 0);
    EXPECT_LT(right.red(), 255);
    EXPECT_GT(left.red(), right.red() - 255);
    EXPECT_LT(left.red(), 255);
    // Outside the rounded corner nothing changed.
    EXPECT_EQ(shot.pixelColor(61, 21), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(50, 60), QColor(255, 0, 0));

    glass->setEnabledFilter(false);
    const QImage plain = scene.window.grab().toImage();
    EXPECT_EQ(plain.pixelColor(98, 60), QColor(255, 0, 0));
    EXPECT_EQ(plain.pixelColor(102, 60), QColor(Qt::white));
}

TEST(Backdrop, ReadsItsFilterFromTheTokens)
{
    auto sheet = TokenSheet::parse(QStringLiteral(":root { --verrin-blur-sm: 12px; --verrin-glass-saturate: 1.8; }"));
    const auto tokens = Tokens::root(sheet, {});
    const BackdropFilter filter = VerrinBackdrop::filterOf(*tokens);
    EXPECT_EQ(filter.sigma, 12);
    ASSERT_TRUE(filter.matrix);
    EXPECT_EQ(*filter.matrix, saturateFilter(1.8));
}

TEST(GlassBackdrop, FilterFollowsTheStrength)
{
    EXPECT_FALSE(GlassBackdrop(10, 2, 8, 0).filter());
    const auto plain = GlassBackdrop(10, 1, 8, 1).filter();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sigma, 10);
    EXPECT_FALSE(plain->matrix);
    const auto half = GlassBackdrop(10, 3, 8, 0.5).filter();
    ASSERT_TRUE(half && half->matrix);
    EXPECT_EQ(*half->matrix, saturateFilter(2));
}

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
