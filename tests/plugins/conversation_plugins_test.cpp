// The plugins in a thread: the facts each slot is asked with, the buttons and
// menu entries made of the plugins' actions, the thread's host those actions act
// through (only its own thread, only while the thread is shown), its sheet, and
// the composer reached through PluginThread.

#include "fake_calls.h"
#include "plugin_fixture.h"
#include "plugin_screen.h"
#include "plugins/conversation_plugins.h"
#include "plugins/plugin_hosts.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/navigator.h"
#include "tokens/names.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

// Ann has a name and the second person just a number. The thread therefore counts as a group with
// a contact, and the contact rests on Ann alone.
const QList<Person> kGroupPeople = {Person("+15550001", QStringLiteral("Ann")), Person("+15550002")};

}  // namespace

// A test sets `run` to what the plugin's action should do, then calls `runMenuEntry`, which builds
// the menu and runs the entry with the thread's host. Hosts handed to actions are kept in `hosts`,
// so a test can still use one after the action has ended.
class ThreadPluginsTest : public PluginScreen, public RecordedActions {
protected:
    ThreadPluginsTest()
    {
        // "p" tags codes, offers a section for them, and fills every thread slot,
        // noting what it was asked with.
        plugin->classifierList = {tagging("code", "code")};
        // The section takes the tag that the classifier above gives, so a text with "code" in it
        // ends up in "codes".
        plugin->sectionList = {sectionTaking("codes", "code")};
        plugin->fillList = {
            slot::threadHeader.fill([this](const ConversationPlace& place, const PluginPrefs&) {
                headerPlaces << place;
                return QList<PluginAction>{action(QStringLiteral("Header action"))};
            }),
            slot::messageMenu.fill([this](const MessagePlace&, const PluginPrefs&) {
                return QList<PluginAction>{action(QStringLiteral("Menu action"))};
            }),
            slot::messageUnder.fill([](QWidget* context, const MessagePlace& place, const PluginPrefs&) {
                // The label's text carries the tags out of the slot, which lets a test read how
                // the message was classified.
                return QList<QWidget*>{new QLabel(place.tags.toString(), context)};
            }),
            slot::composerAbove.fill([this](QWidget* context, const ComposerPlace& place, const PluginPrefs&) {
                composerPlaces << place;
                return QList<QWidget*>{new QLabel(QStringLiteral("above"), context)};
            }),
        };
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{plugin});
        // The people are passed as a function, so a test that assigns `people` later changes what
        // the next call sees. 40 is the thread's id, which the host tests rely on.
        plugins = std::make_unique<ConversationPlugins>(
            40, [this] { return people; }, *registry);
    }

    // Runs the menu's first entry, as a tap on it does.
    void runMenuEntry(const Message& message)
    {
        const QList<Choice> choices = plugins->message(context, message);
        // Guards `first()` against an empty list. A failure here leaves just this helper, and the
        // calling test goes on.
        ASSERT_EQ(choices.size(), 1);
        choices.first().action();
        // Lets work queued by the action run before the test looks at its effects.
        drainEvents();
    }

    UsingFakeCalls calls;
    QList<Person> people = kGroupPeople;
    std::shared_ptr<PartsPlugin> plugin = std::make_shared<PartsPlugin>("p");
    // Declared before `plugins`, which is built on it, so that it is destroyed after it.
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<ConversationPlugins> plugins;
    QList<ConversationPlace> headerPlaces;
    QList<ComposerPlace> composerPlaces;
};

TEST_F(ThreadPluginsTest, TheHeaderIsAskedWithTheWholeThreadsFacts)
{
    const QList<IconTap*> empty = plugins->header(context, std::nullopt);
    ASSERT_EQ(empty.size(), 1) << "a thread with no loaded message still gets its header actions";
    EXPECT_EQ(empty[0]->options().label, "Header action");
    EXPECT_EQ(empty[0]->options().iconSize, verrin::token::iconXl);
    EXPECT_EQ(empty[0]->parentWidget(), context);
    ASSERT_EQ(headerPlaces.size(), 1);
    const MessageFacts& none = headerPlaces[0].facts;
    EXPECT_EQ(none.thread, 40);
    EXPECT_EQ(none.senders, QStringList({"+15550001", "+15550002"}));
    EXPECT_EQ(none.text, "");
    // Date and direction are unset rather than zero or false, since there is no message to take
    // them from. The thread, senders, contact and group come from the thread itself and are filled
    // in regardless.
    EXPECT_EQ(none.date, std::nullopt);
    EXPECT_EQ(none.outgoing, std::nullopt);
    EXPECT_TRUE(none.contact);
    EXPECT_TRUE(none.group);
    EXPECT_EQ(headerPlaces[0].sectionId, std::nullopt);

    // The newest message is from a member nobody saved; the thread still has a contact.
    const Message newest = message(9, "Your code 1234", "+15559999", false, 1'700'000'500'000);
    plugins->header(context, newest);
    ASSERT_EQ(headerPlaces.size(), 2);
    const ConversationPlace& place = headerPlaces[1];
    EXPECT_EQ(place.facts.senders, QStringList({"+15550001", "+15550002"})) << "everyone, whoever sent it";
    EXPECT_TRUE(place.facts.contact);
    // The same message read on its own has no contact, because its sender is not among the people.
    // The header's `true` above thus comes from the thread's people and not from the sender.
    EXPECT_FALSE(MessageFacts::message(newest, people, 40).contact) << "while the message's own facts have none";
    EXPECT_EQ(place.facts.text, "Your code 1234");
    EXPECT_EQ(place.facts.date->toMSecsSinceEpoch(), 1'700'000'500'000);
    EXPECT_EQ(place.facts.outgoing, false);
    EXPECT_FALSE(place.facts.unread);
    EXPECT_EQ(place.tags.toString(), "code");
    // The id follows from the tag: the text holds "code", the classifier tags it, and the section
    // "codes" takes that tag.
    EXPECT_EQ(place.sectionId, QStringLiteral("codes"));
}

TEST_F(ThreadPluginsTest, TheComposerAndTheMessagesAreAskedWithTheirPlaces)
{
    // The two optional texts are the last incoming one and the last of mine, in that order. Giving
    // just the first makes a swap visible in the checks below.
    const QList<QWidget*> above =
        plugins->aboveComposer(context, QStringLiteral("Are you coming?"), std::nullopt, "draft", "Ann, Bob");
    ASSERT_EQ(above.size(), 1);
    ASSERT_EQ(composerPlaces.size(), 1);
    const ComposerPlace& place = composerPlaces[0];
    EXPECT_EQ(place.thread, 40);
    EXPECT_EQ(place.addresses, QStringList({"+15550001", "+15550002"}));
    EXPECT_EQ(place.draft, "draft");
    EXPECT_EQ(place.lastIncoming, QStringLiteral("Are you coming?"));
    EXPECT_EQ(place.lastMine, std::nullopt);
    EXPECT_EQ(place.name, "Ann, Bob");
    EXPECT_TRUE(place.contact);
    EXPECT_TRUE(place.group);

    // One person without a name turns both facts around: no contact, and too few people for a
    // group.
    people = {Person("+15550003")};
    plugins->aboveComposer(context, std::nullopt, QStringLiteral("See you"), "", "+15550003");
    EXPECT_FALSE(composerPlaces[1].contact) << "the people are read anew on every call";
    EXPECT_FALSE(composerPlaces[1].group);

    const QList<QWidget*> under = plugins->under(context, message(3, "code 42", "+15550003", false));
    ASSERT_EQ(under.size(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(under[0])->text(), "code") << "classified as it is built";
    EXPECT_EQ(qobject_cast<QLabel*>(plugins->under(context, message(4, "hi", "+15550003", false))[0])->text(),
              "no tags");
}

TEST_F(ThreadPluginsTest, TheThreadsHostFilesOnlyItsOwnThreadWhileItIsShown)
{
    const Message coded = message(3, "code 42", "+15550001", false);
    // No section is a choice that gets stored too. The value is the thread, a colon and the
    // section, so here nothing follows the colon.
    run = [](PluginHost& host) { host.move(40, std::nullopt); };
    runMenuEntry(coded);
    EXPECT_EQ(state.values().value("plugins_filed"), "40:") << "kept in Messages, away from codes";

    run = [](PluginHost& host) { host.move(41, QStringLiteral("codes")); };
    runMenuEntry(coded);
    EXPECT_EQ(state.values().value("plugins_filed"), "40:") << "another thread is not its to move";

    // With `run` cleared, the entry is run just to leave a host in `hosts` for the calls after the
    // thread is gone.
    run = {};
    runMenuEntry(coded);
    ASSERT_FALSE(hosts.isEmpty());
    // The context widget is gone for the rest of the test, while the host is still held. Its calls
    // must then neither touch the widget nor change anything.
    delete context.data();  // the user left the thread
    hosts.last()->move(40, QStringLiteral("codes"));
    hosts.last()->say("gone");
    hosts.last()->present([](QWidget* parent) { return new QWidget(parent); });
    EXPECT_EQ(state.values().value("plugins_filed"), "40:") << "nothing once the thread is gone";
    EXPECT_EQ(toastText(), std::nullopt);
    // One route is the thread's own, so no sheet was opened.
    EXPECT_EQ(root->routes().size(), 1);
}

TEST_F(ThreadPluginsTest, TheThreadsHostReadsButNeitherDeletesNorReloads)
{
    show();
    run = [](PluginHost& host) {
        // These calls are started without being awaited, which is why the test has to wait for
        // `markRead` below. The delete is started first, so it has had its turn before deletions
        // are counted.
        spawn(host.deleteThread(40));
        spawn(host.reload());
        spawn(host.markRead(40));
        host.prefs().setFlag("seen", true);
        host.copy("1234", "Copied 1234");
    };
    runMenuEntry(message(3, "code 1234", "+15550001", false));
    waitUntil([&] { return calls->count("markRead") == 1; });
    EXPECT_EQ(calls->last("markRead")->arg("thread"), 40);
    EXPECT_EQ(calls->count("deleteThreads"), 0) << "the thread stays in place";
    // The plugin's id is part of the stored key: flag "seen" of plugin "p" becomes
    // "plugin_p_seen", and true is written as "on".
    EXPECT_EQ(state.values().value("plugin_p_seen"), "on");
    // `copy` does two things: its first argument goes to the clipboard and its second is shown as
    // a toast.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1234");
    EXPECT_EQ(toastText(), QStringLiteral("Copied 1234"));
}

TEST_F(ThreadPluginsTest, AnActionThatFailsStaysWithThePlugins)
{
    run = [](PluginHost&) { throw Error(QStringLiteral("the action broke")); };
    EXPECT_NO_THROW(runMenuEntry(message(3, "hello", "+15550001", false)));
    // Shows that the action really ran. Without this, an entry that did nothing would pass the
    // check above as well.
    EXPECT_EQ(hosts.size(), 1);
}

TEST_F(ThreadPluginsTest, PresentOpensASheetOverTheWholeWindow)
{
    show();
    run = [](PluginHost& host) {
        host.present([](QWidget* parent) {
            auto* sheet = new QLabel(QStringLiteral("Sheet"), parent);
            sheet->setObjectName("plugin sheet");
            return sheet;
        });
    };
    runMenuEntry(message(3, "hello", "+15550001", false));
    ASSERT_EQ(root->routes().size(), 2) << "on the root navigator";
    Route* sheet = root->current();
    EXPECT_EQ(sheet->page()->objectName(), "plugin sheet");
    EXPECT_FALSE(sheet->options().opaque);
    // The colour is written as alpha, red, green, blue: 0x66 is 102 of 255, so black at 40 percent
    // over the thread, which stays visible because the route is not opaque.
    EXPECT_EQ(sheet->options().barrier, QColor::fromRgba(0x66000000));
    EXPECT_FALSE(sheet->options().barrierDismissible);
    EXPECT_EQ(sheet->options().enterMs, 220);
    EXPECT_EQ(sheet->options().exitMs, 180);
    // Read before the entrance has finished, while the sheet is still below its place. The 300 ms
    // settled next outlast the 220 ms entrance, and later the 180 ms exit.
    EXPECT_GT(sheet->pose().offset.y(), 0) << "it comes up from the bottom";
    settle(300);
    EXPECT_EQ(sheet->pose().offset.y(), 0);

    root->pop();
    settle(300);
    run = [](PluginHost& host) {
        // The return type has to be spelled out, since a body that just throws would be deduced as
        // returning void.
        host.present([](QWidget*) -> QWidget* { throw Error(QStringLiteral("no sheet")); });
    };
    runMenuEntry(message(3, "hello", "+15550001", false));
    EXPECT_EQ(root->routes().size(), 1) << "a sheet that cannot be built leaves nothing behind";
}

TEST_F(ThreadPluginsTest, PluginElementsWriteIntoTheComposerThroughPluginThread)
{
    QStringList written;
    QWidget outside;
    auto* inner = new QWidget(context);
    EXPECT_EQ(PluginThread::of(inner), nullptr) << "no thread above";
    // The lookup happens at the time of the call: the same `inner` that found nothing a line
    // earlier now finds this thread. The callback holds the local `written` by reference, so it
    // must not be called after the test ends.
    auto* thread = new PluginThread(page, [&](const QString& text) { written << text; });
    EXPECT_EQ(PluginThread::of(inner), thread);
    EXPECT_EQ(PluginThread::of(page), thread);
    EXPECT_EQ(PluginThread::of(&outside), nullptr);
    PluginThread::of(inner)->writeIn("Sounds good");
    EXPECT_EQ(written, QStringList({"Sounds good"}));
}
