// The backdrop grab and filter, on rendered pixels.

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

}  // namespace
