// The switch: a controlled value, the thumb's spring, right-to-left, reduced
// motion, the disabled look and what readers are told.

#include "components/switch.h"
#include "kit_fixture.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QPushButton>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// The fixture plays the owner of a controlled switch: each press lands in `requests`, and the
// switch's value follows only while `storing` is true, so a test can tell the request from the
// change. The window is laid out but not shown here, which lets a test set direction or reduced
// motion before it calls show().
class SwitchTest : public KitFixture {
protected:
    SwitchTest()
    {
        auto* layout = new QHBoxLayout(window.get());
        before = new QPushButton("Before", window.get());
        toggle = new VerrinSwitch(window.get());
        toggle->setLabel("Automatic updates");
        // The value is stored from inside the callback, so by the time click() returns the thumb
        // already has its new target and tests can read offset or colour without running a frame.
        toggle->setOnChanged([this](bool value) {
            requests.push_back(value);
            if (storing) toggle->setValue(value);
        });
        layout->addWidget(before);
        layout->addWidget(toggle);
        layout->addStretch();
    }

    void click()
    {
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    }

    // Offsets drawn on each frame until the thumb rests.
    std::vector<double> run()
    {
        // The cap of 200 frames keeps a thumb that never rests from hanging the test. The list is
        // empty when nothing is moving, so run() has to follow a press that was stored.
        std::vector<double> seen;
        while (toggle->isMoving() && seen.size() < 200) {
            frames(1);
            seen.push_back(toggle->thumbOffset());
        }
        return seen;
    }

    QPushButton* before;
    VerrinSwitch* toggle;
    std::vector<bool> requests;
    bool storing = true;
};

TEST_F(SwitchTest, APressAsksForTheOppositeAndAnOwnerThatKeepsItMovesTheThumb)
{
    show();
    EXPECT_EQ(toggle->size(), QSize(44, 26));
    EXPECT_EQ(toggle->thumbOffset(), 0);

    // With nothing stored the value stays false, so this press and the next one both ask for true.
    storing = false;
    click();
    EXPECT_EQ(requests, std::vector<bool>{true});
    EXPECT_FALSE(toggle->isMoving());
    frames(5);
    EXPECT_EQ(toggle->thumbOffset(), 0);

    storing = true;
    click();
    const auto seen = run();
    ASSERT_GE(seen.size(), 3u);
    // The first frame must land strictly between the ends: it has moved, but not jumped. The full
    // travel is 18, the width of 44 less a gap of 2 at each end and the thumb's 22.
    EXPECT_GT(seen[0], 0);
    EXPECT_LT(seen[0], 18);
    EXPECT_EQ(toggle->thumbOffset(), 18);  // snapped exactly
    EXPECT_EQ(toggle->value(), true);
    // Keyboard toggles too.
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(requests.back(), false);
    run();
    EXPECT_EQ(toggle->thumbOffset(), 0);
}

TEST_F(SwitchTest, TogglingAgainMidFlightReversesFromWhereTheThumbIs)
{
    show();
    click();
    frames(3);
    const double position = toggle->thumbOffset();
    const double speed = toggle->thumbVelocity();
    // These are assertions because the comparisons below mean nothing unless the thumb is in
    // flight, clear of both ends.
    ASSERT_GT(position, 2);
    ASSERT_LT(position, 16);
    ASSERT_GT(speed, 0);

    click();
    // No frame runs between the reading and the press, so exact equality holds only if reversing
    // keeps both position and speed.
    EXPECT_EQ(toggle->thumbOffset(), position);
    EXPECT_EQ(toggle->thumbVelocity(), speed);
    frames(1);
    // Still carried on by its speed for a moment, then back: never a jump to either end.
    EXPECT_GT(toggle->thumbOffset(), position - 3);
    EXPECT_LT(toggle->thumbOffset(), 18);
    const auto seen = run();
    EXPECT_EQ(toggle->thumbOffset(), 0);
    // No frame may cover 6 of the 18 pixels, which catches a snap to the end later in the flight.
    // The step into `seen[0]` is outside this loop; the checks before run() cover the start of the
    // reversal.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(std::abs(seen[i] - seen[i - 1]), 6);
}

TEST_F(SwitchTest, RightToLeftPutsTheOffThumbAtTheRight)
{
    window->setLayoutDirection(Qt::RightToLeft);
    show();
    const QRectF track = toggle->trackRect();
    // QRectF's right() is left plus width, unlike QRect's, so the gap of 2 needs no correction by
    // one.
    EXPECT_DOUBLE_EQ(toggle->thumbRect().right(), track.right() - 2);
    click();
    frames(2);
    const double moving = toggle->thumbRect().left();
    // At rest the off thumb's left edge is at right - 2 - 22. In a track from 0 to 44 that is 20,
    // and it travels down to 2, so anything below 20 has set off leftwards.
    EXPECT_LT(moving, track.right() - 2 - 22);
    run();
    EXPECT_DOUBLE_EQ(toggle->thumbRect().left(), track.left() + 2);
}

TEST_F(SwitchTest, ReducedMotionJumpsTheThumbButTheTrackStillFades)
{
    // The kit's own sheet ends fades at once under reduced motion; the code does not.
    addSheet(":root { --verrin-duration-fast: 150ms; }");
    reducedMotion(true);
    show();
    const Color off = toggle->trackColor();
    click();
    // No frame has run since the press, so the thumb got here without the spring.
    EXPECT_EQ(toggle->thumbOffset(), 18);
    EXPECT_FALSE(toggle->isMoving());
    frames(1);
    // One frame into a 150 ms fade the track has left the off colour but not reached the on
    // colour, hence the two inequality checks.
    const Color between = toggle->trackColor();
    EXPECT_NE(between, off);
    const Color on = VerrinTheme::of(toggle)->color(verrin::token::accentSolid);
    EXPECT_NE(between, on);
    settle(400);
    EXPECT_EQ(toggle->trackColor(), on);

    // With the kit's sheet the track changes at once as well.
    theme->setSheet(verrin::test::kitSheet());
    // This press turns the switch off again, so the thumb returns to 0 and the track to the border
    // colour, with no frame in between.
    click();
    EXPECT_EQ(toggle->thumbOffset(), 0);
    EXPECT_EQ(toggle->trackColor(), VerrinTheme::of(toggle)->color(verrin::token::border));
}

TEST_F(SwitchTest, DisabledItShowsItsValueAtHalfOpacityAndIgnoresInput)
{
    show();
    QImage image = shot();
    // The off thumb covers x from 2 to 24, so 38 is well clear of it, and 13 is half the height of
    // 26.
    const QPoint probe = toggle->geometry().topLeft() + QPoint(38, 13);  // the track, right of the thumb
    const QColor enabled = image.pixelColor(probe);

    toggle->setEnabled(false);
    click();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(requests.empty());
    image = shot();
    const QColor background = image.pixelColor(toggle->geometry().topLeft() + QPoint(-4, 13));
    const QColor disabled = image.pixelColor(probe);
    // Half of the track over the window.
    EXPECT_NEAR(disabled.redF(), (enabled.redF() + background.redF()) / 2, 0.02);
    EXPECT_NEAR(disabled.greenF(), (enabled.greenF() + background.greenF()) / 2, 0.02);

    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_TRUE(node->state().disabled);
    // The haptic mark itself remains on a disabled switch; only its kind is empty.
    EXPECT_FALSE(HapticTarget::markOf(toggle)->kind.has_value());
}

TEST_F(SwitchTest, ReadersMeetOneCheckableNode)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::CheckBox);
    EXPECT_EQ(node->text(QAccessible::Name), "Automatic updates");
    EXPECT_EQ(node->childCount(), 0);
    EXPECT_TRUE(node->state().checkable);
    EXPECT_FALSE(node->state().checked);
    EXPECT_FALSE(node->state().disabled);
    toggle->setValue(true);
    EXPECT_TRUE(node->state().checked);
    // The earlier setValue(true) is not reported, so `requests` holds just what this action asks
    // for: the opposite of the checked state.
    node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(requests, std::vector<bool>{false});
    EXPECT_EQ(HapticTarget::markOf(toggle)->kind, HapticKind::selection);
}

TEST_F(SwitchTest, TheRingShowsForKeyboardFocusOnly)
{
    show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Focus starts on the button before the switch, so that a single Tab later reaches the switch.
    before->setFocus();
    click();
    EXPECT_FALSE(toggle->hasFocus());
    EXPECT_FALSE(toggle->focusRing()->isVisible());
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(toggle->hasFocus());
    EXPECT_TRUE(toggle->focusRing()->isVisible());
    // The ring stands 5 pixels out on each side, 54 × 36 around a switch of 44 × 26.
    EXPECT_EQ(toggle->focusRing()->geometry(), toggle->geometry().adjusted(-5, -5, 5, 5));
}

// The switch is built without a parent, outside the window's theme. Once placed it must already be
// red, not fading there from the colour it was built with.
TEST_F(KitFixture, ASwitchBuiltBeforeItIsPlacedTakesItsThemesColoursAtOnce)
{
    addSheet(":root { --verrin-border: #ff0000; }");
    auto* late = new VerrinSwitch();
    late->setParent(window.get());
    show();
    EXPECT_EQ(late->trackColor(), (Color{1, 0, 0, 1}));
}

std::optional<Color> redThumb(const Tokens&)
{
    return Color{1, 0, 0, 1};
}

TEST_F(SwitchTest, TheThumbTakesTheOverridesColourWhenOneIsGiven)
{
    show();
    // The thumb's rectangle is in the switch's coordinates while shot() covers the window, so the
    // centre is mapped first.
    const QPoint centre = toggle->mapTo(window.get(), toggle->thumbRect().center().toPoint());
    const QColor own = shot().pixelColor(centre);
    EXPECT_GT(own.lightnessF(), 0.95);  // the kit's near-white thumb

    // The override arrives after the switch has been drawn once, so this also covers a switch
    // already on screen.
    new VerrinOverrides(window.get(), {redThumb, nullptr, nullptr});
    toggle->update();
    EXPECT_EQ(shot().pixelColor(centre), QColor(Qt::red));
}

}  // namespace
