// Outer and inset shadow layers, checked on rendered pixels.

#include "components/shadows.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

const Color black{0, 0, 0, 1};

CssShadow outerShadow(QPointF offset, double blur, double spread = 0, Color color = black)
{
    return {offset, blur, spread, color, false};
}

CssShadow insetShadow(QPointF offset, double blur, double spread = 0, Color color = black)
{
    return {offset, blur, spread, color, true};
}

// A white page with a box at (40, 40) of 120 × 80; the shadows are painted around it.
QImage page(double ratio = 1)
{
    QImage image(QSize(200, 160) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

const QRectF box(40, 40, 120, 80);

TEST(CssShadowLayers, OuterLayersBecomeBoxShadows)
{
    const QList<CssShadow> list = {outerShadow({0, 2}, 4, 1), insetShadow({0, 1}, 0), outerShadow({1, 1}, 1)};
    const QList<BoxShadow> outer = CssShadowLayers::outer(list);
    ASSERT_EQ(outer.size(), 2);
    EXPECT_EQ(outer[0].offset, QPointF(0, 2));
    EXPECT_EQ(outer[0].spreadRadius, 1);
    // blur 4 is sigma 2: radius (2 - 0.5) / 0.57735, which the painter turns back into 2.
    EXPECT_NEAR(outer[0].blurRadius, 1.5 / 0.57735, 1e-9);
    EXPECT_NEAR(boxShadowSigma(outer[0].blurRadius), 2, 1e-9);
    // blur 1 is sigma 0.5: no blur at all.
    EXPECT_EQ(outer[1].blurRadius, 0);
    EXPECT_EQ(boxShadowSigma(0), 0);
}

TEST(OuterShadowPainter, NeverShowsInsideATranslucentBox)
{
    for (double ratio : {1.0, 2.0}) {
        const OuterShadowPainter shadows(CssShadowLayers::outer({outerShadow({0, 12}, 32, 4), outerShadow({0, 2}, 6)}),
                                         12);
        QImage with = page(ratio), without = page(ratio);
        for (QImage* image : {&with, &without}) {
            QPainter p(image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(box.topLeft());
            if (image == &with) shadows.paint(p, box.size());
            p.setBrush(QColor(255, 255, 255, 90));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(QPointF(), box.size()), 12, 12);
        }
        // Inside the box, even along its edge, the pixels are those of the box alone.
        for (const QPoint& inside : {QPoint(100, 80), QPoint(100, 118), QPoint(41, 80), QPoint(158, 60)}) {
            const QPoint px = inside * ratio;
            EXPECT_EQ(with.pixel(px), without.pixel(px)) << ratio << " at " << inside.x() << "," << inside.y();
        }
        // Outside, the shadow is there, heaviest below the box.
        EXPECT_LT(qRed(with.pixel(QPoint(100, 125) * ratio)), 240) << ratio;
        EXPECT_LT(qRed(with.pixel(QPoint(100, 125) * ratio)), qRed(with.pixel(QPoint(100, 35) * ratio))) << ratio;
    }
}

TEST(OuterShadowPainter, AOnePixelBlurStaysSharp)
{
    // CSS blur 1 is sigma 0.5, drawn without blur: an edge four pixels below the box.
    const OuterShadowPainter sharp(CssShadowLayers::outer({outerShadow({0, 4}, 1)}), 0);
    QImage image = page();
    {
        QPainter p(&image);
        p.translate(box.topLeft());
        sharp.paint(p, box.size());
    }
    EXPECT_EQ(image.pixel(100, 121), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(100, 123), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(100, 124), qRgb(255, 255, 255));
    // CSS blur 2 is sigma 1: the edge is soft.
    const OuterShadowPainter soft(CssShadowLayers::outer({outerShadow({0, 4}, 2)}), 0);
    QImage blurred = page();
    {
        QPainter p(&blurred);
        p.translate(box.topLeft());
        soft.paint(p, box.size());
    }
    const int edge = qRed(blurred.pixel(100, 124));
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 215);
}

TEST(OuterShadowPainter, RepaintsForAnotherList)
{
    const auto a = CssShadowLayers::outer({outerShadow({0, 2}, 4)});
    const auto b = CssShadowLayers::outer({outerShadow({0, 3}, 4)});
    EXPECT_FALSE(OuterShadowPainter(a, 8).shouldRepaint(OuterShadowPainter(a, 8)));
    EXPECT_TRUE(OuterShadowPainter(a, 8).shouldRepaint(OuterShadowPainter(a, 9)));
    EXPECT_TRUE(OuterShadowPainter(a, 8).shouldRepaint(OuterShadowPainter(b, 8)));
    EXPECT_TRUE(OuterShadowPainter(a + b, 8).shouldRepaint(OuterShadowPainter(a, 8)));
}

QImage insetOnly(const InsetShadowPainter& painter, QSize size = {60, 40})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, size);
    return image;
}

TEST(InsetShadowPainter, DrawsFromTheEdgesTheOffsetPointsAwayFrom)
{
    // A hairline highlight: offset one pixel down, no blur, along the top inner edge.
    const QImage line = insetOnly(InsetShadowPainter({insetShadow({0, 1}, 0, 0, {1, 0, 0, 1})}, 0));
    EXPECT_EQ(line.pixel(30, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(line.pixel(30, 1)), 0);
    EXPECT_EQ(qAlpha(line.pixel(30, 39)), 0);
    EXPECT_EQ(qAlpha(line.pixel(0, 20)), 0);
    // A negative spread grows the hole: a two-pixel band becomes one pixel.
    const QImage thin = insetOnly(InsetShadowPainter({insetShadow({0, 2}, 0, -1)}, 0));
    EXPECT_EQ(qAlpha(thin.pixel(30, 0)), 255);
    EXPECT_EQ(qAlpha(thin.pixel(30, 1)), 0);
    // A blur of 1 is a deviation of 0.5: soft, but only just.
    const QImage soft = insetOnly(InsetShadowPainter({insetShadow({0, 2}, 1)}, 0));
    EXPECT_GT(qAlpha(soft.pixel(30, 0)), 200);
    EXPECT_GT(qAlpha(soft.pixel(30, 2)), 0);
    EXPECT_LT(qAlpha(soft.pixel(30, 2)), 80);
}

TEST(InsetShadowPainter, KeepsOnlyVisibleInsetLayers)
{
    const InsetShadowPainter none({insetShadow({0, 1}, 0, 0, {1, 1, 1, 0}), outerShadow({0, 1}, 4)}, 4);
    EXPECT_TRUE(none.isEmpty());
    const QImage image = insetOnly(none);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    EXPECT_FALSE(InsetShadowPainter({insetShadow({0, 1}, 0)}, 4).shouldRepaint(InsetShadowPainter({insetShadow({0, 1}, 0)}, 4)));
    EXPECT_TRUE(InsetShadowPainter({insetShadow({0, 1}, 0)}, 4).shouldRepaint(InsetShadowPainter({insetShadow({0, 1}, 1)}, 4)));
}

TEST(InsetShadowPainter, RadiusBeyondHalfDrawsAPill)
{
    // A pill of 60 × 40 has corners of radius 20; a negative radius leaves them square.
    const QImage pill = insetOnly(InsetShadowPainter({insetShadow({0, 0}, 0, 3)}, 500));
    EXPECT_EQ(qAlpha(pill.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(pill.pixel(30, 1)), 255);
    const QImage square = insetOnly(InsetShadowPainter({insetShadow({0, 0}, 0, 3)}, -5));
    EXPECT_EQ(qAlpha(square.pixel(0, 0)), 255);
}

TEST(ShadowWidgets, OuterShadowsAreDrawnUnderTheBox)
{
    QWidget window;
    window.resize(300, 200);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto* child = new QWidget;
    child->setAutoFillBackground(true);
    QPalette childPalette;
    childPalette.setColor(QPalette::Window, QColor(0, 0, 255));
    child->setPalette(childPalette);
    auto* card = new VerrinOuterShadows({outerShadow({0, 6}, 12)}, 8, child, &window);
    card->setGeometry(50, 50, 200, 100);
    window.show();

    ASSERT_NE(card->caster(), nullptr);
    const int margin = int(std::ceil(card->painter().extent()));
    EXPECT_EQ(card->caster()->geometry(), QRect(50 - margin, 50 - margin, 200 + 2 * margin, 100 + 2 * margin));
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.pixelColor(150, 100), QColor(0, 0, 255));   // the child, on top
    EXPECT_LT(shot.pixelColor(150, 154).red(), 250);            // the shadow, below the card
    card->move(60, 40);
    EXPECT_EQ(card->caster()->geometry().topLeft(), QPoint(60 - margin, 40 - margin));

    card->setShadows({}, 8);
    EXPECT_EQ(card->caster(), nullptr);
}

}  // namespace
