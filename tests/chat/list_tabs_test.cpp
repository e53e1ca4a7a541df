// The conversation list's tabs, the Filter and marking a tab read, against a
// plugin host with two tab sections and two kinds.

#include "list_actions_fixture.h"
#include "plugins/list_controls.h"

namespace velan::test {
namespace {

// "a" files codes (they leave Messages) and questions; "b" files sales and spam
// (hidden by default) as kinds.
struct TabsWorld {
    TabsWorld()
    {
        a->classifierList = {tagging("code", "code"), tagging("?", "asks")};
        ListSection codes = sectionTaking("codes", "code");
        codes.title = QStringLiteral("Codes");
        codes.leavesMessages = true;
        ListSection reply = sectionTaking("reply", "asks");
        reply.title = QStringLiteral("Needs a reply");
        a->sectionList = {codes, reply};
        b->classifierList = {tagging("win", "spam"), tagging("sale", "sales")};
        ListSection sales = sectionTaking("sales", "sales", true);
        sales.title = QStringLiteral("Sales");
        ListSection spam = sectionTaking("spam", "spam", true);
        spam.title = QStringLiteral("Spam");
        spam.hiddenByDefault = true;
        b->sectionList = {sales, spam};
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{a, b});
    }
    std::shared_ptr<PartsPlugin> a = std::make_shared<PartsPlugin>("a");
    std::shared_ptr<PartsPlugin> b = std::make_shared<PartsPlugin>("b");
    std::unique_ptr<PluginRegistry> registry;
};

class ListTabsTest : public ListActionsFixture {
protected:
    // 1 a code, 2 a question, 3 spam, 4 a sale, 5 plain (unread), 6 an unread code.
    void holdWorld()
    {
        hold(1, {{"snippet", "Your code 1234"}});
        hold(2, {{"snippet", "Are you coming?"}});
        hold(3, {{"snippet", "You win a prize"}});
        hold(4, {{"snippet", "Big sale today"}});
        hold(5, {{"snippet", "Hello there"}, {"unread", true}});
        hold(6, {{"snippet", "Another code 99"}, {"unread", true}});
    }
    QStringList filterLabels()
    {
        QStringList out;
        for (const verrin::VerrinMenuEntry& e : screen->actions()->filterRows(screen->state()->plugins().kinds()))
            if (const auto* item = std::get_if<verrin::VerrinMenuItem>(&e))
                out << item->semanticLabel.value_or(item->label)
                           + (item->trailingText.isEmpty() ? "" : " (" + item->trailingText + ")");
        return out;
    }
    void chooseFilter(const QString& label)
    {
        for (const verrin::VerrinMenuEntry& e : screen->actions()->filterRows(screen->state()->plugins().kinds()))
            if (const auto* item = std::get_if<verrin::VerrinMenuItem>(&e); item && item->label == label) {
                item->onSelect();
                drainEvents();
                return;
            }
        FAIL() << "no filter row " << label.toStdString();
    }
    TabsWorld world;
};

TEST_F(ListTabsTest, TheTabsShowTheSectionsWithMembersAndVoiceAndTheFilterCountsWhatItHides)
{
    holdWorld();
    open({}, world.registry.get());
    EXPECT_TRUE(screen->tabsRow()->isVisibleTo(screen));
    EXPECT_EQ(screen->tabs()->ids(),
              (QList<std::optional<QString>>{std::nullopt, QString("codes"), QString("reply"), QString("*voice")}));
    EXPECT_TRUE(screen->filter()->isVisibleTo(screen));
    EXPECT_EQ(screen->filter()->hiddenCount(), 1);
    EXPECT_FALSE(screen->filter()->isActive());
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4, 2})) << "codes leave Messages and spam is hidden";
    EXPECT_EQ(screen->markAllRead()->unreadCount(), 1);
    EXPECT_EQ(filterLabels(),
              (QStringList{"All", "Personal & other, shown (1)", "Spam, hidden (1)", "Sales, shown (1)"}));
}

TEST_F(ListTabsTest, FilterRowsWriteThePreferencesAndTheListFollows)
{
    holdWorld();
    open({}, world.registry.get());
    chooseFilter("Spam");
    EXPECT_EQ(prefs.values().value("filter_spam"), "on");
    EXPECT_EQ(screen->filter()->hiddenCount(), 0);
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4, 3, 2}));
    chooseFilter("Personal & other");
    EXPECT_EQ(prefs.values().value("filter_other"), "off");
    EXPECT_EQ(shownIds(), (QList<qint64>{4, 3, 2}));
    // "All" with something hidden shows everything; again, it hides every kind and the unfiled.
    chooseFilter("All");
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4, 3, 2}));
    EXPECT_EQ(filterLabels().value(0), "All, shown");
    chooseFilter("All");
    EXPECT_EQ(prefs.values().value("filter_sales"), "off");
    EXPECT_EQ(prefs.values().value("filter_spam"), "off");
    EXPECT_EQ(prefs.values().value("filter_other"), "off");
    EXPECT_EQ(shownIds(), (QList<qint64>{2}));
}

TEST_F(ListTabsTest, AKindOrTheHiddenTabShowsTheFilteredLineAndShowAllGoesBack)
{
    holdWorld();
    open({}, world.registry.get());
    struct Case {
        QString tab;
        QString line;
        QList<qint64> shown;
    };
    for (const Case& c :
         {Case{"sales", "Only Sales", {4}}, Case{ListPlugins::hiddenTab(), "Hidden by the filter", {3}}}) {
        SCOPED_TRACE(c.line.toStdString());
        screen->state()->setTab(c.tab);
        EXPECT_TRUE(screen->filterLine()->isVisibleTo(screen));
        EXPECT_EQ(screen->filterText()->text(), c.line);
        EXPECT_TRUE(screen->filter()->isActive());
        EXPECT_EQ(shownIds(), c.shown);
        screen->showAll();
        EXPECT_FALSE(screen->filterLine()->isVisibleTo(screen));
        EXPECT_EQ(screen->state()->tab(), std::nullopt);
    }
    screen->state()->setTab(QString("codes"));
    EXPECT_FALSE(screen->filterLine()->isVisibleTo(screen)) << "a tab is not a filtered view";
}

TEST_F(ListTabsTest, WithoutPluginsTheRowHasMessagesAndVoiceAndNoFilter)
{
    holdWorld();
    open();
    EXPECT_EQ(screen->tabs()->ids(), (QList<std::optional<QString>>{std::nullopt, QString("*voice")}));
    EXPECT_FALSE(screen->filter()->isVisibleTo(screen));
}

TEST_F(ListTabsTest, ATabWhoseLastMemberLeftFallsBackToMessages)
{
    holdWorld();
    open({}, world.registry.get());
    screen->state()->setTab(QString("reply"));
    EXPECT_EQ(shownIds(), QList<qint64>{2});
    phone.removeIf([](const QVariantMap& c) { return c.value("id") == 2; });
    runTask(screen->state()->load());
    drainEvents();
    EXPECT_EQ(screen->state()->tab(), std::nullopt);
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4}));
}

TEST_F(ListTabsTest, TheTabMenuCountsUnreadAndOffersSelectAll)
{
    holdWorld();
    open({}, world.registry.get());
    EXPECT_EQ(screen->actions()->tabMenuTitle(std::nullopt), "Messages · 1 unread");
    EXPECT_EQ(screen->actions()->tabMenuTitle(QString("reply")), "Needs a reply · nothing unread");
    screen->actions()->tabMenu(QString("*voice"));
    settle(400);
    EXPECT_FALSE(sheet()) << "the Voice tab has no menu";
    screen->actions()->tabMenu(QString("codes"));
    settle(400);
    EXPECT_EQ(sheetTitle(), "Codes · 1 unread");
    EXPECT_EQ(choiceTexts(), (QStringList{"Mark all as read", "Select all"}));
    choose("Select all");
    EXPECT_EQ(screen->state()->tab(), QString("codes"));
    EXPECT_EQ(screen->state()->selected(), (QList<qint64>{6, 1}));
    EXPECT_EQ(screen->heading()->text(), "2 selected");
}

TEST_F(ListTabsTest, ATabWithNothingOffersOnlyMarkAllReadWhichSaysSo)
{
    hold(5);
    open();
    screen->actions()->tabMenu(QString("codes"));
    settle(400);
    EXPECT_EQ(choiceTexts(), QStringList{"Mark all as read"});
    choose("Mark all as read");
    EXPECT_EQ(lastToast(), "Nothing is unread in Messages");
}

TEST_F(ListTabsTest, MarkingATabReadCountsFailuresAndTheReloadShowsThem)
{
    for (qint64 id = 1; id <= 4; ++id) hold(id, {{"unread", id != 4}});
    phoneApplies();
    calls->next("markRead").hold();
    open();
    spawn(screen->actions()->markAllRead(std::nullopt));
    drainEvents();
    EXPECT_EQ(screen->markAllRead()->unreadCount(), 0) << "all shown as read at once";
    calls->next("markRead").fail(LinkDown(kListAway));
    calls->last("markRead")->answer();
    set(3, "unread", false);
    idle();
    // One after another, newest first; the failure in the middle does not stop the run.
    QList<qint64> asked;
    for (const auto& call : calls->callsTo("markRead")) asked.append(call->arg("thread").toLongLong());
    EXPECT_EQ(asked, (QList<qint64>{3, 2, 1}));
    EXPECT_EQ(lastToast(), "2 marked as read; 1 could not be");
    EXPECT_TRUE(lastDanger());
    EXPECT_EQ(screen->markAllRead()->unreadCount(), 1) << "the failed one is unread again";
}

TEST_F(ListTabsTest, MarkingOneReadUsesTheSingular)
{
    hold(1, {{"unread", true}});
    hold(2);
    phoneApplies();
    open();
    QTest::mouseClick(screen->markAllRead()->button(), Qt::LeftButton);
    idle();
    EXPECT_EQ(lastToast(), "1 conversation marked as read");
    EXPECT_FALSE(lastDanger());
}

TEST_F(ListTabsTest, MarkingALargeTabShowsItsProgress)
{
    const int n = ListActions::kProgressFrom + 5;
    for (qint64 id = 1; id <= n; ++id) hold(id, {{"unread", true}});
    phoneApplies();
    calls->on("markRead").hold();
    open();
    spawn(screen->actions()->markAllRead(std::nullopt));
    drainEvents();
    ASSERT_TRUE(screen->progressLine());
    EXPECT_EQ(screen->progressLine()->text(), QString("Marking as read: 0 of %1").arg(n));
    calls->last("markRead")->answer();
    drainEvents();
    EXPECT_EQ(screen->progressLine()->text(), QString("Marking as read: 1 of %1").arg(n));
    phoneApplies();
    calls->last("markRead")->answer();
    idle();
    EXPECT_FALSE(screen->progressLine());
    EXPECT_EQ(lastToast(), QString("%1 conversations marked as read").arg(n));
}

TEST_F(ListTabsTest, TheVoiceTabCountsNothingToMarkRead)
{
    hold(1, {{"unread", true}});
    open();
    screen->state()->setTab(QString("*voice"));
    EXPECT_EQ(screen->markAllRead()->unreadCount(), 0);
}

}  // namespace
}  // namespace velan::test
