// The composer's own emoji panel on a computer without a system palette: when it
// opens, what it offers, how it is found by name and by keys, what it puts into
// the field, what assistive tools read of it, and that it draws only what shows.

#include "chat/view/emoji/emoji_panel.h"
#include "chat/view/emoji/emoji_table.h"
#include "components/input.h"
#include "test_names.h"
#include "thread_screen_fixture.h"

#include <QAccessible>
#include <QTest>

namespace velan::test {
namespace {

// A test that uses these helpers calls openPanel() first, since it opens the screen and returns
// the panel the others work on. The result is null when no panel opened, so it is asserted before
// use.
class EmojiPanelTest : public ThreadScreenFixture {
protected:
    EmojiPanelTest() { calls->advertiseAll(); }

    // The field holds `text` with its cursor at `cursor`; then the Emoji button is pressed.
    EmojiPanel* openPanel(const QString& text = QString(), int cursor = 0)
    {
        // The button press below asks the host, so the answer must be set before it. False means
        // there is no system palette, which makes the composer open its own.
        calls->on("emoji").answer(false);
        openScreen();
        type(text);
        // textCursor() hands out a copy, so the move counts only once setTextCursor() puts it
        // back. It comes after type(), because typing would move the cursor again.
        QTextCursor at = composer()->field()->textCursor();
        at.setPosition(cursor);
        composer()->field()->setTextCursor(at);
        press(QStringLiteral("Emoji"));
        return composer()->emojiPanel();
    }
    void search(EmojiPanel* panel, const QString& query)
    {
        QTest::keyClicks(panel->search()->editor(), query);
        drainEvents();
    }
    QStringList names(EmojiGrid* grid) const
    {
        QStringList out;
        for (int i = 0; i < grid->count(); ++i) out.append(grid->nameAt(i));
        return out;
    }
};

// The name becomes the test's suffix, so it must be unique and made of letters and digits. An
// empty QVariant is the answer of a system whose palette opened, false that of one without.
struct PaletteCase {
    const char* name;
    QVariant answer;  // the host's answer to "emoji"
    bool ownPanel;
};

class EmojiPaletteTest : public EmojiPanelTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(EmojiPaletteTest, TheComposersPanelOpensOnlyWhereTheSystemHasNone)
{
    calls->on("emoji").answer(GetParam().answer);
    openScreen();
    press(QStringLiteral("Emoji"));
    EXPECT_EQ(calls->count("emoji"), 1);
    EXPECT_FALSE(calls->last("emoji")->arguments.has_value()) << "asked without a map";
    EXPECT_EQ(composer()->emojiPanel() != nullptr, GetParam().ownPanel);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmojiPaletteTest,
                         ::testing::Values(PaletteCase{"SystemPaletteOpened", QVariant(), false},
                                           PaletteCase{"NoSystemPalette", QVariant(false), true}),
                         NamedBy<&PaletteCase::name>());

TEST_F(EmojiPanelTest, OpensBesideTheButtonWithEveryFullyQualifiedEmojiGrouped)
{
    EmojiPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->search()->editor()->hasFocus()) << "ready to be searched";
    // Anchored to the Emoji button: above it, and overlapping it across.
    const QWidget* button = composer()->button(QStringLiteral("Emoji"));
    const QRect shown(panel->mapTo(window.get(), QPoint()), panel->size());
    const QRect anchor(button->mapTo(window.get(), QPoint()), button->size());
    // QRect::bottom() is top + height - 1: a panel at y 0 and 100 high ends at 99, so a button
    // starting at 99 or lower passes.
    EXPECT_LE(shown.bottom(), anchor.top());
    EXPECT_TRUE(shown.left() <= anchor.right() && shown.right() >= anchor.left());
    EXPECT_LE(shown.width(), window->width());

    EmojiGrid* grid = panel->grid();
    EXPECT_EQ(grid->count(), int(emojiEntries().size()));
    // The check above compares the grid with its own table; this floor catches a table that has
    // lost a large part of its entries.
    EXPECT_GT(grid->count(), 3000);
    EXPECT_EQ(grid->nameAt(0), "grinning face");
    EXPECT_EQ(QString::fromUtf8(emojiGroups()[0].name), "Smileys & Emotion");
    // Fully-qualified only: the heart comes with its emoji presentation selector.
    const int heart = names(grid).indexOf("red heart");
    // indexOf() gives -1 for a missing name, which must not reach textAt().
    ASSERT_GE(heart, 0);
    EXPECT_EQ(grid->textAt(heart), QStringLiteral("\u2764\uFE0F"));
}

TEST_F(EmojiPanelTest, SkinTonesAreTheOnesUnicodeLists)
{
    EmojiPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    search(panel, QStringLiteral("waving hand"));
    // The inner parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(names(panel->grid()), (QStringList{"waving hand", "waving hand: light skin tone",
                                                 "waving hand: medium-light skin tone", "waving hand: medium skin tone",
                                                 "waving hand: medium-dark skin tone", "waving hand: dark skin tone"}));
    EXPECT_EQ(panel->grid()->textAt(3), QStringLiteral("\U0001F44B\U0001F3FD"));
}

// The pick function runs after the query is typed, and field is the whole text expected
// afterwards. The click and the assistive press share a query and a result, so both ways must end
// alike.
struct PickCase {
    const char* name;
    QString query;
    std::function<void(EmojiPanel*)> pick;
    QString field;
};

class EmojiPickTest : public EmojiPanelTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(EmojiPickTest, GoesInAtTheCursorAndThePanelStays)
{
    // A cursor between the two letters tells insertion from appending: the emoji must land between
    // a and b, although the search field has the focus by then.
    EmojiPanel* panel = openPanel(QStringLiteral("ab"), 1);
    ASSERT_NE(panel, nullptr);
    search(panel, GetParam().query);
    GetParam().pick(panel);
    drainEvents();
    EXPECT_EQ(composer()->field()->toPlainText(), GetParam().field);
    EXPECT_EQ(screen->state()->text(), GetParam().field);
    EXPECT_NE(composer()->emojiPanel(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmojiPickTest,
    ::testing::Values(
        // Return in the search field takes what it found first.
        PickCase{"ReturnInTheSearch", "grinning face",
                 [](EmojiPanel* p) { QTest::keyClick(p->search()->editor(), Qt::Key_Return); },
                 QStringLiteral("a\U0001F600b")},
        // Down goes into the grid; the arrows move; Space takes it.
        PickCase{"ArrowsThenSpace", "cat",
                 [](EmojiPanel* p) {
                     // Each key is sent to the widget named, whatever has the focus. The grid
                     // starts at cell 0, so one Right reaches cell 1.
                     QTest::keyClick(p->search()->editor(), Qt::Key_Down);
                     QTest::keyClick(p->grid(), Qt::Key_Right);
                     QTest::keyClick(p->grid(), Qt::Key_Space);
                 },
                 QStringLiteral("a\U0001F638b")},  // the second cat: grinning cat with smiling eyes
        PickCase{"AClick", "rocket",
                 [](EmojiPanel* p) {
                     // A scroll area gets its mouse events through the viewport, and cellRect() is
                     // in the viewport's coordinates.
                     QTest::mouseClick(p->grid()->viewport(), Qt::LeftButton, {},
                                       p->grid()->cellRect(0).center().toPoint());
                 },
                 QStringLiteral("a\U0001F680b")},
        PickCase{"PressedByAnAssistiveTool", "rocket",
                 [](EmojiPanel* p) {
                     QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(p->grid())->child(0);
                     cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                 },
                 QStringLiteral("a\U0001F680b")}),
    NamedBy<&PickCase::name>());

TEST_F(EmojiPanelTest, EscapeClosesItFromTheSearchAndFromTheGrid)
{
    EmojiPanel* panel = openPanel();
    for (const bool fromGrid : {false, true}) {
        SCOPED_TRACE(fromGrid ? "grid" : "search");
        if (fromGrid) {
            // The first round closed the panel, so the button opens it again and the old pointer
            // is replaced. Calling openPanel() here would open the screen a second time.
            press(QStringLiteral("Emoji"));
            panel = composer()->emojiPanel();
        }
        ASSERT_NE(panel, nullptr);
        QWidget* target = fromGrid ? static_cast<QWidget*>(panel->grid()) : panel->search()->editor();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        settle();
        EXPECT_EQ(composer()->emojiPanel(), nullptr);
        EXPECT_TRUE(composer()->field()->hasFocus()) << "the keys go back to the field";
    }
}

TEST_F(EmojiPanelTest, AssistiveToolsReadEachEmojiByItsName)
{
    EmojiPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    search(panel, QStringLiteral("thumbs up"));
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(panel->grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), "Emoji");
    ASSERT_EQ(grid->childCount(), panel->grid()->count());
    QAccessibleInterface* first = grid->child(0);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), "thumbs up");
    EXPECT_EQ(grid->indexOfChild(first), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->search()->editor())->text(QAccessible::Name),
              "Search emoji");
    panel->grid()->setFocus();
    QTest::keyClick(panel->grid(), Qt::Key_Right);
    // Compares pointers, so the grid must hand out the same interface for a cell each time it is
    // asked.
    EXPECT_EQ(grid->focusChild(), grid->child(1));
    EXPECT_TRUE(grid->child(1)->state().focused);
}

TEST_F(EmojiPanelTest, OnlyTheRowsInViewAreDrawnAndTheyShowTheEmoji)
{
    EmojiPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EmojiGrid* grid = panel->grid();
    const QImage top = grid->viewport()->grab().toImage();
    EXPECT_GT(grid->paintedCells(), 0);
    // An upper bound for rows at least 20 pixels high, with two more for rows cut at the top and
    // bottom: 310 pixels give 15 + 2 = 17 rows, times the columns.
    EXPECT_LE(grid->paintedCells(), (grid->viewport()->height() / 20 + 2) * grid->columns());
    // The colour emoji are drawn: some pixels are far from grey.
    int coloured = 0;
    for (int y = 0; y < top.height(); ++y)
        for (int x = 0; x < top.width(); ++x) {
            const QColor c = top.pixelColor(x, y);
            // Saturation runs from 0 for grey to 255: (200, 150, 150) has about 64 and is not
            // counted, while pure red has 255 and is. Fully transparent pixels are left out.
            coloured += c.alpha() > 0 && c.hsvSaturation() > 120 ? 1 : 0;
        }
    EXPECT_GT(coloured, 100);
    // Far down, the flags: still only a screenful drawn.
    QTest::keyClick(grid, Qt::Key_End);
    // The image is dropped; the grab only forces a paint at the new scroll position, so that
    // paintedCells() is up to date.
    grid->viewport()->grab();
    EXPECT_EQ(grid->current(), grid->count() - 1);
    EXPECT_LE(grid->paintedCells(), (grid->viewport()->height() / 20 + 2) * grid->columns());
    // toAlignedRect() rounds outwards, so the whole last cell must lie in view, not just part of
    // it.
    EXPECT_TRUE(grid->viewport()->rect().contains(grid->cellRect(grid->current()).toAlignedRect()));
}

TEST_F(EmojiPanelTest, ASearchWithoutMatchesShowsNone)
{
    EmojiPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    search(panel, QStringLiteral("zzzz"));
    EXPECT_EQ(panel->grid()->count(), 0);
    EXPECT_EQ(panel->grid()->current(), -1);
    // With no current cell there is nothing to take, so Return must leave the field as empty as
    // openPanel() made it.
    QTest::keyClick(panel->search()->editor(), Qt::Key_Return);
    EXPECT_EQ(composer()->field()->toPlainText(), QString());
}

}  // namespace
}  // namespace velan::test
