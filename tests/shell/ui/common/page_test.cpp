// The page scaffold: where the back arrow shows and what it does, the title's
// look beside the list and in the side column, the bottom bar's lift and the
// header marks' count of moves.

#include "settings/kit/settings_styles.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"
#include "tokens/view/typography.h"
#include "ui/shell_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Pushes pages onto a Navigator that fills the window, and checks how the page's header, title,
// body and marks answer to what stands around it. A page learns whether it is beside the list from
// a PaneRoot scope on a widget above it, and the column and cover scopes are placed on ancestors
// in the same way. The tests on header marks share one static counter, HeaderEnd::changed(), so
// they compare it with a value taken beforehand and never with a fixed number.
class PageTest : public test::ShellFixture {
protected:
    PageTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
    }

    // A page on the navigator, under a pane scope when `beside` is given.
    VelanPage* open(VelanPage::Options options, std::optional<bool> beside = std::nullopt)
    {
        // The builder below fills this in by reference and open() returns it straight after the
        // push, so push must run the builder before it returns. The builder also reads `options`
        // and `beside` by reference, which are gone once open() has returned.
        VelanPage* made = nullptr;
        navigator->push(new Route([&](QWidget* host) {
            QWidget* parent = host;
            if (beside) {
                parent = new QWidget(host);
                auto* layout = new QVBoxLayout(parent);
                layout->setContentsMargins(0, 0, 0, 0);
                // The scope goes on the parent before the page is made under it, so the page
                // already finds it while it is being constructed.
                PaneRoot::place(parent, *beside);
                made = new VelanPage(options, parent);
                layout->addWidget(made);
                return parent;
            }
            made = new VelanPage(options, parent);
            return static_cast<QWidget*>(made);
        }));
        return made;
    }

    Navigator* navigator;
};

TEST_F(PageTest, BesideTheListThereIsNoBackArrow)
{
    show();
    VelanPage* page = open({QStringLiteral("Contacts"), nullptr, new QWidget(), true}, true);
    show();
    EXPECT_EQ(page->backArrow(), nullptr);
    const auto t = tokens();
    EXPECT_EQ(page->titleText()->style().fontSize, t->fontSize(QStringLiteral("2xl")));
    EXPECT_EQ(page->titleText()->style().fontWeight, t->weight(QStringLiteral("bold")));
    // Lengths from the tokens are fractional and widget positions are whole pixels, so the
    // expected value is rounded before it is compared.
    EXPECT_EQ(page->titleText()->x(), int(std::lround(t->space(4))));
    EXPECT_EQ(page->header()->height(), int(t->lenOf(QStringLiteral("3.5rem"))));
}

TEST_F(PageTest, InTheSideColumnTheArrowShowsAndGoesBack)
{
    show();
    open({QStringLiteral("Home"), nullptr, new QWidget(), false});
    VelanPage* page = open({QStringLiteral("Archived"), nullptr, new QWidget(), true}, false);
    settle(400);
    ASSERT_NE(page->backArrow(), nullptr);
    EXPECT_EQ(page->backArrow()->options().label, QStringLiteral("Back"));
    const auto t = tokens();
    EXPECT_EQ(page->backArrow()->x(), int(std::lround(t->space(1))));
    EXPECT_EQ(page->titleText()->style().fontSize, t->fontSize(QStringLiteral("lg")));
    EXPECT_EQ(page->titleText()->style().fontWeight, t->weight(QStringLiteral("semibold")));

    QTest::mouseClick(page->backArrow(), Qt::LeftButton);
    // Two routes were pushed, so one left means that the arrow took away the top page and nothing
    // more.
    EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(PageTest, APageOutsideAnyPaneCountsAsNotBeside)
{
    show();
    open({QStringLiteral("Root"), nullptr, new QWidget(), false});
    // No second argument, so open() builds the page straight on the host with no PaneRoot::place,
    // and beside() has to fall back to false.
    VelanPage* page = open({QStringLiteral("Pushed"), nullptr, new QWidget(), true});
    settle(400);
    EXPECT_FALSE(PaneRoot::beside(page));
    EXPECT_NE(page->backArrow(), nullptr);
}

TEST_F(PageTest, TheBackArrowFollowsThePaneScope)
{
    show();
    open({QStringLiteral("Root"), nullptr, new QWidget(), false});
    VelanPage* page = open({QStringLiteral("Thread"), nullptr, new QWidget(), true}, false);
    settle(400);
    ASSERT_NE(page->backArrow(), nullptr);
    // The window widens: the page now stands beside the list.
    PaneRoot::place(page->parentWidget(), true);
    // The arrow was there a moment ago with the same options and the same route below, so the
    // changed scope alone removes it, on the live page and without a new push.
    EXPECT_EQ(page->backArrow(), nullptr);
}

TEST_F(PageTest, AHeadingTakesThePlaceOfTheTitle)
{
    show();
    auto* heading = new QLabel(QStringLiteral("tabs"));
    VelanPage* page = open({QStringLiteral("Messages"), heading, new QWidget(), false});
    show();
    EXPECT_FALSE(page->titleText()->isVisible());
    EXPECT_TRUE(heading->isVisible());
    // The header becomes the heading's parent, so the label made here without one is owned by the
    // page's widget tree.
    EXPECT_EQ(heading->parentWidget(), page->header());
}

TEST_F(PageTest, TheBodyFillsTheRestAndTheBottomBarSitsUnderIt)
{
    show();
    auto* body = new QWidget();
    auto* bottom = new QWidget();
    bottom->setFixedHeight(50);
    VelanPage* page = open({QStringLiteral("Thread"), nullptr, body, false, {}, bottom});
    show();
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a header 56 high at y 0
    // has its bottom at 55, and the body starts at 56.
    EXPECT_EQ(body->mapTo(page, QPoint(0, 0)).y(), page->header()->geometry().bottom() + 1);
    EXPECT_EQ(bottom->mapTo(page, QPoint(0, 0)).y() + 50, page->height());
    // On the desktop the bar rests on the safe-area inset unless a keyboard lifts it.
    EXPECT_EQ(VelanPage::bottomLift(300, 20), 300);
    // The two lengths are not added up: 300 over an inset of 20 gave 300, not 320, and without a
    // keyboard the inset stands alone.
    EXPECT_EQ(VelanPage::bottomLift(0, 20), 20);
    EXPECT_EQ(VelanPage::bottomLift(0, 0), 0);
}

TEST_F(PageTest, ABannerMovesTheHeaderMarkWhichAnnouncesOnce)
{
    show();
    VelanPage* page = open({QStringLiteral("Messages"), nullptr, new QWidget(), false});
    settle(200);
    ASSERT_TRUE(HeaderEnd::marks().contains(page->headerEnd()));
    // Taken after the page has settled, so that announcements from opening it are not counted as
    // the banner's.
    const int before = HeaderEnd::changed().value();
    auto* banner = new QWidget();
    banner->setFixedHeight(40);
    page->setBanner(banner);
    // The layout pass, the forced repaint and the two frames each give the mark a chance to notice
    // its move; the count must still go up by only one.
    drainEvents();
    page->repaint();
    frames(2);
    EXPECT_EQ(HeaderEnd::changed().value(), before + 1);
    EXPECT_EQ(page->headerEnd()->mapTo(page, QPoint(0, 0)).y(), page->header()->geometry().bottom() + 1);
}

TEST_F(PageTest, TheColumnScopeTellsTheMarksOnlyOfChanges)
{
    show();
    auto* column = new QWidget(window.get());
    // The column has its width before the mark is made, so the later call with the same 320 is a
    // true repeat.
    HeaderColumn::place(column, 0, 320);
    auto* end = new HeaderEnd(column);
    column->show();
    end->show();
    settle(100);
    const int before = HeaderEnd::changed().value();
    HeaderColumn::place(column, 0, 320);
    frames(2);
    EXPECT_EQ(HeaderEnd::changed().value(), before) << "the same width tells nobody";
    HeaderColumn::place(column, 0, HeaderColumn::unbounded);
    frames(2);
    EXPECT_EQ(HeaderEnd::changed().value(), before + 1);
    HeaderColumn::place(column, 0, HeaderColumn::unbounded);
    frames(2);
    // From 320 to unbounded counted once; repeating unbounded adds nothing, so the count stays at
    // one more than before.
    EXPECT_EQ(HeaderEnd::changed().value(), before + 1);

    // Going away announces too.
    delete end;
    frames(2);
    // The counter is static and outlives the mark, so it can still be read after the delete: one
    // for the width and one for the removal make two.
    EXPECT_EQ(HeaderEnd::changed().value(), before + 2);
}

TEST_F(PageTest, HeaderCoverIsFalseWithoutAScope)
{
    auto* plain = new QWidget(window.get());
    EXPECT_FALSE(HeaderCover::of(plain));
    HeaderCover::place(window.get(), true);
    // The scope was placed on the window after `plain` was made, so of() finds it by looking up
    // through the parents at the time of the call.
    EXPECT_TRUE(HeaderCover::of(plain));
}

}  // namespace
