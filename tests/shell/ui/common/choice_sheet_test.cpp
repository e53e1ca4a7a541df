// The choice sheet: it covers the window from the root navigator, closes before a row's action runs, runs nothing when its barrier is
// tapped, cuts a long title and keeps within the window.

#include "components/layer.h"
#include "components/toast.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/text.h"
#include "tokens/view/typography.h"
#include "ui/shell_fixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Builds the window from the outside in: toast provider, root navigator, a route holding a second
// navigator, and in that the context widget from which the tests open their sheets.
class ChoicesTest : public test::ShellFixture {
protected:
    ChoicesTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
        root->push(new Route([this](QWidget* host) {
            // A nested navigator, as the shell's columns have: the sheet still goes on the root.
            auto* inner = new Navigator(host);
            inner->push(new Route([this](QWidget* innerHost) {
                // The inner route's builder fills in context; it stays null until that has run.
                context = new QWidget(innerHost);
                return context;
            }));
            return inner;
        }));
    }

    // Looks at the root's top route afresh on each call and gives null when its page is not a
    // choice sheet, so it also tells whether a sheet is open.
    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    verrin::VerrinToastProvider* provider;
    Navigator* root;
    QWidget* context = nullptr;
};

TEST_F(ChoicesTest, TheSheetClosesBeforeTheActionRuns)
{
    show();
    QList<QString> seen;
    Future<QVariant> closed = showChoices(
        context,
        {Choice{QStringLiteral("Delete"), &icons::trash,
                [&] {
                    // By now the sheet's route is no longer current; it is on its way out.
                    Route* top = root->current();
                    // Records the navigator's state from inside the action, since after the click
                    // it would be too late to see which came first.
                    seen << QStringLiteral("delete with %1 route(s), sheet %2")
                                .arg(root->routes().size())
                                .arg(top && qobject_cast<ChoiceSheet*>(top->page()) ? "open" : "closed");
                },
                true},
         Choice{QStringLiteral("Keep"), &icons::check, [&] { seen << QStringLiteral("keep"); }, false}},
        QStringLiteral("Delete this conversation?"));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(root->routes().size(), 2) << "on the root navigator, over the shell's own stacks";
    // Lets the opening animation end, so that the click meets the rows at rest.
    settle(300);

    ChoiceSheet* shown = sheet();
    ASSERT_EQ(shown->rows().size(), 2);
    QTest::mouseClick(shown->rows()[0], Qt::LeftButton);
    // Checked with no event processing in between: the action runs within the click itself, when
    // the sheet has already left routes().
    EXPECT_EQ(seen, QStringList{"delete with 1 route(s), sheet closed"});
    drainEvents();
    EXPECT_TRUE(closed.isReady());
    settle(300);
    // Unlike routes(), the shown routes are counted only after the closing animation has had time
    // to finish.
    EXPECT_EQ(root->shownRoutes().size(), 1);
}

TEST_F(ChoicesTest, TheKeyboardChoosesARowToo)
{
    show();
    int kept = 0;
    showChoices(context, {Choice{QStringLiteral("Keep"), &icons::check, [&] { ++kept; }, false}},
                QStringLiteral("Keep it?"));
    settle(300);
    auto* row = sheet()->rows().first();
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(root->routes().size(), 1);
}

TEST_F(ChoicesTest, KeysStayInTheSheet)
{
    // A control on the page under the sheet, there to catch focus that leaks out.
    auto* below = new verrin::VerrinPressable(context);
    below->setOnPress([] {});
    below->setFixedSize(40, 40);
    show();
    // The choices have empty actions, as this test only moves the focus and never picks a row.
    showChoices(context, {Choice{QStringLiteral("One"), &icons::check, {}, false},
                          Choice{QStringLiteral("Two"), &icons::check, {}, false}},
                QStringLiteral("Pick"));
    settle(300);
    auto rows = sheet()->rows();
    rows[0]->setFocus();
    QTest::keyClick(rows[0], Qt::Key_Tab);
    EXPECT_TRUE(rows[1]->hasFocus());
    // Past the last row nothing under the sheet takes the keys.
    QTest::keyClick(rows[1], Qt::Key_Tab);
    EXPECT_FALSE(below->hasFocus());
    // Asking for the focus directly must fail as well, not just tabbing to it.
    below->setFocus();
    EXPECT_FALSE(below->hasFocus());
    // The focus may rest in the sheet or on another widget of the sheet's route, but nowhere else.
    EXPECT_TRUE(sheet()->isAncestorOf(QApplication::focusWidget()) || Route::of(QApplication::focusWidget()) == root->current());
}

TEST_F(ChoicesTest, TheBarrierClosesTheSheetWithoutAnAction)
{
    show();
    int ran = 0;
    Future<QVariant> closed = showChoices(
        context, {Choice{QStringLiteral("Delete"), &icons::trash, [&] { ++ran; }, true}}, QStringLiteral("Sure?"));
    settle(300);
    const QImage dimmed = shot();
    const QColor top = dimmed.pixelColor(dimmed.width() / 2, 10);
    EXPECT_LT(top.lightness(), 200) << "the window is dimmed behind the sheet";

    // The sheet widget spans the window and the card sits at its bottom, so a click 10 pixels from
    // the top lands on the barrier.
    QTest::mouseClick(sheet(), Qt::LeftButton, {}, QPoint(sheet()->width() / 2, 10));
    EXPECT_EQ(root->routes().size(), 1);
    drainEvents();
    EXPECT_TRUE(closed.isReady());
    EXPECT_EQ(ran, 0);

    // A back request closes it the same way.
    showChoices(context, {Choice{QStringLiteral("Delete"), &icons::trash, [&] { ++ran; }, true}},
                QStringLiteral("Sure?"));
    settle(300);
    // A true result means that the request was taken by something, here the open sheet.
    EXPECT_TRUE(verrin::VerrinBack::request());
    EXPECT_EQ(root->routes().size(), 1);
    EXPECT_EQ(ran, 0);
}

TEST_F(ChoicesTest, TheSheetRisesFromBelowAndSitsAtTheBottomCentre)
{
    // A fixed size, from which the positions below are worked out.
    window->resize(800, 600);
    show();
    showChoices(context, {Choice{QStringLiteral("Keep"), &icons::check, {}, false}}, QStringLiteral("Title"));
    ChoiceSheet* s = sheet();
    const auto t = tokens();
    // The card's geometry is relative to the sheet, and it is the sheet that moves. The rectangle
    // read before the animation therefore still holds after it.
    const QRect rest = s->card()->geometry();
    // First frame: a whole sheet (card and margin) below its place.
    EXPECT_NEAR(s->pos().y(), s->travel(), 1.0);
    settle(300);
    EXPECT_EQ(s->pos().y(), 0);
    EXPECT_EQ(rest.width(), int(t->lenOf(QStringLiteral("30rem"))));
    // QRect::center() rounds down. A card 480 wide in the window of 800 runs from pixel 160 to
    // 639, whose middle 399.5 becomes 399, hence the 400 - 1 for an even width.
    EXPECT_EQ(rest.center().x(), 400 - 1 + (rest.width() % 2 ? 1 : 0));
    // QRect::bottom() is the last row inside the rectangle, so the edge is one further.
    EXPECT_EQ(rest.bottom() + 1, int(600 - t->space(3)));

    // Its rows say what they do in the danger colour or the ink.
    const QColor danger = verrin::qcolorOf(t->colorOf(QStringLiteral("#dd3a30")));
    const QColor ink = verrin::qcolorOf(t->color(velan::token::ink));
    auto* icon = s->rows().first()->findChild<AppIcon*>();
    ASSERT_TRUE(icon);
    // The choice was made with false as its last field, and its icon takes the ink.
    EXPECT_EQ(icon->painter().color(), ink);
    EXPECT_NE(danger, ink);
}

TEST_F(ChoicesTest, ALongTitleIsCutAfterFourteenLines)
{
    show();
    QStringList lines;
    // Line breaks in the title fix the count at twenty or more, whatever the width.
    for (int i = 1; i <= 20; ++i) lines << QStringLiteral("Line number %1 of the title").arg(i);
    showChoices(context, {Choice{QStringLiteral("Keep"), &icons::check, {}, false}}, lines.join(u'\n'));
    settle(300);
    ClampedText* title = sheet()->title();
    ASSERT_TRUE(title);
    const QStringList shown = title->linesAt(title->width());
    EXPECT_EQ(shown.size(), 14);
    EXPECT_TRUE(shown.last().endsWith(QChar(0x2026)));
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Line number 1 ")));
}

TEST_F(ChoicesTest, ASheetTallerThanTheWindowScrollsInsideItsFrame)
{
    window->resize(480, 400);
    show();
    QList<Choice> many;
    // Forty rows cannot fit in a window 400 high, so the card has to stop at its limit.
    for (int i = 0; i < 40; ++i) many.append(Choice{QStringLiteral("Choice %1").arg(i), &icons::check, {}, false});
    showChoices(context, many, QStringLiteral("Pick one"));
    settle(300);
    ChoiceSheet* s = sheet();
    // The tallest card allowed is the window's height less space(8), rounded down to whole pixels.
    const int frame = int(std::floor(400 - tokens()->space(8)));
    EXPECT_EQ(s->card()->height(), frame);
    // A range above zero shows that the rows left over can be reached by scrolling.
    EXPECT_GT(s->scroller()->verticalScrollBar()->maximum(), 0);
}

}  // namespace
