// The plugins in the conversation list: how a sort places the conversations, which
// conversations each tab shows, the tab names, tabs and kinds, the hidden count,
// the groups, the error reporter the list installs, forgetting threads that are
// gone, and the sort's cache.

#include "../shell/ui/shell_fixture.h"
#include "fake_calls.h"
#include "plugin_fixture.h"
#include "plugins/list_plugins.h"

#include <QMutex>
#include <QThread>

using namespace velan;
using namespace velan::test;

// Two plugins: "a" offers the tabs "codes" (its members leave Messages) and
// "reply"; "b" offers the kinds "sales" and "spam" (hidden by default), in that order.
struct ListWorld {
    ListWorld()
    {
        // A text can match several classifiers, so a conversation may carry more than one tag. The
        // texts used here are chosen so that each matches one at most.
        a->classifierList = {tagging("code", "code"), tagging("?", "asks")};
        ListSection codes = sectionTaking("codes", "code");
        codes.title = QStringLiteral("Codes");
        // Set for "codes" alone, so that the tests have one tab that takes its conversations out
        // of Messages and one, "reply", that leaves them there.
        codes.leavesMessages = true;
        ListSection reply = sectionTaking("reply", "asks");
        reply.title = QStringLiteral("Needs a reply");
        a->sectionList = {codes, reply};
        // The third classifier never adds a tag. It exists to run `onClassify` once for each text,
        // which lets a test spend time or count inside the classification.
        b->classifierList = {tagging("win", "spam"), tagging("sale", "sales"), [this](const MessageFacts&) {
                                 if (onClassify) onClassify();
                                 return QList<Tag>();
                             }};
        // The last argument makes the section a kind: something the Filter shows or hides, not a
        // tab in the tab control.
        ListSection sales = sectionTaking("sales", "sales", true);
        sales.title = QStringLiteral("Sales");
        ListSection spam = sectionTaking("spam", "spam", true);
        spam.title = QStringLiteral("Spam");
        spam.hiddenByDefault = true;
        // Sales is listed before spam on purpose of the order checks: sections come in this order,
        // while kinds() puts those hidden by default in front.
        b->sectionList = {sales, spam};
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{a, b});
    }

    std::shared_ptr<PartsPlugin> a = std::make_shared<PartsPlugin>("a");
    std::shared_ptr<PartsPlugin> b = std::make_shared<PartsPlugin>("b");
    std::unique_ptr<PluginRegistry> registry;
    std::function<void()> onClassify;  // each time b classifies a text
};

namespace {

// 1 and 6 codes, 2 asks, 3 spam, 4 sales, 5 plain; 6 is unread.
QList<Conversation> listConversations()
{
    // Thread n sits at index n - 1, and the tests rely on that: list[0] is a code and list[4] is
    // the plain conversation.
    return {conversation(1, "Your code 1234"),
            conversation(2, "Are you coming?"),
            conversation(3, "You win a prize"),
            conversation(4, "Big sale today"),
            conversation(5, "Hello there"),
            conversation(6, "Another code 99", 1'700'000'000'000, {}, {{"unread", true}})};
}

// Keeps the order of the list, so comparing the result also checks that picking does not reorder
// conversations.
QList<qint64> listIds(const QList<Conversation>& conversations)
{
    QList<qint64> out;
    for (const Conversation& c : conversations) out.append(c.id());
    return out;
}

QStringList sectionIds(const QList<PluginSection>& sections)
{
    QStringList out;
    for (const PluginSection& section : sections) out.append(section.id());
    return out;
}

}  // namespace

class ListPluginsTest : public ShellFixture {
protected:
    ListPluginsTest()
    {
        // The registry is passed by reference and belongs to `world`, so it has to outlive this
        // object.
        plugins = std::make_unique<ListPlugins>(
            [this]() -> QCoro::Task<> {
                ++reloads;
                co_return;
            },
            *world.registry);
    }

    // The list as the screen meets it: taken, bound, sorted.
    std::shared_ptr<const Sorted> load(AppState& with)
    {
        plugins->take(list);
        // May be called again with another state: the table of tabs below binds the same object
        // anew for each of its cases.
        plugins->bind(with);
        return plugins->sort(list);
    }

    // Declared ahead of `plugins`, and so destroyed after it, because the registry inside is still
    // in use until then.
    ListWorld world;
    AppState state{std::make_shared<MemoryPrefs>()};
    QList<Conversation> list = listConversations();
    std::unique_ptr<ListPlugins> plugins;
    int reloads = 0;
};

TEST_F(ListPluginsTest, EachTabShowsItsConversations)
{
    struct Case {
        const char* name;
        QMap<QString, QString> prefs;
        std::optional<QString> tab;
        bool searching;
        QList<qint64> shown;
        // Depends on the preferences alone. Rows that differ only in the tab or in searching
        // expect the same number.
        int hidden;  // what the Filter keeps out of Messages
    };
    const QMap<QString, QString> none;
    const QMap<QString, QString> othersOff{{"filter_other", "off"}};
    const QMap<QString, QString> spamOn{{"filter_spam", "on"}};
    const QMap<QString, QString> salesOff{{"filter_sales", "off"}};
    const QMap<QString, QString> allOff{{"plugin_a", "off"}, {"plugin_b", "off"}};
    const QString hidden = ListPlugins::hiddenTab();
    // With no preferences set, 1 and 6 leave Messages as codes and 3 is spam, hidden by default,
    // so 2, 4 and 5 remain and one is hidden. Turning the unfiled off moves 5 to the hidden tab as
    // well, which makes two. Searching in Messages lifts both limits, but in the hidden tab it
    // changes nothing. With both plugins off there is nothing to hide, and the ids of former
    // sections show nothing.
    const Case cases[] = {
        {"Messages: unfiled, shown kinds and tabs that stay", none, std::nullopt, false, {2, 4, 5}, 1},
        {"Messages while searching: everything", none, std::nullopt, true, {1, 2, 3, 4, 5, 6}, 1},
        {"a tab that leaves Messages", none, QString("codes"), false, {1, 6}, 1},
        {"a tab that stays in Messages", none, QString("reply"), false, {2}, 1},
        {"a kind is a tab of its own too", none, QString("sales"), false, {4}, 1},
        {"hidden: kinds hidden by default", none, hidden, false, {3}, 1},
        {"hidden, a search does not widen it", none, hidden, true, {3}, 1},
        {"hidden with the unfiled hidden", othersOff, hidden, false, {3, 5}, 2},
        {"Messages with the unfiled hidden", othersOff, std::nullopt, false, {2, 4}, 2},
        {"Messages searching with the unfiled hidden", othersOff, std::nullopt, true, {1, 2, 3, 4, 5, 6}, 2},
        {"a kind hidden by default, shown", spamOn, std::nullopt, false, {2, 3, 4, 5}, 0},
        {"hidden once it is shown", spamOn, hidden, false, {}, 0},
        {"a kind shown by default, hidden", salesOff, hidden, false, {3, 4}, 2},
        {"no sections, no kinds: Messages has all", allOff, std::nullopt, false, {1, 2, 3, 4, 5, 6}, 0},
        {"no sections, no kinds: another tab has none", allOff, QString("codes"), false, {}, 0},
        {"no sections, no kinds: hidden has none", allOff, hidden, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state in each pass, so that a preference set for one case cannot carry over into
        // the next.
        AppState prefs(std::make_shared<MemoryPrefs>());
        for (auto it = c.prefs.cbegin(); it != c.prefs.cend(); ++it) prefs.set(it.key(), it.value());
        load(prefs);
        EXPECT_EQ(listIds(plugins->pick(list, c.tab, c.searching)), c.shown);
        EXPECT_EQ(plugins->hiddenCount(), c.hidden);
    }
}

TEST_F(ListPluginsTest, TheListsOwnTestsOfKindsAndOthersAreUsed)
{
    plugins->take(list);
    // The two functions replace the stored filter preferences: the first says whether a kind is
    // shown, the second whether the unfiled are. Here spam is shown and sales is not, the reverse
    // of the defaults, so an answer taken from the preferences would fail the checks below.
    plugins->bind(state, [](const PluginSection& section) { return section.id() == "spam"; }, [] { return false; });
    plugins->sort(list);
    // Thread 2 stays because "reply" is no kind, and 3 because spam is now shown. 4 and 5 move to
    // the hidden tab.
    EXPECT_EQ(listIds(plugins->pick(list, std::nullopt, false)), (QList<qint64>{2, 3}));
    EXPECT_EQ(listIds(plugins->pick(list, ListPlugins::hiddenTab(), false)), (QList<qint64>{4, 5}));
    EXPECT_EQ(plugins->hiddenCount(), 2);
}

TEST_F(ListPluginsTest, ASortCountsMembersUnreadAndTheUnfiled)
{
    list.append(conversation(7, "An old code 5", 1'600'000'000'000, {}, {{"archived", true}, {"unread", true}}));
    plugins->take(list);
    // Appended after take() on purpose, so the sort meets a conversation without tags. It must
    // count as unfiled even though its text contains "code".
    list.append(conversation(8, "A code not taken yet"));
    plugins->bind(state);
    const std::shared_ptr<const Sorted> sorted = plugins->sort(list);

    EXPECT_EQ(sectionIds(sorted->sections), QStringList({"codes", "reply", "sales", "spam"})) << "registry order";
    EXPECT_EQ(sorted->counts, (QHash<QString, int>{{"codes", 2}, {"reply", 1}, {"sales", 1}, {"spam", 1}}))
        << "the archived code is not counted";
    // Sections without unread members have no entry at all, not one with 0. The unread archived
    // code is not counted either, which would have made this 2.
    EXPECT_EQ(sorted->unreadCounts, (QHash<QString, int>{{"codes", 1}}));
    EXPECT_EQ(sorted->unfiled, 2) << "the plain one and the one not classified yet";
    EXPECT_FALSE(sorted->sectionOf.contains(7));
    EXPECT_FALSE(sorted->sectionOf.contains(8));
    EXPECT_TRUE(sorted->has(QString("reply")));
    EXPECT_FALSE(sorted->has(QString("nope")));
    // Messages is no section, so asking for it without an id is false and not an error.
    EXPECT_FALSE(sorted->has(std::nullopt));
}

TEST_F(ListPluginsTest, NoListOrNoBindingGivesTheEmptySort)
{
    plugins->take(list);
    // Compares pointers: without a binding the one shared empty sort is returned, not a new object
    // that happens to be empty.
    EXPECT_EQ(plugins->sort(list), Sorted::empty()) << "unbound";
    EXPECT_TRUE(plugins->kinds().isEmpty());
    plugins->bind(state);
    EXPECT_NE(plugins->sort(list), Sorted::empty());
    // Passing no list differs from passing an empty one: it gives the shared empty sort even
    // though the plugins are bound.
    EXPECT_EQ(plugins->sort(std::nullopt), Sorted::empty()) << "the archived view";
    EXPECT_EQ(&plugins->sorted(), Sorted::empty().get()) << "it becomes the last sort";
    // The name follows from the last sort. That one is now empty, so "codes" has no members and
    // the name falls back.
    EXPECT_EQ(plugins->tabName(QString("codes")), "Messages");
}

TEST_F(ListPluginsTest, TheSortIsKeptWhileListTagsAndPreferencesStay)
{
    const std::shared_ptr<const Sorted> first = load(state);
    // Pointers are compared here and below. The same pointer means that the kept sort was
    // returned; a different one means that the work was done again.
    EXPECT_EQ(plugins->sort(list), first);
    // Copying a QList shares its data until one side is changed, so this copy still counts as the
    // same list.
    const QList<Conversation> sharing = list;
    EXPECT_EQ(plugins->sort(sharing), first) << "a copy of the same list";
    // The contents are equal but the data is not shared, and that is enough to sort again: the
    // lists are told apart by identity, not compared element by element.
    EXPECT_NE(plugins->sort(listConversations()), first) << "an equal list of its own";

    // Taken anew, because the sort of the other list has replaced the one kept before.
    const std::shared_ptr<const Sorted> second = plugins->sort(list);
    // Filters are applied when a tab's conversations are picked, so the sort need not know about
    // them. A plugin's own preference can change what its sections take, so the one below must
    // bring a new sort.
    state.set("filter_spam", "on");
    EXPECT_EQ(plugins->sort(list), second) << "a filter does not change the sort";
    state.set("plugin_a_anything", "on");
    const std::shared_ptr<const Sorted> third = plugins->sort(list);
    EXPECT_NE(third, second) << "a plugin preference does";

    list[4] = conversation(5, "Here is your code 42");  // the same thread with a new text
    // The changed text has to be taken before the sort, since only take() passes it to the
    // classifiers. Thread 5 then joins 1 and 6, which makes three codes.
    plugins->take(list);
    const std::shared_ptr<const Sorted> fourth = plugins->sort(list);
    EXPECT_NE(fourth, third);
    EXPECT_EQ(fourth->counts.value("codes"), 3);
}

// A sort asks the sections only about the conversations whose facts or tags changed since the
// last one: a new page or a slice of tags costs what it brought, not the whole list again.
TEST(ListPluginsAsking, ASortAsksOnlyAboutConversationsThatChanged)
{
    // This test has no shell fixture behind it, so it sets up its own clock, ahead of the plugins
    // that are created below.
    FakeClock clock;
    QList<qint64> asked;
    auto plugin = std::make_shared<PartsPlugin>("c");
    plugin->classifierList = {tagging("code", "code")};
    ListSection codes = sectionTaking("codes", "code");
    // Replaces the ready-made rule with one that also notes each thread it is asked about. The
    // length of `asked` is then the cost of a sort.
    codes.takes = [&](const MessageFacts& facts, const TagSet& tags, const PluginPrefs&) {
        asked.append(facts.thread);
        return tags.has(QStringLiteral("code"));
    };
    plugin->sectionList = {codes};
    PluginRegistry registry({plugin});
    ListPlugins plugins([]() -> QCoro::Task<> { co_return; }, registry);
    AppState state(std::make_shared<MemoryPrefs>());
    QList<Conversation> list;
    // Threads 10, 20, 30, 40 and 50 get a code, the other 45 a plain text.
    for (qint64 id = 1; id <= 50; ++id) list.append(conversation(id, id % 10 == 0 ? "code 1" : "hello"));
    plugins.take(list);
    plugins.bind(state);
    EXPECT_EQ(plugins.sort(list)->counts.value("codes"), 5);
    EXPECT_EQ(asked.size(), 50) << "each conversation once";

    asked.clear();
    list[3] = conversation(4, "your code 7");                      // a new text: classified again
    list[7] = list[7].copyWith(std::nullopt, std::nullopt, true);  // read: new facts, same tags
    list.append(conversation(51, "code 2"));                       // a new page's conversation
    plugins.take(list);
    const std::shared_ptr<const Sorted> sorted = plugins.sort(list);
    // The five from before, plus thread 4 with its new text and the added 51. Thread 8 was asked
    // about again because it is now read, but it is still no code.
    EXPECT_EQ(sorted->counts.value("codes"), 7);
    // Sorted first because the order in which a sort asks is not part of what is promised here.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (QList<qint64>{4, 8, 51}));

    asked.clear();
    // The key begins with the plugin's prefix, but its meaning is unknown to the list. Since the
    // section's rule may depend on it, none of the earlier answers can be reused.
    state.set("plugin_c_anything", "on");
    plugins.sort(list);
    EXPECT_EQ(asked.size(), 51) << "a plugin preference places every conversation again";
}

TEST_F(ListPluginsTest, TabNames)
{
    list.removeAt(1);  // no conversation asks anything
    load(state);
    EXPECT_EQ(plugins->tabName(std::nullopt), "Messages");
    // The hidden tab is not a section, so its name cannot come from the sort and does not depend
    // on any members.
    EXPECT_EQ(plugins->tabName(ListPlugins::hiddenTab()), "Hidden");
    EXPECT_EQ(plugins->tabName(QString("codes")), "Codes");
    // A kind has a name as well, since it can be opened as a tab of its own.
    EXPECT_EQ(plugins->tabName(QString("spam")), "Spam");
    EXPECT_EQ(plugins->tabName(QString("reply")), "Messages") << "a section without members";
    EXPECT_EQ(plugins->tabName(QString("nope")), "Messages");
}

TEST_F(ListPluginsTest, TabsAreTheSectionsThatAreNotKindsThenTheExtraTabs)
{
    load(state);
    const ExtraTab voice = ListPlugins::voiceTab(2);
    EXPECT_EQ(voice.id, "*voice");
    EXPECT_EQ(voice.label, "Voice");
    EXPECT_EQ(voice.icon, &icons::headphones);
    const std::optional<SectionTabsContent> tabs = plugins->tabs(QString("reply"), {voice});
    ASSERT_TRUE(tabs);
    // Sales and spam have members too but are kinds, so they are not among the tabs.
    EXPECT_EQ(sectionIds(tabs->sections), QStringList({"codes", "reply"}));
    EXPECT_EQ(tabs->unreadCounts, (QHash<QString, int>{{"codes", 1}}));
    EXPECT_EQ(tabs->extraTabs, QList<ExtraTab>{voice});
    EXPECT_EQ(tabs->selected, QString("reply"));

    // Only kinds have members: no tab control, unless the list adds a tab.
    list = {conversation(3, "You win a prize"), conversation(5, "Hello there")};
    plugins->take(list);
    // Sorted again without a new bind: the binding made by load() stays in force for later lists.
    plugins->sort(list);
    // No value, as opposed to content without sections, tells the list to show no tab control at
    // all. A single extra tab is enough to bring the control back.
    EXPECT_EQ(plugins->tabs(std::nullopt), std::nullopt);
    const std::optional<SectionTabsContent> voiceOnly = plugins->tabs(std::nullopt, {voice});
    ASSERT_TRUE(voiceOnly);
    EXPECT_TRUE(voiceOnly->sections.isEmpty());
    EXPECT_EQ(voiceOnly->extraTabs.size(), 1);
}

TEST_F(ListPluginsTest, KindsComeHiddenByDefaultFirstWithOrWithoutMembers)
{
    list = {conversation(1, "Your code 1234")};
    load(state);
    // The registry has sales before spam. Here spam leads because it is hidden by default, and
    // both appear although the only conversation is a code.
    EXPECT_EQ(sectionIds(plugins->kinds()), QStringList({"spam", "sales"}));
    state.set("plugin_b", "off");
    // Neither bound nor sorted again after the change, so the kinds have to be worked out from the
    // current preferences at each call.
    EXPECT_TRUE(plugins->kinds().isEmpty());
}

TEST_F(ListPluginsTest, GroupsFollowTheSectionsThenPersonalAndOther)
{
    list.append(conversation(7, "An old code 5", 1'600'000'000'000, {}, {{"archived", true}}));
    load(state);
    const QList<ListGroup> groups = plugins->groups(list);
    QStringList ids;
    for (const ListGroup& group : groups) ids.append(group.id);
    // One group for each section with members, kinds included, in registry order. Thread 5 is in
    // none of them and so makes up the last group.
    EXPECT_EQ(ids, QStringList({"codes", "reply", "sales", "spam", "*other"}));
    EXPECT_EQ(groups[0].title, "Codes");
    EXPECT_EQ(groups[0].threads, (QList<qint64>{1, 6})) << "the archived code is left out";
    const ListGroup& other = groups.last();
    EXPECT_EQ(other.title, "Personal & other");
    EXPECT_EQ(other.icon, &icons::messageCircle);
    EXPECT_EQ(other.threads, QList<qint64>{5});

    // Only conversations of the given list count.
    const QList<ListGroup> some = plugins->groups({list[0], list[4]});
    // Threads 1 and 5 were passed in, so the groups without a member among them are dropped and
    // not returned empty.
    ASSERT_EQ(some.size(), 2);
    EXPECT_EQ(some[0].id, "codes");
    EXPECT_EQ(some[1].id, "*other");
}

TEST_F(ListPluginsTest, AFullReloadForgetsThreadsThePhoneNoLongerHas)
{
    // Each piece is a thread, a colon and a section. "5:" files thread 5 in no section, which is a
    // choice of its own and must be kept like the others.
    state.set("plugins_filed", "1:reply,99:codes,5:");
    load(state);
    // Thread 99 is not among those the phone still has, so its piece goes. The other two stay as
    // they were written.
    plugins->keepOnly({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(state.choice("plugins_filed", {}), "1:reply,5:");
    EXPECT_TRUE(plugins->tags().facts(6));

    plugins->keepOnly({1, 2});
    // Thread 5 is gone this time, and its filing under no section goes with it.
    EXPECT_EQ(state.choice("plugins_filed", {}), "1:reply");
    EXPECT_FALSE(plugins->tags().facts(6));
    // Asking for the tags of a forgotten thread gives an empty set, not an error, so callers need
    // no check beforehand.
    EXPECT_TRUE(plugins->tags().of(6).isEmpty());

    // Unbound (the archived view) it keeps everything.
    ListPlugins archived([]() -> QCoro::Task<> { co_return; }, *world.registry);
    archived.take(list);
    // An empty set would mean that the phone has no threads left and would clear everything if
    // this object were bound.
    archived.keepOnly({});
    EXPECT_TRUE(archived.tags().facts(1));
}

TEST_F(ListPluginsTest, LaterTagChangesAskTheListToRebuild)
{
    int changes = 0;
    // Connected before load(), so that a signal sent during the first take, bind or sort would be
    // counted.
    QObject::connect(plugins.get(), &ListPlugins::changed, [&] { ++changes; });
    load(state);
    EXPECT_EQ(changes, 0) << "the first slice runs inside the calls whose callers rebuild anyway";
    QList<Conversation> many;
    for (qint64 id = 100; id < 400; ++id) many.append(conversation(id, "code " + QString::number(id)));
    // Each text now uses up 100 on the clock, so a slice of classifying runs out of time after few
    // of them. Without this, the 300 texts could all be done inside take(), and nothing would be
    // left to announce later.
    world.onClassify = [this] { clock.spend(100); };
    plugins->take(many);
    // Asserted because the loop below would not run at all with nothing pending, and the test
    // would check nothing.
    ASSERT_GT(plugins->tags().pending(), 0);
    while (plugins->tags().pending() > 0) clock.advance(0);
    // The exact number depends on how the work is cut into slices, so only one change at least is
    // required.
    EXPECT_GE(changes, 1);
}

class ListReporterTest : public ::testing::Test {
protected:
    ListReporterTest()
    {
        plugin->classifierList = {[](const MessageFacts&) -> QList<Tag> {
            // The message has two lines on purpose: the log may receive only what comes before the
            // line break.
            throw PluginArgumentError(QStringLiteral("broken pattern\nat offset 3"));
        }};
    }

    UsingFakeCalls calls;
    std::shared_ptr<PartsPlugin> plugin = std::make_shared<PartsPlugin>("broken");
    AppState state{std::make_shared<MemoryPrefs>()};
};

TEST_F(ListReporterTest, AFailedHookIsSentToTheDeveloperLogAsItsFirstLine)
{
    PluginRegistry registry({plugin});
    // The registry has no reporter yet, so creating the list's plugins installs one, as the next
    // check shows.
    ListPlugins plugins([]() -> QCoro::Task<> { co_return; }, registry);
    EXPECT_TRUE(registry.hasErrorReporter());
    plugins.take({conversation(1, "anything")});
    plugins.bind(state);
    // The failure is passed on as a call to the phone, so posted work has to run before the calls
    // are counted.
    drainEvents();
    ASSERT_EQ(calls->count("devLog"), 1);
    // The plugin's id comes first, then a colon and the first line of its message. "at offset 3"
    // must not appear.
    EXPECT_EQ(calls->last("devLog")->arg("line").toString(), "broken: broken pattern");
}

TEST_F(ListReporterTest, AReporterAlreadySetStays)
{
    PluginRegistry registry({plugin});
    QStringList reported;
    // Has to be set before the list's plugins are created, since that is when a missing reporter
    // would be filled in.
    registry.setOnError([&](const VelanPlugin& p, std::exception_ptr) { reported.append(p.id()); });
    ListPlugins plugins([]() -> QCoro::Task<> { co_return; }, registry);
    plugins.take({conversation(1, "anything")});
    plugins.bind(state);
    drainEvents();
    // One failure, reported once and to this function only; the developer log checked below stays
    // empty.
    EXPECT_EQ(reported, QStringList{"broken"});
    EXPECT_EQ(calls->count("devLog"), 0);
}

TEST_F(ListReporterTest, WithNoPluginNothingIsTakenOrBound)
{
    PluginRegistry registry(PluginRegistry::Plugins{});
    ListPlugins plugins([]() -> QCoro::Task<> { co_return; }, registry);
    const QList<Conversation> list{conversation(1, "code 1")};
    plugins.take(list);
    plugins.bind(state);
    // A bind without any plugin is ignored, so the list behaves as if it had never been bound.
    EXPECT_FALSE(plugins.isBound());
    EXPECT_EQ(plugins.tags().facts(1), std::nullopt);
    EXPECT_EQ(plugins.sort(list), Sorted::empty());
    // Messages still has to show each conversation, even a text with a code in it: without plugins
    // there is nothing that could file or hide it.
    EXPECT_EQ(listIds(plugins.pick(list, std::nullopt, false)), QList<qint64>{1});
}

namespace {

// Texts the built-in classifiers find something in (codes, kinds, spam, questions) and plain ones.
const char* const kAwayTexts[] = {
    "Your verification code is 482913. Do not share it with anyone.",
    "Use 739201 to sign in. It expires in 10 minutes.",
    "Congratulations! You have won a $1000 gift card. Claim now at http://bit.ly/claim-prize",
    "Your package has shipped and will arrive on Tuesday. Track it at https://example.com/t/1Z999",
    "Are you coming to dinner tonight?",
    "50% off everything this weekend only! Reply STOP to opt out",
    "Your bill of $45.20 is due on the 5th. Pay now to avoid a late fee.",
    "This is a final notice about your outstanding debt. Call us today.",
    "Vote for Maria Lopez on Tuesday: polls open at 7am",
    "Hello there",
    "ok",
    "",
};

// Conversations from strangers and contacts, alone and in groups, some unread, over the texts above.
QList<Conversation> awayList(int count)
{
    QList<Conversation> out;
    const int texts = int(std::size(kAwayTexts));
    for (int i = 0; i < count; ++i) {
        const qint64 id = i + 1;
        // Goes up by one after each full round of the texts, so every text meets each mix of
        // sender, group and read state. Index 27 is thread 28 with the fourth text and shape 2: a
        // group of strangers, unread.
        const int shape = i / texts;
        // The id is padded to seven digits, so that each thread gets a number of its own: thread
        // 42 has +15550000042. Only a shape that leaves 1 when divided by 3 has a name and counts
        // as a contact.
        QVariantList people{personMap(QStringLiteral("+1555%1").arg(id, 7, 10, QLatin1Char('0')),
                                      shape % 3 == 1 ? QStringLiteral("Ann %1").arg(id) : QString())};
        if (shape % 4 == 2) people.append(personMap(QStringLiteral("+1444%1").arg(id, 7, 10, QLatin1Char('0'))));
        // Each conversation is one minute older than the one before, so the list runs from newest
        // to oldest and no two dates are equal.
        out.append(conversation(id, QString::fromUtf8(kAwayTexts[i % texts]), 1'700'000'000'000 - id * 60'000, people,
                                {{"unread", shape % 2 == 0}}));
    }
    return out;
}

}  // namespace

class ListAwayTest : public ShellFixture {
protected:
    ListAwayTest()
    {
        // Beside the built-in plugins, one that notes the thread each classification ran on.
        auto noting = std::make_shared<PartsPlugin>("noting");
        noting->classifierList = {[this](const MessageFacts&) {
            // Classifiers may run on a worker while the test's own thread reads the counters, so
            // both sides take the lock.
            const QMutexLocker locked(&guard);
            // Adds one to exactly one of the two counters, depending on whether the current thread
            // is the one that built the fixture.
            ++(QThread::currentThread() == ui ? onUi : away);
            return QList<Tag>();
        }};
        PluginRegistry::Plugins all = PluginRegistry::builtIns();
        all.append(noting);
        registry = std::make_unique<PluginRegistry>(all);
    }

    std::unique_ptr<ListPlugins> made(bool away)
    {
        // The setting is a shared default that a new store picks up as it is created. It is
        // therefore set just before the plugins are made and put back right after, so that later
        // stores are not affected.
        TagStore::setAwayByDefault(away);
        auto plugins = std::make_unique<ListPlugins>([]() -> QCoro::Task<> { co_return; }, *registry);
        TagStore::setAwayByDefault(false);
        plugins->bind(state);
        return plugins;
    }

    // Takes the list a page at a time, as the list's load does, and waits until every tag is in.
    void load(ListPlugins& plugins)
    {
        // 3000 conversations make 12 pages of 250. mid() returns a shorter page at the end, so the
        // size need not divide evenly.
        for (qsizetype at = 0; at < list.size(); at += 250) plugins.take(list.mid(at, 250));
        waitUntil(
            [&] {
                // Two kinds of time are involved: the worker needs real time, which the waiting
                // gives it, while its results are applied by the fixture's clock, which moves only
                // when it is advanced. Without this step the wait would run into its limit.
                clock.advance(TagStore::kApplyGapMs);
                return plugins.tags().pending() == 0;
            },
            60000, "every tag");
    }

    AppState state{std::make_shared<MemoryPrefs>()};
    std::unique_ptr<PluginRegistry> registry;
    QList<Conversation> list = awayList(3000);
    // The fixture is built on the UI thread, so the thread current at this point is the one to
    // compare with.
    QThread* ui = QThread::currentThread();
    QMutex guard;
    int onUi = 0;
    int away = 0;
};

TEST_F(ListAwayTest, ABigListIsClassifiedOnAWorkerIntoTheSameTagsAndCounts)
{
    const std::unique_ptr<ListPlugins> here = made(false);
    load(*here);
    ASSERT_EQ(onUi, list.size()) << "classified here, as before";
    // Starts the count again, so that a classification on the UI thread seen later can only come
    // from the second object.
    onUi = 0;

    const std::unique_ptr<ListPlugins> there = made(true);
    ASSERT_TRUE(there->tags().isAway());
    // load() below takes this page a second time. The final count still expects one classification
    // for each conversation, so taking unchanged ones again must not repeat the work.
    there->take(list.mid(0, 250));
    EXPECT_EQ(there->tags().pending(), 250) << "taking a page classifies nothing in the window's turn";
    load(*there);
    {
        // The braces limit the lock to the two checks, so it is not held while the rest of the
        // test runs.
        const QMutexLocker locked(&guard);
        EXPECT_EQ(onUi, 0) << "no classifier ran on the UI thread";
        EXPECT_EQ(away, list.size()) << "each conversation once, on a worker";
    }

    // as_const keeps the loop from detaching the list, that is, from copying its data for a mere
    // read.
    for (const Conversation& c : std::as_const(list))
        ASSERT_EQ(there->tags().of(c.id()).toString(), here->tags().of(c.id()).toString()) << c.id();
    // The references stay valid after the returned pointers are gone, because each object keeps
    // its last sort. Neither may be sorted with anything else while they are in use.
    const Sorted& a = *here->sort(list);
    const Sorted& b = *there->sort(list);
    EXPECT_EQ(b.counts, a.counts);
    EXPECT_EQ(b.unreadCounts, a.unreadCounts);
    EXPECT_EQ(b.unfiled, a.unfiled);
    EXPECT_EQ(sectionIds(b.sections), sectionIds(a.sections));
    // Needs the sorts above to have run, as the number is taken from each object's last one.
    EXPECT_EQ(there->hiddenCount(), here->hiddenCount());
    // The texts above fill several sections: the counts compared are not all empty.
    EXPECT_GE(a.sections.size(), 3) << sectionIds(a.sections).join(", ").toStdString();
    // Some conversations have to remain unfiled too, or the equal counts above could be two zeros.
    EXPECT_GT(a.unfiled, 0);
}
