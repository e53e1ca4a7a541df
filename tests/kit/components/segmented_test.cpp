// The segmented control: selection, keys in both reading directions, the
// thumb's spring and its interruptions, reduced motion, and the radio group.

#include "components/segmented.h"
#include "kit_fixture.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Tests a segmented control whose selection belongs to its owner: a click, an arrow key or a
// reader's press reports a value, and the control changes once the owner writes it back with
// setValue. The fixture plays that owner, recording reports in chosen and storing them unless
// storing is off. These four options, with light at index 1 selected, are the starting point
// unless a test replaces them. Thumb positions are counted in segments, so 1.5 is halfway between
// the second and third.
QList<VerrinSegmentedOption> themes()
{
    return {{"system", "System"}, {"light", "Light"}, {"dark", "Dark"}, {"black", "Black"}};
}

class SegmentedTest : public KitFixture {
protected:
    SegmentedTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        before = new QPushButton("Before", window.get());
        control = new VerrinSegmentedControl(window.get());
        control->setLabel("Theme");
        control->setOptions(themes());
        control->setValue("light");
        control->setOnChanged([this](const QString& value) {
            chosen.push_back(value);
            if (storing) control->setValue(value);
        });
        after = new QPushButton("After", window.get());
        layout->addWidget(before);
        layout->addWidget(control);
        layout->addWidget(after);
    }

    void showActive()
    {
        show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A key on the focused segment, as the keyboard delivers it.
    void key(int key)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key(key));
    }

    // Gives -1 when focus is outside the segments, as on one of the two buttons, so comparing with
    // an index also shows that focus stayed in the control.
    int focusedSegment() const { return int(control->segments().indexOf(QApplication::focusWidget())); }

    QPushButton* before;
    VerrinSegmentedControl* control;
    QPushButton* after;
    QStringList chosen;
    bool storing = true;
};

TEST_F(SegmentedTest, CreatedWithASelectionTheThumbSitsInPlace)
{
    show();
    EXPECT_EQ(control->selectedIndex(), 1);
    EXPECT_TRUE(control->isThumbDrawn());
    EXPECT_FALSE(control->isThumbMoving());
    EXPECT_EQ(control->thumbPosition(), 1);
    EXPECT_EQ(control->thumbRect(), control->segmentRect(1));
    // Full width, equal segments inside the padded track.
    EXPECT_EQ(control->width(), window->contentsRect().width() - 2 * window->layout()->contentsMargins().left());
    EXPECT_DOUBLE_EQ(control->segmentRect(0).width(), control->segmentRect(3).width());
    EXPECT_DOUBLE_EQ(control->segmentRect(0).left(), 4);  // a hairline and 0.1875rem
    // The track adds 4 pixels above and below the 34 pixel segments. Those 4 are the 1 pixel
    // hairline plus 0.1875rem, or 3 pixels at 16 to the rem.
    EXPECT_EQ(control->height(), 34 + 8);
}

TEST_F(SegmentedTest, AValueMatchingNoOptionSelectsNothing)
{
    control->setValue("sepia");
    EXPECT_EQ(control->selectedIndex(), std::nullopt);
    EXPECT_FALSE(control->isThumbDrawn());
    // With nothing selected the tab stop falls back to the first segment, so that Tab still has a
    // way in.
    EXPECT_EQ(control->tabStop(), 0);
    for (VerrinPressable* segment : control->segments()) {
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(segment)->state().checked);
    }
    // Coming back shows the thumb in place: it was not shown before.
    control->setValue("dark");
    EXPECT_FALSE(control->isThumbMoving());
    EXPECT_EQ(control->thumbPosition(), 2);
}

TEST_F(SegmentedTest, ChoosingTheSelectedSegmentReportsNothing)
{
    show();
    QTest::mouseClick(control->segments()[1], Qt::LeftButton);
    EXPECT_TRUE(chosen.isEmpty());
    QTest::mouseClick(control->segments()[3], Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{"black"});
}

TEST_F(SegmentedTest, AnOwnerThatDoesNotStoreKeepsTheThumbWhereItIs)
{
    storing = false;
    show();
    QTest::mouseClick(control->segments()[2], Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{"dark"});
    // The report went out but setValue was not called, so the thumb has no new target. Moving it
    // early would show a choice the owner did not take.
    EXPECT_FALSE(control->isThumbMoving());
    EXPECT_EQ(control->thumbPosition(), 1);
}

struct SegmentedKeyCase {
    bool rtl;
    int from;
    int key;
    int to;
};

TEST_F(SegmentedTest, ArrowsMoveAndSelectWrappingAtBothEnds)
{
    // Right to left swaps Left and Right, while Up and Down keep their meaning. Movement wraps
    // over the four segments: from 3 one step on is (3 + 1) mod 4 = 0, and from 0 one step back is
    // 3, which right to left is reached with the Right key.
    const SegmentedKeyCase cases[] = {
        {false, 1, Qt::Key_Right, 2}, {false, 1, Qt::Key_Left, 0}, {false, 1, Qt::Key_Down, 2},
        {false, 1, Qt::Key_Up, 0},    {false, 3, Qt::Key_Right, 0}, {false, 0, Qt::Key_Left, 3},
        {true, 1, Qt::Key_Right, 0},  {true, 1, Qt::Key_Left, 2},  {true, 1, Qt::Key_Down, 2},
        {true, 1, Qt::Key_Up, 0},     {true, 0, Qt::Key_Right, 3}, {true, 3, Qt::Key_Left, 0},
    };
    showActive();
    for (const auto& c : cases) {
        control->setLayoutDirection(c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        control->setValue(themes()[c.from].value);
        control->segments()[c.from]->setFocus(Qt::TabFocusReason);
        key(c.key);
        EXPECT_EQ(control->selectedIndex(), c.to) << (c.rtl ? "rtl " : "ltr ") << c.from << " key " << c.key;
        EXPECT_EQ(focusedSegment(), c.to);
        EXPECT_TRUE(control->segments()[c.to]->pressState().focused);
    }
}

TEST_F(SegmentedTest, OtherKeysAreLeftToOthers)
{
    showActive();
    control->segments()[1]->setFocus(Qt::TabFocusReason);
    for (int k : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown, Qt::Key_A}) {
        key(k);
        EXPECT_EQ(control->selectedIndex(), 1);
        EXPECT_EQ(focusedSegment(), 1);
    }
    EXPECT_TRUE(chosen.isEmpty());
    // Enter and Space reach the segment's pressable and select it.
    control->segments()[3]->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    EXPECT_EQ(control->selectedIndex(), 3);
}

TEST_F(SegmentedTest, OneTabStopEntersOnTheSelectionAndTheNextTabLeaves)
{
    showActive();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(focusedSegment(), 1);
    EXPECT_TRUE(control->segments()[1]->pressState().focused);
    // Segments 2 and 3 are passed over: the selected segment is the single stop. Coming back with
    // Backtab therefore lands on 1 again, not on the last segment.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(focusedSegment(), 1);
}

TEST_F(SegmentedTest, TheThumbSpringsAndAnInterruptionStartsFromWhereItIsDrawn)
{
    show();
    QTest::mouseClick(control->segments()[3], Qt::LeftButton);
    ASSERT_TRUE(control->isThumbMoving());
    // No frame has run yet, so the thumb is still at its start. Three frames later it is between 1
    // and 3, which is the moment the next click interrupts.
    EXPECT_EQ(control->thumbPosition(), 1);
    frames(3);
    const double momentary = control->thumbPosition();
    EXPECT_GT(momentary, 1);
    EXPECT_LT(momentary, 3);

    QTest::mouseClick(control->segments()[0], Qt::LeftButton);
    EXPECT_EQ(control->thumbPosition(), momentary);
    frames(1);
    // One frame is enough to bring it closer to 0; speed left over from the move toward 3 may not
    // carry it further that way.
    EXPECT_LT(control->thumbPosition(), momentary);
    double previous = control->thumbPosition();
    // Ends when the spring reports rest, so a spring that never settled would hang the test here.
    // A step of a whole segment or more in one frame counts as a jump.
    while (control->isThumbMoving()) {
        frames(1);
        EXPECT_LT(std::abs(control->thumbPosition() - previous), 1.0);
        previous = control->thumbPosition();
    }
    EXPECT_EQ(control->thumbPosition(), 0);
}

TEST_F(SegmentedTest, ReducedMotionJumpsTheThumbButLabelsStillFade)
{
    // At 150 ms the label fade lasts about nine frames of 16 ms, so the colour after one frame can
    // be caught between its two ends.
    addSheet(":root { --verrin-duration-fast: 150ms; }");
    reducedMotion(true);
    show();
    const Color muted = control->labelColor(2);
    QTest::mouseClick(control->segments()[2], Qt::LeftButton);
    EXPECT_FALSE(control->isThumbMoving());
    EXPECT_EQ(control->thumbPosition(), 2);
    frames(1);
    const Color between = control->labelColor(2);
    EXPECT_NE(between, muted);
    EXPECT_NE(between, control->labelColor(1));
    settle(400);
    EXPECT_EQ(control->labelColor(2), VerrinTheme::of(control)->color(verrin::token::text));
    EXPECT_EQ(control->labelColor(1), muted);
}

TEST_F(SegmentedTest, RightToLeftPlacesTheFirstSegmentAtTheRight)
{
    control->setLayoutDirection(Qt::RightToLeft);
    show();
    EXPECT_GT(control->segmentRect(0).left(), control->segmentRect(1).left());
    EXPECT_EQ(control->segments()[0]->geometry(), control->segmentRect(0).toAlignedRect());
    EXPECT_EQ(control->thumbRect(), control->segmentRect(1));
}

TEST_F(SegmentedTest, WithOneOptionArrowsDoNothingAndTheThumbFillsTheTrack)
{
    control->setOptions({{"only", "Only"}});
    control->setValue("only");
    showActive();
    control->segments()[0]->setFocus(Qt::TabFocusReason);
    // A step in a ring of one ends where it began, and choosing the selected segment reports
    // nothing, so chosen stays empty.
    key(Qt::Key_Right);
    key(Qt::Key_Up);
    EXPECT_EQ(control->selectedIndex(), 0);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(control->thumbRect(), QRectF(control->rect()).adjusted(4, 4, -4, -4));
}

TEST_F(SegmentedTest, GrowingOrShrinkingTheOptionsKeepsTheRemainingSegments)
{
    // A copy of the pointers, compared by address alone. The same widgets must survive, since
    // focus and press state live in them; the entries past the new end are not touched after the
    // shrink.
    const auto kept = control->segments();
    auto more = themes();
    more.append(VerrinSegmentedOption{"sepia", "Sepia"});
    control->setOptions(more);
    ASSERT_EQ(control->segments().size(), 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(control->segments()[i], kept[i]);
    control->setOptions(themes().mid(0, 2));
    ASSERT_EQ(control->segments().size(), 2);
    EXPECT_EQ(control->segments()[0], kept[0]);
    EXPECT_EQ(control->segments()[1], kept[1]);
}

TEST_F(SegmentedTest, ReadersMeetARadioGroupOfRadioButtons)
{
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Theme");
    ASSERT_EQ(group->childCount(), 4);
    const QStringList names{"System", "Light", "Dark", "Black"};
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* segment = group->child(i);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->text(QAccessible::Name), names[i]);
        EXPECT_TRUE(segment->state().checkable);
        EXPECT_EQ(segment->state().checked, i == 1);
        EXPECT_FALSE(segment->state().disabled);
    }
    // A reader's press takes the same road as a click: it is reported, the fixture stores it, and
    // the checked state moves from segment 1 to 2.
    group->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, QStringList{"dark"});
    EXPECT_TRUE(group->child(2)->state().checked);
    EXPECT_FALSE(group->child(1)->state().checked);
}

TEST_F(SegmentedTest, TheSelectedLabelIsDrawnOnTheThumb)
{
    show();
    settle(400);
    const QImage image = shot();
    // Thumb and segment rectangles are in the control's coordinates while the picture is of the
    // window, so both are moved by the control's position.
    const QRect thumb = control->thumbRect().toAlignedRect().translated(control->pos());
    const QRect other = control->segmentRect(3).toAlignedRect().translated(control->pos());
    // The thumb's face differs from the bare track, and both carry text.
    const QPoint thumbCorner = thumb.topLeft() + QPoint(6, 6);
    const QPoint trackCorner = other.topLeft() + QPoint(6, 6);
    EXPECT_NE(image.pixelColor(thumbCorner), image.pixelColor(trackCorner));
    auto inked = [&](const QRect& area, QColor ground) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) count += image.pixelColor(x, y) != ground;
        }
        return count;
    };
    // The inset of 8 keeps the rounded corners and edges out of the count, and the threshold of 20
    // pixels asks for real glyphs rather than a stray smoothed pixel.
    EXPECT_GT(inked(thumb.adjusted(8, 8, -8, -8), image.pixelColor(thumbCorner)), 20);
    EXPECT_GT(inked(other.adjusted(8, 8, -8, -8), image.pixelColor(trackCorner)), 20);
}

TEST_F(SegmentedTest, ContentIsDrawnInPlaceOfTheLabelWhichReadersStillHear)
{
    // A square of the ink it is given, noting each paint's box and colour.
    struct Square : VerrinSegmentContent {
        QSizeF size() const override { return {40, 20}; }
        void paint(QPainter& painter, const QRectF& box, const Color& ink) const override
        {
            painter.fillRect(box, qcolorOf(ink));
            boxes->append(box);
        }
        // paint is const, so the list sits behind a shared pointer: the pointer stays fixed while
        // the list it points to can grow.
        std::shared_ptr<QList<QRectF>> boxes = std::make_shared<QList<QRectF>>();
    };
    auto square = std::make_shared<Square>();
    auto options = themes();
    options[3].content = square;
    control->setOptions(options);
    show();
    settle(400);
    const QImage image = shot();
    ASSERT_FALSE(square->boxes->isEmpty());
    // The last paint is the one that counts, since earlier ones may have happened before the
    // layout and colours had settled.
    const QRectF box = square->boxes->last();
    const QRectF segment = control->segmentRect(3);
    EXPECT_EQ(box.size(), QSizeF(40, 20));
    EXPECT_EQ(box.center(), segment.center()) << "centred in its segment";
    const QPoint middle = box.center().toPoint() + control->pos();
    EXPECT_EQ(image.pixelColor(middle).rgba(), qcolorOf(control->labelColor(3)).rgba());

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
    EXPECT_EQ(group->child(3)->text(QAccessible::Name), "Black");
}

}  // namespace
