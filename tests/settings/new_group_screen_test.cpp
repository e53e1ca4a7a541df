// The new-group screen: the help line and the create button follow the choice,
// a double press makes one group, the group service's refusals are toasted with
// the choices kept, and a friend who is no longer one leaves the chosen set.

#include "components/input.h"
#include "settings/new_group_screen.h"
#include "settings/person_row.h"
#include "shell/ui/common/text.h"

#include "people_fixture.h"

#include <QLineEdit>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Drives the new-group screen from choosing friends to the draft that reaches the group service's
// port. The fixture fills the friend list, places the screen on a page and clicks its rows and
// button. groupsPort->drafts records the name and addresses that got through, so an empty list
// proves a press was refused earlier. Holding the port keeps a creation pending, which lets a test
// look at the screen while it is busy.
const QString kNobodyChosen =
    QStringLiteral("Choose who is in it. A group is made of friends, and you can add more later.");

class NewGroupScreenTest : public test::PeopleFixture {
protected:
    NewGroupScreen* open()
    {
        // The screen works on the fixture's own friends and groups, so a later setFriends()
        // reaches a screen that is already open.
        return place<NewGroupScreen>(
            [this](QWidget* host) { return new NewGroupScreen({&friends, &groups}, host); });
    }

    // Rows are addressed by position in the current list, which shifts when a friend is removed. A
    // failed bound check leaves this helper, not the test.
    static void tap(NewGroupScreen* screen, int row)
    {
        ASSERT_LT(row, screen->friendRows().size());
        QTest::mouseClick(screen->friendRows()[row], Qt::LeftButton);
        drainEvents();
    }

    // Leaves the events undrained on purpose for callers: the double-press test needs two clicks
    // in a row with no drain between them.
    static void create(NewGroupScreen* screen)
    {
        QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    }

    void threeFriends()
    {
        // The third friend has no name, which the address-only and empty-name tests rely on.
        setFriends({test::friendState("+15551110001", QStringLiteral("Ann")),
                    test::friendState("+15551110002", QStringLiteral("Bob")), test::friendState("+15551110003")});
    }
};

TEST_F(NewGroupScreenTest, TheHelpAndTheButtonFollowTheChoice)
{
    threeFriends();
    NewGroupScreen* screen = open();
    EXPECT_EQ(screen->help()->text(), kNobodyChosen);
    EXPECT_FALSE(screen->canCreate());
    // Presses the button although it cannot create yet; no draft may reach the port.
    create(screen);
    drainEvents();
    EXPECT_TRUE(groupsPort->drafts.isEmpty());

    tap(screen, 0);
    tap(screen, 1);
    EXPECT_EQ(screen->help()->text(), QStringLiteral("2 chosen. You will be its admin."));
    EXPECT_EQ(screen->friendRows()[1]->label(), QStringLiteral("Bob, chosen"));
    EXPECT_TRUE(screen->canCreate());
    // A second tap on the same row takes the friend out again, bringing the count from 2 to 1.
    tap(screen, 0);
    EXPECT_EQ(screen->help()->text(), QStringLiteral("1 chosen. You will be its admin."));
    EXPECT_EQ(screen->friendRows()[0]->label(), QStringLiteral("Ann, not chosen"));
    EXPECT_EQ(screen->chosen(), QStringList{"+15551110002"});
}

TEST_F(NewGroupScreenTest, AFriendWithoutANameShowsTheAddressOnce)
{
    threeFriends();
    NewGroupScreen* screen = open();
    // value() gives null when there are fewer than three rows, so the assertion below fails
    // cleanly instead of an index going out of range.
    PersonRow* nameless = screen->friendRows().value(2);
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->firstLine()->text(), QStringLiteral("+15551110003"));
    EXPECT_FALSE(nameless->secondLine());
    ASSERT_TRUE(screen->friendRows()[0]->secondLine());
    EXPECT_EQ(screen->friendRows()[0]->secondLine()->text(), QStringLiteral("+15551110001"));
}

TEST_F(NewGroupScreenTest, ADoublePressMakesOneGroupInTheOrderChosenWithTheNameAsTyped)
{
    threeFriends();
    // Set before the first press, so that creation is still pending when the second press comes.
    groupsPort->holding = true;
    NewGroupScreen* screen = open();
    // Tapped in the reverse of list order, so the draft shows whether the order of choice is kept:
    // Bob's address must come before Ann's.
    tap(screen, 1);
    tap(screen, 0);
    auto* edit = screen->nameField()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClicks(edit, "  Walks ");
    create(screen);
    create(screen);
    drainEvents();
    ASSERT_EQ(groupsPort->drafts.size(), 1);
    EXPECT_EQ(groupsPort->drafts[0].first, QStringLiteral("Walks")) << "the group service trims it";
    EXPECT_EQ(groupsPort->drafts[0].second, (QStringList{"+15551110002", "+15551110001"}));
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->canCreate());
    // Lets the held creation finish; the group is added and the page closes after this.
    groupsPort->release.complete();
    settle(400);
    EXPECT_EQ(groups.all().size(), 1);
    EXPECT_EQ(root->routes().size(), 1) << "without a shell the page closes";
}

TEST_F(NewGroupScreenTest, FiftyChosenAreRefusedWithTheServicesWordsAndTheChoicesKept)
{
    QList<QVariantMap> many;
    // Pads the counter to four digits, so 7 gives "+15552000007" and 49 gives "+15552000049":
    // fifty distinct numbers of equal length.
    for (int i = 0; i < 50; ++i) many << test::friendState(QStringLiteral("+1555200%1").arg(i, 4, 10, QChar('0')));
    setFriends(many);
    NewGroupScreen* screen = open();
    // Activates the rows directly, so none of the fifty has to be scrolled into view for a click.
    for (PersonRow* row : screen->friendRows()) row->activate();
    drainEvents();
    EXPECT_EQ(screen->help()->text(), QStringLiteral("50 chosen. You will be its admin."));
    // The limit counts the user as well: 50 chosen and the admin make 51, one too many. The
    // refusal comes before the port is asked.
    create(screen);
    settle(300);
    EXPECT_EQ(toastText(), QStringLiteral("A group can have 50 people"));
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
    EXPECT_EQ(screen->chosen().size(), 50);
    EXPECT_FALSE(screen->busy());
    EXPECT_TRUE(screen->canCreate());
    EXPECT_TRUE(groupsPort->drafts.isEmpty());
}

TEST_F(NewGroupScreenTest, AFriendRemovedWhileChosenLeavesTheChoice)
{
    threeFriends();
    NewGroupScreen* screen = open();
    tap(screen, 0);
    tap(screen, 1);
    // Replaces the whole list, leaving Ann out. Bob moves from row 1 to row 0 and must still be
    // chosen, so the choice has to follow the address and not the position.
    setFriends({test::friendState("+15551110002", QStringLiteral("Bob")), test::friendState("+15551110003")});
    settle(100);
    EXPECT_EQ(screen->chosen(), QStringList{"+15551110002"});
    EXPECT_EQ(screen->help()->text(), QStringLiteral("1 chosen. You will be its admin."));
    ASSERT_EQ(screen->friendRows().size(), 2);
    EXPECT_EQ(screen->friendRows()[0]->label(), QStringLiteral("Bob, chosen"));

    // The last chosen friend goes too: nothing is left to make a group of.
    setFriends({test::friendState("+15551110003")});
    settle(100);
    EXPECT_TRUE(screen->chosen().isEmpty());
    EXPECT_EQ(screen->help()->text(), kNobodyChosen);
    EXPECT_FALSE(screen->canCreate());
}

TEST_F(NewGroupScreenTest, AnEmptyNameMakesAGroupWithoutOne)
{
    threeFriends();
    NewGroupScreen* screen = open();
    tap(screen, 2);
    create(screen);
    settle(400);
    ASSERT_EQ(groupsPort->drafts.size(), 1);
    // A blank name is not refused or replaced with a made-up one, neither in the draft nor in the
    // finished group.
    EXPECT_EQ(groupsPort->drafts[0].first, QString());
    ASSERT_EQ(groups.all().size(), 1);
    EXPECT_EQ(groups.all()[0].name(), QString());
}

}  // namespace
