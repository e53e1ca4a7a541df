// What the plugins put in the conversation list and how their actions act on it:
// elements above the list, header buttons (quiet ones smaller and fainter), a
// row's menu and look, the list's host (filing, marking read, deleting,
// reloading), and the automatic muting that only the phone build runs.

#include "../shell/ui/shell_fixture.h"
#include "components/toast.h"
#include "fake_calls.h"
#include "plugin_fixture.h"
#include "plugins/list_plugins.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/token_names.h"
#include "shell/ui/navigator.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

// Threads 1, 2 and 3 contain "code" and so land in the "codes" section; 5 does not and stays in
// none. Tests reach them by position, so list[3] is thread 5, not thread 4.
QList<Conversation> hostConversations()
{
    return {conversation(1, "Your code 1234", 1'700'000'000'000, {}, {{"unread", true}}),
            conversation(2, "code 77"),
            conversation(3, "code 88", 1'700'000'000'000, {}, {{"unread", true}, {"muted", true}}),
            conversation(5, "Hello there", 1'700'000'000'000, {}, {{"unread", true}})};
}

}  // namespace

class ListHostTest : public ShellFixture, public RecordedActions {
protected:
    ListHostTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider();
        // The navigator sits inside the toast provider and that inside the AppScope. A page's
        // widget therefore has both above it, which is how an action started from `context` can
        // reach the state and show a toast.
        layout->addWidget(new AppScope(&state, provider));
        root = new Navigator();
        provider->setChild(root);
        root->push(new Route([this](QWidget* host) {
            auto* page = new QWidget(host);
            // A bare widget on the page stands in for the place in the list from which the plugins
            // are asked. What they return is expected to be parented to it.
            context = new QWidget(page);
            return page;
        }));

        // "c" tags codes into its "codes" section, draws their rows and fills the
        // list's slots; "d" comes after it and, like "c", asks to mute codes.
        c->classifierList = {tagging("code", "code")};
        ListSection codes = sectionTaking("codes", "code");
        codes.title = QStringLiteral("Codes");
        codes.look = [](const MessageFacts& facts, const TagSet&, const PluginPrefs&) {
            RowLook look;
            // The note carries the thread number, so a test can tell that the look was asked with
            // the facts of the right conversation.
            look.note = QStringLiteral("Code of %1").arg(facts.thread);
            return std::optional<RowLook>(look);
        };
        c->sectionList = {codes};
        c->fillList = {
            slot::listAbove.fill([this](QWidget* context, const ListPlace& place, const PluginPrefs&) {
                // Each fill records the place it was asked with before it answers, so tests can
                // check both what was asked and whether anything was asked at all. The `context`
                // here is the parameter, which hides the fixture's member of the same name.
                abovePlaces << place;
                return QList<QWidget*>{new QLabel(QStringLiteral("above"), context)};
            }),
            slot::listHeader.fill([this](const ListPlace& place, const PluginPrefs&) {
                headerPlaces << place;
                PluginAction clean = action(QStringLiteral("Clean up"));
                // The quiet action comes first, so the header tests find it at index 0 and the
                // ordinary one at index 1.
                clean.quiet = true;
                return QList<PluginAction>{clean, action(QStringLiteral("Sort"))};
            }),
            slot::conversationMenu.fill([this](const ConversationPlace& place, const PluginPrefs&) {
                menuPlaces << place;
                return QList<PluginAction>{action(QStringLiteral("Keep in Messages"))};
            }),
        };
        // Decides by tag alone. Whether a conversation is unread or already muted is left to the
        // list, which is what the muting tests check.
        auto mute = [](const MessageFacts&, const TagSet& tags, const std::optional<QString>&, const PluginPrefs&) {
            return tags.has("code") ? QList<IncomingAction>{IncomingAction::muteNotification()} : QList<IncomingAction>();
        };
        c->incomingList = {mute};
        d->incomingList = {mute};
        // The order c, d matters: when both ask to mute the same conversation, c is the one that
        // gets recorded.
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{c, d});
        // The reload is only counted. The co_return makes the lambda a coroutine, so that callers
        // can await it as they would a real reload.
        plugins = std::make_unique<ListPlugins>(
            [this]() -> QCoro::Task<> {
                ++reloads;
                co_return;
            },
            *registry);
    }


    void load()
    {
        // Taking the list hands its texts to the classifiers, binding supplies the preferences,
        // and only then can a sort place the conversations. Before the bind, the slots give
        // nothing.
        plugins->take(list);
        plugins->bind(state);
        plugins->sort(list);
    }

    std::shared_ptr<PluginHost> hostOfFirstRow()
    {
        // Null when the first row has no look. It works here because list[0] is a code and "codes"
        // has a look; callers that change the list must keep such a row in front.
        std::optional<ListRowLook> look = plugins->look(context, list[0]);
        return look ? look->host : nullptr;
    }

    std::optional<QString> toastText()
    {
        // Posted work runs first, so a toast asked for just before is already there. No value
        // means no card, or a card whose message is not a label, which is different from a toast
        // with empty text.
        drainEvents();
        verrin::VerrinToast* card = provider->currentCard();
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? std::optional<QString>(label->text()) : std::nullopt;
    }

    UsingFakeCalls calls;
    // Kept beside the state built from it so that a test can inspect the single writes, not just
    // the values left at the end. It has to be declared before `state`, whose initializer uses it.
    std::shared_ptr<MemoryPrefs> prefs = std::make_shared<MemoryPrefs>();
    AppState state{prefs};
    verrin::VerrinToastProvider* provider;
    Navigator* root;
    // A QPointer turns null by itself if the page and this widget with it are destroyed.
    QPointer<QWidget> context;
    std::shared_ptr<PartsPlugin> c = std::make_shared<PartsPlugin>("c");
    std::shared_ptr<PartsPlugin> d = std::make_shared<PartsPlugin>("d");
    // Declared before `plugins`, which works on it: members are destroyed in reverse order, so the
    // registry goes last of the two.
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<ListPlugins> plugins;
    QList<Conversation> list = hostConversations();
    QList<ListPlace> abovePlaces, headerPlaces;
    QList<ConversationPlace> menuPlaces;
    int reloads = 0;
};

TEST_F(ListHostTest, BeforeTheFirstBindTheSlotsGiveNothing)
{
    plugins->take(list);
    plugins->sort(list);
    EXPECT_TRUE(plugins->above(context, ListPlace{}).isEmpty());
    EXPECT_TRUE(plugins->header(context, ListPlace{}).isEmpty());
    EXPECT_TRUE(plugins->menu(context, list[0]).isEmpty());
    EXPECT_EQ(plugins->look(context, list[0]), std::nullopt);
    // The fills were not called at all. Empty answers alone could also come from asking the
    // plugins and dropping what they said.
    EXPECT_TRUE(abovePlaces.isEmpty() && headerPlaces.isEmpty() && menuPlaces.isEmpty());
}

TEST_F(ListHostTest, QuietHeaderButtonsAreSmallerAndFainter)
{
    load();
    show();
    // The groups are "codes" with 1, 2 and 3 and the group for the rest with 5, hence the two
    // expected below.
    const ListPlace place{QStringLiteral("codes"), plugins->groups(list)};
    const QList<IconTap*> buttons = plugins->header(context, place);
    ASSERT_EQ(buttons.size(), 2);
    // Qt does not show a child that is added to a parent already on screen, so the buttons need an
    // explicit show().
    for (IconTap* button : buttons) button->show();
    drainEvents();
    ASSERT_EQ(headerPlaces.size(), 1);
    EXPECT_EQ(headerPlaces[0].sectionId, QStringLiteral("codes"));
    EXPECT_EQ(headerPlaces[0].groups.size(), 2) << "the groups it was asked with";

    const std::shared_ptr<const verrin::Tokens> t = tokens();
    EXPECT_EQ(buttons[0]->options().label, "Clean up");
    EXPECT_EQ(buttons[0]->toolTip(), "Clean up");
    EXPECT_EQ(buttons[0]->options().iconSize, verrin::token::iconControl);
    EXPECT_EQ(buttons[0]->glyph({}), verrin::qcolorOf(t->color(velan::token::ink4)));
    EXPECT_EQ(buttons[1]->options().label, "Sort");
    EXPECT_EQ(buttons[1]->options().iconSize, verrin::token::iconXl);
    EXPECT_EQ(buttons[1]->glyph({}), verrin::qcolorOf(t->color(velan::token::ink)));
    EXPECT_EQ(buttons[0]->parentWidget(), context.data());

    // Set after the buttons were made: a recorded action looks this up when it is pressed, not
    // when it is created.
    run = [](PluginHost& host) {
        // The plugin writes the short name "asked"; the host stores it under "plugin_c_asked", so
        // two plugins using the same name do not overwrite each other.
        host.prefs().setFlag("asked", true);
        host.say("Cleaned");
    };
    buttons[0]->activate();
    drainEvents();
    EXPECT_EQ(state.values().value("plugin_c_asked"), "on") << "the acting plugin's own preferences";
    EXPECT_EQ(toastText(), QStringLiteral("Cleaned"));
}

TEST_F(ListHostTest, AboveAndTheMenuAreAskedWithTheirPlaces)
{
    load();
    const QList<QWidget*> above = plugins->above(context, ListPlace{QStringLiteral("codes"), {}});
    ASSERT_EQ(above.size(), 1);
    EXPECT_EQ(above[0]->parentWidget(), context.data());
    ASSERT_EQ(abovePlaces.size(), 1);
    EXPECT_EQ(abovePlaces[0].sectionId, QStringLiteral("codes"));

    const QList<Choice> choices = plugins->menu(context, list[0]);
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0].label, "Keep in Messages");
    EXPECT_EQ(choices[0].icon, &icons::check);
    EXPECT_FALSE(choices[0].danger);
    ASSERT_EQ(menuPlaces.size(), 1);
    EXPECT_EQ(menuPlaces[0].facts, MessageFacts::conversation(list[0]));
    EXPECT_EQ(menuPlaces[0].tags.toString(), "code");
    EXPECT_EQ(menuPlaces[0].sectionId, QStringLiteral("codes"));
    // Only the recorded place matters here, not the returned choices. Thread 5 is in no section,
    // so its place must carry no section id.
    plugins->menu(context, list[3]);
    EXPECT_EQ(menuPlaces[1].sectionId, std::nullopt);

    // Filing: a conversation the list knows, and no other.
    run = [](PluginHost& host) {
        // No section means "keep it out of every section", written as the thread, a colon and
        // nothing after it: "1:".
        host.move(1, std::nullopt);
        // Thread 99 is not in the list, so this move must leave no trace: the stored text below is
        // "1:" and not "1:,99:codes".
        host.move(99, QStringLiteral("codes"));
    };
    choices[0].action();
    drainEvents();
    EXPECT_EQ(state.values().value("plugins_filed"), "1:");
    // The same unchanged list is sorted again, so the filing alone has to be enough to get a new
    // result and not the kept one.
    plugins->sort(list);
    EXPECT_FALSE(plugins->sorted().sectionOf.contains(1)) << "the next sort follows the filing";
}

TEST_F(ListHostTest, ARowOfASectionWithALookComesWithItsHost)
{
    load();
    const std::optional<ListRowLook> look = plugins->look(context, list[0]);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->look.note, QStringLiteral("Code of 1"));
    ASSERT_TRUE(look->host);
    look->host->prefs().set("seen", "1");
    EXPECT_EQ(state.values().value("plugin_c_seen"), "1");
    EXPECT_EQ(plugins->look(context, list[3]), std::nullopt) << "in no section: a plain row";
}

TEST_F(ListHostTest, TheHostMarksReadDeletesAndReloadsWhileTheListLives)
{
    load();
    // The host is shared, so the test can hold it beyond the life of the list's plugins. The steps
    // below then take the list away in two stages: first disposed, then destroyed.
    const std::shared_ptr<PluginHost> host = hostOfFirstRow();
    ASSERT_TRUE(host);
    // Marking read does two things in one task: the call to the phone and a reload of the list.
    // Deleting, further down, does only the first.
    runTask(host->markRead(1));
    ASSERT_EQ(calls->count("markRead"), 1);
    EXPECT_EQ(calls->last("markRead")->arg("thread"), 1);
    EXPECT_EQ(reloads, 1) << "then the list is read again";

    runTask(host->deleteThread(2));
    ASSERT_EQ(calls->count("deleteThreads"), 1);
    EXPECT_EQ(calls->last("deleteThreads")->arg("threads"), QVariantList{qint64(2)});
    EXPECT_EQ(reloads, 1) << "the caller reloads after deleting";

    runTask(host->reload());
    EXPECT_EQ(reloads, 2);

    plugins->dispose();
    // After dispose() the request still reaches the phone, as the second call shows. Only the
    // reload that would follow it is dropped.
    runTask(host->markRead(1));
    runTask(host->reload());
    EXPECT_EQ(calls->count("markRead"), 2);
    EXPECT_EQ(reloads, 2) << "a disposed list is not reloaded";

    // Destroys the list's plugins while the host lives on. From here on the host must not touch
    // them: the move and the reload below do nothing.
    plugins.reset();
    host->move(1, QStringLiteral("codes"));
    runTask(host->reload());
    EXPECT_EQ(state.values().value("plugins_filed"), QString()) << "nothing once the list is gone";
}

TEST_F(ListHostTest, OnThisComputerNothingIsMuted)
{
    load();
    // The muting runs as a task of its own after a sort, so it is awaited before checking that
    // nothing came of it.
    await(plugins->muting());
    drainEvents();
    EXPECT_EQ(calls->count("threadFlag"), 0);
    // Looks at each write and not only at the final value, which would miss a record written and
    // then cleared.
    for (const auto& write : prefs->writes) EXPECT_NE(write.first, "plugins_muted");
}

TEST_F(ListHostTest, OnThePhoneATextAPluginAsksToMuteIsMutedAndRecordedOnce)
{
    // Has to come before load(), because the sort in there is what starts the muting.
    plugins->setPhoneTest([] { return true; });
    load();
    await(plugins->muting());
    // 1 is unread; 2 is read; 3 is muted already; 5 has no code. Both plugins ask; the first is recorded.
    ASSERT_EQ(calls->count("threadFlag"), 1);
    const auto flag = calls->last("threadFlag");
    EXPECT_EQ(flag->arg("name"), "muted");
    EXPECT_EQ(flag->arg("thread"), 1);
    EXPECT_EQ(flag->arg("on"), true);
    // A record is thread, plugin and section, joined by colons. The section is where the
    // conversation was when it was muted, which later decides whether the mute still holds.
    EXPECT_EQ(state.values().value("plugins_muted"), "1:c:codes");
    EXPECT_EQ(reloads, 1);
}

TEST_F(ListHostTest, OnThePhoneWhatAPluginMutedIsUnmutedOnceItNoLongerHolds)
{
    plugins->setPhoneTest([] { return true; });
    // 2 was muted while in no section; 77 is a thread the list has not met; one piece is malformed.
    state.set("plugins_muted", "2:d:,77:c:codes,8:c,x:c:codes,6:c:codes:more");
    // Leaves threads 2 and 5. Thread 2 is read and 5 has no code, so nothing new gets muted and
    // the calls counted below are un-mutings only.
    list = {list[1], list[3]};
    load();
    await(plugins->muting());
    ASSERT_EQ(calls->count("threadFlag"), 1);
    // The record "2:d:" has an empty section, but thread 2 now sorts into "codes". The two differ,
    // so it is un-muted and its record goes. Thread 77 cannot be judged without being in the list,
    // so its record stays.
    EXPECT_EQ(calls->last("threadFlag")->arg("thread"), 2) << "it has been in codes since";
    EXPECT_EQ(calls->last("threadFlag")->arg("on"), false);
    // "8:c" has too few parts, "x:c:codes" no thread number and "6:c:codes:more" too many parts.
    EXPECT_EQ(state.values().value("plugins_muted"), "77:c:codes") << "malformed pieces are dropped on writing";
    EXPECT_EQ(reloads, 1);

    // The plugin that muted goes off: its conversations are un-muted at the next sort.
    state.set("plugins_muted", "2:c:codes,77:c:codes");
    // This time the record "2:c:codes" matches where thread 2 is, so the sort must make no call.
    plugins->sort(list);
    await(plugins->muting());
    EXPECT_EQ(calls->count("threadFlag"), 1) << "still where it was muted";
    // With c off there is no "codes" section any more, so the recorded place of thread 2 no longer
    // matches. Thread 77 is still unknown and keeps its record even though its plugin is off.
    state.set("plugin_c", "off");
    plugins->bind(state);
    plugins->sort(list);
    await(plugins->muting());
    ASSERT_EQ(calls->count("threadFlag"), 2);
    EXPECT_EQ(calls->last("threadFlag")->arg("thread"), 2);
    EXPECT_EQ(state.values().value("plugins_muted"), "77:c:codes");
    EXPECT_EQ(reloads, 2);
}

TEST_F(ListHostTest, TheHostSaysWhereTheListHoldsAThreadNow)
{
    list.append(conversation(7, "code 99", 1'600'000'000'000, {}, {{"archived", true}}));
    load();
    const std::shared_ptr<PluginHost> host = hostOfFirstRow();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->listed(1), (ListedThread{"codes", list[0].date()}));
    // A thread in no section is reported under "*other", the same id its group has in the list's
    // groups.
    EXPECT_EQ(host->listed(5), (ListedThread{"*other", list[3].date()}));
    EXPECT_EQ(host->listed(7), std::nullopt) << "archived";
    EXPECT_EQ(host->listed(99), std::nullopt) << "not in the list";

    // The list's next sort is what it holds then.
    list.removeAt(0);
    // The host was taken before this sort and still answers from the new one, so it looks the
    // thread up on each call and does not keep what it saw at first.
    plugins->sort(list);
    EXPECT_EQ(host->listed(1), std::nullopt);
}
