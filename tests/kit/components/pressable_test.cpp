// The pressable's keys, pointer, focus and accessibility, and the focus ring.

#include "components/pressable.h"
#include "kit_fixture.h"
#include "tokens/view/typography.h"

#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Exercises a pressable between two ordinary buttons, then the focus ring by itself. The helpers
// hand synthetic key and mouse events straight to the pressable, so neither needs the window to be
// active or the pointer to be over it; tests about real focus call showActive first and let Qt
// route Tab. The handler given in the constructor counts into presses, and tests compare that
// count with the press state, the scale and the accessibility node. The last two tests check the
// ring's geometry and then its pixels.
class PressableTest : public KitFixture {
protected:
    PressableTest()
    {
        auto* layout = new QHBoxLayout(window.get());
        // The three are created in the order Tab should visit them, because Qt's default focus
        // chain follows construction, not the layout.
        before = new QPushButton("Before", window.get());
        pressable = new VerrinPressable(window.get());
        pressable->setFixedSize(80, 32);
        pressable->setLabel("Send");
        pressable->setOnPress([this] { ++presses; });
        after = new QPushButton("After", window.get());
        layout->addWidget(before);
        layout->addWidget(pressable);
        layout->addWidget(after);
    }

    // Qt gives keyboard focus to a widget once its window is active, and activation arrives later
    // than the request, so this waits for it. A failed assertion returns from this helper, not
    // from the calling test.
    void showActive()
    {
        show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Sends the press and the release as a pair, so one call is one full keystroke. With repeat
    // set both are marked as auto-repeats, which is how a held key is imitated.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(pressable, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), repeat);
        QApplication::sendEvent(pressable, &release);
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        // Qt reports the buttons still down after the event, so a release lists none. A move has
        // no button of its own but still lists the held one; without it a drag would look like
        // plain hovering.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), pressable->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(pressable, &event);
    }

    QAccessibleInterface* node() { return QAccessible::queryAccessibleInterface(pressable); }

    QPushButton* before;
    VerrinPressable* pressable;
    QPushButton* after;
    int presses = 0;
};

struct PressableKeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    int activations;
};

TEST_F(PressableTest, EnterOrSpaceWithoutModifiersActivate)
{
    // The keypad modifier merely says where Enter was pressed, so that row still activates. With
    // Shift, Control, Alt or Meta the count stays 0.
    const PressableKeyCase cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 1},    {Qt::Key_Enter, Qt::KeypadModifier, 1},
        {Qt::Key_Space, Qt::NoModifier, 1},     {Qt::Key_Return, Qt::ShiftModifier, 0},
        {Qt::Key_Space, Qt::ControlModifier, 0}, {Qt::Key_Enter, Qt::AltModifier, 0},
        {Qt::Key_Space, Qt::MetaModifier, 0},   {Qt::Key_A, Qt::NoModifier, 0},
        {Qt::Key_Escape, Qt::NoModifier, 0},
    };
    for (const auto& c : cases) {
        presses = 0;
        key(c.key, c.modifiers);
        EXPECT_EQ(presses, c.activations) << "key " << c.key << " modifiers " << int(c.modifiers);
    }
    // Held down, the key's repeats activate again; none of it shows as a press.
    presses = 0;
    key(Qt::Key_Return);
    key(Qt::Key_Return, Qt::NoModifier, true);
    key(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(presses, 3);
    EXPECT_FALSE(pressable->pressState().pressed);
    frames(2);
    EXPECT_EQ(pressable->scale(), 1);
}

TEST_F(PressableTest, PointerPressesDoNotTakeFocusAndShowNoRing)
{
    showActive();
    before->setFocus();
    mouse(QEvent::MouseButtonPress, {10, 10});
    EXPECT_TRUE(pressable->pressState().pressed);
    mouse(QEvent::MouseButtonRelease, {10, 10});
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(pressable->pressState().pressed);
    EXPECT_FALSE(pressable->hasFocus());
    EXPECT_TRUE(before->hasFocus());
    EXPECT_FALSE(pressable->pressState().focused);

    // Tab reaches it, with the ring; the next Tab moves on.
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(pressable->hasFocus());
    EXPECT_TRUE(pressable->pressState().focused);
    QTest::keyClick(pressable, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_FALSE(pressable->pressState().focused);
}

TEST_F(PressableTest, FocusFollowsThePressHandlerAndTheFocusableFlag)
{
    struct Case {
        bool handler;
        bool focusable;
        bool reachedByTab;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        pressable->setOnPress(c.handler ? std::function<void()>([this] { ++presses; }) : nullptr);
        pressable->setFocusable(c.focusable);
        EXPECT_EQ(pressable->focusPolicy() == Qt::TabFocus, c.reachedByTab)
            << "handler " << c.handler << " focusable " << c.focusable;
    }
    // Losing its handler while focused gives the focus up.
    pressable->setFocusable(true);
    // The last row left the pressable without a handler; both conditions are put back so it can
    // take focus before losing it.
    pressable->setOnPress([this] { ++presses; });
    showActive();
    pressable->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pressable->hasFocus());
    pressable->setOnPress(nullptr);
    EXPECT_FALSE(pressable->hasFocus());
}

TEST_F(PressableTest, APressDraggedOffIsCancelled)
{
    mouse(QEvent::MouseButtonPress, {10, 10});
    ASSERT_TRUE(pressable->pressState().pressed);
    // The pressable is 80 wide, so x = 200 is well outside. Leaving ends the press for good:
    // moving back and releasing at the starting point still does not activate.
    mouse(QEvent::MouseMove, {200, 10});
    EXPECT_FALSE(pressable->pressState().pressed);
    mouse(QEvent::MouseMove, {10, 10});
    mouse(QEvent::MouseButtonRelease, {10, 10});
    EXPECT_EQ(presses, 0);
    // Other buttons do nothing.
    mouse(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton);
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(pressable->pressState().pressed);
}

TEST_F(PressableTest, HoverIsTrackedAndRepeatsChangeNothing)
{
    int changes = 0;
    QObject::connect(pressable, &VerrinPressable::pressStateChanged, [&] { ++changes; });
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(pressable, &enter);
    // The second enter finds the pressable hovered already, so no signal follows. Listeners can
    // count on one signal for one real change: one for entering, one for leaving.
    QApplication::sendEvent(pressable, &enter);
    EXPECT_TRUE(pressable->pressState().hovered);
    EXPECT_EQ(changes, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pressable, &leave);
    EXPECT_FALSE(pressable->pressState().hovered);
    EXPECT_EQ(changes, 2);
}

TEST_F(PressableTest, WithoutAHandlerItIsDisabled)
{
    pressable->setOnPress(nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(pressable, &enter);
    mouse(QEvent::MouseButtonPress, {10, 10});
    key(Qt::Key_Return);
    EXPECT_EQ(pressable->pressState(), (PressState{false, false, false, true}));
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(pressable->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(pressable->focusPolicy(), Qt::NoFocus);
    // The haptic mark is there, without a kind.
    ASSERT_TRUE(HapticTarget::markOf(pressable));
    EXPECT_EQ(HapticTarget::markOf(pressable)->kind, std::nullopt);

    // The same node is read before and after the handler returns, so its disabled state has to
    // follow the handler rather than be fixed at creation.
    QAccessibleInterface* n = node();
    EXPECT_TRUE(n->state().disabled);
    EXPECT_TRUE(n->actionInterface()->actionNames().isEmpty());

    pressable->setOnPress([this] { ++presses; });
    EXPECT_EQ(pressable->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(HapticTarget::markOf(pressable)->kind, HapticKind::light);
    EXPECT_FALSE(n->state().disabled);
}

TEST_F(PressableTest, HeldItShrinksToThePresetUnlessMotionIsReduced)
{
    pressable->setPressScale(PressScale::chip);
    show();
    mouse(QEvent::MouseButtonPress, {10, 10});
    // A single frame puts the scale strictly between 1 and the chip preset's 0.96, which shows
    // that it moves there gradually. After settling it must be exactly 0.96.
    frames(1);
    EXPECT_LT(pressable->scale(), 1);
    EXPECT_GT(pressable->scale(), 0.96);
    settle(400);
    EXPECT_EQ(pressable->scale(), 0.96);
    mouse(QEvent::MouseButtonRelease, {10, 10});
    settle(400);
    EXPECT_EQ(pressable->scale(), 1);

    reducedMotion(true);
    mouse(QEvent::MouseButtonPress, {10, 10});
    // Checked on every frame, since a brief shrink that recovered would be missed by a single
    // check at the end.
    for (int i = 0; i < 10; ++i) {
        frames(1);
        EXPECT_EQ(pressable->scale(), 1);
    }
    mouse(QEvent::MouseButtonRelease, {10, 10});
    EXPECT_EQ(presses, 2);
}

TEST_F(PressableTest, OneAccessibilityNodeWithLabelButtonEnabledAndToggled)
{
    QAccessibleInterface* n = node();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->role(), QAccessible::Button);
    EXPECT_EQ(n->text(QAccessible::Name), "Send");
    EXPECT_EQ(n->childCount(), 0);
    EXPECT_FALSE(n->state().disabled);
    EXPECT_FALSE(n->state().checkable);
    ASSERT_TRUE(n->actionInterface());
    EXPECT_EQ(n->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    n->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(pressable->pressState().pressed);

    pressable->setToggled(true);
    EXPECT_TRUE(n->state().checkable);
    EXPECT_TRUE(n->state().checked);
    pressable->setButton(false);
    EXPECT_EQ(n->role(), QAccessible::CheckBox);

    // The caller's node: the pressable keeps only its press action.
    pressable->setSkipSemantics(true);
    EXPECT_EQ(n->role(), QAccessible::Client);
    EXPECT_TRUE(n->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(n->state().checkable);
    n->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 2);
}

TEST_F(PressableTest, TheCurrentOneOfASetIsSelectedAndAMergingOneIsReadAlone)
{
    QAccessibleInterface* n = node();
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->state().selectable) << "not one of a set";
    // Selection has three states: unset, as above, means not selectable, while false means one of
    // a set but not the current one.
    pressable->setSelected(false);
    EXPECT_TRUE(n->state().selectable);
    EXPECT_FALSE(n->state().selected);
    pressable->setSelected(true);
    EXPECT_TRUE(n->state().selected);
    EXPECT_EQ(n->role(), QAccessible::Button) << "still a button a reader presses";

    // Its parts are what its label says: read once, with it, not again on their own.
    auto* part = new QLabel(QStringLiteral("Send"), pressable);
    part->show();
    ASSERT_EQ(n->childCount(), 1);
    pressable->setMergesChildren(true);
    // Count, lookup by index and reverse lookup have to agree, or a reader could still reach the
    // label by one of the paths.
    EXPECT_EQ(n->childCount(), 0);
    EXPECT_EQ(n->child(0), nullptr);
    EXPECT_EQ(n->indexOfChild(QAccessible::queryAccessibleInterface(part)), -1);
}

TEST_F(PressableTest, AutofocusTakesFocusWhenFirstShownWithItsRingOnlyOnceTheKeyboardIsUsed)
{
    // A pointer press somewhere: the focus the program gives next shows no ring.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent to the window, not the pressable, so it marks the last input as a pointer without
    // pressing the control.
    QApplication::sendEvent(window.get(), &press);
    pressable->setAutofocus(true);
    showActive();
    EXPECT_TRUE(pressable->hasFocus());
    EXPECT_FALSE(pressable->pressState().focused);
    // A key: the ring shows on the control that holds the focus.
    QTest::keyClick(window.get(), Qt::Key_Shift);
    // Shift on its own neither types nor moves focus, so the ring can be put down to the keyboard
    // having been used.
    EXPECT_TRUE(pressable->pressState().focused);
}

TEST_F(PressableTest, TheFaceIsPaintedFromThePressState)
{
    std::vector<PressState> seen;
    pressable->setFace([&](QPainter& painter, const QRectF& rect, const PressState& state) {
        seen.push_back(state);
        painter.fillRect(rect, state.pressed ? Qt::red : Qt::blue);
    });
    show();
    QImage image = shot();
    const QPoint centre = pressable->geometry().center();
    EXPECT_EQ(image.pixelColor(centre), QColor(Qt::blue));
    mouse(QEvent::MouseButtonPress, {10, 10});
    image = shot();
    EXPECT_EQ(image.pixelColor(centre), QColor(Qt::red));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().pressed);
}

// The outline grows by the second style value plus half the third. With 5 and 2 that is 6 a side:
// 100 by 30 becomes 112 by 42, and the corner radius goes from 8 to 14. With -1 and 2 the two
// cancel and nothing moves. The first call, with the default style, grows by 3 and rounds by half
// the new height, 32 / 2 = 16.
TEST(FocusRingGeometry, GrowsByTheGapAndKeepsCornersConcentric)
{
    const auto pill = focusRingGeometry(QRectF(0, 0, 44, 26), {});
    EXPECT_EQ(pill.rect, QRectF(-3, -3, 50, 32));
    EXPECT_EQ(pill.radius, 16);
    const auto rounded = focusRingGeometry(QRectF(0, 0, 100, 30), {8.0, 5, 2, std::nullopt});
    EXPECT_EQ(rounded.rect, QRectF(-6, -6, 112, 42));
    EXPECT_EQ(rounded.radius, 14);
    const auto inside = focusRingGeometry(QRectF(0, 0, 100, 30), {6.0, -1, 2, std::nullopt});
    EXPECT_EQ(inside.rect, QRectF(0, 0, 100, 30));
    EXPECT_EQ(inside.radius, 6);
}

TEST_F(KitFixture, TheRingIsDrawnAroundItsTargetOnlyWhileVisible)
{
    auto* target = new QWidget(window.get());
    target->setGeometry(100, 100, 44, 26);
    auto* ring = new VerrinFocusRing(target, {std::nullopt, 2, 2, Color{1, 0, 0, 1}});
    show();
    // Values 2 and 2 give an outline 3 pixels out, so the left sample is at x = 97, at half the
    // target's height: 100 + 26 / 2 = 113. The far point supplies the bare background.
    const QPoint left(100 - 3, 113), far(20, 20);
    QImage image = shot();
    EXPECT_EQ(image.pixelColor(left), image.pixelColor(far));

    ring->setRingVisible(true);
    image = shot();
    EXPECT_EQ(image.pixelColor(left), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(100 + 22, 100 - 3), QColor(Qt::red));  // top, beyond the target
    EXPECT_NE(image.pixelColor(100 + 22, 100 - 7), QColor(Qt::red));

    // It follows the target and stays out of the accessibility tree.
    target->move(200, 100);
    image = shot();
    EXPECT_EQ(image.pixelColor(200 - 3, 113), QColor(Qt::red));
    // The old place must be clear again; the ring moved without being told, since the test touched
    // the target alone.
    EXPECT_NE(image.pixelColor(left), QColor(Qt::red));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(ring)->state().invisible);

    ring->setRingVisible(false);
    image = shot();
    EXPECT_NE(image.pixelColor(200 - 3, 113), QColor(Qt::red));
}

}  // namespace
