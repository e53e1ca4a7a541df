#include "chat/bubble_entrance.h"
#include "chat/effect_painter.h"

#include "message_view_fixture.h"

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

// A bubble of mine sent with an effect, entering above a newer incoming one, as
// the thread's list paints it.
class BubbleEntranceTest : public MessageViewFixture {
protected:
    BubbleEntranceTest()
    {
        window->resize(400, 400);
        view = new MessageView(window.get());
        view->setGeometry(window->rect());
    }

    static ThreadRow row(qint64 id, bool mine, const QString& body)
    {
        ThreadRow made;
        made.kind = ThreadRow::Kind::bubble;
        made.message = Message::from(QVariantMap{{"id", id},
                                                 {"kind", "sms"},
                                                 {"address", "+15550101"},
                                                 {"body", body},
                                                 {"date", qint64(1'700'000'000'000) + id * 1000},
                                                 {"outgoing", mine}});
        made.key = made.message->key();
        made.first = made.last = true;
        return made;
    }

    void entering(const QString& effect, bool animate)
    {
        ThreadRow entering = row(2, true, QStringLiteral("Good morning (sent with %1)").arg(effect));
        entering.animate = animate;
        showRows({row(4, false, QStringLiteral("newest")), row(3, false, QStringLiteral("newer")), entering});
    }

    // The thread's look is built anew on each call, so a scan reads its fill once.
    static bool mine(const QImage& image, const QColor& fill, int x, int y)
    {
        const QColor pixel = image.pixelColor(x, y);
        return std::abs(pixel.red() - fill.red()) + std::abs(pixel.green() - fill.green())
                   + std::abs(pixel.blue() - fill.blue())
               <= 6;
    }

    // The box the entering bubble's fill covers in the list.
    QRect fill()
    {
        const QImage image = viewShot();
        const QColor colour = look().mineFill;
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (mine(image, colour, x, y)) box = box.united(QRect(x, y, 1, 1));
        return box;
    }

    // How far the fill reaches left of a point and how high it stands through it:
    // the lines through the resting bubble's centre, which its rounded corners
    // and the list's right edge leave whole.
    QSizeF reach(const QPoint& centre)
    {
        const QImage image = viewShot();
        const QColor colour = look().mineFill;
        int left = centre.x(), top = centre.y(), bottom = centre.y();
        for (int x = 0; x < centre.x(); ++x)
            if (mine(image, colour, x, centre.y())) {
                left = x;
                break;
            }
        for (int y = 0; y < image.height(); ++y)
            if (mine(image, colour, centre.x(), y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        return {double(centre.x() - left), double(bottom - top + 1)};
    }

    // The same for a resting box `end` in a pose turned and scaled about its centre.
    static QSizeF posed(const QRect& end, const EntrancePose& pose)
    {
        return {end.width() / 2.0 * pose.scale / std::cos(pose.tilt), end.height() * pose.scale / std::cos(pose.tilt)};
    }
};

TEST_F(BubbleEntranceTest, EachEntranceStartsFromItsPoseAndSettlesExactlyInItsPlace)
{
    struct Row {
        const char* name;
        BubbleEffect effect;
    };
    for (const Row& r : {Row{"Slam", B::slam}, Row{"Loud", B::loud}, Row{"Gentle", B::gentle}}) {
        SCOPED_TRACE(r.name);
        view->setRows({});
        entering(QString::fromLatin1(r.name), false);
        const QRect end = fill();
        ASSERT_FALSE(end.isEmpty());
        const QSizeF rest = reach(end.center());
        view->setRows({});
        entering(QString::fromLatin1(r.name), true);
        // The first frame shows the start pose, about the bubble's centre.
        const QSizeF start = reach(end.center());
        const QSizeF first = posed(end, entrancePose(r.effect, 0));
        EXPECT_NEAR(start.width(), first.width(), 0.05 * first.width() + 3);
        EXPECT_NEAR(start.height(), first.height(), 0.05 * first.height() + 3);
        // Half-way, as its pose there says.
        frames(1);
        ms(BubbleEntrance::kDurationMs / 2);
        const QSizeF middle = reach(end.center());
        const QSizeF half = posed(end, entrancePose(r.effect, 0.5));
        EXPECT_NEAR(middle.width(), half.width(), 0.05 * half.width() + 3);
        EXPECT_NEAR(middle.height(), half.height(), 0.05 * half.height() + 3);
        ms(BubbleEntrance::kDurationMs);
        EXPECT_EQ(fill(), end);
        EXPECT_EQ(reach(end.center()), rest);
    }
}

TEST_F(BubbleEntranceTest, AnEntranceNotToPlayOrWithAnimationsOffShowsItsEndStateFromTheFirstFrame)
{
    entering(QStringLiteral("Slam"), false);
    const QRect end = fill();
    frames(5);
    EXPECT_EQ(fill(), end);

    media.setDisableAnimations(true);
    view->setRows({});
    entering(QStringLiteral("Loud"), true);
    EXPECT_EQ(fill(), end);
    frames(5);
    EXPECT_EQ(fill(), end);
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
