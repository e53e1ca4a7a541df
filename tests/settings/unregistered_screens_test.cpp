// Screens that open others by the shell's registry, outside a shell and with no screen registered:
// nothing opens, nothing is thrown, and the area's log says so.

#include "chat/list/compose_screen.h"
#include "chat/list/conversations_screen.h"
#include "components/pressable.h"
#include "core/app_state.h"
#include "core/net/net.h"
#include "plugins/plugin_registry.h"
#include "settings/contacts_screen.h"
#include "settings/kit/settings_sections.h"
#include "settings/network_pane.h"
#include "settings/own_sections.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/shell/shell_screens.h"

#include "people_fixture.h"
#include "test_names.h"

#include <QMessageLogContext>
#include <QRegularExpression>

using namespace velan;
using velan::test::drainEvents;

namespace {

// The result points into the pane passed in, so the pane must outlive it; the invite case keeps
// its pane in a local for that reason. Rows are found by their shown title, and a pane without
// that title gives null.
const PaneItem* inviteRow(const SettingsPane& pane)
{
    for (const PaneItem& card : pane)
        for (const PaneItem& row : card.rows)
            if (row.title == QStringLiteral("Invite someone by text")) return &row;
    return nullptr;
}

// A Qt message handler is a plain function pointer and can carry no state, so the handler and the
// test body meet in this one static list.
QStringList& keptWarnings()
{
    static QStringList lines;
    return lines;
}

// While installed it takes the place of the usual handler, so messages it does not keep are
// dropped. A kept line reads like "velan.chat: text", and the test's pattern relies on that
// prefix.
void keepAreaWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && context.category) keptWarnings() << QString::fromLatin1(context.category) + ": " + text;
}

// The fixture needs this name for its parameter type, while the struct's function takes the
// fixture, so one of the two has to be declared ahead.
struct UnregisteredCase;

class UnregisteredScreensTest : public test::PeopleFixture, public ::testing::WithParamInterface<UnregisteredCase> {
public:
    // The initialiser copies the registry before the body replaces it with an empty one; the
    // destructor puts that copy back for the tests that follow.
    UnregisteredScreensTest() : registered(ShellScreens::current()) { ShellScreens::current() = ShellScreens(); }
    ~UnregisteredScreensTest() override
    {
        // The widgets must go first: they hold pointers to members such as prefs and noPlugins,
        // which die after this body but before the base class. Events left over are drained while
        // the registry is still empty.
        window.reset();
        drainEvents();
        ShellScreens::current() = registered;
    }

    ContactsScreen* contacts(bool onPhone)
    {
        // onPhone is captured by value because the screen keeps the callback after this call has
        // returned.
        return place<ContactsScreen>([this, onPhone](QWidget* host) {
            return new ContactsScreen({&friends, [onPhone]() { return onPhone; }}, host);
        });
    }

    using PeopleFixture::calls;
    using PeopleFixture::place;
    using PeopleFixture::root;
    using PeopleFixture::setFriends;
    using PeopleFixture::settle;

    ShellScreens registered;
    AppState prefs;
    PluginRegistry noPlugins{PluginRegistry::Plugins{}};
    Net net;
    // Only the archive case fills this. It is built from prefs and declared after it, so it is
    // destroyed first.
    std::optional<SettingsModel> model;
};

struct UnregisteredCase {
    // Becomes part of the test's name, so it has to be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* category;  // the area's log, which names what did not open
    // Opens the screen as the navigator's page over a base page, and uses its way to another screen.
    std::function<void(UnregisteredScreensTest&)> open;
};

const UnregisteredCase kUnregistered[] = {
    {"aContactsConversation", "velan.shell",
     [](UnregisteredScreensTest& t) {
         // The answer is set before the screen is built, since the case needs a contact row to
         // click.
         t.calls->on("searchContacts").answer(QVariantList{QVariantMap{{"address", "+15559876543"}, {"name", "Bob"}}});
         t.calls->on("threadFor").answer(qint64(42));
         ContactsScreen* screen = t.contacts(false);
         // A failed ASSERT leaves only this lambda; the test body still goes on to restore the
         // message handler.
         ASSERT_FALSE(screen->rowViews().isEmpty());
         QTest::mouseClick(screen->rowViews().value(0), Qt::LeftButton);
         t.settle(400);
         EXPECT_EQ(t.calls->count("threadFor"), 1) << "the conversation was looked for";
         EXPECT_FALSE(screen->opening()) << "the contacts stay usable";
     }},
    {"aContactsNewGroup", "velan.shell",
     [](UnregisteredScreensTest& t) {
         t.setFriends({test::friendState("+15551234567", QStringLiteral("Ada"))});
         t.calls->on("searchContacts").answer(QVariantList{});
         ContactsScreen* screen = t.contacts(true);
         auto* row = qobject_cast<verrin::VerrinPressable*>(screen->newGroupRow());
         ASSERT_TRUE(row);
         row->activate();
         t.settle(400);
     }},
    {"aNewMessagesNext", "velan.chat",
     [](UnregisteredScreensTest& t) {
         t.calls->on("threadFor").answer(qint64(77));
         ComposeScreen* page = t.place<ComposeScreen>(
             [](QWidget* host) { return new ComposeScreen(std::nullopt, {}, host); });
         page->add(Person(QStringLiteral("+15551230001"), QStringLiteral("Ann")));
         test::runTask(page->next());
         t.settle(400);
         EXPECT_EQ(t.calls->count("threadFor"), 1) << "the thread was looked for";
     }},
    {"theListsNewMessage", "velan.chat",
     [](UnregisteredScreensTest& t) {
         ConversationsScreen* list = t.place<ConversationsScreen>([&t](QWidget* host) {
             // The scope gives the list its prefs, and adding the list to the scope's layout makes
             // it the scope's child.
             auto* scope = new AppScope(&t.prefs, nullptr, host);
             auto* screen = new ConversationsScreen({}, scope, &t.noPlugins);
             scope->layout()->addWidget(screen);
             return screen;
         });
         IconTap* compose = nullptr;
         for (IconTap* tap : list->findChildren<IconTap*>())
             if (tap->label() == QStringLiteral("New message")) compose = tap;
         ASSERT_TRUE(compose);
         QTest::mouseClick(compose, Qt::LeftButton);
         t.settle(400);
     }},
    {"theNetworksInvite", "velan.shell",
     [](UnregisteredScreensTest& t) {
         QWidget* page = t.place<QWidget>([](QWidget* host) { return new QWidget(host); });
         const SettingsPane pane = networkPane(page, t.net);
         const PaneItem* invite = inviteRow(pane);
         ASSERT_TRUE(invite && invite->onTap);
         invite->onTap();
         t.settle(400);
     }},
    {"theArchivedSection", "velan.shell",
     [](UnregisteredScreensTest& t) {
         // Holds a copy, so the section stays usable once the loop over the returned list is over.
         std::optional<SettingsSection> archived;
         for (const SettingsSection& section : ownSections())
             if (section.key == QStringLiteral("archived")) archived = section;
         ASSERT_TRUE(archived && archived->page);
         // The model must exist before the page is placed, because the builder below dereferences
         // it.
         t.model.emplace(t.prefs);
         QWidget* page = t.place<QWidget>([&](QWidget* host) { return archived->page(host, *t.model); });
         ASSERT_TRUE(page);
         EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty()) << "an empty page, as the shell's archive";
     }},
};

TEST_P(UnregisteredScreensTest, OpensNothingAndThrowsNothing)
{
    const UnregisteredCase& c = GetParam();
    // The list lives as long as the process, so lines from an earlier case would otherwise be
    // counted here.
    keptWarnings().clear();
    const QtMessageHandler before = qInstallMessageHandler(keepAreaWarning);
    // Stays -1 if the case throws before the count is taken, so the route check fails as well.
    qsizetype routes = -1;
    // The macro catches what the case throws, which lets the next statement put the previous
    // handler back in either event.
    EXPECT_NO_THROW({
        c.open(*this);
        routes = root->routes().size();
    });
    qInstallMessageHandler(before);
    EXPECT_EQ(routes, 2) << "the base page and the screen, nothing over them";
    const QStringList said = keptWarnings().filter(
        QRegularExpression(QStringLiteral("^%1: .*registered").arg(QString::fromLatin1(c.category))));
    // Exactly one line: none would mean a silent failure, two a repeated report. On a mismatch all
    // kept warnings are printed.
    EXPECT_EQ(said.size(), 1) << keptWarnings().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, UnregisteredScreensTest, ::testing::ValuesIn(kUnregistered),
                         test::NamedBy<&UnregisteredCase::name>());

}  // namespace
