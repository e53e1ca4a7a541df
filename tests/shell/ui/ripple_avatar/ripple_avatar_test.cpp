// The speaking avatar: its rings follow the voice, a muted one stays still, the
// ring's path and the letter it shows.

#include "shell/ui/ripple_avatar/ripple_avatar.h"
#include "ui/shell_fixture.h"

#include <QHBoxLayout>
#include <QPainterPath>
#include <cmath>

using namespace velan;

namespace {

class RippleAvatarTest : public test::ShellFixture {
protected:
    RippleAvatarTest() { row = new QHBoxLayout(window.get()); }

    QHBoxLayout* row;
};

TEST_F(RippleAvatarTest, RipplesFollowTheVoice)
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

TEST_F(RippleAvatarTest, AMutedAvatarNeverRipples)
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

TEST(RippleLetter, FirstGraphemeUpperCased)
{
    struct Case {
        const char* name;
        const char* letter;
    };
    for (const Case& c :
         {Case{"ada", "A"}, Case{"@@@", "?"}, Case{"", "?"}, Case{"  @ben ", "B"}, Case{"\u00e9lise", "\u00c9"},
          // A flag is two code points and one character; a family emoji joins several.
          Case{"\U0001F1EB\U0001F1F7 Paris", "\U0001F1EB\U0001F1F7"},
          Case{"\U0001F468\u200D\U0001F469\u200D\U0001F467 home", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
          Case{"e\u0301cole", "E\u0301"}}) {
        EXPECT_EQ(RippleAvatar::letterOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.letter)) << c.name;
    }
}

}  // namespace
