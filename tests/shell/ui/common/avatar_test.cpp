// Avatars with their photos and initials, the speaking avatar's rings, the
// spinner, the logo and the round icon button.

#include "core/phone_errors.h"
#include "fake_calls.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/ripple_avatar/ripple_avatar.h"
#include "tokens/view/typography.h"
#include "ui/shell_fixture.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QtEndian>

using namespace velan;
using velan::test::drainEvents;

namespace {

QByteArray png(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A bitmap header that declares a picture far larger than it holds.
QByteArray hugeBitmapHeader(int width, int height)
{
    QByteArray bytes(54, '\0');
    auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, bytes.data() + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 24);
    bytes.append(QByteArray(16, '\x7f'));
    return bytes;
}

TEST(DecodePicture, ScalesToCoverAndCutsTheMiddle)
{
    const QImage out = decodePicture(png(QSize(200, 100), Qt::red), QSize(40, 40));
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.size(), QSize(40, 40));
    EXPECT_EQ(out.pixelColor(20, 20), QColor(Qt::red));
    // A small picture is enlarged to cover.
    EXPECT_EQ(decodePicture(png(QSize(8, 8), Qt::blue), QSize(32, 32)).size(), QSize(32, 32));
}

TEST(DecodePicture, RefusesWhatItCannotOrShouldNotDecode)
{
    EXPECT_TRUE(decodePicture(QByteArray("not a picture at all"), QSize(40, 40)).isNull());
    EXPECT_TRUE(decodePicture(QByteArray(), QSize(40, 40)).isNull());
    // Declared far past the limits: refused from the header, before any decoding.
    EXPECT_TRUE(decodePicture(hugeBitmapHeader(30000, 30000), QSize(40, 40)).isNull());
    EXPECT_TRUE(decodePicture(hugeBitmapHeader(9000, 9000), QSize(40, 40)).isNull());
    EXPECT_TRUE(decodePicture(QByteArray(PictureLimits::maxBytes + 1, 'x'), QSize(40, 40)).isNull());
    EXPECT_GT(QImageReader::allocationLimit(), 0);
}

class MarksTest : public test::ShellFixture {
protected:
    MarksTest()
    {
        row = new QHBoxLayout(window.get());
    }

    QHBoxLayout* row;
};

TEST_F(MarksTest, AFaceShowsInitialsUntilThePhotoArrives)
{
    test::UsingFakeCalls calls;
    calls->on("photo").hold();
    auto* avatar = new Avatar({Person(QStringLiteral("+15550102030"), QStringLiteral("Ada Lovelace"),
                                      QStringLiteral("content://photo/1"))},
                              40);
    row->addWidget(avatar);
    show();
    AvatarFace* face = avatar->faces().first();
    EXPECT_FALSE(face->showsPhoto());
    EXPECT_EQ(face->shownInitials(), QStringLiteral("AL"));
    ASSERT_EQ(calls->count("photo"), 1);
    EXPECT_EQ(calls->last("photo")->arg(QStringLiteral("uri")).toString(), QStringLiteral("content://photo/1"));

    calls->last("photo")->answer(png(QSize(64, 64), Qt::green));
    test::waitUntil([&] { return face->showsPhoto(); }, 3000, "photo");
    const QImage image = face->grab().toImage();
    const double ratio = image.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(int(20 * ratio), int(20 * ratio)), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "clipped to a circle";
}

TEST_F(MarksTest, APictureThatFailsShowsTheInitials)
{
    test::UsingFakeCalls calls;
    calls->on("photo").answer(QByteArray("\x89PNG broken"));
    auto* broken = new Avatar({Person(QStringLiteral("a@b"), QStringLiteral("Grace Hopper"), QStringLiteral("p1"))}, 40);
    row->addWidget(broken);
    show();
    drainEvents();
    test::waitUntil([&] { return calls->count("photo") == 1 && calls->last("photo")->answered(); }, 3000);
    drainEvents();
    EXPECT_FALSE(broken->faces().first()->showsPhoto());
    EXPECT_EQ(broken->faces().first()->shownInitials(), QStringLiteral("GH"));
}

TEST_F(MarksTest, AFailedRequestShowsTheInitials)
{
    test::UsingFakeCalls calls;
    calls->on("photo").fail(PhoneError(QStringLiteral("no such photo")));
    auto* avatar = new Avatar({Person(QStringLiteral("x"), QStringLiteral("Cher"), QStringLiteral("p2"))}, 40);
    row->addWidget(avatar);
    show();
    drainEvents();
    EXPECT_FALSE(avatar->faces().first()->showsPhoto());
    EXPECT_EQ(avatar->faces().first()->shownInitials(), QStringLiteral("C"));
}

TEST_F(MarksTest, OneTwoOrNoPeople)
{
    auto* none = new Avatar({}, 40);
    auto* one = new Avatar({Person(QStringLiteral("+1"), QStringLiteral("Ann Lee"))}, 40);
    auto* two = new Avatar({Person(QStringLiteral("+1"), QStringLiteral("Ann Lee")),
                            Person(QStringLiteral("+2"), QStringLiteral("Bo Yu")), Person(QStringLiteral("+3"))},
                           40);
    row->addWidget(none);
    row->addWidget(one);
    row->addWidget(two);
    show();
    ASSERT_EQ(none->faces().size(), 1);
    EXPECT_TRUE(none->faces().first()->icon()->isVisible()) << "no initials: the person icon";
    EXPECT_EQ(verrin::VerrinTheme::of(none->faces().first())->colorOf(QStringLiteral("var(--hue)")),
              tokens()->colorOf(QStringLiteral("#0a6fe0")))
        << "an empty address has the hue blue";
    ASSERT_EQ(one->faces().size(), 1);
    EXPECT_EQ(one->faces().first()->faceSize(), 40);
    EXPECT_FALSE(one->faces().first()->icon()->isVisible());
    ASSERT_EQ(two->faces().size(), 2) << "further people are not drawn";
    EXPECT_DOUBLE_EQ(two->faces()[0]->faceSize(), 0.68 * 40);
    EXPECT_EQ(two->faces()[0]->pos(), QPoint(0, 0));
    const QPoint second = two->faces()[1]->mapTo(two, QPoint(0, 0));
    EXPECT_EQ(second.x() + int(std::ceil(0.68 * 40)), 40) << "bottom right";
    EXPECT_EQ(second.y() + int(std::ceil(0.68 * 40)), 40);
}

TEST_F(MarksTest, TheSpinnerTurnsUnlessAnimationsAreOff)
{
    auto* spinner = new VelanSpinner(22);
    row->addWidget(spinner);
    show();
    EXPECT_TRUE(spinner->isTurning());
    EXPECT_EQ(spinner->liveText(), QStringLiteral("Loading"));
    frames(10);
    EXPECT_GT(spinner->turn(), 0);
    reducedMotion(true);
    EXPECT_FALSE(spinner->isTurning());
    const double still = spinner->turn();
    frames(10);
    EXPECT_EQ(spinner->turn(), still);
    reducedMotion(false);
    EXPECT_TRUE(spinner->isTurning());

    auto* labelled = new VelanSpinner(16, QStringLiteral("Finding your phone"));
    row->addWidget(labelled);
    EXPECT_EQ(labelled->liveText(), QStringLiteral("Finding your phone"));
}

TEST_F(MarksTest, TheLogoHoldsTheMark)
{
    EXPECT_FALSE(VelanLogo::mark().isNull());
    auto* logo = new VelanLogo();
    row->addWidget(logo);
    show();
    EXPECT_EQ(logo->width(), int(tokens()->lenOf(QStringLiteral("2.75rem"))));
    const QImage image = logo->grab().toImage();
    const double ratio = image.devicePixelRatio();
    // A black tile with a light mark in its middle.
    EXPECT_EQ(image.pixelColor(int(8 * ratio), int(22 * ratio)), QColor(Qt::black));
    int light = 0;
    for (int y = int(14 * ratio); y < int(30 * ratio); ++y)
        for (int x = int(14 * ratio); x < int(30 * ratio); ++x) light += image.pixelColor(x, y).lightness() > 128;
    EXPECT_GT(light, 10);
}

TEST_F(MarksTest, AnIconTapWithoutActionIsDimmedAndDeaf)
{
    auto* plain = new IconTap({&icons::search, QStringLiteral("Search"), {}, 20, std::nullopt, false, std::nullopt});
    auto* filled = new IconTap({&icons::send, QStringLiteral("Send"), {}, 20, std::nullopt, true, std::nullopt});
    row->addWidget(plain);
    row->addWidget(filled);
    show();
    EXPECT_EQ(plain->glyphOpacity(), 0.4);
    EXPECT_EQ(filled->glyphOpacity(), 1.0);
    EXPECT_EQ(filled->fill({}), verrin::qcolorOf(tokens()->color(QStringLiteral("app-ink-4"))));
    EXPECT_FALSE(plain->isPressEnabled());
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
    QTest::mousePress(plain, Qt::LeftButton);
    EXPECT_FALSE(plain->pressState().pressed);
    QTest::mouseRelease(plain, Qt::LeftButton);
}

TEST_F(MarksTest, AnIconTapShrinksWhilePressed)
{
    int taps = 0;
    auto* tap = new IconTap({&icons::plus, QStringLiteral("Add"), [&] { ++taps; }, 20, std::nullopt, false, std::nullopt});
    row->addWidget(tap);
    show();
    EXPECT_EQ(tap->width(), int(tokens()->lenOf(QStringLiteral("2.75rem"))));
    EXPECT_EQ(tap->fill({}).alpha(), 0);
    QTest::mousePress(tap, Qt::LeftButton);
    EXPECT_EQ(tap->fill(tap->pressState()), verrin::qcolorOf(tokens()->color(QStringLiteral("app-paper-3"))));
    frames(3);
    EXPECT_LT(tap->faceScale(), 1);
    frames(8);
    EXPECT_DOUBLE_EQ(tap->faceScale(), 0.92);
    QTest::mouseRelease(tap, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    frames(8);
    EXPECT_DOUBLE_EQ(tap->faceScale(), 1);
}

TEST_F(MarksTest, RipplesFollowTheVoice)
{
    auto* quiet = new RippleAvatar(QStringLiteral("Ann"), 0.03, 44);
    row->addWidget(quiet);
    show();
    frames(5);
    EXPECT_FALSE(quiet->isRippling());
    EXPECT_LT(quiet->smoothed(), 0.02);

    quiet->setLevel(0.5);
    EXPECT_TRUE(quiet->isRippling());
    const double target = quiet->target();
    EXPECT_DOUBLE_EQ(target, std::clamp(1.6 * 0.5 + 0.35, 0.0, 1.0));
    frames(4);
    EXPECT_GT(quiet->smoothed(), 0.8) << "a quick rise";

    quiet->setLevel(0);
    const double before = quiet->smoothed();
    frames(1);
    EXPECT_NEAR(quiet->smoothed(), before * 0.92, 1e-9) << "a slow fall: 0.08 of the way each frame";
    EXPECT_TRUE(quiet->isRippling());
    settle(3000);
    EXPECT_LT(quiet->smoothed(), 0.02);
    EXPECT_FALSE(quiet->isRippling()) << "the ripple clock stops once the level has decayed";
}

TEST_F(MarksTest, AMutedAvatarNeverRipples)
{
    auto* muted = new RippleAvatar(QStringLiteral("Bo"), 0.9, 44, true);
    row->addWidget(muted);
    show();
    frames(10);
    EXPECT_FALSE(muted->isRippling());
    EXPECT_EQ(muted->target(), 0);
    muted->setLevel(1);
    EXPECT_FALSE(muted->isRippling());
}

TEST(RipplePath, SixtyFivePointsAroundTheCentre)
{
    const QPainterPath path = RippleAvatar::ringPath(QPointF(50, 50), 20, 0, 0, 0);
    // Without a level the ring is a plain circle of the base radius at phase 0.
    EXPECT_EQ(path.elementCount(), 65);  // a move and 64 lines; the last meets the first
    for (int i = 0; i < 65; ++i) {
        const QPointF p = path.elementAt(i);
        EXPECT_NEAR(std::hypot(p.x() - 50, p.y() - 50), 20, 1e-9);
    }
    // Ring 1 starts a third of the way out.
    const QPointF first = RippleAvatar::ringPath(QPointF(0, 0), 20, 1, 0, 0).elementAt(0);
    EXPECT_NEAR(first.x(), 20 + 20 * 0.85 / 3, 1e-9);
}

}  // namespace
