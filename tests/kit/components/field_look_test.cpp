// Field looks and their blend, and the box painter on rendered pixels.

#include "components/field_look.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

const Color clear{0, 0, 0, 0};
const Color blue{0, 0, 1, 1};
const Color red{1, 0, 0, 1};

TEST(FieldLook, ColoursThatComeOrGoFadeInTheirOwnHue)
{
    FieldLook calm;
    calm.fill = {1, 1, 1, 1};
    calm.border = {0.5, 0.5, 0.5, 1};
    FieldLook focused = calm;
    focused.ring = blue;
    focused.ringWidth = 3;
    focused.tint = red;
    focused.glass = true;

    const FieldLook half = FieldLook::lerp(calm, focused, 0.5);
    EXPECT_EQ(half.ring, (Color{0, 0, 1, 0.5}));
    EXPECT_EQ(half.ringWidth, 1.5);
    EXPECT_EQ(half.fill, calm.fill);
    // tint, sheen and glass take the new look at once.
    const FieldLook start = FieldLook::lerp(calm, focused, 0);
    EXPECT_EQ(start.tint, red);
    EXPECT_TRUE(start.glass);
    EXPECT_EQ(start.ring, (Color{0, 0, 1, 0}));
    // Going away, the ring keeps its blue while it fades.
    EXPECT_EQ(FieldLook::lerp(focused, calm, 0.25).ring, (Color{0, 0, 1, 0.75}));
    // Two visible colours blend channel by channel.
    EXPECT_EQ(fadeColor(red, blue, 0.25), (Color{0.75, 0, 0.25, 1}));
}

TEST(FieldLook, EqualLooksHashAlike)
{
    FieldLook a;
    a.fill = red;
    a.ringWidth = 2;
    FieldLook b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.sheen = {0, 0, 0, 0.01};
    EXPECT_NE(a, b);
}

QImage paintBox(const KitBoxPainter& painter, QSize box = {80, 40})
{
    QImage image(box + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(20, 20);
    painter.paint(p, box);
    return image;
}

TEST(KitBoxPainter, DrawsRingFillBorderAndInsetLine)
{
    KitBoxPainter painter;
    painter.radius = 8;
    painter.fill = Color{1, 1, 1, 1};
    painter.border = Color{0, 1, 0, 1};
    painter.borderWidth = 1;
    painter.ring = blue;
    painter.ringWidth = 3;
    painter.inset = red;
    painter.insetWidth = 1;
    painter.insetInside = true;
    const QImage image = paintBox(painter);
    EXPECT_EQ(image.pixel(60, 17), qRgb(0, 0, 255));   // ring, above the box
    EXPECT_EQ(image.pixel(60, 20), qRgb(0, 255, 0));   // border
    EXPECT_EQ(image.pixel(60, 21), qRgb(255, 0, 0));   // inset line inside the border
    EXPECT_EQ(image.pixel(60, 22), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(60, 58), qRgb(255, 255, 255));  // no line along the bottom
    EXPECT_EQ(image.pixel(20, 40), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(21, 40), qRgb(255, 255, 255));  // nor down the sides
    EXPECT_EQ(qAlpha(image.pixel(60, 16)), 0);
}

TEST(KitBoxPainter, ClampsTheRadius)
{
    KitBoxPainter pill;
    pill.radius = 100;
    pill.fill = blue;
    const QImage image = paintBox(pill);
    // A pill of height 40 leaves its corners empty and its ends round.
    EXPECT_EQ(qAlpha(image.pixel(21, 21)), 0);
    EXPECT_EQ(qAlpha(image.pixel(21, 40)), 255);

    KitBoxPainter thick;
    thick.radius = 4;
    thick.fill = Color{1, 1, 1, 1};
    thick.border = blue;
    thick.borderWidth = 6;
    const QImage framed = paintBox(thick);
    // The inner shape has square corners: white right up to the corner of the hole.
    EXPECT_EQ(framed.pixel(26, 26), qRgb(255, 255, 255));
    EXPECT_EQ(framed.pixel(25, 26), qRgb(0, 0, 255));
}

TEST(KitBoxPainter, ShadowsOnlyOutsideAndOnlyWhenVisible)
{
    KitBoxPainter painter;
    painter.radius = 6;
    painter.fill = Color{1, 1, 1, 0.3};
    painter.shadows = {{Color{0, 0, 0, 0.5}, {0, 4}, 6, 0}};
    const QImage image = paintBox(painter);
    EXPECT_EQ(image.pixel(60, 40), qRgba(77, 77, 77, 77));  // the translucent fill alone
    EXPECT_GT(qAlpha(image.pixel(60, 62)), 30);             // the shadow below

    painter.shadows = {{Color{0, 0, 0, 0}, {0, 4}, 6, 0}};
    const QImage none = paintBox(painter);
    EXPECT_EQ(qAlpha(none.pixel(60, 62)), 0);
    EXPECT_EQ(painter.overhang(), 0);
}

TEST(KitBoxPainter, RepaintsOnlyForAChange)
{
    KitBoxPainter a;
    a.radius = 8;
    a.fill = red;
    a.shadows = {{Color{0, 0, 0, 0.2}, {0, 2}, 4, 0}};
    KitBoxPainter b = a;
    EXPECT_FALSE(b.shouldRepaint(a));
    b.shadows[0].spreadRadius = 1;
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    b.insetInside = true;
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    b.fill.reset();
    EXPECT_TRUE(b.shouldRepaint(a));
}

}  // namespace
