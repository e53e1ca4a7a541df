#include "chat/bubble_entrance.h"
#include "chat/effect_painter.h"

#include "chat_fixture.h"

#include <QPainter>

#include <cmath>

using namespace velan;
using namespace velan::test;

namespace {

using B = BubbleEffect;

TEST(EntrancePoses, EachEffectsScaleAndTiltAtItsStartMiddleAndEnd)
{
    struct Row {
        BubbleEffect effect;
        double v;
        double scale;
        double tilt;
    };
    const Row rows[] = {
        // Slam falls from 2.4 times its size, turned counter-clockwise, to a little under its size...
        {B::slam, 0, 2.4, -0.12},
        {B::slam, 0.35 - 1e-9, 0.9, 0},
        // ...steps to 1 and wobbles about it, ending upright at exactly 1.
        {B::slam, 0.35, 1, 0},
        {B::slam, 0.35 + 0.65 / 6, 1 - 0.1 * (1 - (0.35 + 0.65 / 6)), 0},
        {B::slam, 1, 1, 0},
        // Loud swells to about one and a half and shakes.
        {B::loud, 0, 1, 0},
        {B::loud, 0.5, 1.495, 0},
        {B::loud, 0.05, 1 + 0.55 * std::sin(M_PI * 0.05) * 0.99, 0.05 * 0.95},
        {B::loud, 1, 1, 0},
        // Gentle grows in from under half its size.
        {B::gentle, 0, 0.45, 0},
        {B::gentle, 1, 1, 0},
        {B::invisibleInk, 0, 1, 0},
        {B::invisibleInk, 0.5, 1, 0},
    };
    for (const Row& row : rows) {
        const EntrancePose pose = entrancePose(row.effect, row.v);
        EXPECT_NEAR(pose.scale, row.scale, 1e-6) << effectName(row.effect).toStdString() << " " << row.v;
        EXPECT_NEAR(pose.tilt, row.tilt, 1e-6) << effectName(row.effect).toStdString() << " " << row.v;
    }
    // Gentle only grows; slam's wobble stays within a tenth of the size.
    for (double v = 0; v < 1; v += 0.01) {
        EXPECT_LE(entrancePose(B::gentle, v).scale, entrancePose(B::gentle, v + 0.01).scale + 1e-12);
        if (v >= 0.35) {
            EXPECT_NEAR(entrancePose(B::slam, v).scale, 1, 0.1);
        }
    }
}

TEST(EntrancePoses, TheTransformScalesThenTurnsAboutTheCentre)
{
    const QRectF box(10, 20, 100, 40);
    const QTransform transform = entranceTransform({2, -M_PI / 2}, box);
    // The centre stays; the right end goes up as it turns counter-clockwise.
    const QPointF centre = transform.map(box.center());
    EXPECT_NEAR(centre.x(), 60, 1e-9);
    EXPECT_NEAR(centre.y(), 40, 1e-9);
    const QPointF rightEnd = transform.map(QPointF(110, 40));
    EXPECT_NEAR(rightEnd.x(), 60, 1e-9);
    EXPECT_NEAR(rightEnd.y(), 40 - 100, 1e-9);
    EXPECT_TRUE(entranceTransform({}, box).isIdentity());
}

// A red block of content, entering inside a roomy grey window.
class BubbleEntranceTest : public ChatFixture {
protected:
    BubbleEntranceView* entering(BubbleEffect effect, bool animate)
    {
        window->setAutoFillBackground(true);
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, Qt::red);
        content->setPalette(palette);
        content->setFixedSize(60, 30);
        view = new BubbleEntranceView(effect, animate, content, window.get());
        view->setGeometry(170, 135, 60, 30);
        return view;
    }

    // The box the red content covers in the window, and where its top-most red pixel is.
    struct Red {
        QRect box;
        QPoint top;
    };
    Red red()
    {
        const QImage image = shot();
        Red found;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.red() < 200 || pixel.green() > 60) continue;
                if (found.box.isNull()) found.top = {x, y};
                found.box = found.box.united(QRect(x, y, 1, 1));
            }
        }
        return found;
    }

    BubbleEntranceView* view = nullptr;
};

TEST_F(BubbleEntranceTest, SlamStartsLargeAndTurnedThenSettlesExactlyInItsPlace)
{
    entering(B::slam, true);
    show();
    // The first frame shows the start: 2.4 times the size, turned 0.12 counter-clockwise.
    const Red start = red();
    const double w = 60 * 2.4, h = 30 * 2.4;
    EXPECT_NEAR(start.box.width(), w * std::cos(0.12) + h * std::sin(0.12), 3);
    EXPECT_NEAR(start.box.height(), w * std::sin(0.12) + h * std::cos(0.12), 3);
    EXPECT_NEAR(start.box.center().x(), 200, 2);
    EXPECT_NEAR(start.box.center().y(), 150, 2);
    // Counter-clockwise: the right end is the highest.
    EXPECT_GT(start.top.x(), 200);
    // Its place in the layout does not change.
    EXPECT_EQ(view->geometry(), QRect(170, 135, 60, 30));

    frames(1);
    EXPECT_TRUE(view->entrance().isRunning());
    ms(450);
    EXPECT_NEAR(view->entrance().value(), 0.5, 0.03);
    const Red middle = red();
    EXPECT_NEAR(middle.box.width(), 60 * view->entrance().pose().scale, 3);

    ms(500);
    EXPECT_FALSE(view->entrance().isRunning());
    EXPECT_EQ(red().box, QRect(170, 135, 60, 30));
}

TEST_F(BubbleEntranceTest, LoudAndGentleSwellAndGrowAboutTheCentre)
{
    struct Row {
        BubbleEffect effect;
        double scaleAtStart;
        double scaleAtMiddle;
    };
    for (const Row& row : {Row{B::loud, 1, 1.495}, Row{B::gentle, 0.45, 0.45 + 0.55 * effectEaseOut(0.5)}}) {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        theme = new verrin::VerrinTheme(window.get(), appSheet(), {{"platform", "desktop"}, {"theme", "light"}},
                                        nullptr, &media);
        entering(row.effect, true);
        show();
        EXPECT_NEAR(red().box.width(), 60 * row.scaleAtStart, 2) << effectName(row.effect).toStdString();
        frames(1);
        ms(450);
        const double v = view->entrance().value();
        ASSERT_NEAR(v, 0.5, 0.03);
        const EntrancePose pose = entrancePose(row.effect, v);
        EXPECT_NEAR(pose.scale, row.scaleAtMiddle, 0.05);
        const Red middle = red();
        EXPECT_NEAR(middle.box.width(), 60 * pose.scale * std::cos(pose.tilt) + 30 * pose.scale * std::abs(std::sin(pose.tilt)), 3);
        EXPECT_NEAR(middle.box.center().x(), 200, 2);
        ms(500);
        EXPECT_EQ(red().box, QRect(170, 135, 60, 30)) << effectName(row.effect).toStdString();
    }
}

TEST_F(BubbleEntranceTest, AnEntranceNotToPlayShowsItsEndStateFromTheFirstFrame)
{
    entering(B::slam, false);
    show();
    EXPECT_EQ(red().box, QRect(170, 135, 60, 30));
    frames(5);
    EXPECT_FALSE(view->entrance().isRunning());
    EXPECT_EQ(view->entrance().value(), 1);
}

TEST_F(BubbleEntranceTest, WithAnimationsDisabledTheEntranceShowsItsEndState)
{
    media.setDisableAnimations(true);
    entering(B::loud, true);
    show();
    EXPECT_EQ(red().box, QRect(170, 135, 60, 30));
    frames(5);
    EXPECT_FALSE(view->entrance().isRunning());
    EXPECT_EQ(red().box, QRect(170, 135, 60, 30));
}

TEST(BubbleEntrances, OnlyTheFirstBeginCountsAndANewEffectTakesOverMidway)
{
    FakeClock clock;
    int moved = 0;
    BubbleEntrance entrance(B::slam, [&] { ++moved; });
    entrance.begin(true, false);
    entrance.begin(false, false);
    EXPECT_EQ(entrance.value(), 0);
    entrance.run();
    clock.advance(450);
    EXPECT_GT(moved, 10);
    entrance.setEffect(B::gentle);
    EXPECT_NEAR(entrance.pose().scale, entrancePose(B::gentle, entrance.value()).scale, 1e-12);
    clock.advance(500);
    EXPECT_FALSE(entrance.isRunning());
    EXPECT_EQ(entrance.pose().scale, 1);
}

}  // namespace
