// The navigation pill: rings in order with the current one filled, badges that
// cap at "99+", menus that open only on a secondary click or a long press and
// only with rows, the lengths screens keep clear of, and the hover tip's wait.

#include "components/glass.h"
#include "components/menu.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/nav_bar/hover_tip.h"
#include "shell/ui/nav_bar/nav_pill.h"
#include "tokens/names.h"
#include "ui/shell_fixture.h"

#include <QAccessible>
#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Drives the navigation pill and the hover tip with made-up pointer events and the fixture's
// clock, then reads back widget state, geometry and painted pixels. hover() and unhover() both
// move the real cursor and send the enter or leave event, because a tip needs the event to start
// its wait and the cursor's position when the wait ends. Pill tests build their bar with make()
// from the items of standard(), and each press that navigates leaves its key in `went`. Waits are
// checked one millisecond before their end and again at it, which works because the tests advance
// the clock themselves.
void hover(QWidget* widget)
{
    QCursor::setPos(widget->mapToGlobal(QPoint(2, 2)));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
}

// Undoes hover() with the same two steps. The cursor goes 200 pixels up and left of the widget's
// corner, so a check of its position agrees with the Leave that is sent.
void unhover(QWidget* widget)
{
    QCursor::setPos(widget->mapToGlobal(QPoint(-200, -200)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

// Holds one pill at the foot of the window and the list of keys that it asked to go to.
class NavPillTest : public test::ShellFixture {
protected:
    // Call it once in a test: it installs the window's layout, and a widget can have only one. The
    // stretch above the pill pushes it to the bottom edge.
    NavPill* make(QList<NavItem> items, const QString& current)
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        // The callback writes to the fixture, so a test reads `went` to see where a press led, or
        // that it led nowhere.
        auto* pill = new NavPill(std::move(items), false, current, [this](const QString& key) { went << key; });
        layout->addWidget(pill);
        return pill;
    }

    // The arguments are the badge counts of the archive and the settings; the other items have 0.
    // Tests that add a menu reach for index 3, the archive, and index 4, the settings, so the
    // order matters to them as well.
    static QList<NavItem> standard(int archived = 0, int unseen = 0)
    {
        return {NavItem{QStringLiteral("new"), &icons::messageSquarePlus, QStringLiteral("New chat"), 0, {}},
                NavItem{QStringLiteral("messages"), &icons::messageSquare, QStringLiteral("Messages"), 0, {}},
                NavItem{QStringLiteral("contacts"), &icons::contactRound, QStringLiteral("Contacts"), 0, {}},
                NavItem{QStringLiteral("archive"), &icons::archive, QStringLiteral("Archive"), archived, {}},
                NavItem{QStringLiteral("settings"), &icons::settings, QStringLiteral("Settings"), unseen, {}}};
    }

    QStringList went;
};

// 99 is the last count written out and 100 the first to be capped, so both sides of the limit are
// tested.
TEST(BadgeText, CapsAtNinetyNinePlus)
{
    EXPECT_EQ(badgeText(1), QStringLiteral("1"));
    EXPECT_EQ(badgeText(99), QStringLiteral("99"));
    EXPECT_EQ(badgeText(100), QStringLiteral("99+"));
    EXPECT_EQ(badgeText(4000), QStringLiteral("99+"));
}

TEST_F(NavPillTest, RingsInOrderWithTheCurrentOneAndTheirBadges)
{
    NavPill* pill = make(standard(0, 120), QStringLiteral("messages"));
    show();
    ASSERT_EQ(pill->rings().size(), 5);
    QStringList keys;
    for (NavRing* ring : pill->rings()) keys << ring->objectName();
    // A ring's object name is "nav-" and its item's key, and the list comparison checks the order
    // too.
    EXPECT_EQ(keys, (QStringList{"nav-new", "nav-messages", "nav-contacts", "nav-archive", "nav-settings"}));
    EXPECT_TRUE(pill->ring(QStringLiteral("messages"))->isCurrent());
    EXPECT_FALSE(pill->ring(QStringLiteral("new"))->isCurrent());
    EXPECT_EQ(pill->ring(QStringLiteral("archive"))->badge(), nullptr) << "a count of 0 shows no badge";
    QWidget* badge = pill->ring(QStringLiteral("settings"))->badge();
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    // The badge lies over part of the button, so it must let the mouse through or a click on that
    // corner would miss the ring.
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Over the button's top end corner: 6 above, 6 beyond its end.
    QWidget* button = pill->ring(QStringLiteral("settings"))->button();
    // The badge's position is measured in the pill's body, so the button is mapped into the same
    // coordinates before the two are compared.
    const QRect b(button->mapTo(pill->body(), QPoint(0, 0)), button->size());
    EXPECT_EQ(badge->y(), b.top() - 6);
    // Both right edges are inclusive, so they compare without a correction: a button ending at 147
    // has a badge ending at 153.
    EXPECT_EQ(badge->geometry().right(), b.right() + 6);
    EXPECT_GE(badge->height(), 24);
    EXPECT_GE(badge->width(), 24);

    // Rings spread with equal space between them.
    QList<int> centres;
    for (NavRing* ring : pill->rings()) centres << ring->mapTo(pill, ring->rect().center()).x();
    // Every gap is held against the first one, with a pixel to spare for rounding to whole
    // positions.
    for (int i = 2; i < centres.size(); ++i) EXPECT_NEAR(centres[i] - centres[i - 1], centres[1] - centres[0], 1);
}

TEST_F(NavPillTest, AReaderHearsARingsBadgeInItsName)
{
    NavPill* pill = make(standard(3, 0), QStringLiteral("messages"));
    show();
    // A missing interface gives an empty name, so the test reports a mismatch instead of reading
    // through a null pointer.
    auto name = [&](const char* key) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(
            pill->ring(QString::fromLatin1(key))->button());
        return node ? node->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name("archive"), QStringLiteral("Archive, 3"));
    EXPECT_EQ(name("settings"), QStringLiteral("Settings")) << "no badge, nothing more";
}

// A list behind the pill: red and blue stripes 20 pixels high, moved up by what it has scrolled.
class StripesBehind : public QWidget {
public:
    using QWidget::QWidget;

    // update() only schedules the paint, so the window shows the new position once events have
    // been drained, which glass() does before it reads the screen.
    void scrollBy(int pixels)
    {
        scrolled += pixels;
        update();
    }

    // The running total, which may go below zero or far beyond the height; the painting folds it
    // into one pair of stripes.
    int scrolled = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // In C++ the remainder keeps the sign, so 40 is added and the remainder taken again to
        // land between 0 and 39: a scroll of -10 gives -10, then 30, and one of 20 stays 20.
        const int phase = ((scrolled % 40) + 40) % 40;
        // Starting above the top edge keeps the first rows covered by a pair that is partly
        // scrolled out. With a phase of 20 the red stripe falls at -20 to -1 and the blue one
        // begins at 0.
        for (int y = -phase; y < height(); y += 40) {
            p.fillRect(0, y, width(), 20, QColor(0xd0, 0x20, 0x20));
            p.fillRect(0, y + 20, width(), 20, QColor(0x20, 0x20, 0xd0));
        }
    }
};

// The pill's glass follows the list scrolling behind it from what the window painted there, without
// rendering the list again; a ring's hover repaints the body over the blur it kept.
TEST_F(NavPillTest, TheGlassFollowsAListScrollingBehindFromWhatWasPaintedWithoutRenderingItAgain)
{
    int renders = 0;
    // The replacement counts and then does the usual grab, so the pill would still look right if
    // it asked for one and only the count would tell. setGrab returns the function it replaced,
    // which is kept to be put back.
    const verrin::KeptBackdrop::Grab before = verrin::KeptBackdrop::setGrab([&](QWidget* surface, const QRect& area) {
        ++renders;
        return verrin::grabBehind(surface, area);
    });
    auto* list = new StripesBehind(window.get());
    // The list has to lie under the pill, as siblings are painted from the lowest up and the glass
    // takes what was painted before it.
    list->lower();
    NavPill* pill = make(standard(), QStringLiteral("messages"));
    show();
    // The list is in no layout, so it is given the window's rectangle by hand once the window has
    // been shown.
    list->setGeometry(window->rect());
    drainEvents();
    auto* kept = pill->body()->findChild<verrin::KeptBackdrop*>();
    ASSERT_NE(kept, nullptr);
    const QRect body(pill->body()->mapTo(window.get(), QPoint(0, 0)), pill->body()->size());
    // What the window shows of the body, read without painting it again.
    const auto glass = [&] {
        // Pending paints must reach the window first, or the picture would be of the frame before.
        drainEvents();
        // Reads the pixels already on the screen. Grabbing the widget instead would paint it again
        // and disturb what this test counts. The format without alpha leaves only colours to
        // compare.
        return window->screen()->grabWindow(window->winId()).toImage().copy(body).convertToFormat(QImage::Format_RGB32);
    };
    const QImage first = glass();
    // The count to start from: showing the window may take more than one refresh, so later checks
    // are relative to this.
    const int refreshes = kept->refreshes();
    EXPECT_GE(refreshes, 1);

    // Half a stripe pair turns red into blue behind the pill: the glass shows it.
    list->scrollBy(20);
    const QImage scrolled = glass();
    EXPECT_NE(scrolled, first);
    EXPECT_EQ(kept->refreshes(), refreshes + 1) << "blurred again once, for the one frame";
    // Together with the first step this makes 40 pixels, a whole pair, so the phase is back at 0
    // and the glass must match the first picture exactly.
    list->scrollBy(20);
    EXPECT_EQ(glass(), first) << "a whole pair on, the list behind is as it was";
    EXPECT_EQ(kept->refreshes(), refreshes + 2);

    // A ring's hover repaints the body over the blur it kept.
    QWidget* button = pill->ring(QStringLiteral("contacts"))->button();
    hover(button);
    // repaint() paints at once, so the body is truly drawn in its hovered state before the pointer
    // leaves again.
    pill->body()->repaint();
    unhover(button);
    pill->body()->repaint();
    drainEvents();
    EXPECT_EQ(kept->refreshes(), refreshes + 2) << "a ring's hover is not a change behind the pill";
    EXPECT_EQ(glass(), first);
    // Covers the whole test, from the first show through both scrolls and the hover.
    EXPECT_EQ(renders, 0) << "nothing behind the pill was rendered a second time";
    // The grab is shared by every backdrop and the replacement refers to the local counter, so the
    // earlier one goes back before that counter is gone.
    verrin::KeptBackdrop::setGrab(before);
}

TEST_F(NavPillTest, ACurrentKeyMatchingNoItemFillsNoRing)
{
    NavPill* pill = make(standard(), QStringLiteral("voice"));
    show();
    for (NavRing* ring : pill->rings()) EXPECT_FALSE(ring->isCurrent());
}

// Going elsewhere keeps every ring, badge and tip: only which one is filled moves.
TEST_F(NavPillTest, TheRingsStayWhenTheCurrentItemMoves)
{
    NavPill* pill = make(standard(0, 3), QStringLiteral("messages"));
    show();
    const QList<NavRing*> rings = pill->rings();
    QList<QWidget*> parts;
    // Five rings give fifteen pointers, with null for a badge that is not there. Comparing the
    // addresses later shows that the widgets are the same ones and not equal copies.
    for (NavRing* ring : rings) parts << ring->button() << ring->tip() << ring->badge();
    const auto fillAt = [&](const QString& key) {
        QWidget* button = pill->ring(key)->button();
        const QImage image = window->grab().toImage();
        // The point is 4 pixels in from the button's left edge at half its height. The picture is
        // in device pixels, so the position is multiplied by the ratio.
        return image.pixelColor(button->mapTo(window.get(), QPoint(4, button->height() / 2)) * image.devicePixelRatio());
    };
    const QColor filled = fillAt(QStringLiteral("messages"));
    // Both colours are taken before the move, and afterwards each is expected at the other ring.
    const QColor open = fillAt(QStringLiteral("settings"));

    pill->setCurrent(QStringLiteral("settings"));
    drainEvents();
    EXPECT_EQ(pill->rings(), rings);
    QList<QWidget*> after;
    for (NavRing* ring : pill->rings()) after << ring->button() << ring->tip() << ring->badge();
    EXPECT_EQ(after, parts);
    EXPECT_TRUE(pill->ring(QStringLiteral("settings"))->isCurrent());
    EXPECT_FALSE(pill->ring(QStringLiteral("messages"))->isCurrent());
    // Drawn as such: the fill went over to the new current ring.
    EXPECT_EQ(fillAt(QStringLiteral("settings")), filled);
    EXPECT_EQ(fillAt(QStringLiteral("messages")), open);
}

// A ring drawn from the picture of its face it keeps still shows a hover coming and going.
TEST_F(NavPillTest, ARingsFaceFollowsItsHoverThereAndBack)
{
    NavPill* pill = make(standard(), QStringLiteral("messages"));
    show();
    QWidget* button = pill->ring(QStringLiteral("contacts"))->button();
    const auto fill = [&] {
        // The hover's repaint has to be handled before the window is grabbed, or the face kept
        // from before would be sampled.
        drainEvents();
        const QImage image = window->grab().toImage();
        return image.pixelColor(button->mapTo(window.get(), QPoint(4, button->height() / 2))
                                * image.devicePixelRatio());
    };
    const QColor rest = fill();
    hover(button);
    const QColor lit = fill();
    EXPECT_NE(lit, rest);
    unhover(button);
    EXPECT_EQ(fill(), rest);
    // A second round: going back to a face that was drawn earlier must give the same colours, not
    // a picture left over from the other state.
    hover(button);
    EXPECT_EQ(fill(), lit);
    unhover(button);
}

TEST_F(NavPillTest, APressGoesToTheItem)
{
    NavPill* pill = make(standard(), QStringLiteral("messages"));
    show();
    QTest::mouseClick(pill->ring(QStringLiteral("contacts"))->button(), Qt::LeftButton);
    // Comparing the whole list also shows that one click calls back just once.
    EXPECT_EQ(went, QStringList{"contacts"});
}

TEST_F(NavPillTest, TheLengthsScreensKeepClearOf)
{
    const auto t = tokens();
    const double ring = t->len(velan::token::ring);
    // What surrounds the rings on each side: a space step of 2 and the hairline.
    const double pad = t->space(2) + t->len(verrin::token::hairline);
    EXPECT_EQ(NavPill::inset(*t), t->space(4));
    // The ring and its padding, with one inset under the pill and one above it.
    EXPECT_DOUBLE_EQ(NavPill::clearance(*t), ring + 2 * pad + 2 * t->space(4));
    EXPECT_DOUBLE_EQ(NavPill::railWidth(*t), ring + 2 * pad + 2 * t->space(2));
    // Five rings have four gaps between them. The count is that of standard(), so a change in the
    // number of items has to be made here too.
    EXPECT_DOUBLE_EQ(NavPill::railHeight(*t), 5 * ring + 4 * t->space(2) + 2 * pad + 2 * t->space(4));

    // The pill itself stands on its bottom inset; the clearance keeps one inset more above it.
    NavPill* pill = make(standard(), QStringLiteral("messages"));
    show();
    // The clearance holds two insets and the widget only the lower one, so one is taken off. The
    // two pixels allow for rounding to whole sizes.
    EXPECT_NEAR(pill->height(), NavPill::clearance(*t) - NavPill::inset(*t), 2);
}

TEST_F(NavPillTest, AMenuOpensOnASecondaryClickOnlyWithRows)
{
    int built = 0;
    // The builder reads this list by reference, so the test can fill it between two clicks without
    // making the pill again.
    QList<verrin::VerrinMenuEntry> rows;
    auto items = standard();
    // Set before make(), which hands the items over to the pill.
    items[3].menu = [&](QWidget*) {
        ++built;
        return rows;
    };
    NavPill* pill = make(items, QStringLiteral("messages"));
    show();
    NavRing* archive = pill->ring(QStringLiteral("archive"));
    // The menu object exists before anything was opened, so whether it is open has to be asked
    // separately.
    ASSERT_NE(archive->menu(), nullptr);

    QTest::mouseClick(archive->button(), Qt::RightButton);
    EXPECT_EQ(built, 1);
    EXPECT_FALSE(archive->menuOpen()) << "no rows, no menu";

    rows = {verrin::VerrinMenuItem{QStringLiteral("Mark all read"), [] {}}};
    QTest::mouseClick(archive->button(), Qt::RightButton);
    EXPECT_EQ(built, 2) << "rows are built afresh at every opening";
    EXPECT_TRUE(archive->menuOpen());
    EXPECT_TRUE(archive->menu()->isOpen());
    EXPECT_TRUE(went.isEmpty()) << "a secondary click does not navigate";

    // The menu asks to close (a back request): the mark clears.
    archive->menu()->setOpen(false);
    verrin::VerrinBack::request();
}

TEST_F(NavPillTest, ALongPressOpensTheMenuInsteadOfNavigating)
{
    auto items = standard();
    items[4].menu = [](QWidget*) {
        return QList<verrin::VerrinMenuEntry>{verrin::VerrinMenuItem{QStringLiteral("Lock"), [] {}}};
    };
    NavPill* pill = make(items, QStringLiteral("messages"));
    show();
    QWidget* button = pill->ring(QStringLiteral("settings"))->button();
    QTest::mousePress(button, Qt::LeftButton);
    // One millisecond short of the limit nothing may open; the next one completes the long press
    // while the button is still held.
    clock.advance(NavPill::longPressMs - 1);
    EXPECT_FALSE(pill->ring(QStringLiteral("settings"))->menuOpen());
    clock.advance(1);
    EXPECT_TRUE(pill->ring(QStringLiteral("settings"))->menuOpen());
    // This release would end an ordinary click, so the empty list below shows that the long press
    // has used the press up.
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_TRUE(went.isEmpty());

    // A quick press still navigates.
    pill->ring(QStringLiteral("settings"))->menu()->setOpen(false);
    // The menu is closed first, so this click meets the button as it was before the long press.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(went, QStringList{"settings"});
}

TEST_F(NavPillTest, TheRingAnchorGrowsAcrossTheBar)
{
    NavPill* pill = make(standard(), QStringLiteral("messages"));
    show();
    QWidget* button = pill->ring(QStringLiteral("new"))->button();
    // The anchor's rectangle is expected in the window's coordinates, so the button is mapped
    // there before it is widened.
    const QRectF box(QPointF(button->mapTo(window.get(), QPoint(0, 0))), QSizeF(button->size()));
    // The last argument picks the axis: false adds 10 above and 10 below, so a 40 by 40 button
    // gives 40 by 60, and true adds the same at the left and right.
    EXPECT_EQ(RingAnchor(button, 10, false).rect(), box.adjusted(0, -10, 0, 10));
    EXPECT_EQ(RingAnchor(button, 10, true).rect(), box.adjusted(-10, 0, 10, 0));
    // The anchor holds a path that includes its button; the pill around the button is not enough
    // by itself.
    EXPECT_TRUE(RingAnchor(button, 10, false).holds({button, pill}));
    EXPECT_FALSE(RingAnchor(button, 10, false).holds({pill}));
    EXPECT_FALSE(RingAnchor(button, 10, false).focus());
    EXPECT_TRUE(RingAnchor(button, 10, false).equals(RingAnchor(button, 10, false)));
    // Two anchors on one button with the same margin still differ when their axis does.
    EXPECT_FALSE(RingAnchor(button, 10, false).equals(RingAnchor(button, 10, true)));
}

// Adds nothing to the fixture and only gathers the tip's tests under their own name.
class HoverTipTest : public test::ShellFixture {};

TEST_F(HoverTipTest, ShowsAfterTheWaitAndHidesOnAPress)
{
    auto* layout = new QVBoxLayout(window.get());
    layout->addStretch(1);
    auto* button = new verrin::VerrinPressable();
    // The button gets an action, though an empty one, because the test below presses it.
    button->setOnPress([] {});
    button->setFixedSize(40, 40);
    // The tip wraps its control, so it is the tip that goes into the layout and that is hovered.
    // With both flags true it opens below with the end edges lined up; the next test passes false
    // for both and finds it above and centred.
    auto* tip = new HoverTip(QStringLiteral("Filter"), button, true, true);
    layout->addWidget(tip, 0, Qt::AlignCenter);
    layout->addStretch(1);
    show();

    hover(tip);
    clock.advance(HoverTip::delayMs - 1);
    EXPECT_FALSE(tip->isShowing());
    clock.advance(1);
    ASSERT_TRUE(tip->isShowing());

    // Below the control, end edges lined up.
    const QRect control(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    const QRect shown = tip->tip()->geometry();
    EXPECT_EQ(shown.right(), control.right());
    // bottom() is the control's last row, so 1 is added to reach the first row beneath it before
    // the gap is counted.
    EXPECT_EQ(shown.top(), control.bottom() + 1 + int(std::lround(tokens()->space(2))));
    // The tip must not catch the mouse, as it can lie over other controls.
    EXPECT_TRUE(tip->tip()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A press hides it at once; it stays away until the pointer comes back.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_FALSE(tip->isShowing());
    QTest::mouseRelease(button, Qt::LeftButton);
    // Twice the wait passes with the pointer still over the control, so neither the press nor the
    // release has started a new one.
    clock.advance(2 * HoverTip::delayMs);
    EXPECT_FALSE(tip->isShowing());
    // A leave and a fresh enter are needed to start the wait again.
    unhover(tip);
    hover(tip);
    clock.advance(HoverTip::delayMs);
    EXPECT_TRUE(tip->isShowing());
}

TEST_F(HoverTipTest, PassingOverDoesNotShowIt)
{
    auto* layout = new QVBoxLayout(window.get());
    auto* child = new QWidget();
    child->setFixedSize(40, 40);
    auto* tip = new HoverTip(QStringLiteral("New chat"), child, false, false);
    layout->addWidget(tip, 0, Qt::AlignCenter);
    show();
    hover(tip);
    // This has to stay shorter than HoverTip::delayMs, or the tip would already show and the test
    // would no longer be about passing over.
    clock.advance(200);
    unhover(tip);
    clock.advance(HoverTip::delayMs);
    EXPECT_FALSE(tip->isShowing());
    // The leave ends the wait itself, so no timer is left that could show the tip later.
    EXPECT_FALSE(tip->isWaiting());

    // Above, centred: its bottom edge a space step of 3 over the control.
    hover(tip);
    clock.advance(HoverTip::delayMs);
    ASSERT_TRUE(tip->isShowing());
    const QRect control(child->mapTo(window.get(), QPoint(0, 0)), child->size());
    const QRect shown = tip->tip()->geometry();
    // The same inclusive edge as below a control: bottom() and 1 is the first row under the tip,
    // and the gap lies between it and the control's top.
    EXPECT_EQ(shown.bottom() + 1, control.top() - int(std::lround(tokens()->space(3))));
    EXPECT_NEAR(shown.center().x(), control.center().x(), 1);
}

// The pointer left without a leave (the screen changed under it): the tip stays away.
TEST_F(HoverTipTest, ShowsOnlyWhileThePointerIsStillOverItsControl)
{
    auto* layout = new QHBoxLayout(window.get());
    QList<HoverTip*> tips;
    for (const QString& label : {QStringLiteral("New chat"), QStringLiteral("Settings")}) {
        auto* child = new QWidget();
        child->setFixedSize(40, 40);
        tips << new HoverTip(label, child, false, false);
        layout->addWidget(tips.last());
    }
    show();
    hover(tips[0]);
    // Only the cursor moves, to the middle of the other 40 by 40 control, and the test sends no
    // leave. The first tip's wait therefore runs to its end, and the pointer's position alone must
    // keep it from showing.
    QCursor::setPos(tips[1]->mapToGlobal(QPoint(20, 20)));
    clock.advance(HoverTip::delayMs);
    EXPECT_FALSE(tips[0]->isShowing());
    // Back over it, it shows as before.
    hover(tips[0]);
    clock.advance(HoverTip::delayMs);
    EXPECT_TRUE(tips[0]->isShowing());
}

TEST_F(HoverTipTest, GoingAwayCancelsTheWait)
{
    auto* child = new QWidget();
    auto* tip = new HoverTip(QStringLiteral("Gone"), child, false, false, window.get());
    show();
    hover(tip);
    // Makes sure that a wait is really running, as deleting an idle tip would prove nothing.
    EXPECT_EQ(clock.pendingTimers() > 0, true);
    delete tip;
    clock.advance(HoverTip::delayMs);  // nothing fires into a deleted tip
    // There is no state left to compare: getting here after the full wait is the result.
    SUCCEED();
}

}  // namespace
