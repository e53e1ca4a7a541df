// The message popover's entrance and exit: the panel grows from its top corner on
// the bubble's side as it opens and shrinks back as it closes, on the test clock,
// and its surfaces cast their shadows over the dimmed thread.

#include "thread_screen_fixture.h"

#include "chat/view/reaction_chip.h"
#include "test_names.h"

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <functional>

namespace velan::test {
namespace {

TEST(PopoverScaleTest, GrowsWithAnOvershootAndShrinksSlowlyAtFirst)
{
    EXPECT_DOUBLE_EQ(popoverScale(0, false), 0.8);
    EXPECT_DOUBLE_EQ(popoverScale(1, false), 1.0);
    EXPECT_DOUBLE_EQ(popoverScale(1, true), 1.0);
    EXPECT_DOUBLE_EQ(popoverScale(0, true), 0.8);
    // Opening runs ahead of a straight line and past full size before it settles.
    EXPECT_GT(popoverScale(0.25, false), 0.85);
    double most = 0;
    for (int i = 0; i <= 100; ++i) most = std::max(most, popoverScale(i / 100.0, false));
    EXPECT_GT(most, 1.0);
    // Closing runs back along an ease-in curve: below a straight line on the way.
    EXPECT_LT(popoverScale(0.5, true), 0.9);
    EXPECT_GT(popoverScale(0.5, true), 0.8);
}

struct PopoverSide {
    const char* name;
    bool outgoing;
    QRectF anchor;
};

const PopoverSide kPopoverIncoming{"incoming", false, QRectF(20, 100, 220, 40)};
const PopoverSide kPopoverOutgoing{"outgoing", true, QRectF(320, 100, 220, 40)};

class PopoverFixture : public ThreadScreenFixture {
protected:
    MessagePopover* open(const PopoverSide& side, QList<ScreenEffect> effects = {},
                         QStringList quick = {QStringLiteral("👍"), QStringLiteral("❤️")})
    {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        PopoverContent content;
        content.anchor = side.anchor;
        content.outgoing = side.outgoing;
        content.quick = quick;
        content.entries = {Choice{QStringLiteral("Copy text"), nullptr, [] {}, false},
                           Choice{QStringLiteral("Delete message"), nullptr, [] {}, true}};
        content.effects = effects;
        showMessagePopover(root->current()->page(), content);
        drainEvents();
        return shown<MessagePopover>();
    }
    QImage render() const { return window->grab().toImage(); }
    static int lightness(const QImage& image, QPointF at) { return QColor(image.pixel(at.toPoint())).lightness(); }
    // A point of a surface of the panel, in the window.
    QPointF inWindow(QWidget* surface, QPointF at) const { return QPointF(surface->mapTo(window.get(), at.toPoint())); }
};

class PopoverMotionTest : public PopoverFixture, public ::testing::WithParamInterface<PopoverSide> {};

TEST_P(PopoverMotionTest, GrowsFromTheBubblesSideThenStandsAtFullSize)
{
    MessagePopover* popover = open(GetParam());
    ASSERT_NE(popover, nullptr);
    EXPECT_DOUBLE_EQ(popover->scale(), 0.8);
    frames(2);
    EXPECT_GT(popover->scale(), 0.8);
    EXPECT_LT(popover->scale(), 1.0);
    // The corner on the bubble's side stays where it stands at rest; the far one has moved in.
    const QTransform pose = popover->panelTransform();
    const double width = popover->panel()->width();
    const QPointF near(GetParam().outgoing ? width : 0, 0);
    const QPointF far(GetParam().outgoing ? 0 : width, popover->panel()->height());
    EXPECT_EQ(pose.map(near), near);
    EXPECT_LT(QLineF(pose.map(far), near).length(), QLineF(far, near).length() * 0.99);
    settle();
    EXPECT_EQ(popover->scale(), 1.0);
    EXPECT_TRUE(popover->panelTransform().isIdentity());
}

TEST_P(PopoverMotionTest, ShrinksTowardsTheBubblesSideAsItCloses)
{
    MessagePopover* popover = open(GetParam());
    ASSERT_NE(popover, nullptr);
    settle();
    QWidget* menu = popover->menu();
    const bool out = GetParam().outgoing;
    // Inside the menu, in a row's padding on the bubble's side, and at its far bottom corner.
    const QPointF near = inWindow(menu, QPointF(out ? menu->width() - 8 : 8, menu->height() / 2.0));
    const QPointF far = inWindow(menu, QPointF(out ? 6 : menu->width() - 6, menu->height() - 6));
    const QImage rest = render();

    ASSERT_TRUE(popover->press(QStringLiteral("Copy text")));
    frames(3);
    ASSERT_EQ(shown<MessagePopover>(), nullptr);  // no longer the current route, still on its way out
    EXPECT_LT(popover->scale(), 1.0);
    const QImage leaving = render();
    // The near side still shows the fading surface; the far corner is already the dimmed thread.
    EXPECT_LT(std::abs(lightness(leaving, near) - lightness(rest, near)), 20);
    EXPECT_GT(lightness(rest, far) - lightness(leaving, far), 40);
    settle();
    EXPECT_EQ(root->shownRoutes().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sides, PopoverMotionTest, ::testing::Values(kPopoverIncoming, kPopoverOutgoing),
                         NamedBy<&PopoverSide::name>());

// The incoming popover at rest, as drawn.
class PopoverRestTest : public PopoverFixture {
protected:
    void SetUp() override
    {
        popover = open(kPopoverIncoming);
        ASSERT_NE(popover, nullptr);
        settle();
        image = render();
    }
    MessagePopover* popover = nullptr;
    QImage image;
};

TEST_F(PopoverRestTest, SurfacesCastAShadowOverTheDimmedThread)
{
    QWidget* menu = popover->menu();
    // Just under the menu's middle, against the same dimmed thread far from the panel.
    const QPointF under = inWindow(menu, QPointF(menu->width() / 2.0, menu->height() + 8));
    const QPointF plain(under.x(), window->height() - 20);
    EXPECT_GT(lightness(image, plain) - lightness(image, under), 8);
}

TEST_F(PopoverRestTest, TheReactionsCapsuleIsRoundAtItsEnds)
{
    QWidget* capsule = popover->capsule();
    const QPointF middle = inWindow(capsule, QPointF(capsule->height() / 2.0, 3));
    // Its top left corner lies outside the rounded end: the dimmed thread shows there, not the capsule's row.
    const QPointF corner = inWindow(capsule, QPointF(5, 5));
    EXPECT_GT(lightness(image, middle) - lightness(image, corner), 40);
}

// How wide the coloured emoji of a quick reaction is, in its own pixels (a focus ring is grey).
int popoverInkWidth(QWidget* reaction)
{
    const QImage face = reaction->grab().toImage();
    int left = face.width(), right = -1;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (qAlpha(face.pixel(x, y)) > 128 && QColor(face.pixel(x, y)).hsvSaturation() > 120) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right - left;
}

TEST_F(PopoverRestTest, AQuickReactionGrowsAQuarterWhileHeld)
{
    verrin::VerrinPressable* reaction = nullptr;
    for (auto* pressable : popover->capsule()->findChildren<verrin::VerrinPressable*>())
        if (pressable->label() == QStringLiteral("React 👍")) reaction = pressable;
    ASSERT_NE(reaction, nullptr);
    const int rest = popoverInkWidth(reaction);
    ASSERT_GT(rest, 0);
    QTest::mousePress(reaction, Qt::LeftButton, {}, reaction->rect().center());
    settle(120);
    const int held = popoverInkWidth(reaction);
    EXPECT_NEAR(double(held) / rest, 1.25, 0.1);
    QTest::mouseRelease(reaction, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(popoverInkWidth(reaction), rest) << "let go, it is at its size again";
}

// How many pixels of a rectangle of an image stand out from its corner's (an
// emoji's, on the capsule's surface).
int popoverInk(const QImage& image, const QRect& box)
{
    const double ratio = image.devicePixelRatio();
    const QRect pixels(QPoint(int(box.left() * ratio), int(box.top() * ratio)),
                       QSize(int(box.width() * ratio), int(box.height() * ratio)));
    if (!image.rect().contains(pixels)) return 0;
    const QColor surface = image.pixelColor(pixels.topLeft());
    int ink = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - surface.red()) + std::abs(c.green() - surface.green())
                    + std::abs(c.blue() - surface.blue())
                > 90)
                ++ink;
        }
    return ink;
}

// A way to bring the next quick reaction of the capsule into view.
struct ReachCase {
    const char* name;
    std::function<void(ReactionRow& row, int next)> step;
};

class PopoverReachTest : public PopoverFixture, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(PopoverReachTest, AllElevenQuickReactionsCanBeBroughtIntoTheCapsule)
{
    QApplication::setActiveWindow(window.get());
    MessagePopover* popover = open(kPopoverIncoming, {}, quickReactions());
    ASSERT_NE(popover, nullptr);
    settle();
    ReactionRow* row = popover->reactions();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->reactions().size(), 11);
    ASSERT_LT(row->width(), row->sizeHint().width()) << "the capsule is narrower than its eleven reactions";
    const QRect inside = row->rect();
    int shown = 0;
    for (int i = 0; i < 11; ++i) {
        GetParam().step(*row, i);
        drainEvents();
        const QRect circle = row->circleOf(i).toAlignedRect().adjusted(1, 1, -1, -1);
        EXPECT_TRUE(inside.contains(circle)) << i;
        const QRect inWindow(row->mapTo(window.get(), circle.topLeft()), circle.size());
        if (inside.contains(circle) && popoverInk(render(), inWindow) > 20) ++shown;
    }
    EXPECT_EQ(shown, 11);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PopoverReachTest,
    ::testing::Values(ReachCase{"Keyboard",
                                [](ReactionRow& row, int next) {
                                    if (next == 0) row.button(0)->setFocus(Qt::TabFocusReason);
                                    else QTest::keyClick(row.button(next - 1), Qt::Key_Right);
                                    EXPECT_TRUE(row.button(next)->hasFocus()) << next;
                                }},
                      ReachCase{"VerticalWheel",
                                [](ReactionRow& row, int next) {
                                    for (int notch = 0; notch < 20 && row.circleOf(next).right() > row.width();
                                         ++notch) {
                                        const QPointF at = QRectF(row.rect()).center();
                                        QWheelEvent wheel(at, row.mapToGlobal(at), QPoint(), QPoint(0, -120),
                                                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                                        QApplication::sendEvent(&row, &wheel);
                                    }
                                }}),
    NamedBy<&ReachCase::name>());

using PopoverMenuTest = PopoverFixture;

TEST_F(PopoverMenuTest, TheMenuGrowsToThePageShownFromItsTopCentre)
{
    MessagePopover* popover = open(kPopoverIncoming, screenEffects());
    ASSERT_NE(popover, nullptr);
    settle();
    QWidget* menu = popover->menu();
    const QSize main = menu->size();
    ASSERT_TRUE(popover->press(QStringLiteral("Effects: react with one over the whole screen")));
    frames(3);
    const QSize between = menu->size();
    settle();
    const QSize effects = menu->size();
    ASSERT_GT(effects.height(), main.height()) << "the effects page is the longer one";
    EXPECT_GT(between.height(), main.height());
    EXPECT_LT(between.height(), effects.height());
    // Each page stands at its own size, centred under the surface's top edge.
    for (QWidget* page : menu->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_EQ(page->y(), 0);
        EXPECT_LE(std::abs(page->geometry().center().x() - menu->rect().center().x()), 1);
    }
    // Back to the main page, the menu shrinks to it again.
    ASSERT_TRUE(popover->press(QStringLiteral("Back to the menu")));
    settle();
    EXPECT_EQ(menu->size(), main);
}

}  // namespace
}  // namespace velan::test
