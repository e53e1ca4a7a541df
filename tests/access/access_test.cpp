// The program as a screen reader reads it over AT-SPI: the first-start wizard
// and, paired with the tests' phone, the conversation list, an open thread with
// its composer, a message's popover, the settings with a section's pane open and
// the voice page. Every object a reader can land on or press has a role and a
// name, titles and explanations are read with their text, list rows say their
// conversation and its marks, and the actions pressed over the bus do what a
// click does.

#include "desktop/desktop_main.h"

#include "chat/list/conversations_screen.h"
#include "chat/list/list_view.h"
#include "chat/view/message_popover.h"
#include "chat/view/message_view.h"
#include "chat/view/thread_screen.h"
#include "desktop/desk.h"
#include "desktop/desk_store.h"
#include "desktop/ui/desk_shell.h"
#include "desktop/ui/pair_wizard.h"
#include "link/calls_fixture.h"
#include "paired_start.h"
#include "run_task.h"
#include "screen_reader.h"
#include "settings/settings_screen.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "voice/ui/voice_screen.h"
#include "voice/voice.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace access_test {

// What a reader meets that it cannot say: reachable objects without a role or a name.
std::string unnamed(const QList<ReadNode>& nodes)
{
    // One line is gathered per nameless or roleless node, so a good screen compares equal to the
    // empty string and a bad one prints what was found, how deep it sits, its states and its
    // actions.
    QStringList out;
    for (const ReadNode& node : nodes) {
        // Paths work as prefixes, a child's beginning with its parent's, so the empty path belongs
        // to the node at the top of the tree, which is passed over.
        if (!node.reachable() || node.path.isEmpty()) continue;
        if (node.name.trimmed().isEmpty() || node.role.isEmpty() || node.role == QLatin1String("unknown"))
            out << node.said() + QStringLiteral(" at ") + QString::number(node.path.size()) + QStringLiteral(" deep, ")
                       + node.states.join(QLatin1Char(' ')) + QStringLiteral("; ")
                       + node.actions.join(QLatin1Char(' '));
    }
    return out.join('\n').toStdString();
}

// Objects shown that are neither read (no name) nor mere containers a reader passes through.
std::string unsaid(const QList<ReadNode>& nodes)
{
    // Roles are matched by their exact text. A nameless node in a role outside this list is
    // reported whether or not it is reachable, which is where this check goes further than
    // unnamed.
    static const QStringList containers{
        QStringLiteral("filler"),   QStringLiteral("panel"),       QStringLiteral("frame"),
        QStringLiteral("window"),   QStringLiteral("application"), QStringLiteral("scroll pane"),
        QStringLiteral("viewport"), QStringLiteral("scroll bar"),  QStringLiteral("page tab list")};
    QStringList out;
    for (const ReadNode& node : nodes) {
        if (node.path.isEmpty() || containers.contains(node.role)) continue;
        if (node.name.trimmed().isEmpty())
            out << node.said() + QStringLiteral(" at ") + QString::number(node.path.size());
    }
    return out.join('\n').toStdString();
}

// The widgets behind such objects, to say which they are.
std::string unnamedWidgets(QWidget* root)
{
    // Searches from the widget side for visible widgets that take focus but have an empty
    // accessible name. The result is used in failure messages, where a class and an object name
    // lead to the code more directly than a node on the bus.
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisible()) continue;
        // A widget without an accessible interface is left out instead of being reported.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
        if (node && node->text(QAccessible::Name).isEmpty())
            out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName()
                       + QStringLiteral(" in ") + QString::fromLatin1(w->parentWidget()->metaObject()->className());
    }
    return out.join('\n').toStdString();
}

// Gives the first match in list order as a pointer into `nodes`, so the list must outlive the
// pointer and stay unchanged. The tests keep each reading in a named const list for that.
const ReadNode* findNode(const QList<ReadNode>& nodes, const std::function<bool(const ReadNode&)>& wanted)
{
    for (const ReadNode& node : nodes)
        if (wanted(node)) return &node;
    return nullptr;
}

// The node a reader hears as `name` in `role`.
const ReadNode* findRole(const QList<ReadNode>& nodes, QLatin1String role, QLatin1String name)
{
    // Both strings are compared whole and with their case. A name with a varying tail, such as a
    // conversation row's, needs findNode with startsWith or contains.
    return findNode(nodes, [&](const ReadNode& n) { return n.role == role && n.name == name; });
}

// Whether a reader says something as the focus lands on `node`: a name, in a role it announces.
bool announced(const ReadNode& node)
{
    // Unlike the containers in unsaid, this list leaves out scroll bars and page tab lists, which
    // count as announced, and adds the roles that carry no meaning. A panel stays silent here even
    // when it has a name.
    static const QStringList silent{
        QStringLiteral("filler"),   QStringLiteral("panel"),       QStringLiteral("frame"),
        QStringLiteral("window"),   QStringLiteral("application"), QStringLiteral("scroll pane"),
        QStringLiteral("viewport"), QStringLiteral("unknown"),     QStringLiteral("redundant object"),
        QStringLiteral("invalid")};
    return !node.name.trimmed().isEmpty() && !node.role.isEmpty() && !silent.contains(node.role);
}

// Nodes without a name are dropped, the others keep the order of the list, one to a line. Failure
// messages print this text and record() stores it.
QString spoken(const QList<ReadNode>& nodes)
{
    QStringList out;
    for (const ReadNode& node : nodes)
        if (!node.name.isEmpty()) out << node.said();
    return out.join('\n');
}

// Joins the end-to-end fixture with a screen reader. A test starts the program, starts the reader,
// then takes a tree with read(), presses something with act() and waits for the effect. A tree is
// a snapshot: after an action its nodes still describe the old screen, so a new read() is needed.
class AccessOverAtSpi : public DesktopEndToEnd {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from this function, so on a machine without what the reader needs the
        // base setup below does not run. Fixtures derived from this one must check for the skip
        // before they build on it.
        if (const QString why = ScreenReader::missing(); !why.isEmpty())
            GTEST_SKIP() << "reading over AT-SPI: " << why.toStdString();
        DesktopEndToEnd::SetUp();
        // The window a user works in has the keyboard: the focus is the application's only then.
        root->activateWindow();
        // A failure here is recorded but does not end the test, so it can explain focus failures
        // reported further down.
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }

    // The frames the program draws while the reader is asked.
    QList<ReadNode> read(bool hidden = false)
    {
        // Two frames pass before the tree is asked for, so that a change made just before the call
        // can reach the widgets.
        frames(2);
        return reader.tree(hidden);
    }

    // After a screen change: the focus is on an object a reader names as it lands there.
    void expectFocusAnnounced(const char* screen)
    {
        frames(2);
        // The focus is asked for twice, over the bus and from Qt. The bus's node alone decides the
        // result; Qt's focus widget is there to name the widget in the message.
        const std::optional<ReadNode> node = reader.focus();
        QWidget* held = QApplication::focusWidget();
        EXPECT_TRUE(node && announced(*node))
            << screen << ": the focus is on " << (node ? node->said().toStdString() : std::string("nothing"))
            << ", the widget " << (held ? held->metaObject()->className() : "none") << " "
            << (held ? held->objectName().toStdString() : std::string());
        // Kept after a failed check as well; with no focus on the bus there is nothing to record.
        if (node) RecordProperty(std::string("focus on ") + screen, node->said().toStdString());
    }

    // What a reader says on a screen, kept with the test's results (--gtest_output=xml).
    void record(const char* screen, const QList<ReadNode>& nodes)
    {
        // The screen's name is the property's key, so recording one name twice in a test keeps the
        // later text. Each call in a test therefore uses its own name.
        RecordProperty(screen, spoken(nodes).toStdString());
    }

    // A fixture object is made anew for each test, so no reader or connection state carries over
    // from one to the next.
    ScreenReader reader;
};

// Covers the two stages of the wizard, the choice and the code, and moves between them by a press
// over the bus, so the button's action is tested along with its name.
TEST_F(AccessOverAtSpi, TheWizardReadsItsTitleExplanationAndControlsAndPressesOverTheBus)
{
    // This start leaves the wizard on screen, where startPairedWith in the list tests goes on to
    // the conversations.
    Desktop* desktop = startWithTheTestsPhone(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    auto* wizard = root->findChild<PairWizard*>();
    ASSERT_NE(wizard, nullptr);
    // The saved relay is an empty one, so the field has to become empty before the tree is taken;
    // an earlier reading could catch the wizard before its saved values are in.
    waitUntil([&] { return wizard->relayText().isEmpty(); }, 10000, "the saved empty relay");
    ASSERT_TRUE(reader.start()) << reader.error().toStdString();

    const QList<ReadNode> nodes = read();
    // What follows << is evaluated only when the comparison fails, so the search through the
    // widgets costs a passing run nothing.
    EXPECT_EQ(unnamed(nodes), std::string()) << unnamedWidgets(root.get());
    EXPECT_NE(findNode(nodes,
                       [](const ReadNode& n) {
                           return n.role == QLatin1String("heading")
                                  && n.name == QLatin1String("Your texts, on your computer");
                       }),
              nullptr)
        << spoken(nodes).toStdString();
    // Matched by its opening words, so that the rest of the paragraph can be reworded without
    // breaking the test.
    EXPECT_NE(findNode(nodes,
                       [](const ReadNode& n) {
                           return n.role == QLatin1String("label")
                                  && n.name.startsWith(
                                      QLatin1String("Pair this computer with Velan Zududaviv on your phone."));
                       }),
              nullptr)
        << "the paragraph that explains the choice";
    record("wizard", nodes);
    expectFocusAnnounced("the wizard");
    for (const QString& radio : {QStringLiteral("radio button")}) {
        // Counted over the whole tree: a missing choice fails the check, and so does an extra
        // radio button anywhere on the screen.
        int count = 0;
        for (const ReadNode& n : nodes) count += n.role == radio ? 1 : 0;
        EXPECT_EQ(count, 3) << "the three ways to connect";
    }
    const ReadNode* show = findRole(nodes, QLatin1String("push button"), QLatin1String("Show the pairing code"));
    // The press below dereferences `show`, and the rest of the test needs the stage that the press
    // leads to, so a missing button ends the test here.
    ASSERT_NE(show, nullptr) << spoken(nodes).toStdString();
    ASSERT_TRUE(reader.act(*show, QStringLiteral("Press"))) << reader.error().toStdString();
    // A true from act() is not taken as proof that the press worked; the wizard itself has to
    // change its stage within ten seconds.
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::showing; }, 10000, "the code shown");

    const QList<ReadNode> showing = read();
    EXPECT_EQ(unnamed(showing), std::string()) << unnamedWidgets(root.get());
    EXPECT_NE(findNode(showing,
                       [](const ReadNode& n) {
                           return n.role == QLatin1String("heading")
                                  && n.name == QLatin1String("Scan this with your phone");
                       }),
              nullptr)
        << spoken(showing).toStdString();
    EXPECT_NE(findNode(showing,
                       [](const ReadNode& n) {
                           return n.role == QLatin1String("image")
                                  && n.name == QLatin1String("The pairing code, as a QR code");
                       }),
              nullptr)
        << spoken(showing).toStdString();
    // unnamed looks at reachable nodes only. This second pass also covers pictures and other
    // passive objects of the stage that shows the code.
    EXPECT_EQ(unsaid(showing), std::string());
    EXPECT_NE(findNode(showing,
                       [](const ReadNode& n) {
                           return n.role == QLatin1String("animation")
                                  && n.name == QLatin1String("Waiting for the phone to scan the code");
                       }),
              nullptr)
        << "the spinner says what it waits for: " << spoken(showing).toStdString();
    record("wizard showing the code", showing);
    expectFocusAnnounced("the wizard showing the code");
}

// Adds a phone with three conversations whose marks differ, so that each row's spoken name can be
// told from the others. SetUp only prepares the answers; each test starts the paired program
// itself, after its own changes to `book` or to the answers.
class ListOverAtSpi : public AccessOverAtSpi {
protected:
    void SetUp() override
    {
        AccessOverAtSpi::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it has
        // to be looked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        const auto person = [](const char* address, const char* name) {
            return QVariantList{QVariantMap{{"address", address}, {"name", name}}};
        };
        // The times fall with the ids, from 3'000'000 to 1'000'000. The marks come back in the
        // rows' names: Encrypted and Pinned for Ann Lee, Blocked and Unread for Bo Chen, Muted for
        // Cy Diaz.
        book.list = {
            conv(3, 3'000'000, {}, {{"people", person("+15550103", "Ann Lee")}, {"encrypted", true}, {"pinned", true}}),
            conv(2, 2'000'000, {}, {{"people", person("+15550102", "Bo Chen")}, {"blocked", true}, {"unread", true}}),
            conv(1, 1'000'000, {}, {{"people", person("+15550101", "Cy Diaz")}, {"muted", true}}),
        };
        // Thread 3 is Ann Lee's. Its message 31 is found later as the row "sms:31" and by the text
        // "message 31".
        book.threads[3] = {msg(31, 3'000'000)};
        phone.answerWith([this](const PhoneRequest& r) {
            // `book` is read at each request, not copied here, so what a test changes in it after
            // SetUp is served too.
            const PhoneAnswer answer = book.serve(r);
            // An error from the book is turned into an empty success, so that a request these
            // tests have no data for does not reach the program as a failure.
            if (answer.kind == PhoneAnswer::Kind::Error) return PhoneAnswer::result(QVariant());
            return answer;
        });
    }

    // Waits for at least `rows` rows, not for exactly that many. The screen is looked up again on
    // each pass because it may not exist yet when the wait begins, and a frame is drawn each time
    // so that the program moves on.
    ConversationsScreen* listShowing(int rows)
    {
        ConversationsScreen* list = nullptr;
        waitUntil(
            [&] {
                frames(1);
                list = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
                return list && list->shownRows().size() >= rows;
            },
            10000, "the list");
        return list;
    }

    // Opens the conversation's thread from the list and waits until the message's row is laid out.
    void openThreadShowing(ConversationsScreen* list, const QString& conversation, const QString& message)
    {
        // `conversation` is the row's key in the list, such as "swipe-3", and not the thread's
        // number; the list turns it into an index before it opens the row.
        list->list()->activate(list->list()->indexOf(conversation));
        waitUntil(
            [&] {
                frames(1);
                auto* thread = root->findChild<ThreadScreen*>();
                // Messages can be loaded before their rows have a place, so the row's rectangle is
                // checked as well. The order matters: the screen must exist before its state is
                // asked.
                return thread && thread->state()->messages() && !thread->list()->rowRect(message).isEmpty();
            },
            10000, "the thread's messages");
        // Thirty more frames give the change of screen time to finish before anything is read.
        frames(30);
    }

    PhoneBook book;
};

// Goes from the list into a row's menu, back, and then into the thread. The menu and the thread
// are opened over the bus; only the closing of the menu uses the keyboard.
TEST_F(ListOverAtSpi, RowsSayTheirConversationAndMarksAndOpenOrShowTheirMenuOverTheBus)
{
    Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    // The returned screen is not needed, only the wait until the three rows are there.
    listShowing(3);
    ASSERT_TRUE(reader.start()) << reader.error().toStdString();

    const QList<ReadNode> nodes = read();
    EXPECT_EQ(unnamed(nodes), std::string()) << unnamedWidgets(root.get());
    const ReadNode* list = findRole(nodes, QLatin1String("list"), QLatin1String("Conversations"));
    ASSERT_NE(list, nullptr) << spoken(nodes).toStdString();
    // A row counts only if its path begins with the list's path. With the list at {0, 2}, a node
    // at {0, 2, 1} is inside it and one at {0, 3, 1} is not.
    auto row = [&](const QString& start) {
        return findNode(nodes, [&](const ReadNode& n) {
            return n.role == QLatin1String("list item") && n.path.mid(0, list->path.size()) == list->path
                   && n.name.startsWith(start);
        });
    };
    // The prefix fixes the order as well as the words: first the name, then the marks. What stands
    // between this prefix and the preview at the end is left open.
    const ReadNode* ann = row(QStringLiteral("Ann Lee, Encrypted, Pinned, "));
    ASSERT_NE(ann, nullptr) << spoken(nodes).toStdString();
    // Ending with the preview also shows that no Unread mark follows it, as one does on Bo Chen's
    // row.
    EXPECT_TRUE(ann->name.endsWith(QStringLiteral("about 3"))) << ann->name.toStdString();
    EXPECT_TRUE(ann->actions.contains(QStringLiteral("Press")));
    EXPECT_TRUE(ann->actions.contains(QStringLiteral("ShowMenu")));
    const ReadNode* bo = row(QStringLiteral("Bo Chen, Blocked, "));
    ASSERT_NE(bo, nullptr) << spoken(nodes).toStdString();
    EXPECT_TRUE(bo->name.endsWith(QStringLiteral("about 2, Unread"))) << bo->name.toStdString();
    ASSERT_NE(row(QStringLiteral("Cy Diaz, Muted, ")), nullptr) << spoken(nodes).toStdString();
    record("list", nodes);

    // The row's menu, opened over the bus, offers its choices by name.
    ASSERT_TRUE(reader.act(*ann, QStringLiteral("ShowMenu"))) << reader.error().toStdString();
    // The sheet has to be there and at rest before the focus is judged, or the check could still
    // see the focus on the list.
    settledChild<ChoiceSheet>("the row's menu");
    expectFocusAnnounced("the row's menu");
    const QList<ReadNode> menu = read();
    EXPECT_EQ(unnamed(menu), std::string()) << unnamedWidgets(root.get());
    // Select is looked for by name first and by its menu item role further down. If only the later
    // check fails, the entry is there and its role is wrong.
    EXPECT_NE(
        findNode(menu, [](const ReadNode& n) { return n.name == QLatin1String("Select") && !n.actions.isEmpty(); }),
        nullptr)
        << spoken(menu).toStdString();
    EXPECT_NE(findRole(menu, QLatin1String("popup menu"), QLatin1String("Ann Lee")), nullptr)
        << "the row's menu is a menu to a reader, named by its conversation: " << spoken(menu).toStdString();
    EXPECT_NE(findRole(menu, QLatin1String("menu item"), QLatin1String("Select")), nullptr)
        << "its choices are its items: " << spoken(menu).toStdString();
    // The conversations behind the menu are list items, so a single node in that role means that
    // the covered list can still be read.
    EXPECT_EQ(findNode(menu, [](const ReadNode& n) { return n.role == QLatin1String("list item"); }), nullptr)
        << "the list behind the menu is not read: " << spoken(menu).toStdString();
    // Closing the menu must hand the focus back to something a reader names, which the check after
    // it confirms.
    QTest::keyClick(root->window(), Qt::Key_Escape);
    frames(30);
    expectFocusAnnounced("the list after the row's menu");

    // Pressed over the bus, the row opens its thread.
    const QList<ReadNode> again = read();
    // `ann` comes from the reading before the menu was opened, so the row is found again in a
    // fresh one before it is pressed.
    const ReadNode* open = findNode(again, [](const ReadNode& n) {
        return n.role == QLatin1String("list item") && n.name.startsWith(QLatin1String("Ann Lee, "));
    });
    ASSERT_NE(open, nullptr) << spoken(again).toStdString();
    ASSERT_TRUE(reader.act(*open, QStringLiteral("Press"))) << reader.error().toStdString();
    waitUntil(
        [&] {
            frames(1);
            auto* thread = root->findChild<ThreadScreen*>();
            // 3 is the id of Ann Lee's conversation, so opening another row by mistake would not
            // end this wait.
            return thread && thread->state()->thread() == 3;
        },
        10000, "the thread opened");

    // The open thread reads its messages.
    waitUntil(
        [&] {
            frames(1);
            auto* thread = root->findChild<ThreadScreen*>();
            // The thread can be open before its messages are laid out, which is why this is a
            // second wait and not part of the one above.
            return thread && thread->state()->messages()
                   && !thread->list()->rowRect(QStringLiteral("sms:31")).isEmpty();
        },
        10000, "the thread's messages");
    frames(30);
    expectFocusAnnounced("the thread");
    const QList<ReadNode> thread = read();
    EXPECT_EQ(unnamed(thread), std::string()) << unnamedWidgets(root.get());
    EXPECT_NE(findNode(thread, [](const ReadNode& n) { return n.name.contains(QLatin1String("message 31")); }), nullptr)
        << spoken(thread).toStdString();
    record("thread and composer", thread);
}

// How often `word` is said in `text`, whatever its case.
qsizetype timesSaid(const QString& text, const QString& word)
{
    // Counts occurrences inside longer words too: "Delivered, undelivered" gives 2 for
    // "delivered". The callers compare with 1, so a missing word fails as well as a repeated one.
    return text.count(word, Qt::CaseInsensitive);
}

// Passes through the list, the phone's settings, a thread and the menu for new chats in one run.
// It changes screens with the shell's own calls, so a failure here concerns what is read and not
// how a press is carried out.
TEST_F(ListOverAtSpi, TheCurrentPageIsSelectedAnEmptyFieldHoldsNothingAndAThreadSaysItsNameAndDeliveryOnce)
{
    QVariantMap mine = msg(32, 3'000'100);
    mine.insert("outgoing", true);
    mine.insert("state", "delivered");
    // Added before the program starts, so the first load of the thread has it. It goes in front
    // because its time, 3'000'100, is later than message 31's 3'000'000.
    book.threads[3].prepend(mine);
    Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    ConversationsScreen* list = listShowing(3);
    ASSERT_TRUE(reader.start()) << reader.error().toStdString();
    // The shell is looked up through a widget inside it, so the list must be on screen first.
    AppShellState* shell = AppShell::maybeOf(list);
    ASSERT_NE(shell, nullptr);

    // The navigation says which page it shows.
    auto navigation = [](const QList<ReadNode>& nodes, const char* name) {
        return findNode(nodes, [&](const ReadNode& n) {
            // A count of unread conversations follows the name.
            const QString called = QLatin1String(name);
            // Accepts "Messages" and "Messages, 1" but not a longer word that merely begins the
            // same way. The selectable state tells a navigation entry from a plain button with the
            // same name.
            return n.role == QLatin1String("push button")
                   && (n.name == called || n.name.startsWith(called + QStringLiteral(", ")))
                   && n.has(QStringLiteral("selectable"));
        });
    };
    const QList<ReadNode> listed = read();
    const ReadNode* messages = navigation(listed, "Messages");
    const ReadNode* settingsItem = navigation(listed, "Settings");
    ASSERT_NE(messages, nullptr) << spoken(listed).toStdString();
    ASSERT_NE(settingsItem, nullptr) << spoken(listed).toStdString();
    // Both entries are checked before and after the change of page, so a state that is stuck on
    // one of them, or set on both, fails.
    EXPECT_TRUE(messages->has(QStringLiteral("selected"))) << "the list is the page shown";
    EXPECT_FALSE(settingsItem->has(QStringLiteral("selected")));

    // An empty field holds nothing; its example is only its description.
    shell->settings(QStringLiteral("phone"));
    settledChild<SettingsScreen>("the settings");
    frames(30);
    const QList<ReadNode> phonePage = read();
    // Looked up again in the new reading, as `settingsItem` keeps the states it had while the list
    // was shown.
    const ReadNode* nowSettings = navigation(phonePage, "Settings");
    ASSERT_NE(nowSettings, nullptr) << spoken(phonePage).toStdString();
    EXPECT_TRUE(nowSettings->has(QStringLiteral("selected"))) << "the settings are the page shown now";
    const ReadNode* nowMessages = navigation(phonePage, "Messages");
    ASSERT_NE(nowMessages, nullptr);
    EXPECT_FALSE(nowMessages->has(QStringLiteral("selected")));
    const ReadNode* address = findRole(phonePage, QLatin1String("text"), QLatin1String("The phone's address and port"));
    ASSERT_NE(address, nullptr) << spoken(phonePage).toStdString();
    // No text and an empty text are different results: the first means that a reader cannot read
    // the field's content at all, the second that the field holds nothing, which is what the next
    // check asks for.
    ASSERT_TRUE(address->text.has_value()) << "a field a reader reads the text of";
    EXPECT_EQ(address->text->toStdString(), std::string()) << "the example is not what the field holds";
    // The example has to be found here in full. In the text it would sound like an address already
    // entered.
    EXPECT_EQ(address->description, QStringLiteral("192.168.1.20:47811"));
    record("phone pane", phonePage);

    // A thread: its header says the conversation once, and a message its delivery once.
    shell->go(QStringLiteral("messages"));
    // Fetched again instead of reusing the old pointer, since the list may have been rebuilt while
    // the settings were shown.
    list = listShowing(3);
    openThreadShowing(list, QStringLiteral("swipe-3"), QStringLiteral("sms:32"));
    const QList<ReadNode> thread = read();
    const ReadNode* delivered = findNode(thread, [](const ReadNode& n) {
        return n.role == QLatin1String("list item") && n.name.contains(QLatin1String("message 32"));
    });
    ASSERT_NE(delivered, nullptr) << spoken(thread).toStdString();
    EXPECT_EQ(timesSaid(delivered->name, QStringLiteral("delivered")), 1) << delivered->name.toStdString();
    // The list stays readable beside the open thread, and Ann Lee's row there says her name too.
    // Its path is needed to leave those rows out of the count below.
    const ReadNode* rows = findRole(thread, QLatin1String("list"), QLatin1String("Conversations"));
    ASSERT_NE(rows, nullptr);
    QStringList naming;
    for (const ReadNode& n : thread) {
        const bool inTheList = n.path.mid(0, rows->path.size()) == rows->path;
        // Name and description are searched together, but a node is added once however often it
        // says the name. A header that repeats it in its description therefore passes this count
        // and is caught by the check on the header.
        if (!inTheList && timesSaid(n.name + QLatin1Char(' ') + n.description, QStringLiteral("Ann Lee")) > 0)
            naming << n.said() + QStringLiteral(" (") + n.description + QLatin1Char(')');
    }
    EXPECT_EQ(naming.size(), 1) << "the thread's name is said once, by its header: "
                                << naming.join(QStringLiteral("; ")).toStdString();
    // The conversation's row is a list item, so asking for a push button leads to the thread's
    // header.
    const ReadNode* header = findNode(thread, [](const ReadNode& n) {
        return n.role == QLatin1String("push button") && n.name.startsWith(QLatin1String("Ann Lee"));
    });
    ASSERT_NE(header, nullptr) << spoken(thread).toStdString();
    EXPECT_EQ(timesSaid(header->name + QLatin1Char(' ') + header->description, QStringLiteral("Ann Lee")), 1)
        << header->name.toStdString() << " / " << header->description.toStdString();
    record("thread with a delivered message", thread);

    // "Start something new" is a menu of what can be started.
    shell->go(QStringLiteral("new"));
    settledChild<ChoiceSheet>("the sheet");
    const QList<ReadNode> start = read();
    EXPECT_NE(findNode(start,
                       [](const ReadNode& n) {
                           return n.role == QLatin1String("popup menu")
                                  && n.name == QLatin1String("Start something new");
                       }),
              nullptr)
        << spoken(start).toStdString();
    EXPECT_NE(findRole(start, QLatin1String("menu item"), QLatin1String("New chat")), nullptr)
        << spoken(start).toStdString();
    QTest::keyClick(root->window(), Qt::Key_Escape);
    frames(30);
}

// Takes a message's popover, a settings section and the voice page in turn. Each press is judged
// by its effect in the program or on the phone: a sent text, a selected section, an opened sheet.
TEST_F(ListOverAtSpi, APopoverASettingsPaneAndTheVoicePageReadEveryControlByNameAndPressOverTheBus)
{
    const QList<VoiceChannel> channels{VoiceChannel::make(QStringLiteral("Kitchen")),
                                       VoiceChannel::make(QStringLiteral("Garden"))};
    book.caps = {QStringLiteral("voice")};
    // Takes the place of the fixture's answers, so the fallback for errors is repeated at its end.
    // `channels` is captured by reference and has to live as long as requests can come in.
    phone.answerWith([&](const PhoneRequest& r) {
        if (r.name == QLatin1String("voice")) return voiceAnswer(r, channels);
        // The reaction is expected to go out as a "send"; the result names thread 3, the one it is
        // made in.
        if (r.name == QLatin1String("send")) return PhoneAnswer::result(QVariantMap{{"thread", 3}});
        const PhoneAnswer answer = book.serve(r);
        if (answer.kind == PhoneAnswer::Kind::Error) return PhoneAnswer::result(QVariant());
        return answer;
    });
    Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    ConversationsScreen* list = listShowing(3);
    ASSERT_TRUE(reader.start()) << reader.error().toStdString();

    // A message's menu, opened over the bus: the popover's reactions and rows by name; a reaction pressed is sent.
    openThreadShowing(list, QStringLiteral("swipe-3"), QStringLiteral("sms:31"));
    const QList<ReadNode> thread = read();
    // The action is asked for along with the text, so a node that only repeats the message's words
    // is not picked for the press.
    const ReadNode* message = findNode(thread, [](const ReadNode& n) {
        return n.name.contains(QLatin1String("message 31")) && n.actions.contains(QStringLiteral("ShowMenu"));
    });
    ASSERT_NE(message, nullptr) << spoken(thread).toStdString();
    ASSERT_TRUE(reader.act(*message, QStringLiteral("ShowMenu"))) << reader.error().toStdString();
    settledChild<MessagePopover>("the popover");
    expectFocusAnnounced("the message's popover");
    const QList<ReadNode> popover = read();
    EXPECT_EQ(unnamed(popover), std::string()) << unnamedWidgets(root.get());
    // Any reaction will do: the first one that can be pressed is taken, and the test does not
    // depend on which reactions are offered.
    const ReadNode* react = findNode(popover, [](const ReadNode& n) {
        return n.name.startsWith(QLatin1String("React ")) && n.actions.contains(QStringLiteral("Press"));
    });
    ASSERT_NE(react, nullptr) << spoken(popover).toStdString();
    EXPECT_NE(findNode(popover, [](const ReadNode& n) { return n.name == QLatin1String("Copy text"); }), nullptr)
        << spoken(popover).toStdString();
    EXPECT_NE(findRole(popover, QLatin1String("popup menu"), QLatin1String("Message options")), nullptr)
        << "the popover is the message's menu: " << spoken(popover).toStdString();
    EXPECT_NE(findRole(popover, QLatin1String("menu item"), QLatin1String("Copy text")), nullptr)
        << "its entries are its items: " << spoken(popover).toStdString();
    // One control of the thread stands for everything behind the popover: if it can still be read,
    // the popover does not shut the thread off.
    EXPECT_EQ(findNode(popover, [](const ReadNode& n) { return n.name == QLatin1String("Conversation settings"); }),
              nullptr)
        << "the thread behind the popover is not read: " << spoken(popover).toStdString();
    record("popover", popover);
    ASSERT_TRUE(reader.act(*react, QStringLiteral("Press"))) << reader.error().toStdString();
    waitUntil(
        [&] {
            frames(1);
            // Judged by what reaches the phone and not by how the popover looks afterwards.
            return phone.sentTexts().size() == 1;
        },
        10000, "the reaction sent");
    frames(30);
    // Whether the popover closes by itself after a reaction is left open. Escape is sent only
    // while it is still there, as it would otherwise act on the thread.
    if (root->findChild<MessagePopover*>()) {
        QTest::keyClick(root->window(), Qt::Key_Escape);
        frames(30);
    }

    // The settings: a section pressed over the bus opens its pane, read with its title and every control named.
    AppShellState* shell = AppShell::maybeOf(list);
    ASSERT_NE(shell, nullptr);
    shell->settings();
    settledChild<SettingsScreen>("the settings");
    expectFocusAnnounced("the settings");
    const QList<ReadNode> settings = read();
    auto* voiceRow = root->findChild<SettingsSectionRow*>(QStringLiteral("settings-row voice"));
    ASSERT_NE(voiceRow, nullptr);
    // Title and summary are taken from the widget, so the bus is compared with what the program
    // shows and a new wording does not break the test.
    const QString title = voiceRow->title();
    const ReadNode* section = findNode(settings, [&](const ReadNode& n) {
        return n.role == QLatin1String("push button") && n.name == title && n.actions.contains(QStringLiteral("Press"));
    });
    ASSERT_NE(section, nullptr) << spoken(settings).toStdString();
    // The row says its title once, and its summary once as its description: none of its parts again.
    const auto within = [](const ReadNode& n, const QList<int>& path) {
        // The path must be longer than the given one, so a node is not within itself: for {0, 4},
        // {0, 4, 1} counts and {0, 4} does not.
        return n.path.size() > path.size() && n.path.mid(0, path.size()) == path;
    };
    const QList<int> row = section->path;
    QStringList again;
    qsizetype titles = 0;
    for (const ReadNode& n : settings) {
        if (within(n, row) && !n.name.isEmpty()) again << n.said();
        // Dropping the last index gives the parent's path, so the title is counted over the row,
        // its siblings and everything below them. The row itself supplies the one that is
        // expected.
        if (within(n, row.mid(0, row.size() - 1)) && n.name == title) ++titles;
    }
    EXPECT_EQ(titles, 1) << "the list reads the section's title once";
    EXPECT_EQ(again.join('\n').toStdString(), std::string()) << "the section row's parts, read after the row";
    EXPECT_EQ(section->description, voiceRow->summary());
    ASSERT_TRUE(reader.act(*section, QStringLiteral("Press"))) << reader.error().toStdString();
    waitUntil(
        [&] {
            frames(1);
            // The widget's own selected state shows that the press over the bus arrived.
            return voiceRow->isSelected();
        },
        10000, "the voice section's pane");
    frames(30);
    expectFocusAnnounced("the voice section's pane");
    const QList<ReadNode> pane = read();
    EXPECT_EQ(unnamed(pane), std::string()) << unnamedWidgets(root.get());
    // The section's row has the same name but is a push button; the heading role makes sure that
    // the title of the pane itself is found.
    EXPECT_NE(findNode(pane, [&](const ReadNode& n) { return n.role == QLatin1String("heading") && n.name == title; }),
              nullptr)
        << spoken(pane).toStdString();
    record("settings pane", pane);

    // The voice page: each channel by its name and who is in it; its options pressed over the bus open.
    ASSERT_NE(voicePageWith(shell, 2), nullptr);
    expectFocusAnnounced("the voice page");
    const QList<ReadNode> voicePage = read();
    EXPECT_EQ(unnamed(voicePage), std::string()) << unnamedWidgets(root.get());
    // The channels were made with a name alone, so the row has to say that nobody is in it.
    const ReadNode* kitchen = findNode(voicePage, [](const ReadNode& n) {
        return n.name == QLatin1String("Kitchen, voice channel, nobody in it") && n.actions.contains("Press");
    });
    // Nothing below uses this node, so its absence does not end the test. `options` is pressed
    // further down and therefore has to exist.
    EXPECT_NE(kitchen, nullptr) << spoken(voicePage).toStdString();
    const ReadNode* options = findNode(voicePage, [](const ReadNode& n) {
        return n.name == QLatin1String("Channel options, Kitchen") && n.actions.contains("Press");
    });
    ASSERT_NE(options, nullptr) << spoken(voicePage).toStdString();
    record("voice page", voicePage);
    ASSERT_TRUE(reader.act(*options, QStringLiteral("Press"))) << reader.error().toStdString();
    settledChild<ChoiceSheet>("the channel's options");
    expectFocusAnnounced("the channel's options");
    const QList<ReadNode> sheet = read();
    EXPECT_EQ(unnamed(sheet), std::string()) << unnamedWidgets(root.get());
    // The entry needs an action besides its role and name; without one a reader could say it but
    // not choose it.
    EXPECT_NE(findNode(sheet,
                       [](const ReadNode& n) {
                           return n.role == QLatin1String("menu item") && n.name == QLatin1String("Copy invite link")
                                  && !n.actions.isEmpty();
                       }),
              nullptr)
        << spoken(sheet).toStdString();
    EXPECT_NE(findRole(sheet, QLatin1String("popup menu"), QLatin1String("Kitchen")), nullptr)
        << "the channel's options are its menu: " << spoken(sheet).toStdString();
    // Closes the sheet so that the test does not end with it open.
    QTest::keyClick(root->window(), Qt::Key_Escape);
    frames(30);
}

}  // namespace access_test
