// The shell's navigation state: where things open and close as the pill and the
// screens navigate, on the screens the desktop registers, the back guard, the two menus of
// the pill and marking the archive read.

#include "ui/shell/app_shell_fixture.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace velan;
using velan::test::archivedRow;
using velan::test::drainEvents;

namespace {

// Drives the navigation state step by step and reads the outcome as route names: side() for the
// list column and pane() for the right one. The two stacks rest on "conversations" and
// "pane-base", and the table returns to that start between scenarios. Tests settle after
// navigating, because routes on their way out and work still waiting would blur the result. Phone
// answers come from `calls`, where the reply has to be set before the step that asks for it. The
// registry behind ShellScreens::current() is shared, so the test that empties entries puts them
// back.
class ShellStateTest : public test::AppShellFixture {};

// What the text fields in a widget hold, as assistive tools read them.
QStringList fieldTexts(QWidget* widget)
{
    QStringList out;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        // The depth limit ends the walk even if the accessibility tree loops, and a widget without
        // an interface gives an empty list.
        if (!node || depth > 64) return;
        // Reads the value of a field and not its name, since the name would be its label.
        // Visibility is not checked, so a hidden field counts too.
        if (node->role() == QAccessible::EditableText) out << node->text(QAccessible::Value);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(widget), 0);
    return out;
}

// One scenario of the navigation table: the steps, then what each column holds.
struct NavScenario {
    // Used as the trace text, so a failed expectation in the shared loop says which scenario it
    // belongs to.
    const char* name;
    bool wide;
    std::function<void(AppShellState&)> steps;
    // Route names from the bottom of the column up, so the last name is what the user sees. The
    // whole stack is compared, which also catches a page left behind underneath.
    QStringList side;
    QStringList pane;
    // Names the destination that is open, if there is one. A thread or an empty pane has none,
    // although the pill still marks "messages" for them.
    std::optional<QString> showing;
    // Compared twice, with what the state says is current and with what the pill widget marks, so
    // the two cannot drift apart.
    QString pill;
    std::optional<QString> section;
    // What the page on top of the pane reads as; none: the pane shows nothing of its own.
    std::optional<QString> heading;
};

TEST_F(ShellStateTest, TheNavigationTable)
{
    // The lambdas that open threads capture this list by reference, so it has to stay alive until
    // the loop has run.
    const QList<Person> ann{Person(QStringLiteral("+15550100"), QStringLiteral("Ann"))};
    const NavScenario scenarios[] = {
        {"a thread stays open on go(messages)", true,
         [&](AppShellState& s) {
             // go(messages) takes the archive off the side column but leaves the thread, which
             // belongs to messages. The key is "thread-", the id and then the draft part; without
             // a draft nothing follows the last dash, giving "thread-7-".
             s.openThread(7, ann);
             s.go(QStringLiteral("archive"));
             s.go(QStringLiteral("messages"));
         },
         {"conversations"}, {"pane-base", "thread-7-"}, std::nullopt, "messages", std::nullopt, "Ann"},
        {"contacts close on go(messages)", true,
         [](AppShellState& s) {
             s.contacts();
             s.go(QStringLiteral("messages"));
         },
         {"conversations"}, {"pane-base"}, std::nullopt, "messages", std::nullopt, std::nullopt},
        {"go(archive) twice keeps one list", true,
         [](AppShellState& s) {
             // The second call finds the archive already open and leaves it; otherwise the side
             // column would hold "archive" twice.
             s.go(QStringLiteral("archive"));
             s.go(QStringLiteral("archive"));
         },
         {"conversations", "archive"}, {"pane-base"}, std::nullopt, "archive", std::nullopt, std::nullopt},
        {"settings in the wide layout open the first always-visible section", true,
         [](AppShellState& s) { s.settings(); },
         {"conversations", "settings"}, {"pane-base", "settings-phone-"}, "settings", "settings", "phone", "Your phone"},
        {"a second settings() keeps the shown section and the one list", true,
         [](AppShellState& s) {
             // settings() without a section falls back to the first one just when no section is
             // open. Here "kept" is open, so "phone" must not take its place.
             s.settings(QStringLiteral("kept"));
             s.settings();
         },
         {"conversations", "settings"}, {"pane-base", "settings-kept-"}, "settings", "settings", "kept",
         "Kept on this computer"},
        {"a section sought gets its own key", true,
         [](AppShellState& s) { s.settings(QStringLiteral("appearance"), QStringLiteral("Text size")); },
         {"conversations", "settings"}, {"pane-base", "settings-appearance-Text size"}, "settings", "settings",
         "appearance", "Appearance"},
        {"opening a thread pops the settings list", true,
         [&](AppShellState& s) {
             // In the wide layout settings() fills both columns. Opening the thread has to replace
             // the section in the pane and also pop the settings list beside it.
             s.settings();
             s.openThread(3, ann);
         },
         {"conversations"}, {"pane-base", "thread-3-"}, std::nullopt, "messages", std::nullopt, "Ann"},
        {"go(messages) from a settings section closes both", true,
         [](AppShellState& s) {
             s.settings();
             s.go(QStringLiteral("messages"));
         },
         {"conversations"}, {"pane-base"}, std::nullopt, "messages", std::nullopt, std::nullopt},
        {"two composes leave the second", true,
         [](AppShellState& s) {
             // Compose keys are numbered by a running count, so the second is "compose-2". The
             // count lasts as long as the state does: a scenario added above this one that also
             // composes would shift the number expected here.
             s.compose();
             s.compose(QStringLiteral("Hello"));
         },
         {"conversations"}, {"pane-base", "compose-2"}, "new", "new", std::nullopt, "New message"},
        {"voice opens in the pane", true, [](AppShellState& s) { s.go(QStringLiteral("voice")); },
         {"conversations"}, {"pane-base", "voice"}, "voice", "voice", std::nullopt, "Voice"},
        {"settings in the narrow layout only push the list", false, [](AppShellState& s) { s.settings(); },
         {"conversations", "settings"}, {"pane-base"}, std::nullopt, "settings", std::nullopt, std::nullopt},
        {"closing the narrow settings list closes its section", false,
         [](AppShellState& s) {
             // Narrow, a section lies over the settings list. home() has to remove both, or the
             // section would be left over the conversations.
             s.settings(QStringLiteral("kept"));
             s.home();
         },
         {"conversations"}, {"pane-base"}, std::nullopt, "messages", std::nullopt, std::nullopt},
        {"a section that left the list closes", false,
         [](AppShellState& s) {
             s.settings(QStringLiteral("kept"));
             // The narrow layout falls back to the settings list itself. The wide one, in the next
             // scenario, has a pane to fill and opens "phone" there.
             s.settingsGone();
         },
         {"conversations", "settings"}, {"pane-base"}, std::nullopt, "settings", std::nullopt, std::nullopt},
        {"a wide list shows the first section in place of one that left", true,
         [](AppShellState& s) {
             s.settings(QStringLiteral("kept"));
             s.settingsGone();
         },
         {"conversations", "settings"}, {"pane-base", "settings-phone-"}, "settings", "settings", "phone",
         "Your phone"},
    };
    for (const NavScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // The two widths lie on either side of the switch at 640.
        sized(scenario.wide ? 1000 : 500);
        scenario.steps(state());
        // Lets pages on their way out finish leaving, so that the stacks hold just what stays.
        settle(600);
        EXPECT_EQ(side(), scenario.side);
        EXPECT_EQ(pane(), scenario.pane);
        EXPECT_EQ(state().showing(), scenario.showing);
        EXPECT_EQ(state().currentItem(), scenario.pill);
        EXPECT_EQ(shell->pill()->current(), scenario.pill);
        EXPECT_EQ(state().sectionShown().value(), scenario.section);
        EXPECT_EQ(headingOn(state().paneRoute()), scenario.heading);
        // Back to the start for the next one.
        state().close();
        // close() clears the pane and home() the side column, since a scenario may have left
        // something in either.
        state().home();
        settle(600);
        // Asserted and not merely expected: with something left over, the scenarios after this one
        // would start from the wrong place and fail for no reason of their own.
        ASSERT_EQ(side(), QStringList{"conversations"});
        ASSERT_EQ(pane(), QStringList{"pane-base"});
    }
}

TEST_F(ShellStateTest, TwoComposesAreTwoScreensAndEachReplacementTurnsThePane)
{
    sized(1000);
    state().compose();
    settle(600);
    Route* first = state().paneRoute();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->options().name, QStringLiteral("compose-1"));
    // Opening a page over the bare pane does not count as a turn. Replacing it and closing it do,
    // which gives 1 and then 2 below.
    EXPECT_EQ(state().paneTurns().value(), 0);

    state().compose(QStringLiteral("Hello"));
    settle(600);
    Route* second = state().paneRoute();
    EXPECT_EQ(second->options().name, QStringLiteral("compose-2"));
    EXPECT_EQ(headingOn(second), QStringLiteral("New message"));
    // The cast checks the type of the screen as well; a different screen gives null and stops the
    // test before the body is read.
    auto* compose = qobject_cast<ComposeScreen*>(screenOf(second));
    ASSERT_TRUE(compose);
    EXPECT_EQ(compose->body(), std::optional<QString>(QStringLiteral("Hello"))) << "the body goes to the thread chosen";
    EXPECT_EQ(state().paneTurns().value(), 1) << "a pane page replaced another";

    state().close();
    settle(600);
    EXPECT_EQ(state().paneTurns().value(), 2) << "a pane page closed";
    EXPECT_FALSE(state().paneRoute());
}

TEST_F(ShellStateTest, OpeningTheCurrentThreadAgainKeepsItUnlessADraftComes)
{
    sized(1000);
    const QList<Person> ann{Person(QStringLiteral("+15550100"), QStringLiteral("Ann"))};
    state().openThread(3, ann);
    settle(600);
    Route* open = state().paneRoute();
    EXPECT_EQ(AppShell::threadOf(screenOf(open)), std::optional<qint64>(3));
    EXPECT_EQ(headingOn(open), QStringLiteral("Ann"));
    // Shows that the text is not in the composer yet, so finding it later proves that the draft
    // brought it.
    EXPECT_FALSE(fieldTexts(open->page()).contains(QStringLiteral("See you at 6")));

    state().openThread(3, ann);
    settle(600);
    // The route pointer is compared, not the name, because a replacement with an equal key would
    // look the same by name.
    EXPECT_EQ(state().paneRoute(), open) << "the same thread without a draft changes nothing";

    // A draft changes the key, so the thread no longer counts as the one open and a new route
    // takes its place.
    state().openThread(3, ann, QStringLiteral("See you at 6"));
    settle(600);
    Route* drafted = state().paneRoute();
    ASSERT_NE(drafted, open);
    EXPECT_TRUE(drafted->options().name.startsWith(QStringLiteral("thread-3-")));
    // The name must be longer than "thread-3-", which means the draft left a mark in the key. What
    // that mark looks like is not fixed here.
    EXPECT_GT(drafted->options().name.size(), QStringLiteral("thread-3-").size());
    EXPECT_TRUE(fieldTexts(drafted->page()).contains(QStringLiteral("See you at 6")))
        << "the draft waits in the thread's composer: " << fieldTexts(drafted->page()).join(u'|').toStdString();
    // Two drafts for one thread must not share a key, or opening the second would be taken for the
    // page already shown and its text would be lost.
    EXPECT_NE(AppShellState::threadKey(3, QStringLiteral("a")), AppShellState::threadKey(3, QStringLiteral("b")));
    EXPECT_NE(AppShellState::threadKey(3, QString()), AppShellState::threadKey(3, std::nullopt))
        << "an empty draft is still a draft";

    state().contacts();
    settle(600);
    // A pane page that is not a thread gives no id, so callers have to handle the empty optional.
    EXPECT_EQ(AppShell::threadOf(screenOf(state().paneRoute())), std::nullopt);
}

TEST_F(ShellStateTest, SelectAllReplacesTheArchivedList)
{
    // Set before the archive opens, because the list asks for its rows as it comes up.
    serveArchived({20, 21});
    sized(1000);
    state().go(QStringLiteral("archive"));
    settle(400);
    Route* plain = state().archiveRoute();
    ASSERT_TRUE(plain);
    EXPECT_EQ(selectedOn(plain), QList<qint64>());

    // The flag asks for the rows to be selected. Unlike a plain go(archive), it does not keep the
    // list that is open: a new route takes its place, and the stack still holds one "archive".
    state().go(QStringLiteral("archive"), true);
    settle(400);
    Route* all = state().archiveRoute();
    ASSERT_TRUE(all);
    EXPECT_NE(all, plain);
    EXPECT_EQ(selectedOn(all), (QList<qint64>{20, 21}));
    EXPECT_EQ(side(), (QStringList{"conversations", "archive"}));
}

TEST_F(ShellStateTest, TheBackGuardStepsBackInTheRightColumn)
{
    sized(1000);
    state().settings();
    settle(600);
    ASSERT_EQ(pane(), (QStringList{"pane-base", "settings-phone-"}));
    // The result tells whether anything took the request. One request from a wide settings section
    // clears both columns, because the list and its section belong together there.
    EXPECT_TRUE(verrin::VerrinBack::request());
    settle(600);
    EXPECT_EQ(side(), QStringList{"conversations"}) << "wide: back from a settings section goes home";
    EXPECT_EQ(pane(), QStringList{"pane-base"});

    state().go(QStringLiteral("archive"));
    // Fills both columns with pages that do not belong together, so each needs its own step back.
    state().contacts();
    settle(600);
    ASSERT_EQ(headingOn(state().paneRoute()), QStringLiteral("Contacts"));
    EXPECT_TRUE(verrin::VerrinBack::request());
    settle(600);
    EXPECT_EQ(pane(), QStringList{"pane-base"}) << "the pane first";
    EXPECT_EQ(side(), (QStringList{"conversations", "archive"}));
    EXPECT_TRUE(verrin::VerrinBack::request());
    settle(600);
    EXPECT_EQ(side(), QStringList{"conversations"}) << "then the side column";
    EXPECT_FALSE(verrin::VerrinBack::request()) << "nothing left to go back from";
}

TEST_F(ShellStateTest, NewFromThePillOffersThreeChoices)
{
    sized(1000);
    state().go(QStringLiteral("new"));
    settle(400);
    // The sheet is a route of the root navigator and lies over both columns, so it would not
    // appear in side() or pane().
    Route* sheet = root->current();
    ASSERT_EQ(sheet->options().name, QStringLiteral("choices"));
    auto* choices = qobject_cast<ChoiceSheet*>(sheet->page());
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->title()->text(), QStringLiteral("Start something new"));
    QStringList labels;
    for (verrin::VerrinPressable* row : choices->rows()) labels << row->label();
    EXPECT_EQ(labels, (QStringList{"New chat", "New group", "Voice call"}));

    // Index 1 is "New group" in the order checked just above.
    QTest::mouseClick(choices->rows()[1], Qt::LeftButton);
    settle(600);
    EXPECT_EQ(pane(), (QStringList{"pane-base", "new-group"}));
    EXPECT_EQ(headingOn(state().paneRoute()), QStringLiteral("New group"));
    EXPECT_EQ(state().showing(), QStringLiteral("new"));
}

QStringList& shellWarnings()
{
    // A Qt message handler is a plain function that cannot capture anything, so the lines it
    // collects live in a static list shared with the test.
    static QStringList lines;
    return lines;
}
void keepShellWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Keeps warnings of the shell's own category. Other messages are dropped while this handler is
    // installed, as it does not pass them on. The names are wrapped so that their text is compared
    // and not their addresses.
    if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("velan.shell"))
        shellWarnings() << text;
}

// One way to open a screen, paired with the registry entry it needs. The key is a part of the
// route name that the warning has to contain.
struct Unregistered {
    const char* name;
    std::function<void(ShellScreens&)> unregister;
    std::function<void(AppShellState&)> open;
    QString key;
};

// A screen no one registered opens nothing over what shows, and the shell's log names it.
TEST_F(ShellStateTest, AScreenNoOneRegisteredOpensNothing)
{
    const QList<Person> ann{Person(QStringLiteral("+15550100"), QStringLiteral("Ann"))};
    // The compose key stops at the dash because its number depends on how many were opened before.
    // A settings section ends with a dash as well, since nothing is sought.
    const Unregistered cases[] = {
        {"a thread", [](ShellScreens& s) { s.thread = {}; }, [&](AppShellState& s) { s.openThread(9, ann); },
         AppShellState::threadKey(9, std::nullopt)},
        {"a new message", [](ShellScreens& s) { s.compose = {}; }, [](AppShellState& s) { s.compose(); }, "compose-"},
        {"voice", [](ShellScreens& s) { s.voice = {}; }, [](AppShellState& s) { s.go(QStringLiteral("voice")); },
         "voice"},
        {"a settings section", [](ShellScreens& s) { s.settingsSection = {}; },
         [](AppShellState& s) { s.settings(QStringLiteral("kept")); }, "settings-kept-"},
        {"contacts", [](ShellScreens& s) { s.contacts = {}; }, [](AppShellState& s) { s.contacts(); }, "contacts"},
    };
    sized(1000);
    // A full copy of the registry. Each round starts by writing it back, so one case does not run
    // with the entry of the case before still missing.
    const ShellScreens registered = ShellScreens::current();
    for (const Unregistered& c : cases) {
        SCOPED_TRACE(c.name);
        ShellScreens::current() = registered;
        state().go(QStringLiteral("new"));
        settle(400);
        auto* choices = qobject_cast<ChoiceSheet*>(root->current()->page());
        ASSERT_TRUE(choices);
        // Puts a page in the pane before the entry is removed. An empty pane would look the same
        // whether the failed opening left things alone or cleared them.
        QTest::mouseClick(choices->rows()[1], Qt::LeftButton);
        settle(600);
        ASSERT_EQ(pane(), (QStringList{"pane-base", "new-group"}));

        c.unregister(ShellScreens::current());
        shellWarnings().clear();
        // The handler stays in place just while the screen is being opened, and the old one
        // returns before the checks, so unrelated messages are not swallowed.
        const QtMessageHandler before = qInstallMessageHandler(keepShellWarning);
        c.open(state());
        settle(600);
        qInstallMessageHandler(before);
        EXPECT_EQ(pane(), (QStringList{"pane-base", "new-group"})) << "what showed stays";
        EXPECT_EQ(headingOn(state().paneRoute()), QStringLiteral("New group"));
        EXPECT_EQ(state().showing(), QStringLiteral("new"));
        // A wide settings list asks for its first section too, and is told the same.
        ASSERT_FALSE(shellWarnings().isEmpty());
        EXPECT_TRUE(shellWarnings().first().contains(c.key)) << shellWarnings().join(u'|').toStdString();
        state().close();
        state().home();
        settle(600);
    }
    // The last case leaves its entry empty, and the registry outlives this test, so it is put back
    // once more for the tests that follow.
    ShellScreens::current() = registered;
}

TEST_F(ShellStateTest, TheSettingsMenuGroupsTheVisibleSections)
{
    sized(1000);
    const QList<verrin::VerrinMenuEntry> rows = state().settingsMenu(shell);
    QStringList shown;
    // A row holds one of several types, so each is turned into a short tagged text. Items,
    // headings and separators can then be compared in order as a single list.
    for (const auto& row : rows) {
        if (auto* item = std::get_if<verrin::VerrinMenuItem>(&row)) shown << QStringLiteral("item ") + item->label;
        if (auto* label = std::get_if<verrin::VerrinMenuLabel>(&row)) shown << QStringLiteral("label ") + label->text;
        if (std::holds_alternative<verrin::VerrinMenuSeparator>(row)) shown << QStringLiteral("-");
    }
    EXPECT_EQ(shown, (QStringList{"item Your phone", "-", "label Look", "item Appearance", "item Background", "-",
                                  "label This computer", "item Kept on this computer", "item Updates"}))
        << "hidden and phone-only sections left out; no heading over a group of one";

    // Counting from zero the rows are "Your phone", a separator, the heading "Look" and then
    // "Appearance", so index 3 is the item. std::get throws if another kind of row stands there.
    std::get<verrin::VerrinMenuItem>(rows[3]).onSelect();
    settle(600);
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("appearance"));
    EXPECT_EQ(headingOn(state().paneRoute()), QStringLiteral("Appearance"));
}

TEST_F(ShellStateTest, TheArchiveMenuCountsTheArchive)
{
    sized(1000);
    // Both helpers build the menu anew on each call, so they show the badge value of that moment
    // and not one from an earlier menu.
    auto heading = [this] { return std::get<verrin::VerrinMenuLabel>(state().archiveMenu().first()).text; };
    auto labels = [this] {
        QStringList out;
        for (const auto& row : state().archiveMenu()) {
            if (auto* item = std::get_if<verrin::VerrinMenuItem>(&row)) out << item->label;
        }
        return out;
    };
    EXPECT_EQ(heading(), QStringLiteral("Archive · nothing archived"));
    // With nothing archived there is nothing to select, so "Select all" is left out. It appears
    // from a count of 1 on.
    EXPECT_EQ(labels(), QStringList{"Mark all as read"});
    state().archiveBadge().setValue(1);
    EXPECT_EQ(heading(), QStringLiteral("Archive · 1 conversation"));
    EXPECT_EQ(labels(), (QStringList{"Mark all as read", "Select all"}));
    state().archiveBadge().setValue(12);
    EXPECT_EQ(heading(), QStringLiteral("Archive · 12 conversations"));

    // The ring opens the same rows on a secondary click.
    NavRing* ring = shell->pill()->ring(QStringLiteral("archive"));
    QTest::mouseClick(ring->button(), Qt::RightButton);
    drainEvents();
    EXPECT_TRUE(ring->menuOpen());
    // The heading, "Mark all as read" and "Select all". The badge is at 12 here, so the third row
    // is present.
    ASSERT_EQ(ring->rows().size(), 3);

    serveArchived({20});
    // Index 2 is "Select all", after the heading and the first item. The badge still says 12 but
    // the phone serves one row, so the selection of 20 comes from the list and not from the count.
    std::get<verrin::VerrinMenuItem>(state().archiveMenu()[2]).onSelect();
    settle(400);
    ASSERT_TRUE(state().archiveRoute());
    EXPECT_EQ(selectedOn(state().archiveRoute()), QList<qint64>{20});
}

struct ArchiveReadCase {
    const char* name;
    QList<QVariantMap> pages;  // by offset 0, 10, 20 ...
    // Ids whose markRead throws. They still belong in `marked`, which lists the attempts and not
    // the successes.
    QSet<qint64> failing;
    bool readFails;
    QList<qint64> marked;
    QString toast;
    verrin::VerrinToastTone tone;
    // How many pane turns the run adds: one if at least one thread was marked, none if nothing was
    // unread or the archive could not be read.
    int turns;
};

TEST_F(ShellStateTest, MarkingTheArchiveReadToastsTheOutcome)
{
    using Tone = verrin::VerrinToastTone;
    // In the second case 1, 2 and 3 are tried and 2 throws, so the toast says 2 marked and 1 not,
    // in the danger tone. In the third, the first page names 10 as next, which leads to thread 5
    // on the second page; that page names no next, and the reading ends.
    const ArchiveReadCase cases[] = {
        {"one unread",
         {{{"items", QVariantList{archivedRow(1, true), archivedRow(2, false)}}}},
         {}, false, {1}, "1 conversation marked as read", Tone::neutral, 1},
        {"three unread, one fails",
         {{{"items", QVariantList{archivedRow(1, true), archivedRow(2, true), archivedRow(3, true)}}}},
         {2}, false, {1, 2, 3}, "2 marked as read; 1 could not be", Tone::danger, 1},
        {"unread on a later page too",
         {{{"items", QVariantList{archivedRow(1, true), archivedRow(2, false)}}, {"next", qint64(10)}},
          {{"items", QVariantList{archivedRow(5, true)}}}},
         {}, false, {1, 5}, "2 conversations marked as read", Tone::neutral, 1},
        {"nothing unread",
         {{{"items", QVariantList{archivedRow(1, false)}}}},
         {}, false, {}, "Nothing is unread in the archive", Tone::neutral, 0},
        {"the read fails", {}, {}, true, {}, "Couldn't read the archive: Your phone isn't reachable", Tone::danger, 0},
    };
    sized(1000);
    for (const ArchiveReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The call record carries over from case to case, so it is emptied before the ids are
        // compared.
        calls->forgetCalls();
        // The count of turns keeps growing on the same state, so each case compares the
        // difference.
        const int turnsBefore = state().paneTurns().value();
        if (c.readFails) {
            calls->on(QStringLiteral("conversationsPage")).fail(LinkDown(LinkDown::unreachable()));
        } else {
            // Copied into the handler, which stays installed after this block ends; a reference to
            // the local would no longer be valid by then.
            const QList<QVariantMap> pages = c.pages;
            calls->on(QStringLiteral("conversationsPage")).answerWith([pages](const test::FakeCalls::Call& call) {
                // The main list reads its own pages again as the pane turns; only the archive's hold these.
                if (!call.arg(QStringLiteral("archived")).toBool())
                    return QVariant(QVariantMap{{"items", QVariantList{}}});
                // Pages are ten rows apart by offset, whatever number they hold: offset 0 is index
                // 0 and offset 10 is index 1. Past the last page an empty map is returned, with no
                // items and no next.
                const int index = int(call.arg(QStringLiteral("offset")).toLongLong() / 10);
                return QVariant(index < pages.size() ? pages[index] : QVariantMap());
            });
        }
        const QSet<qint64> failing = c.failing;
        // The return type is written out because `return {}` alone gives the compiler nothing to
        // deduce it from.
        calls->on(QStringLiteral("markRead")).answerWith([failing](const test::FakeCalls::Call& call) -> QVariant {
            if (failing.contains(call.arg(QStringLiteral("thread")).toLongLong())) throw PhoneError(QString());
            return {};
        });
        // Waits for the whole run, including the marking of each thread, so that the calls and the
        // toast below are final.
        test::await(state().markArchiveRead());

        QList<qint64> marked;
        for (const auto& call : calls->callsTo(QStringLiteral("markRead")))
            marked << call->arg(QStringLiteral("thread")).toLongLong();
        EXPECT_EQ(marked, c.marked);
        const auto shown = toastShown();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->first, c.toast);
        EXPECT_EQ(shown->second, c.tone);
        EXPECT_EQ(state().paneTurns().value() - turnsBefore, c.turns);
    }
}

TEST_F(ShellStateTest, MarkingReadAfterTheShellWentSaysNothing)
{
    sized(1000);
    // Leaves the request unanswered, so the run is still waiting when the shell is deleted.
    calls->on(QStringLiteral("conversationsPage")).hold();
    // The future is kept in a local variable so that the run can still be awaited after the shell
    // is gone.
    Future<void> done = state().markArchiveRead();
    drainEvents();
    delete shell;
    // Cleared at once, so nothing that checks the pointer later takes the deleted shell for a live
    // one.
    shell = nullptr;
    calls->last(QStringLiteral("conversationsPage"))
        ->answer(QVariantMap{{"items", QVariantList{archivedRow(1, true)}}});
    // The run still has to finish after the shell has gone, or a caller awaiting it would wait
    // without end.
    test::await(done);
    EXPECT_EQ(calls->count(QStringLiteral("markRead")), 0);
    EXPECT_FALSE(toastShown());
}

}  // namespace
