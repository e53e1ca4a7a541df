// The desktop shell: the link's status line in each state of the link, the
// status line coming and going with the session, the empty pane naming the
// paired phone, and the computer's settings sections living with the shell.

#include "desk_fixture.h"
#include "link/calls_fixture.h"
#include "shell/token_names.h"
#include "tokens/names.h"

#include "chat/list/conversations_screen.h"
#include "components/input.h"
#include "desktop/ui/desk_settings.h"
#include "desktop/ui/desk_shell.h"
#include "settings/kit/settings_sections.h"
#include "shell/art/app_icon.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QImage>

using namespace velan;
using namespace velan::test;

namespace desk_shell_test {

// A light theme over a bare window, for a status line on its own.
struct StatusWindow {
    StatusWindow()
    {
        // The theme is attached to the window, and status lines are made inside that window, so
        // VerrinTheme::of(status) in the tests finds these light desktop colours.
        new verrin::VerrinTheme(&window, deskTestSheets()->base(), {{"platform", "desktop"}, {"theme", "light"}});
        window.resize(360, 40);
    }
    // Each call deletes the line placed before, so a pointer returned earlier is dead once place()
    // runs again. Events are drained after show(), so the line has been shown and laid out before
    // a test reads or grabs it.
    LinkStatus* place(PhoneLink* link, int waiting)
    {
        delete status;
        status = new LinkStatus(link, waiting, &window);
        status->setGeometry(0, 0, 360, 24);
        window.show();
        drainEvents();
        return status;
    }
    QWidget window;
    LinkStatus* status = nullptr;
};

// Counts pixels near the colour c2 7c: red 183 to 205, green 113 to 135 and blue at most 29. A
// pixel of (200, 120, 20) counts, while (200, 120, 40) does not, so edge pixels blended into a
// light background mostly drop out.
int amberPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0xc2) < 12 && std::abs(c.green() - 0x7c) < 12 && c.blue() < 30) ++n;
        }
    return n;
}

// The order of the keys is kept, because the sections test compares whole lists and not just
// membership.
QStringList sectionKeys()
{
    QStringList keys;
    for (const SettingsSection& s : SettingsSources::around({})) keys << s.key;
    return keys;
}

}  // namespace desk_shell_test

using namespace desk_shell_test;

class LinkStatusTest : public LinkFixture {
protected:
    // As a member of the derived class, the window and its status line are destroyed before the
    // fixture's own members.
    StatusWindow view;
};

TEST_F(LinkStatusTest, WaitingTextsFollowTheLinkLineInTheSingularAndThePlural)
{
    makeLink({});
    struct Case {
        int waiting;
        QString text;
    };
    const QList<Case> cases{
        {0, "Waiting for your phone"},
        {1, "Waiting for your phone · 1 text waiting"},
        {3, "Waiting for your phone · 3 texts waiting"},
    };
    for (const Case& c : cases) {
        // The static text() is checked beside the placed widget, so the two cannot drift apart. A
        // count of 0 adds no suffix, 1 gives "text" and 3 gives "texts".
        EXPECT_EQ(LinkStatus::text(*link, c.waiting), c.text);
        EXPECT_EQ(view.place(link.get(), c.waiting)->line()->text(), c.text);
    }
}

TEST_F(LinkStatusTest, WithoutASessionASpinnerLeadsAndNoLockEnds)
{
    makeLink({});
    LinkStatus* status = view.place(link.get(), 0);
    EXPECT_EQ(status->mark(), LinkStatus::Mark::spinner);
    // The cast gives null for any other kind of widget, so the assertion must come before the
    // width is read.
    auto* spinner = qobject_cast<VelanSpinner*>(status->leading());
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->width(), 14);
    EXPECT_EQ(status->lock(), nullptr);
    EXPECT_EQ(status->line()->style().color, verrin::VerrinTheme::of(status)->color(velan::token::ink3));
}

TEST_F(LinkStatusTest, OverTheLocalNetworkAWifiMarkAndASealedLock)
{
    // The pairing is stored before the link is made, here and in the tests below, so the link
    // starts out already paired.
    storePairing(QStringLiteral("local"));
    makeLink({phonePeer()});
    // The connection comes up asynchronously. Placing the line only after this wait means it is
    // built from the open session and not from the waiting state.
    waitUntil([&] { return via("local"); });
    LinkStatus* status = view.place(link.get(), 0);
    EXPECT_EQ(status->mark(), LinkStatus::Mark::wifi);
    auto* mark = qobject_cast<AppIcon*>(status->leading());
    ASSERT_NE(mark, nullptr);
    // The icon's name is a C string, so STREQ compares its characters; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(mark->icon().name, "wifi");
    EXPECT_EQ(mark->iconSize(), 14);
    EXPECT_EQ(status->line()->text(), "Connected over the local network");
    ASSERT_NE(status->lock(), nullptr);
    EXPECT_STREQ(status->lock()->icon().name, "lock");
    EXPECT_EQ(status->lock()->iconSize(), 12);
    EXPECT_EQ(status->lock()->label(), QStringLiteral("Sealed"));
}

TEST_F(LinkStatusTest, ThroughTheRelayACloudMark)
{
    storePairing(QStringLiteral("relay"), relay.base());
    phone.joinRelay(relay.base());
    // No peer is passed, which leaves the relay as the route to the phone.
    makeLink({});
    waitUntil([&] { return via("relay"); });
    LinkStatus* status = view.place(link.get(), 2);
    EXPECT_EQ(status->mark(), LinkStatus::Mark::cloud);
    EXPECT_STREQ(qobject_cast<AppIcon*>(status->leading())->icon().name, "cloud");
    // The waiting suffix also follows a connected line, not only the line for a missing phone.
    EXPECT_EQ(status->line()->text(), "Connected through the relay · 2 texts waiting");
    EXPECT_NE(status->lock(), nullptr);
}

TEST_F(LinkStatusTest, AForgottenPairingShowsTheAmberWarning)
{
    storePairing(QStringLiteral("relay"), relay.base());
    // The refusal is set before the phone joins the relay, so the link cannot get an accepting
    // answer first.
    phone.refuse(QStringLiteral("unknown"));
    phone.joinRelay(relay.base());
    makeLink({});
    waitUntil([&] { return link->phoneForgot(); });
    LinkStatus* status = view.place(link.get(), 0);
    EXPECT_EQ(status->mark(), LinkStatus::Mark::warning);
    EXPECT_STREQ(qobject_cast<AppIcon*>(status->leading())->icon().name, "triangle-alert");
    EXPECT_EQ(status->line()->text(), "Your phone no longer has this pairing");
    EXPECT_EQ(status->lock(), nullptr);
    // The colour is judged from what is really painted. The grab covers the whole window, the text
    // as well as the mark, and a handful of matching pixels is enough for a thin icon.
    EXPECT_GT(amberPixels(view.window.grab().toImage()), 4) << "the mark keeps its own amber";
    // A spinner would be there otherwise; the warning is no spinner.
    EXPECT_EQ(qobject_cast<VelanSpinner*>(status->leading()), nullptr);
}

class DeskShellTest : public DeskFixture {
protected:
    // Looked up afresh on each call, and null when what is shown is not a DeskShell.
    DeskShell* deskShell() const { return qobject_cast<DeskShell*>(shown()); }
};

TEST_F(DeskShellTest, TheStatusLineGoesWhileTheSessionIsOpenAndComesBackWhenItEnds)
{
    storePairing(QStringLiteral("local"));
    makeDesk({phonePeer()});
    ASSERT_NE(deskShell(), nullptr);
    waitUntil([&] { return via("local"); });
    EXPECT_EQ(deskShell()->status(), nullptr);
    // The desk shell and the inner shell each report a status line, and both must agree: null
    // during a session, the same widget after it.
    EXPECT_EQ(deskShell()->shell()->status(), nullptr);

    // Listening stops before the connections are dropped; in the other order the link could
    // reconnect in between and the wait below might never see it down.
    phone.stopListening();
    phone.dropAll();
    waitUntil([&] { return !link->via(); });
    // Losing the session and updating the shell are separate steps, so pending events are run
    // before the line is read.
    drainEvents();
    LinkStatus* status = deskShell()->status();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(deskShell()->shell()->status(), status);
    EXPECT_EQ(status->line()->text(), "Waiting for your phone");
    EXPECT_EQ(status->mark(), LinkStatus::Mark::spinner);
}

// While no session is open the same line follows the link: its text and its mark.
TEST_F(DeskShellTest, TheStatusLineFollowsTheLinkInPlaceAndOnlyItsMarkIsReplaced)
{
    storePairing(QStringLiteral("relay"), relay.base());
    // The refusal waits unused until the phone joins the relay further down, so the line first
    // shows the spinner.
    phone.refuse(QStringLiteral("unknown"));
    makeDesk({});
    drainEvents();
    // A QPointer turns null when its widget is destroyed, so a new line that happened to reuse the
    // old address could not pass as the same one.
    const QPointer<LinkStatus> status = deskShell()->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->mark(), LinkStatus::Mark::spinner);
    const QPointer<ClampedText> line = status->line();

    phone.joinRelay(relay.base());
    waitUntil([&] { return link->phoneForgot(); });
    drainEvents();
    ASSERT_EQ(deskShell()->status(), status.data());
    EXPECT_EQ(status->line(), line.data());
    EXPECT_EQ(line->text(), "Your phone no longer has this pairing");
    EXPECT_EQ(status->mark(), LinkStatus::Mark::warning);
    EXPECT_STREQ(qobject_cast<AppIcon*>(status->leading())->icon().name, "triangle-alert");
    // findChildren also finds hidden widgets, so the old spinner has to be gone, not merely
    // hidden.
    EXPECT_EQ(status->findChildren<VelanSpinner*>().size(), 0) << "the spinner went with its mark";
}

// The status line's count follows the outbox as texts join it, in place.
TEST_F(DeskShellTest, TheWaitingCountFollowsTheOutbox)
{
    PhoneBook book;
    book.list = {conv(1, 100)};
    // The handler holds the book by reference, so the book must stay in scope while the phone
    // answers calls.
    phone.answerWith([&book](const PhoneRequest& r) { return book.serve(r); });
    storePairing(QStringLiteral("local"));
    makeDesk({phonePeer()});
    waitUntil([&] { return via("local"); });
    runTask(calls->invokeMethod(Expect::Nothing, QStringLiteral("conversations"), std::nullopt));
    phone.stopListening();
    phone.dropAll();
    waitUntil([&] { return !link->via(); });
    drainEvents();
    QPointer<LinkStatus> status = deskShell()->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->line()->text(), "Waiting for your phone");

    const QVariantMap text{{"addresses", QVariantList{"+15550000001"}}, {"body", "hello"}};
    // The same text is sent twice and the count goes from 1 to 2, so equal texts are counted
    // separately. Inside the loop this variable hides the fixture's shown(), which deskShell()
    // still reaches.
    for (const char* shown : {"Waiting for your phone · 1 text waiting", "Waiting for your phone · 2 texts waiting"}) {
        runTask(calls->invokeMethod(Expect::Nothing, QStringLiteral("send"), text));
        drainEvents();
        ASSERT_EQ(deskShell()->status(), status) << "the same line, its text changed";
        // The middle dot is not ASCII, so the bytes are decoded as UTF-8 explicitly.
        EXPECT_EQ(status->line()->text(), QString::fromUtf8(shown));
    }
}

// What assistive tools read of a widget and everything in it, in order.
QStringList accessibleNames(QWidget* widget)
{
    QStringList out;
    // Names are listed parent first, then children in order. The lambda is held in a std::function
    // so that it can call itself by name.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        // A widget or child may have no accessible interface. The root is depth 0, so nodes down
        // to depth 64 are read and anything deeper is cut off, which bounds the recursion.
        if (!node || depth > 64) return;
        const QString name = node->text(QAccessible::Name);
        if (!name.isEmpty()) out.append(name);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(widget), 0);
    return out;
}

// The real conversation list, as the program places it, shows the shell's line under its search field.
TEST_F(DeskShellTest, WhileThePhoneIsAwayTheListShowsTheLinkLineWithTheWaitingText)
{
    ConversationsScreen::registerScreen();
    // The registered screens are shared state that outlives the test body. A destructor clears
    // them even when a failed ASSERT returns early, so later tests do not inherit this screen.
    const struct Unregister {
        ~Unregister() { ShellScreens::current() = {}; }
    } unregister;
    PhoneBook book;
    book.list = {conv(1, 100)};
    phone.answerWith([&book](const PhoneRequest& r) { return book.serve(r); });
    storePairing(QStringLiteral("local"));
    makeDesk({phonePeer()});
    waitUntil([&] { return via("local"); });
    runTask(calls->invokeMethod(Expect::Nothing, QStringLiteral("conversations"), std::nullopt));
    auto* list = window->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
    ASSERT_NE(list, nullptr);
    const QString line = QStringLiteral("Waiting for your phone · 1 text waiting");
    // Checked while connected, so that finding the line later proves it appeared with the loss of
    // the session. contains() matches a whole name, not part of one.
    EXPECT_FALSE(accessibleNames(list).contains(line));

    phone.stopListening();
    phone.dropAll();
    waitUntil([&] { return !link->via(); });
    runTask(calls->invokeMethod(Expect::Nothing, QStringLiteral("send"),
                                QVariantMap{{"addresses", QVariantList{"+15550000001"}}, {"body", "hello"}}));
    frames(4);
    EXPECT_TRUE(accessibleNames(list).contains(line));
    LinkStatus* status = deskShell()->status();
    ASSERT_NE(status, nullptr);
    // mapTo() below needs the list to be an ancestor of the line, so this has to stop the test
    // when it is not.
    ASSERT_TRUE(list->isAncestorOf(status));
    EXPECT_TRUE(status->isVisible());
    // geometry() is relative to the search field's parent, so it is shifted by that parent's
    // position in the list. A field at (8, 4) in a parent at (0, 50) becomes (8, 54), comparable
    // with the line's rectangle.
    const QRect field = list->search()->geometry().translated(list->search()->parentWidget()->mapTo(list, QPoint()));
    const QRect shown = QRect(status->mapTo(list, QPoint()), status->size());
    EXPECT_GE(shown.top(), field.bottom()) << "under the search field";
    EXPECT_GT(shown.height(), 0);
}

TEST_F(DeskShellTest, TheEmptyPaneNamesThePairedPhone)
{
    storePairing(QStringLiteral("local"));
    // No peer is given, so the pane has to name the phone from the stored pairing, without a
    // session.
    makeDesk({});
    ASSERT_NE(deskShell(), nullptr);
    auto* pane = deskShell()->findChild<DeskEmptyPane*>();
    ASSERT_NE(pane, nullptr) << "the wide pane shows the desktop's own empty pane";
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->title()->text(), "Choose a conversation");
    EXPECT_EQ(pane->hint()->text(), "Paired with Old name. What you send goes through it, sealed between the two.");
    EXPECT_STREQ(pane->mark()->icon().name, "velan");
    EXPECT_EQ(pane->mark()->iconSize(), 40);
    const auto tokens = verrin::VerrinTheme::of(pane);
    EXPECT_EQ(pane->title()->style().color, tokens->color(velan::token::ink2));
    EXPECT_EQ(pane->hint()->style().color, tokens->color(velan::token::ink3));
    EXPECT_EQ(pane->palette().color(QPalette::Window), verrin::qcolorOf(tokens->color(verrin::token::bg)));
}

TEST_F(DeskShellTest, BeforeAnyPhoneIsPairedThePairedLineIsEmpty)
{
    makeLink({});
    // pairedLine() needs only a link, so no shell is built. A null and an empty QString compare
    // equal, so either result passes.
    EXPECT_EQ(DeskEmptyPane::pairedLine(*link), QString());
}

TEST_F(DeskShellTest, TheComputersSectionsStandAroundTheSharedOnesForTheShellsLifeOnly)
{
    // Taken before the shell exists, so the test holds whatever sections are already registered.
    const QStringList without = sectionKeys();
    const QList<QObject*> watchedBefore = SettingsSources::watched();
    storePairing(QStringLiteral("local"));
    makeDesk({});
    ASSERT_NE(deskShell(), nullptr);
    const QStringList with = sectionKeys();
    // If the earlier keys were just "a", the result must be phone, a, kept, mac-updates,
    // mac-about. The outer parentheses keep the macro from splitting its argument at the commas in
    // the braces.
    EXPECT_EQ(with, (QStringList{"phone"} + without + QStringList{"kept", "mac-updates", "mac-about"}));
    // The settings screens refresh when the link or the desktop settings change.
    const QList<QObject*> watched = SettingsSources::watched();
    EXPECT_TRUE(watched.contains(link.get()));
    EXPECT_TRUE(watched.contains(deskShell()->settings()));

    // Destroying the window takes the shell with it, so deskShell() must not be used from here on.
    // Both lists must return exactly to their earlier contents, order included.
    window.reset();
    EXPECT_EQ(sectionKeys(), without);
    EXPECT_EQ(SettingsSources::watched(), watchedBefore);
}
