// The conversation list's row menu and the actions on one conversation: which
// choices the menu offers, each action's call, toast and reload on success and
// failure, archive with undo, and delete refused when the phone cannot.

#include "list_actions_fixture.h"
#include "test_names.h"

namespace velan::test {
namespace {

// One row of the menu table: the conversation's fields and the phone's capabilities go in, the
// exact choices in their order come out.
struct RowMenuCase {
    const char* name;
    QVariantMap fields;
    QSet<QString> capabilities;
    bool archivedView;
    QStringList choices;
};

class ListMenuTable : public ListActionsFixture, public ::testing::WithParamInterface<RowMenuCase> {};

TEST_P(ListMenuTable, OffersTheChoicesTheConversationAndThePhoneAllow)
{
    const RowMenuCase& c = GetParam();
    hold(5, c.fields);
    // Replaces the full set that the fixture advertised, before the page is opened.
    calls->setCapabilities(c.capabilities);
    open({c.archivedView, false});
    // The cases that set a name all use "Family"; the others fall back to the one person's name,
    // "Person 5" for id 5, even where a group id is set.
    EXPECT_EQ(screen->actions()->menuTitle(record(5)),
              c.fields.contains("name") ? QStringLiteral("Family") : QStringLiteral("Person 5"));
    screen->actions()->menu(record(5));
    settle(400);
    EXPECT_EQ(choiceTexts(), c.choices);
}

const QSet<QString>& kAll = FakeCalls::phoneCapabilities();
QSet<QString> allBut(const QString& missing)
{
    // Works on a copy, so the shared set stays whole. A name that is not in the set removes
    // nothing and the case would run with every capability.
    QSet<QString> out = FakeCalls::phoneCapabilities();
    out.remove(missing);
    return out;
}
// Two people with addresses but no names, so the case that uses them sets the conversation's name
// to have a title.
const QVariantList kTwo{QVariantMap{{"address", "+1"}}, QVariantMap{{"address", "+2"}}};

// The cases fix what each choice depends on. Select, the pin, mute and archive choices are there
// whatever the phone advertises, and "Mark as read" needs an unread conversation. Blocking needs
// the setBlocked capability, exactly one person and no group id. Deleting needs deleteThreads,
// although the action on a single conversation calls deleteThread. Flags that are already set turn
// a choice into its opposite, such as "Unpin".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListMenuTable,
    ::testing::Values(
        RowMenuCase{"Plain",
                    {},
                    kAll,
                    false,
                    {"Select", "Pin to top", "Mute notifications", "Archive", "Block number", "Delete conversation"}},
        RowMenuCase{"UnreadPinnedMutedBlocked",
                    {{"unread", true}, {"pinned", true}, {"muted", true}, {"blocked", true}},
                    kAll,
                    false,
                    {"Select", "Mark as read", "Unpin", "Unmute", "Archive", "Unblock", "Delete conversation"}},
        RowMenuCase{"GroupOfTwoNeverBlocks",
                    {{"people", kTwo}, {"name", "Family"}},
                    kAll,
                    false,
                    {"Select", "Pin to top", "Mute notifications", "Archive", "Delete conversation"}},
        RowMenuCase{"GroupIdNeverBlocks",
                    {{"group", "g1"}},
                    kAll,
                    false,
                    {"Select", "Pin to top", "Mute notifications", "Archive", "Delete conversation"}},
        RowMenuCase{"NobodyNeverBlocks",
                    {{"people", QVariantList()}, {"name", "Family"}},
                    kAll,
                    false,
                    {"Select", "Pin to top", "Mute notifications", "Archive", "Delete conversation"}},
        RowMenuCase{"APhoneThatAdvertisesNothing",
                    {{"unread", true}},
                    {},
                    false,
                    {"Select", "Mark as read", "Pin to top", "Mute notifications", "Archive"}},
        RowMenuCase{"NoBlocking",
                    {},
                    allBut("setBlocked"),
                    false,
                    {"Select", "Pin to top", "Mute notifications", "Archive", "Delete conversation"}},
        RowMenuCase{"NoDeleting",
                    {},
                    allBut("deleteThreads"),
                    false,
                    {"Select", "Pin to top", "Mute notifications", "Archive", "Block number"}},
        RowMenuCase{
            "ArchivedViewUnarchives",
            {{"archived", true}},
            kAll,
            true,
            {"Select", "Pin to top", "Mute notifications", "Unarchive", "Block number", "Delete conversation"}}),
    NamedBy<&RowMenuCase::name>());

// One action from the menu: the choice, the confirmation if any, the call it makes,
// and its toast after success and after failure.
struct ActionCase {
    const char* name;
    QVariantMap fields;
    QString choice;
    QString confirm;  // the sheet's single choice, if it asks
    // Need not be the first call made: BlockedButNotArchived lets setBlocked through and fails the
    // archive call after it.
    QString method;   // the call that fails in the failure run
    // The calls expected in the success run, in order and without the list reads.
    QStringList calls;
    QString success;  // "(none)": no toast
    QString failure;
    // False for the block cases: after their failure the page must not ask for the list at all.
    bool reloadsAfterFailure;
};

class ListActionTable : public ListActionsFixture, public ::testing::WithParamInterface<ActionCase> {
protected:
    QStringList actionCalls() const
    {
        QStringList out;
        // Drops the calls that read the list, which come with loading and reloading, so that what
        // remains is what the action itself sent.
        for (const QString& m : calls->methods())
            if (m != "conversationsPage" && m != "archivedCount") out << m;
        return out;
    }
    void run(const ActionCase& c)
    {
        screen->actions()->menu(record(5));
        choose(c.choice);
        // An empty confirm means the choice acts at once; otherwise a second sheet is open by now
        // and its choice has to be taken too.
        if (!c.confirm.isEmpty()) choose(c.confirm);
        idle();
    }
};

TEST_P(ListActionTable, SucceedsWithItsToast)
{
    const ActionCase& c = GetParam();
    hold(5, c.fields);
    phoneApplies();
    open();
    // Opening the page has already read the list. Without this, the check for a reload would pass
    // on that first read.
    calls->forgetCalls();
    run(c);
    EXPECT_EQ(actionCalls(), c.calls);
    EXPECT_EQ(lastToast(), c.success);
    EXPECT_FALSE(lastDanger());
    EXPECT_GE(calls->count("conversationsPage"), 1) << "the list is read again";
}

TEST_P(ListActionTable, FailsWithItsDangerToast)
{
    const ActionCase& c = GetParam();
    hold(5, c.fields);
    phoneApplies();
    // Set after phoneApplies(), so that the failure takes the place of the handler installed
    // there. The other methods keep theirs and still succeed.
    calls->on(c.method).fail(LinkDown(kListAway));
    open();
    calls->forgetCalls();
    run(c);
    EXPECT_EQ(lastToast(), c.failure + kListAway);
    EXPECT_TRUE(lastDanger());
    // The signal alone does not prove that anything was displayed, so the card's text is compared
    // as well.
    EXPECT_EQ(toastText(), c.failure + kListAway) << "the toast shows";
    EXPECT_EQ(calls->count("conversationsPage") > 0, c.reloadsAfterFailure);
}

// Each row runs twice, once with every call answered and once with `method` failing. Blocking
// sends two calls, setBlocked and then archive, and a failure of either gives the same toast.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListActionTable,
    ::testing::Values(
        ActionCase{"Pin", {}, "Pin to top", "", "threadFlag", {"threadFlag"}, "(none)", "Couldn't pin: ", true},
        ActionCase{
            "Unpin", {{"pinned", true}}, "Unpin", "", "threadFlag", {"threadFlag"}, "(none)", "Couldn't unpin: ", true},
        ActionCase{"Archive", {}, "Archive", "", "archive", {"archive"}, "Archived", "Couldn't archive: ", true},
        ActionCase{"Mute",
                   {},
                   "Mute notifications",
                   "",
                   "threadFlag",
                   {"threadFlag"},
                   "Muted. Messages still arrive, quietly.",
                   "Couldn't mute: ",
                   true},
        ActionCase{"Unmute",
                   {{"muted", true}},
                   "Unmute",
                   "",
                   "threadFlag",
                   {"threadFlag"},
                   "Notifications on",
                   "Couldn't unmute: ",
                   true},
        ActionCase{"MarkRead",
                   {{"unread", true}},
                   "Mark as read",
                   "",
                   "markRead",
                   {"markRead"},
                   "(none)",
                   "Couldn't mark as read: ",
                   true},
        ActionCase{"Delete",
                   {},
                   "Delete conversation",
                   "Delete",
                   "deleteThread",
                   {"deleteThread"},
                   "Conversation deleted",
                   "Couldn't delete: ",
                   true},
        ActionCase{"BlockArchivesToo",
                   {},
                   "Block number",
                   "Block",
                   "setBlocked",
                   {"setBlocked", "archive"},
                   "Blocked and archived",
                   "Couldn't change the block: ",
                   false},
        ActionCase{"BlockedButNotArchived",
                   {},
                   "Block number",
                   "Block",
                   "archive",
                   {"setBlocked", "archive"},
                   "Blocked and archived",
                   "Couldn't change the block: ",
                   false},
        ActionCase{"Unblock",
                   {{"blocked", true}},
                   "Unblock",
                   "",
                   "setBlocked",
                   {"setBlocked"},
                   "Unblocked",
                   "Couldn't change the block: ",
                   false}),
    NamedBy<&ActionCase::name>());

TEST_F(ListActionsFixture, TheSheetsAskBeforeDeletingOrBlockingAndCancellingDoesNothing)
{
    hold(5);
    open();
    screen->actions()->confirmDelete(record(5));
    settle(400);
    EXPECT_EQ(sheetTitle(), "Delete every message with Person 5? This can't be undone.");
    EXPECT_EQ(choiceTexts(), QStringList{"Delete"});
    // Popping the sheet's route closes it with no choice taken, which is how this test cancels.
    root->maybePop();
    settle(400);
    screen->actions()->confirmBlock(record(5));
    settle(400);
    EXPECT_EQ(sheetTitle(), "Block Person 5? Android will stop their texts and calls before they reach you.");
    root->maybePop();
    settle(400);
    // Counts cannot be negative, so a sum of zero means that neither call was made.
    EXPECT_EQ(calls->count("deleteThread") + calls->count("setBlocked"), 0);
}

TEST_F(ListActionsFixture, PinAndArchiveMoveTheRowBeforeThePhoneAnswers)
{
    hold(5);
    hold(6);
    // Held calls stay unanswered until the test answers them, so any move of a row before that is
    // the page's own doing.
    calls->on("threadFlag").hold();
    calls->on("archive").hold();
    open();
    // Newest first: each id is dated one minute after the one below it, so 6 comes before 5.
    EXPECT_EQ(shownIds(), (QList<qint64>{6, 5}));
    // Starts the action without waiting for its end, which cannot come while the call is held.
    spawn(screen->actions()->pin(record(5)));
    drainEvents();
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 6})) << "pinned first at once";
    spawn(screen->actions()->archive(record(6)));
    drainEvents();
    EXPECT_EQ(shownIds(), (QList<qint64>{5})) << "archived leaves the view at once";
    // The phone refuses the pin: the reload puts the row back where the phone has it.
    calls->last("threadFlag")->fail(LinkDown(kListAway));
    idle();
    EXPECT_EQ(lastToast(), "Couldn't pin: " + kListAway);
    // Row 6 is back as well, though its archive call is still unanswered: the reload shows the
    // phone's list, where 6 was never archived and 5 was never pinned.
    EXPECT_EQ(shownIds(), (QList<qint64>{6, 5}));
}

TEST_F(ListActionsFixture, UndoOfAnArchivePutsTheRowBackAtOnceAndAsksThePhone)
{
    hold(5);
    hold(6);
    phoneApplies();
    open();
    runTask(screen->actions()->archive(record(6)));
    idle();
    EXPECT_EQ(toastText(), "Archived");
    EXPECT_EQ(shownIds(), (QList<qint64>{5}));
    // Holds just the undo's call. The handler from phoneApplies() does not run for it, so the test
    // edits the phone's list itself.
    calls->next("archive").hold();
    auto* card = provider->currentCard();
    ASSERT_TRUE(card && card->actionButton());
    card->actionButton()->activate();
    drainEvents();
    EXPECT_EQ(shownIds(), (QList<qint64>{6, 5})) << "back before the phone answers";
    ASSERT_TRUE(calls->last("archive"));
    EXPECT_EQ(calls->last("archive")->arg("archived"), false);
    set(6, "archived", false);
    // Answered after the phone's list was changed; the other way round, a reload could still read
    // 6 as archived and take the row away again.
    calls->last("archive")->answer();
    idle();
    EXPECT_EQ(shownIds(), (QList<qint64>{6, 5}));
}

TEST_F(ListActionsFixture, AFailedUndoIsToastedAndTheListShowsThePhonesState)
{
    hold(5);
    phoneApplies();
    open();
    runTask(screen->actions()->archive(record(5)));
    idle();
    // Set after the first archive has gone through, so the undo is the call that fails and the
    // phone's list keeps 5 archived.
    calls->next("archive").fail(LinkDown(kListAway));
    pressToastAction();
    EXPECT_EQ(lastToast(), "Couldn't unarchive: " + kListAway);
    EXPECT_TRUE(lastDanger());
    // The phone still returns row 5 for the main list, marked archived, and the page leaves it
    // out.
    EXPECT_TRUE(shownIds().isEmpty()) << "the phone still has it archived";
}

TEST_F(ListActionsFixture, UnarchivingInTheArchivedViewSaysMovedBack)
{
    hold(5, {{"archived", true}});
    phoneApplies();
    open({true, false});
    // The same action works in both directions: the record passed in is archived, so this call
    // unarchives it.
    runTask(screen->actions()->archive(record(5)));
    idle();
    EXPECT_EQ(lastToast(), "Moved back to Messages");
    EXPECT_TRUE(shownIds().isEmpty());
}

TEST_F(ListActionsFixture, APhoneThatRefusesAnActionItAlwaysOffersGivesADangerToast)
{
    hold(5);
    calls->setCapabilities({});
    // A refusal by the phone, not a lost link. Its message follows the same "Couldn't mute: "
    // prefix.
    calls->on("threadFlag").fail(PhoneError(QStringLiteral("That is done on the phone.")));
    open();
    screen->actions()->menu(record(5));
    choose(QStringLiteral("Mute notifications"));
    idle();
    EXPECT_EQ(lastToast(), "Couldn't mute: That is done on the phone.");
    EXPECT_TRUE(lastDanger());
}

TEST_F(ListActionsFixture, DeleteWithoutThePhonesOperationAsksForAnUpdateAndKeepsTheRow)
{
    hold(5);
    calls->advertiseAllBut(QStringLiteral("deleteThreads"));
    open();
    // Called directly because the menu does not offer deleting without deleteThreads; the action
    // has to check the capability itself.
    screen->actions()->confirmDelete(record(5));
    settle(400);
    // The missing capability is noticed before anything is asked: no confirmation opens, and a
    // toast explains why.
    EXPECT_FALSE(sheet());
    EXPECT_EQ(lastToast(), "Update Velan Zududaviv on your phone to delete from here.");
    EXPECT_EQ(shownIds(), QList<qint64>{5});
}

TEST_F(ListActionsFixture, TheRightButtonOnARowOpensItsMenu)
{
    hold(5);
    open();
    const int at = screen->list()->indexOf("swipe-5");
    // Stops here if the row was not found, since a negative index has no rectangle to click in.
    ASSERT_GE(at, 0);
    // The click goes to the viewport at the centre of the row's rectangle, so the menu is reached
    // through real mouse handling and not by calling menu().
    QTest::mouseClick(screen->list()->viewport(), Qt::RightButton, {}, screen->list()->itemRect(at).center().toPoint());
    settle(400);
    EXPECT_EQ(sheetTitle(), "Person 5");
    EXPECT_TRUE(choiceTexts().contains("Archive"));
}

}  // namespace
}  // namespace velan::test
