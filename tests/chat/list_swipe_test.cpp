// Rows dragged sideways to pin, archive or delete, and the list pulled past its
// top to read it again: driven with the mouse and a touchpad's scroll events,
// offscreen, and checked on what the page draws mid-gesture and what the phone
// is asked.

#include "chat/list/swipe_actions.h"
#include "list_actions_fixture.h"
#include "shell/token_names.h"
#include "test_names.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace velan::test {
namespace {

// Colours as the grab gives them: 8 bits a channel, a step off where a shade was rounded.
bool near(const QColor& a, const QColor& b)
{
    // Each channel is compared by itself, so a red of 211 accepts 209 to 213. Alpha is not
    // compared.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
           && std::abs(a.blue() - b.blue()) <= 2;
}

// The offset is signed: positive is a drag to the right, negative to the left. The width matters
// because the delete limit depends on it.
struct StageCase {
    const char* name;
    double offset;
    double width;
    SwipeStage stage;
};

class SwipeStageTable : public ::testing::TestWithParam<StageCase> {};

TEST_P(SwipeStageTable, TheOffsetReachesItsStage)
{
    const StageCase& c = GetParam();
    EXPECT_EQ(SwipeActions::stageFor(c.offset, c.width), c.stage);
}

// Each limit is paired with a value 0.1 short of it. Pin and archive start 76 from rest. Delete
// starts at 208 in a row 300 wide, although 0.58 of that width is only 174, and at 290 in a row
// 500 wide, which is 0.58 of it: the larger of the two counts.
INSTANTIATE_TEST_SUITE_P(Cases, SwipeStageTable,
                         ::testing::Values(StageCase{"RestIsNone", 0, 300, SwipeStage::none},
                                           StageCase{"PinFrom76", 76, 300, SwipeStage::pin},
                                           StageCase{"JustShortOfPin", 75.9, 300, SwipeStage::none},
                                           StageCase{"ArchiveFrom76", -76, 300, SwipeStage::archive},
                                           StageCase{"NarrowRowDeletesAtTheFloor", -208, 300, SwipeStage::delete_},
                                           StageCase{"JustShortOfTheFloor", -207.9, 300, SwipeStage::archive},
                                           StageCase{"WideRowDeletesAtItsShare", -290, 500, SwipeStage::delete_},
                                           StageCase{"WideRowStillArchives", -289.9, 500, SwipeStage::archive}),
                         NamedBy<&StageCase::name>());

TEST(SwipeActionsModel, TheRightSideIsDampedAndStopsTheLeftFollowsToTheRowsWidth)
{
    // The clock is not handed to the swipe, yet advancing it is what moves the spring back on, so
    // it has to live as long as the swipe is used.
    FakeClock clock;
    SwipeActions swipe;
    swipe.setWidth(180);
    swipe.grab();
    swipe.drag(1000);
    // A drag of 1000 is cut off at 76 plus 0.45 of a further 152, which is 144.4.
    EXPECT_DOUBLE_EQ(swipe.shown(), 76 + 152 * 0.45) << "144.4 at most";
    EXPECT_TRUE(swipe.showsLabel());
    swipe.letGo();
    // The spring back has to be over before the next grab, or that grab would start from wherever
    // the row still was and the sums below would be off.
    clock.advance(SwipeActions::kBackMs + 16);
    swipe.grab();
    swipe.drag(209);
    EXPECT_FALSE(swipe.showsLabel()) << "the pin label shows only past a raw drag of about 209.3";
    // drag() adds to the gesture rather than setting it, so this makes 209.5 in total, just past
    // the point where the label appears.
    swipe.drag(0.5);
    EXPECT_TRUE(swipe.showsLabel());
    swipe.letGo();
    clock.advance(SwipeActions::kBackMs + 16);

    // A row narrower than the delete floor never reaches delete.
    swipe.grab();
    swipe.drag(-1000);
    // The left side is not damped: -1000 stops at the row's own width of 180, which is past 76 for
    // archive but short of the 208 that delete needs.
    EXPECT_DOUBLE_EQ(swipe.shown(), -180);
    EXPECT_EQ(swipe.stage(), SwipeStage::archive);
}

TEST(SwipeActionsModel, LettingGoHandsBackTheStageAndAGrabMidSpringBackContinuesFromWhereItIs)
{
    FakeClock clock;
    SwipeActions swipe;
    swipe.setWidth(400);
    swipe.grab();
    swipe.drag(-100);
    // The stage is handed out once, as the return value. A caller that asks stage() after letting
    // go reads none, while the offset is still -100 and has yet to glide home.
    EXPECT_EQ(swipe.letGo(), SwipeStage::archive);
    EXPECT_EQ(swipe.stage(), SwipeStage::none);
    EXPECT_DOUBLE_EQ(swipe.shown(), -100) << "the glide starts where the row was let go";
    clock.advance(SwipeActions::kBackMs / 2);
    const double midway = swipe.shown();
    EXPECT_LT(midway, 0);
    // At half the time fewer than 20 of the 100 pixels may be left, so a linear glide, still at
    // -50, would fail here.
    EXPECT_GT(midway, -100 * 0.2) << "ease-out: most of the way home by half the time";
    swipe.grab();
    EXPECT_DOUBLE_EQ(swipe.shown(), midway) << "caught where it was, no jump";
    swipe.drag(-10);
    EXPECT_DOUBLE_EQ(swipe.shown(), midway - 10);
    swipe.letGo();
    clock.advance(SwipeActions::kBackMs + 16);
    EXPECT_TRUE(swipe.isIdle());
    EXPECT_EQ(swipe.shown(), 0);
}

// A gesture is split in two, dragBy() or dragFrom() and then release(), so that a test can grab
// the page and read the swipe while the button is still down.
class ListSwipeTest : public ListActionsFixture {
protected:
    // The rows come newest first, so thread 5 is the top row and thread 1 the bottom one.
    void openFive()
    {
        for (qint64 id = 1; id <= 5; ++id) hold(id);
        phoneApplies();
        open();
        list = screen->list();
    }
    QPoint rowCenter(qint64 id) const
    {
        // Looked up by the row's key on each call, so the answer follows a thread whose row has
        // moved, as after pinning.
        return list->itemRect(list->indexOf(QStringLiteral("swipe-%1").arg(id))).center().toPoint();
    }
    const SwipeActions* swipeOf(qint64 id) const
    {
        // Null when the row has no swipe, as while selecting, so a test that expects one should
        // check before reading through it.
        return list->swipe(list->indexOf(QStringLiteral("swipe-%1").arg(id)));
    }
    // Presses on the row and moves the pointer by dx in steps, without letting go.
    void dragBy(qint64 id, int dx, int dy = 0) { dragFrom(rowCenter(id), dx, dy); }
    void dragFrom(QPoint from, int dx, int dy)
    {
        // The press starts the gesture on the row under this point; the moves that follow carry no
        // release, so the swipe stays in hand.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        const int steps = 8;
        // Multiplying before dividing keeps the last step exact: for a dx of 60 the pointer goes
        // to 7, 15, 22, 30, 37, 45, 52 and 60.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(list->viewport(), from + QPoint(dx * i / steps, dy * i / steps));
        last = from + QPoint(dx, dy);
    }
    void release()
    {
        // Lets go where dragFrom() stopped, so a drag has to come first; a release elsewhere would
        // not match the distance dragged.
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, last);
        drainEvents();
    }
    // The colour of the view's pixel, in logical pixels.
    QColor at(const QImage& image, QPoint p) const
    {
        // The grab is of the whole window in device pixels, so the point is moved from the
        // viewport to the window and then scaled.
        const QPoint global = list->viewport()->mapTo(window.get(), p);
        return image.pixelColor(global * image.devicePixelRatio());
    }
    void wheel(QPoint at, QPoint pixels, Qt::ScrollPhase phase)
    {
        // The pixel delta carries the distance; the angle delta is set to twice that. sendEvent()
        // delivers at once, so the swipe can be read as soon as this returns.
        QWheelEvent event(at, list->viewport()->mapToGlobal(at), pixels, pixels * 2, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(list->viewport(), &event);
    }

    // Null until openFive() has run or a test has set it after opening the screen itself.
    ConversationListView* list = nullptr;
    QPoint last;
};

TEST_F(ListSwipeTest, DraggedRightTheRowShowsThePinLayerAndLettingGoPinsIt)
{
    openFive();
    dragBy(3, 150);
    frames(10);  // the layer's colour settles
    ASSERT_TRUE(swipeOf(3));
    EXPECT_EQ(swipeOf(3)->stage(), SwipeStage::pin);
    const QImage mid = shot();
    const QPoint row = rowCenter(3);
    const QColor pin(0xd3, 0x8b, 0x00);
    EXPECT_TRUE(near(at(mid, {4, row.y()}), pin)) << "the pin layer on the uncovered left";
    // The right side is damped, so 150 dragged shows at most 76 + 74 * 0.45 = 109.3. The points
    // below are measured from what is shown, not from the drag.
    const int moved = int(swipeOf(3)->shown());
    EXPECT_GT(moved, 100);
    const QColor card = verrin::qcolorOf(tokens()->color(token::paper2));
    const auto bottom = [&](qint64 id) {
        return int(list->itemRect(list->indexOf(QStringLiteral("swipe-%1").arg(id))).bottom()) - 8;
    };
    EXPECT_TRUE(near(at(mid, {moved + 3, row.y()}), verrin::qcolorOf(tokens()->color(verrin::token::bg))))
        << "the row moved right, on the page colour";
    EXPECT_TRUE(near(at(mid, {moved + 120, bottom(3)}), card)) << "its card moved with it";
    // Rows that are not dragged stay where they are.
    EXPECT_FALSE(near(at(mid, {4, rowCenter(4).y()}), pin));
    EXPECT_TRUE(near(at(mid, {120, bottom(4)}), card));

    release();
    idle();
    // Letting go asks the phone once; a second request would mean that the stage was handed out
    // twice.
    ASSERT_EQ(calls->count("threadFlag"), 1);
    EXPECT_EQ(calls->last("threadFlag")->arg("name"), QVariant("pinned"));
    EXPECT_EQ(calls->last("threadFlag")->arg("on"), QVariant(true));
    EXPECT_EQ(shownIds().first(), 3) << "pinned first";
    // The swipe is looked up afresh after the glide, because the row is now at the top of the
    // list.
    settle(400);
    EXPECT_TRUE(swipeOf(3)->isIdle()) << "the row sprang back";
}

TEST_F(ListSwipeTest, DraggedLeftTheRowArchivesOrAsksToDeleteByHowFar)
{
    openFive();
    // A short drag left archives.
    dragBy(4, -120);
    frames(10);
    // 120 is past the 76 for archive and short of the smallest delete limit, 208.
    EXPECT_EQ(swipeOf(4)->stage(), SwipeStage::archive);
    const QImage archiving = shot();
    EXPECT_TRUE(near(at(archiving, {list->viewport()->width() - 4, rowCenter(4).y()}), QColor(0x4f, 0x5b, 0xd5)));
    release();
    idle();
    ASSERT_EQ(calls->count("archive"), 1);
    EXPECT_EQ(calls->last("archive")->arg("thread"), QVariant(qint64(4)));
    EXPECT_EQ(toastText(), "Archived");
    EXPECT_FALSE(shownIds().contains(4));

    // A long drag left asks before deleting; the label names it.
    dragBy(2, -(list->viewport()->width() - 40));
    frames(10);
    // All but 40 pixels of the viewport's width were dragged, which passes both delete limits when
    // the row is at least 248 wide.
    EXPECT_EQ(swipeOf(2)->stage(), SwipeStage::delete_);
    EXPECT_TRUE(swipeOf(2)->showsLabel());
    const QImage deleting = shot();
    const int y = rowCenter(2).y();
    EXPECT_TRUE(near(at(deleting, {list->viewport()->width() - 4, y}), QColor(0xdd, 0x3a, 0x30)));
    // Looks at 140 by 21 pixels at the right end. The layer's red has a lightness of about 134, so
    // it cannot be counted as white.
    int white = 0;
    for (int x = list->viewport()->width() - 140; x < list->viewport()->width(); ++x)
        for (int dy = -10; dy <= 10; ++dy) white += at(deleting, {x, y + dy}).lightness() > 240 ? 1 : 0;
    EXPECT_GT(white, 40) << "the white icon and label on the red layer";
    release();
    settle(400);
    EXPECT_EQ(calls->count("deleteThreads"), 0) << "nothing is deleted before the answer";
    EXPECT_FALSE(sheetTitle().isEmpty()) << "the delete question is asked";
}

TEST_F(ListSwipeTest, ADragShortOfAStageSnapsBackAndDoesNothing)
{
    openFive();
    dragBy(3, 60);
    frames(10);
    // 60 is short of 76, so letting go has no stage to act on.
    EXPECT_EQ(swipeOf(3)->stage(), SwipeStage::none);
    const QImage mid = shot();
    EXPECT_TRUE(near(at(mid, {4, rowCenter(3).y()}), verrin::qcolorOf(tokens()->color(token::paper3))))
        << "the quiet layer before a stage";
    release();
    settle(400);
    EXPECT_TRUE(swipeOf(3)->isIdle());
    EXPECT_EQ(calls->count("threadFlag"), 0);
    EXPECT_EQ(calls->count("archive"), 0);
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4, 3, 2, 1}));
}

TEST_F(ListSwipeTest, WhileSelectingADragDoesNothing)
{
    openFive();
    screen->state()->setSelected({1});
    drainEvents();
    dragBy(3, 150);
    frames(10);
    EXPECT_EQ(swipeOf(3), nullptr);
    release();
    idle();
    EXPECT_EQ(calls->count("threadFlag"), 0);
}

TEST_F(ListSwipeTest, ATouchpadsHorizontalScrollSwipesTheRowUnderThePointer)
{
    openFive();
    const QPoint row = rowCenter(2);
    wheel(row, {0, 0}, Qt::ScrollBegin);
    // Six steps of -20 add up to -120, past the archive limit; the end phase then does what
    // releasing the mouse does.
    for (int i = 0; i < 6; ++i) wheel(row, {-20, 0}, Qt::ScrollUpdate);
    EXPECT_EQ(swipeOf(2)->stage(), SwipeStage::archive);
    wheel(row, {0, 0}, Qt::ScrollEnd);
    idle();
    ASSERT_EQ(calls->count("archive"), 1);
    EXPECT_EQ(calls->last("archive")->arg("thread"), QVariant(qint64(2)));

    // A touchpad that reports no end: the gesture ends when its events stop.
    wheel(rowCenter(3), {30, 2}, Qt::NoScrollPhase);
    for (int i = 0; i < 4; ++i) wheel(rowCenter(3), {30, 0}, Qt::NoScrollPhase);
    // 30 and four times 30 make 150, enough for pin even when damped. The slight vertical 2 in the
    // first event does not turn the gesture into a scroll.
    EXPECT_EQ(swipeOf(3)->stage(), SwipeStage::pin);
    // With no end phase, one millisecond past the quiet time stands for letting go; until then the
    // stage is held and nothing is asked.
    clock.advance(ConversationListView::kWheelQuietMs + 1);
    idle();
    ASSERT_EQ(calls->count("threadFlag"), 1);
    EXPECT_EQ(calls->last("threadFlag")->arg("thread"), QVariant(qint64(3)));
}

struct PullCase {
    const char* name;
    int pull;
    bool touchpad;
    bool loads;
};

// The fixture is already a test class, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ListPullTest : public ListSwipeTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(ListPullTest, PulledPastTheTopByMoreThan60AndLetGoTheListIsReadAgain)
{
    const PullCase& c = GetParam();
    openFive();
    // Taken after opening, so that the first read is not counted; a difference of 1 below means
    // exactly one more.
    const int generation = screen->state()->generation();
    const QPoint top = rowCenter(5);
    if (c.touchpad) {
        wheel(top, {0, 0}, Qt::ScrollBegin);
        // Goes in tens with the rest as a last step, so the steps add up to the pull even when it
        // is not a multiple of ten.
        for (int done = 0; done < c.pull; done += 10) wheel(top, {0, std::min(10, c.pull - done)}, Qt::ScrollUpdate);
        EXPECT_DOUBLE_EQ(list->pulled(), c.pull);
        wheel(top, {0, 0}, Qt::ScrollEnd);
    } else {
        dragBy(5, 0, c.pull);
        // A pull is followed one for one, unlike a drag to the right.
        EXPECT_DOUBLE_EQ(list->pulled(), c.pull);
        // What the pull uncovers: the first row's card drawn lower by the pull, nothing where it was.
        const QImage mid = shot();
        const QColor card = verrin::qcolorOf(tokens()->color(token::paper2));
        const int x = list->viewport()->width() / 2 + 40;
        EXPECT_TRUE(near(at(mid, {x, c.pull + 6}), card));
        EXPECT_FALSE(near(at(mid, {x, 6}), card));
        EXPECT_EQ(list->itemRect(0).top(), 0) << "the rows keep their places; only the drawing moves";
        release();
    }
    idle();
    EXPECT_EQ(screen->state()->generation() - generation, c.loads ? 1 : 0);
    settle(400);
    EXPECT_EQ(list->pulled(), 0) << "the list springs back";
    EXPECT_EQ(calls->count("threadFlag") + calls->count("archive"), 0) << "a pull swipes nothing";
}

// 60 and 61 stand on either side of the limit: a pull of exactly 60 reads nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ListPullTest,
                         ::testing::Values(PullCase{"Mouse61", 61, false, true}, PullCase{"Mouse60", 60, false, false},
                                           PullCase{"Touchpad80", 80, true, true},
                                           PullCase{"Touchpad40", 40, true, false}),
                         NamedBy<&PullCase::name>());

TEST_F(ListSwipeTest, APullAwayFromTheTopScrollsInstead)
{
    for (qint64 id = 1; id <= 40; ++id) hold(id);
    open();
    list = screen->list();
    // Forty rows make the list long enough to scroll. At 200, a drag of 100 cannot bring it back
    // to the top, so no part of it may become a pull.
    list->verticalScrollBar()->setValue(200);
    const int generation = screen->state()->generation();
    dragFrom(QPoint(list->viewport()->width() / 2, 100), 0, 100);
    EXPECT_EQ(list->pulled(), 0);
    release();
    idle();
    EXPECT_EQ(screen->state()->generation(), generation);
}

}  // namespace
}  // namespace velan::test
