// The menu: opening focus, keyboard wrap, Escape and chosen rows returning focus
// to the trigger, rows that keep the menu open, sizes, accessibility, the glass
// surface, and menus that go away from inside their own rows.

#include "components/menu.h"
#include "components/pressable.h"
#include "kit_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Queued work, and the deletions it leaves for the event loop.
void flushMenu()
{
    // Draining comes first because queued work can itself ask for deletions, which the next line
    // then carries out.
    velan::test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test drives one menu through real clicks and keys, then compares what the menu asked for,
// which rows were chosen and where the focus is. The recording lists keep growing through a test,
// so expectations after a second opening include the first.
class MenuTest : public KitFixture {
protected:
    MenuTest()
    {
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), window.get());
        elsewhere->setGeometry(300, 200, 80, 24);
        menu = makeMenu(QPoint(20, 20));
        // Five entries but three rows: Archive, Pin and Delete, at indexes 0, 1 and 2.
        menu->setItems({VerrinMenuLabel{QStringLiteral("Move")}, item(QStringLiteral("Archive")),
                        item(QStringLiteral("Pin")), VerrinMenuSeparator{}, item(QStringLiteral("Delete"))});
    }

    VerrinMenu* makeMenu(QPoint at)
    {
        auto* m = new VerrinMenu(window.get());
        // Pressing the built button calls the toggle the menu hands over, so a click on it both
        // opens and closes the menu.
        m->setBuilder([this](const VerrinTrigger& trigger) {
            auto* button = new VerrinPressable;
            button->setLabel(QStringLiteral("Actions"));
            button->setOnPress(trigger.toggle);
            button->setFixedSize(100, 28);
            triggers.append(button);
            return button;
        });
        m->setGeometry(QRect(at, QSize(100, 28)));
        m->setPlacement(Placement::bottomStart);
        m->setLabel(QStringLiteral("Actions"));
        // The menu reports the state it wants and this handler writes it back while storing is
        // true. The request is recorded before that, so asked keeps the order of the requests.
        m->setOnOpenChange([this, m](bool open) {
            asked.append(open);
            if (storing) m->setOpen(open);
        });
        return m;
    }

    VerrinMenuItem item(const QString& label, bool closeOnSelect = true)
    {
        VerrinMenuItem row;
        row.label = label;
        // The label is captured by value, since the callback outlives the reference passed in.
        row.onSelect = [this, label]() { chosen.append(label); };
        row.closeOnSelect = closeOnSelect;
        return row;
    }

    void showActive()
    {
        show();
        window->activateWindow();
        // Focus and key tests need an active window, and activation arrives asynchronously, so it
        // is waited for.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void openMenu()
    {
        // Opens by way of the trigger, which means that calling this on an open menu closes it.
        // Draining and settling let the focus and the opening animation finish before a test goes
        // on.
        QTest::mouseClick(menu->trigger(), Qt::LeftButton);
        velan::test::drainEvents();
        settle();
    }

    // Gives -1 when the focus is on no row, for example on the panel, on the trigger or nowhere.
    int focusedRow() const { return int(menu->rows().indexOf(QApplication::focusWidget())); }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keys go to whatever holds the focus now, as they would from a keyboard. The function
        // returns void because a fatal assertion has to leave it with a plain return.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key(key), modifiers);
        velan::test::drainEvents();
    }

    QPushButton* elsewhere;
    VerrinMenu* menu;
    QList<VerrinPressable*> triggers;
    QList<bool> asked;
    QStringList chosen;
    bool storing = true;
};

TEST_F(MenuTest, OpeningFocusesTheFirstRow)
{
    showActive();
    openMenu();
    EXPECT_EQ(asked, (QList<bool>{true}));
    ASSERT_TRUE(menu->panel());
    // Headings and separators are no rows.
    EXPECT_EQ(menu->rows().size(), 3);
    EXPECT_EQ(focusedRow(), 0);
    EXPECT_EQ(menu->panel()->objectName(), menu->menuId());
}

TEST_F(MenuTest, ArrowsWrapAndHomeAndEndGoToTheEnds)
{
    showActive();
    openMenu();
    struct Step {
        int key;
        int row;
    };
    // Each step carries on from the one before, starting at row 0. Down passes 1 and 2 and wraps
    // to 0, Up wraps back to 2, and Left and Right leave the row alone.
    const Step steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 0}, {Qt::Key_Up, 2},
                          {Qt::Key_Up, 1},   {Qt::Key_Home, 0}, {Qt::Key_End, 2}, {Qt::Key_Left, 2},
                          {Qt::Key_Right, 2}};
    for (const Step& step : steps) {
        key(step.key);
        EXPECT_EQ(focusedRow(), step.row) << "after key " << step.key;
    }
    EXPECT_TRUE(menu->isOpen());
}

TEST_F(MenuTest, EscapeClosesAndGivesFocusBackToTheTrigger)
{
    showActive();
    openMenu();
    // Moves to the second row first, so that Escape is tried away from the row that got the
    // opening focus.
    key(Qt::Key_Down);
    key(Qt::Key_Escape);
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), menu->trigger());
}

TEST_F(MenuTest, AChosenRowRunsOnceClosesAndGivesFocusBack)
{
    showActive();
    openMenu();
    // One step down from Archive lands on Pin.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Pin")});
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    EXPECT_EQ(QApplication::focusWidget(), menu->trigger());

    // By pointer, the same.
    openMenu();
    QTest::mouseClick(menu->rows().at(2), Qt::LeftButton);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("Pin"), QStringLiteral("Delete")}));
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(MenuTest, ARowThatKeepsTheMenuOpenCanBeChosenAgain)
{
    menu->setItems({item(QStringLiteral("Unread"), false), item(QStringLiteral("Groups"), false)});
    // The caller updates the rows (a check mark) from inside the row's own press.
    menu->setOnOpenChange([this](bool open) { menu->setOpen(open); });
    showActive();
    openMenu();
    // Choosing this row replaces all the rows while its own callback is still running. The menu
    // has to survive that and keep the focus on the same index. The replacement row has the
    // ordinary callback, so the swap happens once.
    VerrinMenuItem toggled = item(QStringLiteral("Unread"), false);
    toggled.onSelect = [this]() {
        chosen.append(QStringLiteral("Unread"));
        VerrinMenuItem again = item(QStringLiteral("Unread"), false);
        again.trailingText = QStringLiteral("✓");
        menu->setItems({again, item(QStringLiteral("Groups"), false)});
    };
    // Set after opening, so it is the rows of an open menu that change; the drain lets the update
    // finish before a key is sent.
    menu->setItems({toggled, item(QStringLiteral("Groups"), false)});
    velan::test::drainEvents();
    key(Qt::Key_Space);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Unread")});
    EXPECT_TRUE(menu->isOpen());
    EXPECT_EQ(focusedRow(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("Unread"), QStringLiteral("Groups")}));
    EXPECT_TRUE(menu->isOpen());
}

TEST_F(MenuTest, TabClosesAndFocusMovesOn)
{
    showActive();
    openMenu();
    // Kept only to compare addresses, as the row may be gone once the menu has closed.
    QWidget* row = QApplication::focusWidget();
    key(Qt::Key_Tab);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_NE(QApplication::focusWidget(), row);
}

TEST_F(MenuTest, WithoutRowsThePanelItselfHoldsFocus)
{
    struct Case {
        const char* name;
        QList<VerrinMenuEntry> items;
        QAccessible::Role role;
    };
    for (const Case& c : {Case{"labels only", {VerrinMenuLabel{QStringLiteral("None")}, VerrinMenuSeparator{}},
                               QAccessible::PopupMenu},
                          Case{"empty", {}, QAccessible::NoRole}}) {
        SCOPED_TRACE(c.name);
        menu->setItems(c.items);
        showActive();
        openMenu();
        EXPECT_EQ(QApplication::focusWidget(), menu->panel());
        // There is no row to move to, so the arrow must leave the focus on the panel.
        key(Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), menu->panel());
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu->panel());
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), c.role);
        EXPECT_EQ(node->text(QAccessible::Name), "Actions");
        // The menu has to be closed again before the next case, because openMenu clicks the
        // trigger and would otherwise shut it.
        key(Qt::Key_Escape);
        settle();
    }
}

TEST_F(MenuTest, TheStyleBoundsThePanel)
{
    struct Case {
        const char* name;
        VerrinMenuStyle style;
        QString label;
        int width;
    };
    const QString longLabel = QStringLiteral("A label far too long to fit into the widest panel there is");
    // The minimum wins over a smaller maximum, so 180 and 120 give 180. Between 100 and 220 the
    // long label is cut to 220 and the short one is widened to 100.
    for (const Case& c : {Case{"max below min", {180, 120, std::nullopt}, QStringLiteral("Pin"), 180},
                          Case{"long label", {100, 220, std::nullopt}, longLabel, 220},
                          Case{"short label", {100, 220, std::nullopt}, QStringLiteral("Pin"), 100}}) {
        SCOPED_TRACE(c.name);
        menu->setMenuStyle(c.style);
        menu->setItems({item(c.label)});
        showActive();
        openMenu();
        ASSERT_TRUE(menu->layer()->panelBox());
        EXPECT_EQ(menu->layer()->panelBox()->width(), c.width);
        key(Qt::Key_Escape);
        settle();
    }
}

TEST_F(MenuTest, AGreatestHeightScrollsTheRowsIntoView)
{
    QList<VerrinMenuEntry> many;
    for (int i = 0; i < 12; ++i) many.append(item(QStringLiteral("Row %1").arg(i)));
    menu->setItems(many);
    // Twelve rows need more than the 100 pixels allowed, so the panel stops at 100 and the rows
    // scroll.
    menu->setMenuStyle({120, 200, 100.0});
    showActive();
    openMenu();
    EXPECT_EQ(menu->layer()->panelBox()->height(), 100);
    auto* scroll = menu->panel()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    // Moving the focus has to bring the row into view: End reaches row 11 and the bottom of the
    // scroll range, and Down then wraps to row 0 and back to the top.
    key(Qt::Key_End);
    EXPECT_EQ(focusedRow(), 11);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
    key(Qt::Key_Down);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

TEST_F(MenuTest, APressOnTheTriggerWhileOpenClosesOnce)
{
    showActive();
    openMenu();
    // If this press also counted as an outside one, the menu would close and the toggle would then
    // open it again, leaving a third request in the list.
    QTest::mouseClick(menu->trigger(), Qt::LeftButton);
    EXPECT_EQ(asked, (QList<bool>{true, false}));
}

TEST_F(MenuTest, AnOutsidePressAndABackRequestCloseWithoutMovingFocus)
{
    showActive();
    openMenu();
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    // Unlike Escape, an outside press must not pull the focus back to the trigger, since the user
    // has gone elsewhere.
    EXPECT_NE(QApplication::focusWidget(), menu->trigger());

    settle();
    openMenu();
    // The focus is moved by hand while the menu stays open, so the check after the back request
    // can tell whether closing moved it.
    elsewhere->setFocus();
    EXPECT_TRUE(VerrinBack::request());
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), elsewhere);
}

TEST_F(MenuTest, EachMenuHasItsOwnIdAndItsTriggerControlsOnlyItsPanel)
{
    VerrinMenu* second = makeMenu(QPoint(200, 20));
    second->setItems({item(QStringLiteral("Other"))});
    showActive();
    EXPECT_NE(menu->menuId(), second->menuId());
    EXPECT_TRUE(menu->menuId().startsWith(QStringLiteral("verrin-menu-")));
    openMenu();
    // Opened in code, with no press involved, so that both menus are open together and the first
    // could wrongly point at the second's panel.
    second->setOpen(true);
    velan::test::drainEvents();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->state().expanded);
    const auto relations = node->relations(QAccessible::Controller);
    ASSERT_EQ(relations.size(), 1);
    EXPECT_EQ(relations[0].first->object(), menu->panel());
    menu->setOpen(false);
    // The same node is asked again without draining events, so its state and relations must follow
    // the menu at once.
    EXPECT_FALSE(node->state().expanded);
    EXPECT_TRUE(node->relations(QAccessible::Controller).isEmpty());
}

TEST_F(MenuTest, TheGlassShowsOverTheWindowWithItsShadowUnderneath)
{
    showActive();
    openMenu();
    auto* glass = menu->panel()->findChild<VerrinMenuGlass*>();
    ASSERT_TRUE(glass);
    QPointer<QWidget> caster = glass->shadowCaster();
    ASSERT_TRUE(caster);
    EXPECT_TRUE(caster->isVisible());
    EXPECT_TRUE(caster->testAttribute(Qt::WA_TransparentForMouseEvents));
    const auto children = window->children();
    // Child order is stacking order for sibling widgets, so the caster sits directly beneath the
    // panel's box with nothing between them.
    EXPECT_EQ(children.indexOf(caster.data()) + 1, children.indexOf(menu->layer()->panelBox()));
    EXPECT_TRUE(caster->geometry().contains(menu->layer()->panelBox()->geometry()));
    EXPECT_EQ(glass->opacity(), 1);

    // The panel's inside shows the glass's fill, not the plain window.
    const QImage shot = this->shot();
    // Taken 6 pixels in from the right edge at half height. The shot is in device pixels, so the
    // point is scaled by its pixel ratio.
    const QPoint inside = glass->mapTo(window.get(), QPoint(glass->width() - 6, glass->height() / 2));
    const QColor seen = shot.pixelColor(inside * shot.devicePixelRatio());
    const QColor plain = window->palette().color(QPalette::Window);
    EXPECT_NE(seen, plain);
    // Just below the panel the shadow darkens the window.
    const QPoint below = menu->layer()->panelBox()->geometry().bottomLeft() + QPoint(20, 6);
    EXPECT_LT(shot.pixelColor(below * shot.devicePixelRatio()).lightness(), plain.lightness());

    key(Qt::Key_Escape);
    // Two frames into the exit the glass still exists but has begun to fade; settling then ends
    // the exit, and the flush lets the caster go.
    frames(2);
    EXPECT_LT(glass->opacity(), 1);
    settle();
    flushMenu();
    EXPECT_FALSE(caster);
}

TEST_F(MenuTest, AMenuRemovedByItsOwnRowLeavesNothingBehind)
{
    // The menu member keeps its old address after the deletion, so only this guarded pointer can
    // show that the menu is gone.
    QPointer<VerrinMenu> watched = menu;
    VerrinMenuItem remove = item(QStringLiteral("Remove"));
    // The row's callback destroys the menu that is still handling the key, so neither the menu nor
    // the row may be used after it returns.
    remove.onSelect = [this]() { delete menu; };
    menu->setItems({remove});
    showActive();
    openMenu();
    // Fetched now because the layer can no longer be reached through the menu afterwards.
    QPointer<QWidget> box = menu->layer()->panelBox();
    key(Qt::Key_Return);
    EXPECT_FALSE(watched);
    settle();
    flushMenu();
    EXPECT_FALSE(box);
    // An entry left here would let a later back request reach a destroyed layer.
    EXPECT_TRUE(VerrinAnchoredLayer::backOrder().isEmpty());
}

}  // namespace
