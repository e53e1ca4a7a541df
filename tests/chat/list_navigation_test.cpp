// The list without a shell: a row, the archive row and the header's buttons push
// their pages over it, and the list reads the phone again once they are closed.

#include "list_actions_fixture.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/shell/shell_screens.h"

namespace velan::test {
namespace {

// The screen factories are shared by the whole process, so the fixture swaps in its own for one
// test and puts the old ones back. Thread and settings pages become bare widgets noted in
// `opened`; the archive page stays a real screen.
class ListNavigationTest : public ListActionsFixture {
protected:
    // `saved` is copied before the body overwrites the factories; copied later, it would hold the
    // test's own.
    ListNavigationTest() : saved(ShellScreens::current())
    {
        ShellScreens::current().thread = [this](QWidget* parent, qint64 id, const QList<Person>&,
                                                const std::optional<QString>&) {
            opened.append(QStringLiteral("thread %1").arg(id));
            return new QWidget(parent);
        };
        // Adds nothing to `opened`: the archive test looks at the real page and its rows instead.
        ShellScreens::current().conversations = [this](QWidget* parent, bool archived, bool selectAll) {
            return new ConversationsScreen({archived, selectAll}, parent, &noPlugins);
        };
        ShellScreens::current().settings = [this](QWidget* parent) {
            opened.append(QStringLiteral("settings"));
            return new QWidget(parent);
        };
    }
    // The lambdas hold `this`, so leaving them in place would let a later test call into a
    // destroyed fixture.
    ~ListNavigationTest() override { ShellScreens::current() = saved; }

    // Closes the page on top and waits for the list's reading that follows.
    void closeTop()
    {
        root->pop();
        settle(600);
        idle();
    }

    ShellScreens saved;
    QStringList opened;
};

TEST_F(ListNavigationTest, ARowOpensItsThreadOverTheListWhichReadsAgainWhenItCloses)
{
    hold(1);
    hold(2);
    ConversationsScreen* list = open();
    // Taken before the tap, so both checks below count from the same reading: none when the thread
    // opens, one when it closes.
    const int generation = list->state()->generation();
    ConversationListView* view = list->list();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->itemRect(view->indexOf(QStringLiteral("swipe-1"))).center().toPoint());
    settle(600);
    EXPECT_EQ(opened, QStringList{"thread 1"});
    EXPECT_EQ(list->state()->generation(), generation);
    closeTop();
    EXPECT_EQ(list->state()->generation(), generation + 1);
}

TEST_F(ListNavigationTest, TheArchiveRowAndTheSettingsButtonOpenTheirPages)
{
    hold(1);
    hold(2, {{"archived", true}});
    ConversationsScreen* list = open();
    ConversationListView* view = list->list();
    const int archive = view->indexOf(QStringLiteral("archive"));
    // Stops here when the row is missing, as the click below needs a valid index.
    ASSERT_GE(archive, 0);
    EXPECT_EQ(view->shownTexts(archive), QStringList{"Archived (1)"});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->itemRect(archive).center().toPoint());
    settle(600);
    auto* archived = qobject_cast<ConversationsScreen*>(root->current()->page());
    ASSERT_TRUE(archived);
    // The page is on top before its conversations have arrived.
    waitUntil([&] { return archived->state()->conversations().has_value(); });
    EXPECT_EQ(archived->shownRows().size(), 1);
    const int generation = list->state()->generation();
    closeTop();
    EXPECT_EQ(list->state()->generation(), generation + 1);

    IconTap* settings = nullptr;
    for (IconTap* tap : list->findChildren<IconTap*>())
        if (tap->label() == QStringLiteral("Settings")) settings = tap;
    ASSERT_TRUE(settings);
    QTest::mouseClick(settings, Qt::LeftButton);
    settle(600);
    // Only the settings entry is there, since the archive page opened earlier leaves no trace in
    // `opened`.
    EXPECT_EQ(opened, QStringList{"settings"});
}

}  // namespace
}  // namespace velan::test
