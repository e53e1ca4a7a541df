// The plugins' buttons in the list's header and their views above the list:
// made for the tab shown and the list's groups, kept while neither changes, and
// absent while selecting and in the archived view.

#include "list_actions_fixture.h"
#include "plugins/plugin_slots.h"
#include "shell/ui/common/icon_tap.h"

#include <QLabel>

namespace velan::test {
namespace {

// One plugin fills both slots, and each lambda checks the place it is given: the button needs
// groups and no section, the view needs a place without groups. A place passed wrongly therefore
// shows up as a missing button or label.
class ListPluginSlotsTest : public ListActionsFixture {
protected:
    ListPluginSlotsTest()
    {
        plugin->fillList = {
            slot::listHeader.fill([this](const ListPlace& place, const PluginPrefs&) {
                if (place.sectionId || place.groups.isEmpty()) return QList<PluginAction>();
                PluginAction tidy;
                tidy.label = QStringLiteral("Tidy");
                tidy.icon = &icons::puzzle;
                int threads = 0;
                for (const ListGroup& group : place.groups) threads += int(group.threads.size());
                // `threads` is copied when the button is made. A button kept from before a new
                // conversation would still report the old count, which is how the test tells a
                // remade button from a stale one.
                tidy.run = [this, threads](std::shared_ptr<PluginHost>) -> QCoro::Task<> {
                    tidied.append(threads);
                    co_return;
                };
                return QList<PluginAction>{tidy};
            }),
            slot::listAbove.fill([](QWidget* context, const ListPlace& place, const PluginPrefs&) {
                if (!place.groups.isEmpty()) return QList<QWidget*>();
                return QList<QWidget*>{
                    new QLabel(QStringLiteral("Above ") + place.sectionId.value_or("Messages"), context)};
            }),
        };
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{plugin});
        hold(1);
        hold(2);
        hold(3);
    }

    // `isVisibleTo` also counts a hidden parent, so buttons that still exist inside a hidden bar
    // are left out.
    QList<IconTap*> buttons() const
    {
        QList<IconTap*> out;
        for (IconTap* b : screen->pluginButtons()->findChildren<IconTap*>())
            if (b->isVisibleTo(screen)) out.append(b);
        return out;
    }
    QString aboveText() const
    {
        QStringList shown;
        for (QLabel* label : screen->pluginViews()->findChildren<QLabel*>())
            if (label->isVisibleTo(screen)) shown << label->text();
        return shown.join(QLatin1Char('|'));
    }

    std::shared_ptr<PartsPlugin> plugin = std::make_shared<PartsPlugin>("h");
    std::unique_ptr<PluginRegistry> registry;
    // One entry for each press of Tidy: the number of threads in the groups its button was made
    // with.
    QList<int> tidied;
};

TEST_F(ListPluginSlotsTest, TheHeaderShowsThePluginsButtonsActingOnTheListsGroupsAndTheirViewsAbove)
{
    open({}, registry.get());
    ASSERT_EQ(buttons().size(), 1);
    IconTap* tidy = buttons().first();
    EXPECT_TRUE(tidy->isVisibleTo(window.get()));
    EXPECT_EQ(tidy->toolTip(), QStringLiteral("Tidy"));
    EXPECT_EQ(aboveText(), QStringLiteral("Above Messages"));
    QTest::mouseClick(tidy, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(tidied, QList<int>{3}) << "the action saw every conversation's group";

    // A keystroke changes neither the tab nor the list: the same button stays.
    screen->state()->setQuery(QStringLiteral("text"));
    drainEvents();
    ASSERT_EQ(buttons().size(), 1);
    // Compares pointers, as a rebuilt button would carry the same label and pass any check of its
    // text.
    EXPECT_EQ(buttons().first(), tidy);

    // A new conversation: the button acts on the new groups.
    hold(4);
    runTask(screen->state()->load());
    drainEvents();
    ASSERT_EQ(buttons().size(), 1);
    QTest::mouseClick(buttons().first(), Qt::LeftButton);
    drainEvents();
    // The first press left 3; the second adds 4, counted from the groups after the reload.
    EXPECT_EQ(tidied, (QList<int>{3, 4}));
}

TEST_F(ListPluginSlotsTest, NothingOfThePluginsWhileSelectingOrInTheArchivedView)
{
    open({}, registry.get());
    screen->state()->setSelected({1});
    drainEvents();
    EXPECT_TRUE(buttons().isEmpty());
    EXPECT_TRUE(aboveText().isEmpty());
    // Emptying the selection must bring back both slots, not just the header's own controls.
    screen->state()->setSelected({});
    drainEvents();
    EXPECT_EQ(buttons().size(), 1);
    EXPECT_EQ(aboveText(), QStringLiteral("Above Messages"));

    set(2, "archived", true);
    // Conversation 2 is archived first so that this view has a row: the missing button and label
    // then come from the view, not from an empty list.
    open({true}, registry.get());
    EXPECT_TRUE(buttons().isEmpty());
    EXPECT_TRUE(aboveText().isEmpty());
}

}  // namespace
}  // namespace velan::test
