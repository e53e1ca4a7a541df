// The conversation list's tabs, the Filter and marking a tab read, against a
// plugin host with two tab sections and two kinds.

#include "list_actions_fixture.h"
#include "plugins/list_controls.h"
#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/logo.h"
#include "tokens/view/theme.h"

#include <QAccessible>
#include <QTest>
#include <algorithm>

namespace velan::test {
namespace {

// "a" files codes (they leave Messages) and questions; "b" files sales and spam
// (hidden by default) as kinds.
struct TabsWorld {
    // A tag joins a classifier to a section: a snippet with "?" is tagged "asks", and the reply
    // section takes "asks". The sections given true are the kinds, which appear in the Filter and
    // not as tabs.
    TabsWorld()
    {
        a->classifierList = {tagging("code", "code"), tagging("?", "asks")};
        ListSection codes = sectionTaking("codes", "code");
        codes.title = QStringLiteral("Codes");
        // Takes the codes out of Messages. The reply section leaves this alone, so thread 2 is
        // listed both in Messages and under its own tab.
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
        // Built last, once both plugins have their classifiers and sections. The registry is given
        // the same shared plugins that the members hold, not copies.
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
        // No classifier matches this text, so the thread is unfiled and falls under the Filter's
        // "Personal & other" row.
        hold(5, {{"snippet", "Hello there"}, {"unread", true}});
        hold(6, {{"snippet", "Another code 99"}, {"unread", true}});
    }
    QStringList filterLabels()
    {
        QStringList out;
        // The menu can hold entries of other types, which get_if passes over. The semantic label
        // is preferred because it carries the state, as in "Spam, hidden", and the count is added
        // in brackets unless it is empty.
        for (const verrin::VerrinMenuEntry& e : screen->actions()->filterRows(screen->state()->plugins().kinds()))
            if (const auto* item = std::get_if<verrin::VerrinMenuItem>(&e))
                out << item->semanticLabel.value_or(item->label)
                           + (item->count.isEmpty() ? "" : " (" + item->count + ")");
        return out;
    }
    void chooseFilter(const QString& label)
    {
        for (const verrin::VerrinMenuEntry& e : screen->actions()->filterRows(screen->state()->plugins().kinds()))
            if (const auto* item = std::get_if<verrin::VerrinMenuItem>(&e); item && item->label == label) {
                item->onSelect();
                drainEvents();
                // Leaves at once, since choosing a row changes the preferences that these rows
                // were built from.
                return;
            }
        // FAIL() returns from this helper only; the test that called it goes on and may report
        // more failures after this one.
        FAIL() << "no filter row " << label.toStdString();
    }
    TabsWorld world;
};

TEST_F(ListTabsTest, TheTabsShowTheSectionsWithMembersAndVoiceAndTheFilterCountsWhatItHides)
{
    holdWorld();
    open({}, world.registry.get());
    EXPECT_TRUE(screen->tabsRow()->isVisibleTo(screen));
    // Messages is the tab without an id. Sales has a member too but is a kind, so it gets no tab.
    EXPECT_EQ(screen->tabs()->ids(),
              (QList<std::optional<QString>>{std::nullopt, QString("codes"), QString("reply"), QString("*voice")}));
    EXPECT_TRUE(screen->filter()->isVisibleTo(screen));
    EXPECT_EQ(screen->filter()->hiddenCount(), 1);
    // Having something hidden does not make the Filter active; showing a kind or the hidden tab
    // does.
    EXPECT_FALSE(screen->filter()->isActive());
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4, 2})) << "codes leave Messages and spam is hidden";
    // Threads 5 and 6 are both unread, but 6 is a code and has left Messages.
    EXPECT_EQ(screen->markAllRead()->unreadCount(), 1);
    EXPECT_EQ(filterLabels(),
              (QStringList{"All", "Personal & other, shown (1)", "Spam, hidden (1)", "Sales, shown (1)"}));
}

TEST_F(ListTabsTest, FilterRowsWriteThePreferencesAndTheListFollows)
{
    holdWorld();
    open({}, world.registry.get());
    chooseFilter("Spam");
    // Spam is hidden by default, so choosing its row writes "on"; the rows below that were shown
    // write "off". The row is a toggle.
    EXPECT_EQ(prefs.values().value("filter_spam"), "on");
    EXPECT_EQ(screen->filter()->hiddenCount(), 0);
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4, 3, 2}));
    chooseFilter("Personal & other");
    EXPECT_EQ(prefs.values().value("filter_other"), "off");
    // Only the unfiled thread 5 goes. Thread 2 belongs to the reply section, so this row does not
    // govern it.
    EXPECT_EQ(shownIds(), (QList<qint64>{4, 3, 2}));
    // "All" with something hidden shows everything; again, it hides every kind and the unfiled.
    chooseFilter("All");
    EXPECT_EQ(shownIds(), (QList<qint64>{5, 4, 3, 2}));
    EXPECT_EQ(filterLabels().value(0), "All, shown");
    chooseFilter("All");
    EXPECT_EQ(prefs.values().value("filter_sales"), "off");
    EXPECT_EQ(prefs.values().value("filter_spam"), "off");
    EXPECT_EQ(prefs.values().value("filter_other"), "off");
    // Thread 2 is neither of a kind nor unfiled, so even with everything in the Filter switched
    // off it stays.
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
        // The tab is set directly, as neither of these has a place in the row of tabs.
        screen->state()->setTab(c.tab);
        EXPECT_TRUE(screen->filterLine()->isVisibleTo(screen));
        EXPECT_EQ(screen->filterText()->text(), c.line);
        EXPECT_TRUE(screen->filter()->isActive());
        EXPECT_EQ(shownIds(), c.shown);
        // Also puts the next case back at Messages, so the two cases do not depend on each other.
        screen->showAll();
        EXPECT_FALSE(screen->filterLine()->isVisibleTo(screen));
        EXPECT_EQ(screen->state()->tab(), std::nullopt);
    }
    screen->state()->setTab(QString("codes"));
    EXPECT_FALSE(screen->filterLine()->isVisibleTo(screen)) << "a tab is not a filtered view";
}

// The runs of ink along a menu row's text (its icon and check mark left out): where
// each starts and how dark its darkest pixel is.
struct InkRun {
    // Columns of the grab in device pixels, both ends included.
    int from = 0;
    int to = 0;
    // Lightness from 0 for black to 255, so a higher value means paler ink. It starts at the top
    // so that a minimum can be taken.
    int darkest = 255;
};

// Goes through the row column by column, takes the darkest pixel of each and joins neighbouring
// dark columns into runs. The paper's shade is measured from the row itself, so the result does
// not depend on the theme's exact background.
QList<InkRun> inkRuns(const QImage& shot, QWidget* row, QWidget* window)
{
    const double ratio = shot.devicePixelRatio();
    const QRect area(row->mapTo(window, QPoint(0, 0)) * ratio, row->size() * ratio);
    QList<QRect> parts;
    // The direct children are the parts drawn by widgets of their own; their columns are left out
    // below so that what remains is the text.
    for (auto* part : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (part->isVisible()) parts << QRect(part->mapTo(window, QPoint(0, 0)) * ratio, part->size() * ratio);
    QList<int> lightness;
    // Samples one line a third of the row's height above its centre: in a row 36 pixels high, 12
    // above.
    for (int x = area.left(); x <= area.right(); ++x)
        lightness << shot.pixelColor(x, area.center().y() - int(area.height() / 3)).lightness();
    std::sort(lightness.begin(), lightness.end());
    // The median is the paper as long as fewer than half the columns on that line have ink on
    // them.
    const int paper = lightness.value(int(lightness.size() / 2), 255);
    QList<InkRun> runs;
    // Starts wide, as if a long blank came before the first column.
    int gap = 99;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool inPart = false;
        // Widened by two pixels on each side so that the soft edge of an icon is not taken for
        // text.
        for (const QRect& part : parts) inPart = inPart || (x >= part.left() - 2 && x <= part.right() + 2);
        int darkest = 255;
        if (!inPart)
            for (int y = area.top(); y <= area.bottom(); ++y)
                darkest = std::min(darkest, shot.pixelColor(x, y).lightness());
        // With paper at 250, a column whose darkest pixel is 211 is blank and one at 210 is ink. A
        // column inside a part keeps 255 and counts as blank.
        if (darkest > paper - 40) {
            ++gap;
            continue;
        }
        // One or two blank columns, as between letters, stay within a run; three or more start a
        // new one. A space inside a name could be that wide, so the names measured below are
        // single words.
        if (gap >= 3 || runs.isEmpty()) runs.append({x, x, darkest});
        runs.last().to = x;
        runs.last().darkest = std::min(runs.last().darkest, darkest);
        gap = 0;
    }
    return runs;
}

TEST_F(ListTabsTest, TheFilterMenuWritesEachCountAfterItsNameAndDimsWhatIsHidden)
{
    holdWorld();
    open({}, world.registry.get());
    QTest::mouseClick(screen->filter()->button(), Qt::LeftButton);
    // The grab needs the menu fully open: a row caught while fading in would have paler ink.
    settle(600);
    ASSERT_TRUE(screen->filter()->menu()->isOpen());
    QHash<QString, QWidget*> rows;
    for (QWidget* row : screen->filter()->menu()->rows()) {
        // Keyed by the accessible name, which tells the state but not the count, so the keys stay
        // the same if the counts change.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
        if (node) rows.insert(node->text(QAccessible::Name), row);
    }
    // Has to come before the lookups: operator[] on a missing name would insert a null row, which
    // inkRuns() would then read through.
    ASSERT_TRUE(rows.contains("All") && rows.contains("Sales, shown") && rows.contains("Spam, hidden"))
        << QStringList(rows.keys()).join(" / ").toStdString();
    const QImage image = shot();
    const QList<InkRun> all = inkRuns(image, rows["All"], window.get());
    const QList<InkRun> sales = inkRuns(image, rows["Sales, shown"], window.get());
    const QList<InkRun> spam = inkRuns(image, rows["Spam, hidden"], window.get());

    // The sizes are asserted before the runs are indexed, as a missing count would leave no second
    // run to read.
    ASSERT_EQ(all.size(), 1) << "a name alone";
    ASSERT_EQ(sales.size(), 2) << "the name, then its count";
    EXPECT_GT(sales[1].from, sales[0].to) << "the count follows the name";
    // Lightness rises as ink gets paler, so greater means fainter. The margin of 25 keeps small
    // differences between letter shapes from passing as dimming.
    EXPECT_GT(sales[1].darkest, sales[0].darkest + 25) << "the count is lighter than the name";
    EXPECT_NEAR(sales[0].darkest, all[0].darkest, 12) << "a shown kind's name at full strength";
    ASSERT_EQ(spam.size(), 2);
    EXPECT_GT(spam[0].darkest, sales[0].darkest + 25) << "a hidden kind's name is dimmed";
    EXPECT_GT(spam[1].darkest, spam[0].darkest) << "and its count more so";
}

TEST_F(ListTabsTest, WithoutPluginsTheRowHasMessagesAndVoiceAndNoFilter)
{
    holdWorld();
    open();
    // The same threads as before, but with no plugins there is nothing to file them under, so only
    // the two built-in tabs are left.
    EXPECT_EQ(screen->tabs()->ids(), (QList<std::optional<QString>>{std::nullopt, QString("*voice")}));
    EXPECT_FALSE(screen->filter()->isVisibleTo(screen));
}

TEST_F(ListTabsTest, ATabWhoseLastMemberLeftFallsBackToMessages)
{
    holdWorld();
    open({}, world.registry.get());
    screen->state()->setTab(QString("reply"));
    EXPECT_EQ(shownIds(), QList<qint64>{2});
    // Taken away on the phone alone; the screen learns of it at the load() that follows, and that
    // is when the empty tab is given up.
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
    // Counts what the tab lists: the unread code, 6, is not among the unread in Messages but is
    // counted under Codes below.
    EXPECT_EQ(screen->actions()->tabMenuTitle(std::nullopt), "Messages · 1 unread");
    EXPECT_EQ(screen->actions()->tabMenuTitle(QString("reply")), "Needs a reply · nothing unread");
    screen->actions()->tabMenu(QString("*voice"));
    settle(400);
    // Checked before another menu is opened, since the sheet of the Codes tab would hide a wrongly
    // opened one.
    EXPECT_FALSE(sheet()) << "the Voice tab has no menu";
    screen->actions()->tabMenu(QString("codes"));
    settle(400);
    EXPECT_EQ(sheetTitle(), "Codes · 1 unread");
    EXPECT_EQ(choiceTexts(), (QStringList{"Mark all as read", "Select all"}));
    choose("Select all");
    // Selecting from the menu also goes to that tab, so the selection is of rows that can be seen.
    // They come in the list's order, newest first.
    EXPECT_EQ(screen->state()->tab(), QString("codes"));
    EXPECT_EQ(screen->state()->selected(), (QList<qint64>{6, 1}));
    EXPECT_EQ(screen->heading()->text(), "2 selected");
}

TEST_F(ListTabsTest, ATabWithNothingOffersOnlyMarkAllReadWhichSaysSo)
{
    hold(5);
    open();
    // Opened without plugins, so "codes" is no section here. With no rows to select, that choice
    // is dropped, and marking read answers for Messages.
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
    // Holds just the first request, so that the counter can be read while the phone has not
    // answered anything yet.
    calls->next("markRead").hold();
    open();
    spawn(screen->actions()->markAllRead(std::nullopt));
    drainEvents();
    EXPECT_EQ(screen->markAllRead()->unreadCount(), 0) << "all shown as read at once";
    // Set before the held request is answered, because the run asks for the next thread as soon as
    // the answer arrives. The first request is for thread 3, so the failure falls on thread 2.
    calls->next("markRead").fail(LinkDown(kListAway));
    calls->last("markRead")->answer();
    set(3, "unread", false);
    idle();
    // One after another, newest first; the failure in the middle does not stop the run.
    QList<qint64> asked;
    for (const auto& call : calls->callsTo("markRead")) asked.append(call->arg("thread").toLongLong());
    EXPECT_EQ(asked, (QList<qint64>{3, 2, 1}));
    // Threads 3 and 1 went through and 2 did not. Thread 4 was read from the start and is neither
    // asked about nor counted.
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
    // Goes through the button, where the other cases call the action directly.
    QTest::mouseClick(screen->markAllRead()->button(), Qt::LeftButton);
    idle();
    EXPECT_EQ(lastToast(), "1 conversation marked as read");
    EXPECT_FALSE(lastDanger());
}

TEST_F(ListTabsTest, MarkingALargeTabShowsItsProgress)
{
    // Taken from the limit itself, so the case still brings up the progress line if that limit is
    // changed.
    const int n = ListActions::kProgressFrom + 5;
    for (qint64 id = 1; id <= n; ++id) hold(id, {{"unread", true}});
    phoneApplies();
    // Holds each request, not just the next, so the count stands still between two answers.
    calls->on("markRead").hold();
    open();
    spawn(screen->actions()->markAllRead(std::nullopt));
    drainEvents();
    ASSERT_TRUE(screen->progressLine());
    EXPECT_EQ(screen->progressLine()->text(), QString("Marking as read: 0 of %1").arg(n));
    // Answering one lets the run go on to the next, which is held in turn; the line then reads 1,
    // and the last request is the second.
    calls->last("markRead")->answer();
    drainEvents();
    EXPECT_EQ(screen->progressLine()->text(), QString("Marking as read: 1 of %1").arg(n));
    // From here the phone answers by itself, but the request already waiting is still held and
    // needs its own answer before the rest can run.
    phoneApplies();
    calls->last("markRead")->answer();
    idle();
    EXPECT_FALSE(screen->progressLine());
    EXPECT_EQ(lastToast(), QString("%1 conversations marked as read").arg(n));
}

// With no voice channel the Voice tab shows headphones in the third ink, not the logo.
TEST_F(ListTabsTest, AnEmptyVoiceTabShowsHeadphonesInTheThirdInk)
{
    hold(1);
    open();
    screen->state()->setTab(QString("*voice"));
    drainEvents();
    ASSERT_EQ(screen->bodyShown(), "empty");
    QWidget* empty = screen->emptyPage();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->findChild<VelanLogo*>(), nullptr);
    AppIcon* icon = nullptr;
    // Found by the icon's name, since the page may hold other icons too.
    for (AppIcon* shown : empty->findChildren<AppIcon*>())
        if (QLatin1String(shown->icon().name) == QLatin1String("headphones")) icon = shown;
    ASSERT_NE(icon, nullptr);
    // Drawn in the third ink: its strokes are that colour.
    const QColor ink3 = verrin::qcolorOf(tokens()->color(token::ink3));
    QImage drawn(icon->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // Without the window background flag nothing is painted behind the icon, so pixels off the
    // strokes stay transparent.
    icon->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    int strokes = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Skips the soft edges, where a partly transparent colour is stored premultiplied and
            // comes back less exact.
            if (c.alpha() < 250) continue;
            EXPECT_LE(std::abs(c.red() - ink3.red()) + std::abs(c.green() - ink3.green())
                          + std::abs(c.blue() - ink3.blue()),
                      12);
            ++strokes;
        }
    // Without a solid pixel the loop above would have checked nothing and passed.
    EXPECT_GT(strokes, 0);
}

TEST_F(ListTabsTest, TheVoiceTabCountsNothingToMarkRead)
{
    hold(1, {{"unread", true}});
    open();
    screen->state()->setTab(QString("*voice"));
    // The unread thread belongs to Messages; the count follows the tab being shown.
    EXPECT_EQ(screen->markAllRead()->unreadCount(), 0);
}

// "c" files votes under "Political" and codes under "Codes", each drawn by its own
// look; the codes' look names the sender while "brand" is on (its default).
struct LooksWorld {
    LooksWorld()
    {
        c->classifierList = {tagging("vote", "political"), tagging("code", "code")};
        ListSection political = sectionTaking("political", "political");
        political.title = QStringLiteral("Political");
        // Ignores the message, its tags and the preferences, so the note is a sure sign that this
        // section drew the row.
        political.look = [](const MessageFacts&, const TagSet&, const PluginPrefs&) {
            RowLook look;
            look.note = QStringLiteral("Political · Not political");
            return std::optional<RowLook>(look);
        };
        ListSection codes = sectionTaking("codes", "code");
        codes.title = QStringLiteral("Codes");
        codes.look = [](const MessageFacts&, const TagSet&, const PluginPrefs& prefs) {
            RowLook look;
            // The title depends on the setting, while the headline below is set either way. That
            // lets a test tell a changed look from a lost one.
            if (prefs.flag(QStringLiteral("brand"), true)) look.title = QStringLiteral("Coinbase");
            look.headline = QStringLiteral("482 913");
            return std::optional<RowLook>(look);
        };
        c->sectionList = {political, codes};
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{c});
    }
    std::shared_ptr<PartsPlugin> c = std::make_shared<PartsPlugin>("c");
    std::unique_ptr<PluginRegistry> registry;
};

class ListLooksTest : public ListTabsTest {
protected:
    // What the row of a thread reads in the list as it is drawn now.
    QStringList rowTexts(qint64 thread) const
    {
        const int index = screen->list()->indexOf(QStringLiteral("swipe-") + QString::number(thread));
        // A thread without a row gives a placeholder, which no look contains. A check that a text
        // is absent passes for it too, so it needs another check that the row is there.
        return index < 0 ? QStringList{QStringLiteral("(not shown)")} : screen->list()->shownTexts(index);
    }
    LooksWorld looks;
};

TEST_F(ListLooksTest, ARowMovedToAnotherSectionTakesThatSectionsLook)
{
    hold(1, {{"snippet", "Please vote today"}});
    hold(2, {{"snippet", "Your code 482913"}});
    open({}, looks.registry.get());
    screen->state()->setTab(QString("political"));
    idle();
    EXPECT_TRUE(rowTexts(1).contains(QStringLiteral("Political · Not political")))
        << rowTexts(1).join(" | ").toStdString();

    // A plugin's action files it under Codes, through the list's host.
    const int index = screen->list()->indexOf(QStringLiteral("swipe-1"));
    ASSERT_GE(index, 0);
    // The look is optional, and the host used on the next line is reached through it.
    ASSERT_TRUE(screen->list()->item(index).look);
    // The snippet has "vote" and no "code", so what its classifier found still says political; the
    // move has to outweigh that.
    screen->list()->item(index).look->host->move(1, QString("codes"));
    idle();
    screen->state()->setTab(QString("codes"));
    idle();
    EXPECT_TRUE(rowTexts(1).contains(QStringLiteral("Coinbase"))) << rowTexts(1).join(" | ").toStdString();
    // Means something because the line before has shown that the row is in the list.
    EXPECT_FALSE(rowTexts(1).contains(QStringLiteral("Political · Not political")));
}

TEST_F(ListLooksTest, ARowsLookFollowsItsPluginsSetting)
{
    hold(2, {{"snippet", "Your code 482913"}});
    open({}, looks.registry.get());
    screen->state()->setTab(QString("codes"));
    idle();
    EXPECT_TRUE(rowTexts(2).contains(QStringLiteral("Coinbase"))) << rowTexts(2).join(" | ").toStdString();

    // The look asks for "brand"; in the stored preferences the same setting carries the plugin's
    // id in front.
    prefs.set(QStringLiteral("plugin_c_brand"), QStringLiteral("off"));
    idle();
    EXPECT_FALSE(rowTexts(2).contains(QStringLiteral("Coinbase"))) << rowTexts(2).join(" | ").toStdString();
    // Also proves that the row is still listed, which the check before it would not notice.
    EXPECT_TRUE(rowTexts(2).contains(QStringLiteral("482 913"))) << "still drawn by its plugin";
}

}  // namespace
}  // namespace velan::test
