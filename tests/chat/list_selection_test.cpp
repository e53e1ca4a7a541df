// Selecting conversations in the list and the bulk actions: entering and leaving
// selection mode, the header while selecting, bulk archive with a failure in the
// middle and its undo, and bulk delete with its confirmation.

#include "list_actions_fixture.h"
#include "plugins/list_controls.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/text.h"

namespace velan::test {
namespace {

// Taps go through the list's viewport as a user's would, while `archived()` reads back what the
// phone was asked. Several tests set the selection directly on the state instead, to fix its
// order.
class ListSelectionTest : public ListActionsFixture {
protected:
    void tapRow(qint64 id)
    {
        const int at = screen->list()->indexOf(QStringLiteral("swipe-%1").arg(id));
        // A failed assertion leaves only this helper; the test that called it runs on and fails at
        // its next check.
        ASSERT_GE(at, 0);
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {},
                          screen->list()->itemRect(at).center().toPoint());
        drainEvents();
    }
    // Thread ids in the order they were asked, requests that failed included, since the calls are
    // noted whatever their answer.
    QList<qint64> archived() const
    {
        QList<qint64> out;
        for (const auto& call : calls->callsTo("archive")) out.append(call->arg("thread").toLongLong());
        return out;
    }
};

// In the archived list the stop button takes the back arrow's place while selecting.
TEST_F(ListSelectionTest, TheArchivedListHidesItsBackArrowWhileSelecting)
{
    for (qint64 id = 1; id <= 2; ++id) hold(id, {{"archived", true}});
    open({true});
    ASSERT_NE(screen->backArrow(), nullptr);
    EXPECT_EQ(screen->backArrow()->options().label, "Back");
    screen->actions()->menu(record(2));
    choose("Select");
    ASSERT_EQ(screen->state()->selected(), QList<qint64>{2});
    // The arrow is looked up again at each check, because the accessor gives null while selecting.
    // A pointer kept from before the selection should not be used here.
    EXPECT_EQ(screen->backArrow(), nullptr);
    EXPECT_TRUE(screen->stopSelecting()->isVisibleTo(screen));
    screen->stopSelecting()->activate();
    drainEvents();
    ASSERT_NE(screen->backArrow(), nullptr) << "back once the selection ends";
}

// Follows one selection from {2} to {2, 3}, to {3} and to nothing, checking that the heading and
// the buttons keep step with the state.
TEST_F(ListSelectionTest, SelectFromTheMenuThenTapsToggleAndTheHeaderChanges)
{
    for (qint64 id = 1; id <= 3; ++id) hold(id);
    open();
    EXPECT_EQ(screen->heading()->text(), "Messages");
    EXPECT_FALSE(screen->stopSelecting()->isVisibleTo(screen));
    screen->actions()->menu(record(2));
    choose("Select");
    EXPECT_EQ(screen->heading()->text(), "1 selected");
    EXPECT_TRUE(screen->stopSelecting()->isVisibleTo(screen));
    EXPECT_TRUE(screen->archiveButton()->isVisibleTo(screen));
    EXPECT_TRUE(screen->deleteButton()->isVisibleTo(screen));
    EXPECT_FALSE(screen->tabsRow()->isVisibleTo(screen));
    EXPECT_FALSE(screen->markAllRead()->isVisibleTo(screen));
    EXPECT_EQ(screen->archiveButton()->options().label, "Archive");

    // The selection keeps the order of the taps, so 3 comes after 2.
    tapRow(3);
    EXPECT_EQ(screen->state()->selected(), (QList<qint64>{2, 3})) << "a tap selects instead of opening";
    EXPECT_EQ(screen->heading()->text(), "2 selected");
    // The same call that opened the menu above now takes 2 out of the selection. The wait gives a
    // sheet time to appear, so that its absence means something.
    screen->actions()->menu(record(2));
    settle(400);
    EXPECT_FALSE(sheet()) << "the menu gesture toggles too";
    EXPECT_EQ(screen->state()->selected(), QList<qint64>{3});
    screen->stopSelecting()->activate();
    drainEvents();
    EXPECT_TRUE(screen->state()->selected().isEmpty());
    EXPECT_EQ(screen->heading()->text(), "Messages");
    EXPECT_TRUE(screen->tabsRow()->isVisibleTo(screen));
}

TEST_F(ListSelectionTest, SelectAllAddsOnlyTheRowsShownAndTwiceChangesNothing)
{
    for (qint64 id = 1; id <= 12; ++id) hold(id);
    open();
    // 5 does not match the query set below. It must survive select-all although its row is hidden.
    screen->state()->setSelected({5});
    screen->search()->setFocus();
    screen->state()->setQuery("text 1");
    screen->selectAllButton()->activate();
    // The query leaves 12, 11, 10 and 1, newest first. They are added behind 5, which was selected
    // earlier, so the result is neither sorted by id nor limited to the rows shown.
    EXPECT_EQ(screen->state()->selected(), (QList<qint64>{5, 12, 11, 10, 1}));
    // All rows shown are already selected: nothing is added twice, and the button does not turn
    // into a deselect-all.
    screen->selectAllButton()->activate();
    EXPECT_EQ(screen->state()->selected(), (QList<qint64>{5, 12, 11, 10, 1}));
}

TEST_F(ListSelectionTest, ABackRequestWhileSelectingOnlyClearsTheSelection)
{
    hold(1);
    open();
    screen->state()->setSelected({1});
    // The first request is refused and spends itself on the selection; with nothing selected the
    // second lets the screen go.
    EXPECT_FALSE(screen->tryLeave());
    EXPECT_TRUE(screen->state()->selected().isEmpty());
    EXPECT_TRUE(screen->tryLeave());
}

TEST_F(ListSelectionTest, BulkArchiveGoesOnPastAFailureAndUndoMovesTheOthersBack)
{
    for (qint64 id = 1; id <= 4; ++id) hold(id);
    phoneApplies();
    // Answers queued with `next` are used up in order before the standing ones from
    // `phoneApplies`. With 3, 1, 2 selected, 3 is archived here, 1 meets the failure queued below,
    // and 2 falls through to the standing answer.
    calls->next("archive").answerWith([this](const FakeCalls::Call& call) {
        set(call.arg("thread").toLongLong(), "archived", true);
        return QVariant();
    });
    calls->next("archive").fail(LinkDown(kListAway));
    open();
    screen->state()->setSelected({3, 1, 2});
    screen->archiveButton()->activate();
    idle();
    // The request for 2 after the failed one for 1 shows that a failure does not end the run.
    EXPECT_EQ(archived(), (QList<qint64>{3, 1, 2})) << "in the order selected";
    EXPECT_EQ(lastToast(), "2 archived; 1 could not be");
    EXPECT_TRUE(lastDanger());
    // The selection ends even though 1 failed and is still in the list.
    EXPECT_TRUE(screen->state()->selected().isEmpty());
    EXPECT_EQ(shownIds(), (QList<qint64>{4, 1}));

    // Without this, `archived()` would also return the three requests of the bulk action and the
    // undo could not be told apart.
    calls->forgetCalls();
    pressToastAction();
    // 1 never moved, so undo must not send it.
    EXPECT_EQ(archived(), (QList<qint64>{3, 2})) << "undo moves back only those that moved";
    EXPECT_EQ(shownIds(), (QList<qint64>{4, 3, 2, 1}));
}

TEST_F(ListSelectionTest, BulkArchiveNamesTheCountAndTheArchivedViewMovesBack)
{
    struct Case {
        bool archivedView;
        QString button;
        QString toast;
    };
    // Both views use the same button and the same request; only the wording and the direction
    // differ.
    for (const Case& c : {Case{false, "Archive", "2 conversations archived"},
                          Case{true, "Unarchive", "2 conversations moved back to Messages"}}) {
        SCOPED_TRACE(c.button.toStdString());
        // All cases share one fixture, so the rows and toasts of the case before must go first.
        phone.clear();
        toasts.clear();
        hold(1, {{"archived", c.archivedView}});
        hold(2, {{"archived", c.archivedView}});
        phoneApplies();
        open({c.archivedView, false});
        EXPECT_EQ(screen->archiveButton()->options().label, c.button);
        screen->state()->setSelected({1, 2});
        screen->archiveButton()->activate();
        idle();
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_FALSE(lastDanger());
        // Both rows have left the view they were in, whichever way they moved.
        EXPECT_TRUE(shownIds().isEmpty());
        // Closes this case's screen before the next one opens its own.
        root->pop();
        settle(400);
    }
}

TEST_F(ListSelectionTest, BulkDeleteAsksWithTheRightWords)
{
    for (qint64 id = 1; id <= 3; ++id) hold(id);
    open();
    // One conversation checks the singular wording, "in it"; the two further down check the
    // plural, "in them".
    screen->state()->setSelected({1});
    screen->deleteButton()->activate();
    settle(400);
    EXPECT_EQ(sheetTitle(), "Delete 1 conversation? Every message in it is deleted from this phone, for every app. "
                            "This can't be undone.");
    EXPECT_EQ(choiceTexts(), QStringList{"Delete 1 conversation"});
    // Dismisses the sheet without choosing, which counts as cancelling.
    root->maybePop();
    settle(400);
    EXPECT_EQ(screen->state()->selected(), QList<qint64>{1}) << "cancelling keeps the selection";
    screen->state()->setSelected({1, 2});
    screen->deleteButton()->activate();
    settle(400);
    EXPECT_EQ(sheetTitle(), "Delete 2 conversations? Every message in them is deleted from this phone, for every app. "
                            "This can't be undone.");
    EXPECT_EQ(choiceTexts(), QStringList{"Delete 2 conversations"});
}

TEST_F(ListSelectionTest, BulkDeleteIsOneRequestAndAFailureKeepsEverything)
{
    for (qint64 id = 1; id <= 3; ++id) hold(id);
    phoneApplies();
    // Only the first request fails; the second is served by `phoneApplies`.
    calls->next("deleteThreads").fail(LinkDown(kListAway));
    open();
    screen->state()->setSelected({3, 1});
    screen->deleteButton()->activate();
    choose("Delete 2 conversations");
    EXPECT_EQ(lastToast(), "Couldn't delete: " + kListAway);
    EXPECT_TRUE(lastDanger());
    // Selection and rows both stay, so the user can press delete again without choosing anew, as
    // the next step does.
    EXPECT_EQ(screen->state()->selected(), (QList<qint64>{3, 1}));
    EXPECT_EQ(shownIds(), (QList<qint64>{3, 2, 1}));

    screen->deleteButton()->activate();
    choose("Delete 2 conversations");
    // Two confirmations, two requests: each carries both ids at once, where one request per
    // conversation would have given four.
    EXPECT_EQ(calls->count("deleteThreads"), 2);
    EXPECT_EQ(calls->last("deleteThreads")->arg("threads"), (QVariantList{qint64(3), qint64(1)}));
    EXPECT_EQ(lastToast(), "2 conversations deleted");
    EXPECT_TRUE(screen->state()->selected().isEmpty());
    EXPECT_EQ(shownIds(), QList<qint64>{2});
}

TEST_F(ListSelectionTest, OnlyDeleteWaitsForThePhonesCapability)
{
    struct Case {
        const char* name;
        QSet<QString> capabilities;
        bool markAll, archive, remove;
    };
    // Unread, so that there is something for mark-all-read to act on.
    hold(1, {{"unread", true}});
    QSet<QString> noDelete = FakeCalls::phoneCapabilities();
    noDelete.remove(QStringLiteral("deleteThreads"));
    // Just the last column ever changes: mark-all-read and archive stay even when the phone names
    // no capability at all.
    for (const Case& c :
         {Case{"everything", FakeCalls::phoneCapabilities(), true, true, true},
          Case{"all but deleteThreads", noDelete, true, true, false}, Case{"nothing", {}, true, true, false}}) {
        SCOPED_TRACE(c.name);
        // Set before the screen opens, so each case's header is built with its own capabilities.
        calls->setCapabilities(c.capabilities);
        open();
        // Checked before anything is selected; the bulk buttons are checked after, once selection
        // mode has put them in the header.
        EXPECT_EQ(screen->markAllRead()->isVisibleTo(screen), c.markAll);
        screen->state()->setSelected({1});
        EXPECT_TRUE(screen->selectAllButton()->isVisibleTo(screen));
        EXPECT_EQ(screen->archiveButton()->isVisibleTo(screen), c.archive);
        EXPECT_EQ(screen->deleteButton()->isVisibleTo(screen), c.remove);
        root->pop();
        settle(400);
    }
}

TEST_F(ListSelectionTest, AConversationDeletedOnThePhoneLeavesTheSelection)
{
    hold(1);
    hold(2);
    open();
    screen->state()->setSelected({2});
    // Removed behind the list's back, with no delete request; only the reload below can tell the
    // state that 2 is gone.
    phone.removeIf([](const QVariantMap& c) { return c.value("id") == 2; });
    runTask(screen->state()->load());
    drainEvents();
    EXPECT_TRUE(screen->state()->selected().isEmpty());
    // Losing the last selected conversation ends selection mode, so the heading is the plain one
    // again.
    EXPECT_EQ(screen->heading()->text(), "Messages");
}

}  // namespace
}  // namespace velan::test
