// The phone's side of pairing a computer: the computers pane, a computer's
// sheet, and the pairing screen following the phone's pairing service.

#include "settings/computer_screens.h"
#include "settings/pairing_controls.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/text.h"
#include "test_names.h"

#include "phone_fixture.h"

#include "components/field_core.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace velan;
using velan::test::drainEvents;
using velan::test::paneCard;
using velan::test::paneLines;
using velan::test::paneRow;
using velan::test::waitUntil;

namespace {

// Each age is given in whole minutes. The test adds half a minute to it, so the expected text has
// to hold inside a minute and not just on its edge.
struct AgoCase {
    const char* name;
    qint64 minutes;
    const char* text;  // empty: the date of the list
};

// The fake clock is a member so that it is in place for the whole test body. The moment under test
// is computed from its time, and ago is given nothing but that moment.
class AgoTest : public ::testing::TestWithParam<AgoCase> {
protected:
    test::FakeClock clock;
};

TEST_P(AgoTest, SaysHowLongAgoInWords)
{
    const AgoCase& c = GetParam();
    // The extra 30 seconds show that ages are rounded down: 59 minutes becomes 59.5 and must still
    // read "59 minutes ago". For the future case, minus 10 gives now + 600 s - 30 s, a moment 9.5
    // minutes ahead.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(clock.nowMs() - c.minutes * 60'000 - 30'000);
    // The test looks at the first character of text, so text may be empty but must not be null. An
    // empty one hands the expectation to listWhen, which keeps a date format out of the table.
    EXPECT_EQ(ago(at), *c.text ? QString::fromUtf8(c.text) : listWhen(at));
}

// The rows sit on both sides of the steps. 119 minutes is still "an hour ago" and 120 is "2 hours
// ago"; 23 * 60 + 59 = 1439 minutes is the last minute told in hours, and 1440 switches to the
// list's date. One minute and a future time both read "just now".
INSTANTIATE_TEST_SUITE_P(
    Ages, AgoTest,
    ::testing::Values(AgoCase{"a minute", 1, "just now"}, AgoCase{"two minutes", 2, "2 minutes ago"},
                      AgoCase{"59 minutes", 59, "59 minutes ago"}, AgoCase{"90 minutes", 90, "an hour ago"},
                      AgoCase{"119 minutes", 119, "an hour ago"}, AgoCase{"120 minutes", 120, "2 hours ago"},
                      AgoCase{"23 hours", 23 * 60 + 59, "23 hours ago"}, AgoCase{"24 hours", 24 * 60, ""},
                      AgoCase{"in the future", -10, "just now"}),
    test::NamedBy<&AgoCase::name>());

TEST(AgoNeverTest, NoTimeIsNever)
{
    EXPECT_EQ(ago(std::nullopt), "never");
}

// Taking the map as a parameter lets a test write a computer as a braced list of keys. Keys left
// out stay missing, which is how the tests reach the fallbacks for an unknown name, mode or
// connection.
Computer computerOf(QVariantMap map)
{
    return Computer::from(map);
}

TEST(ComputerLineTest, SaysHowTheComputerIsReached)
{
    test::FakeClock clock;
    const qint64 fiveAgo = clock.nowMs() - 5 * 60'000;
    // This computer has both a connection and a last-seen time, and the connection wins. The time
    // is used in the last case, where there is no "via".
    EXPECT_EQ(computerLine(computerOf({{"via", "local"}, {"seen", fiveAgo}})), "Connected over the local network");
    EXPECT_EQ(computerLine(computerOf({{"via", "relay"}})), "Connected through the relay");
    EXPECT_EQ(computerLine(computerOf({})), "Not seen yet");
    EXPECT_EQ(computerLine(computerOf({{"seen", fiveAgo}})), "Last seen 5 minutes ago");
}

class ComputersPaneTest : public test::PhoneScreensFixture {
protected:
    // Gives null both when there is no route and when the page on top is something else, so a test
    // can assert on it before it reads rows or a title.
    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    // With no sheet on top the list is empty, so a comparison with expected labels fails with a
    // readable difference instead of a crash.
    QStringList sheetLabels() const
    {
        QStringList out;
        if (ChoiceSheet* shown = sheet())
            for (verrin::VerrinPressable* row : shown->rows()) out << row->label();
        return out;
    }

    // The index counts from the top row of the sheet now showing and isn't checked against the
    // number of rows. ASSERT_TRUE leaves this helper only, so the calling test goes on after a
    // failure here. The wait lets a follow-up sheet take the place of the first before the test
    // looks again.
    void choose(int index)
    {
        ASSERT_TRUE(sheet());
        QTest::mouseClick(sheet()->rows()[index], Qt::LeftButton);
        settle(400);
    }
};

TEST_F(ComputersPaneTest, WithNothingPairedThePaneExplainsAndOffersPairing)
{
    const SettingsPane pane = computersPane(nullptr, model);
    QStringList titles;
    for (const PaneItem& card : pane) titles << card.title;
    // The whole list of titles is compared, so this also proves that the "Staying reachable" card,
    // present once a computer is paired, is left out here.
    EXPECT_EQ(titles, (QStringList{"Paired computers", "What it is"})) << "nothing to stay reachable for";
    EXPECT_TRUE(paneCard(pane, "Paired computers")->caption.startsWith("None yet."));
    EXPECT_EQ(paneRow(pane, "Pair a computer")->text, "Scan the code Velan Zududaviv shows on the computer.");
    EXPECT_TRUE(paneRow(pane, "What a computer can do")->text.contains("delete conversations"))
        << "what this program does";
}

TEST_F(ComputersPaneTest, PairedComputersAreListedAndKeptReachable)
{
    // The second computer has no name and a mode that isn't known. It has to fall back to "A
    // computer" and to the wording for "local network, then relay" rather than show an empty or
    // raw value.
    model.computers = {computerOf({{"id", "c1"}, {"name", "Desk"}, {"mode", "relay"}, {"via", "relay"}}),
                       computerOf({{"id", "c2"}, {"mode", "odd"}})};
    SettingsPane pane = computersPane(nullptr, model);
    // The first four lines are the card's title followed by its rows, which paneLines indents by
    // two spaces. The cards after it are checked one by one below.
    EXPECT_EQ(paneLines(pane).mid(0, 4),
              (QStringList{"Paired computers", "  Desk | Connected through the relay · relay only",
                           "  A computer | Not seen yet · local network, then relay",
                           "  Pair a computer | Scan the code Velan Zududaviv shows on the computer."}));
    EXPECT_TRUE(paneCard(pane, "Paired computers")->caption.isEmpty());
    ASSERT_TRUE(paneCard(pane, "Staying reachable"));
    EXPECT_FALSE(paneRow(pane, "This phone's address")) << "no addresses reported";
    EXPECT_EQ(paneRow(pane, "Battery use")->text,
              "Optimised. Set it to Unrestricted on Android's page for the app to be reachable in deep sleep too.");

    // The pane is a value built from the model as it was, so after these changes it has to be
    // asked for again before its rows can show them.
    model.phoneAddresses = {"192.168.1.4", "fe80::1"};
    model.unrestrictedBattery = true;
    pane = computersPane(nullptr, model);
    EXPECT_EQ(paneRow(pane, "This phone's address")->text,
              "192.168.1.4, fe80::1. Only needed where a network keeps the computer from finding the phone: it is "
              "typed in the computer's Settings.");
    EXPECT_EQ(paneRow(pane, "Battery use")->text, "Unrestricted: the computer can reach the phone in deep sleep too.");
    // The pane was never rendered here, so the row's handler is called directly in place of a
    // click. The call reaches the fake phone later, hence the wait.
    paneRow(pane, "Battery use")->onTap();
    waitUntil([&] { return !phone.callsTo("openAppInfo").isEmpty(); });
}

TEST_F(ComputersPaneTest, AComputerWithoutARelayOffersOnlyTheLocalNetworkAndUnpairing)
{
    // The map has no "relay" key, and that is what removes the two choices that need one. Compare
    // the next test, where a relay address brings all three.
    const Computer desk = computerOf({{"id", "c1"}, {"name", "Desk"}, {"mode", "local"}});
    // An empty pane is rendered just to give the sheet a live page to open from. What the pane
    // would list plays no part in this test.
    render([](QWidget*) { return SettingsPane{}; });
    manageComputer(page, desk, &model);
    settle(400);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetLabels(), (QStringList{"Local network only  ✓", "Unpair"}));
}

TEST_F(ComputersPaneTest, ChoosingTheCurrentModeStillSendsItAndAFailureIsToasted)
{
    const Computer desk = computerOf({{"id", "c1"}, {"name", "Desk"}, {"mode", "both"}, {"relay", "wss://r.example"}});
    // The fake phone fails this call with the given text, which must come back in the toast after
    // "Couldn't change it: ".
    phone.failing["deskSetMode"] = "the computer is away";
    render([](QWidget*) { return SettingsPane{}; });
    manageComputer(page, desk, &model);
    settle(400);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetLabels(),
              (QStringList{"Local network, then relay  ✓", "Local network only", "Relay only", "Unpair"}));
    // Row 0 is the mode that already carries the tick. Choosing it must still send deskSetMode
    // with "both" and not be dropped as no change.
    choose(0);
    waitUntil([&] { return toastText() == "Couldn't change it: the computer is away"; });
    EXPECT_EQ(phone.callsTo("deskSetMode")[0].arguments.toMap(), (QVariantMap{{"id", "c1"}, {"mode", "both"}}));
    // The list is read again even though the change failed, so the pane goes back to what the
    // phone holds. It is waited for separately because nothing here fixes its order against the
    // toast.
    waitUntil([&] { return !phone.callsTo("deskList").isEmpty(); }, 10000, "refreshed all the same");
}

TEST_F(ComputersPaneTest, UnpairingAsksAgainThenRefreshesAndSaysSo)
{
    const Computer desk = computerOf({{"id", "c1"}, {"name", "Desk"}});
    render([](QWidget*) { return SettingsPane{}; });
    manageComputer(page, desk, &model);
    settle(400);
    // This computer has no relay, so there is a single connection row and Unpair is row 1. With a
    // relay the same index would choose a mode instead.
    choose(1);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(),
              "Unpair Desk? It stops showing this phone's texts, and its key is deleted from this phone.");
    // This index belongs to the second sheet, the question, whose first row confirms. Nothing may
    // be unpaired before this tap.
    choose(0);
    waitUntil([&] { return toastText() == "Desk is unpaired"; });
    EXPECT_EQ(phone.callsTo("deskUnpair")[0].arguments.toMap()["id"], "c1");
    // There is no wait here, so the refresh has to be asked for by the time the toast shows.
    EXPECT_FALSE(phone.callsTo("deskList").isEmpty());
}

// ---- the pairing screen

class PairScreenTest : public test::PhoneScreensFixture {
protected:
    // Puts a plain page under the pairing screen, so that popping the screen leaves something to
    // go back to. The screen pointer is set when the route builds its page, which is why it is
    // returned after show and settle and not straight after the push.
    PairComputerScreen* open(std::optional<QString> offer = std::nullopt)
    {
        root->push(new Route([](QWidget* host) { return new QWidget(host); }));
        // The offer is captured by value because the builder may run after the push has returned;
        // this is read from the order of push, show and settle above.
        root->push(new Route([this, offer](QWidget* host) {
            screen = new PairComputerScreen(offer, host);
            return screen;
        }));
        show();
        settle(400);
        return screen;
    }

    // A hidden button counts as absent. A test that expects no button therefore passes whether the
    // screen never made it or merely keeps it out of sight.
    PairButton* button(const QString& label) const
    {
        for (PairButton* found : window->findChildren<PairButton*>())
            if (found->text() == label && found->isVisible()) return found;
        return nullptr;
    }

    // Runs the events already queued but doesn't wait for the phone. A test that depends on an
    // answer has to follow this with waitUntil.
    void press(const QString& label)
    {
        PairButton* found = button(label);
        ASSERT_TRUE(found) << label.toStdString();
        QTest::mouseClick(found, Qt::LeftButton);
        drainEvents();
    }

    // The phone's pairing service moves on and says so.
    void phoneSays(QVariantMap state)
    {
        // The new answer must be in place before the clock moves. The screen reads deskState at
        // intervals of kReadEveryMs, so advancing by that much brings one read, which would
        // otherwise still get the old phase.
        phone.answers["deskState"] = state;
        clock.advance(PairComputerScreen::kReadEveryMs);
        drainEvents();
    }

    // Lets the screen's route go and the page be disposed.
    void closeScreen()
    {
        // Pops the route only while the pairing screen is on top. After "Done" the screen may have
        // left by itself, and a second pop would take away the page beneath it.
        if (root->current() && root->current()->page() == screen) root->pop();
        settle(600);
        // Qt holds back deletions asked for with deleteLater until control returns to the event
        // loop, and a test body doesn't return there. Sending these events by hand makes the
        // page's destructor run now, so that what it tells the phone can be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainEvents();
    }

    // The route's page owns this widget, not the fixture. Once closeScreen has run the pointer
    // must not be followed until open has set it again; a test that asks whether the screen is
    // gone takes a QPointer first.
    PairComputerScreen* screen = nullptr;
};

TEST_F(PairScreenTest, StartsByOfferingToScanOrPaste)
{
    phone.answers["deskState"] = QVariantMap{{"phase", "none"}};
    open();
    EXPECT_EQ(screen->step(), "start");
    EXPECT_TRUE(button("Scan the code"));
    EXPECT_TRUE(button("Paste the code instead"));
    EXPECT_FALSE(button("Pair with this code")) << "the paste field waits to be asked for";
}

struct PasteCase {
    const char* name;
    const char* clipboard;
    bool begins;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second copy of the
// test base class next to the one the fixture already has.
class PairPasteTest : public PairScreenTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PairPasteTest, APairingCodeOnTheClipboardBeginsAtOnce)
{
    const PasteCase& c = GetParam();
    phone.answers["deskState"] = QVariantMap{{"phase", "none"}};
    // The answer to deskBegin is itself a pairing state, and its "waiting" phase moves the screen
    // on without another read of deskState, which still says "none".
    phone.answers["deskBegin"] = QVariantMap{{"phase", "waiting"}, {"name", "Desk"}, {"offered", "local"}};
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
    open();
    press("Paste the code instead");
    drainEvents();
    if (c.begins) {
        waitUntil([&] { return screen->step() == "waiting"; });
        // The code is sent without the blanks around it but otherwise as it was copied: "
        // VELANPAIR1:abc " goes out as "VELANPAIR1:abc", and the link keeps its capitals.
        EXPECT_EQ(phone.callsTo("deskBegin")[0].arguments.toMap()["code"], QString::fromUtf8(c.clipboard).trimmed());
    } else {
        // Text that isn't a code must not reach the phone at all. The field opens instead, so the
        // person can paste or type there.
        EXPECT_TRUE(phone.callsTo("deskBegin").isEmpty());
        EXPECT_TRUE(screen->pasteShown());
        EXPECT_TRUE(button("Pair with this code"));
    }
}

INSTANTIATE_TEST_SUITE_P(Clipboards, PairPasteTest,
                         ::testing::Values(PasteCase{"the text form", " VELANPAIR1:abc ", true},
                                           PasteCase{"a link in capitals", "VelanMsg://PAIR/abc", true},
                                           PasteCase{"the text form in small letters", "velanpair1:abc", false},
                                           PasteCase{"anything else", "hello", false}, PasteCase{"nothing", "", false}),
                         test::NamedBy<&PasteCase::name>());

TEST_F(PairScreenTest, ARefusedCodeIsShownInThePhonesWords)
{
    phone.answers["deskState"] = QVariantMap{{"phase", "none"}};
    // The code has the right form, so the screen does send it, and the refusal comes from the
    // phone. Its message must be shown unchanged, with the screen still at the start for another
    // try.
    phone.failing["deskBegin"] = "That code has expired.";
    QGuiApplication::clipboard()->setText("VELANPAIR1:old");
    open();
    press("Paste the code instead");
    waitUntil([&] { return screen->error() == QStringLiteral("That code has expired."); });
    EXPECT_EQ(screen->step(), "start");
}

TEST_F(PairScreenTest, ADeniedCameraSaysToPasteInstead)
{
    phone.answers["deskState"] = QVariantMap{{"phase", "none"}};
    // A refused camera arrives as an ordinary answer with a flag, not as a failed call, so the
    // screen has to look inside the answer to tell it from a scanned code.
    phone.answers["deskScan"] = QVariantMap{{"denied", true}};
    open();
    press("Scan the code");
    waitUntil([&] { return screen->error().has_value(); });
    EXPECT_EQ(*screen->error(), "The camera was refused. Paste the code instead, or allow the camera on Android's "
                                "page for the app.");
}

TEST_F(PairScreenTest, TheScreenFollowsThePhoneToTheDigitsAndTheirMismatch)
{
    // The phone is already waiting when the screen opens, so the screen has to take up a pairing
    // in progress from its first read, without a press from the person.
    phone.answers["deskState"] = QVariantMap{
        {"phase", "waiting"}, {"name", "Desk"}, {"offered", "relay"}, {"relay", "wss://relay.example.org/relay"}};
    open();
    EXPECT_EQ(screen->step(), "waiting");
    auto* choice = window->findChild<ConnectionChoice*>();
    ASSERT_TRUE(choice);
    phoneSays({{"phase", "code"}, {"name", "Desk"}, {"code", "123456"}, {"relay", "wss://relay.example.org/relay"}});
    EXPECT_EQ(screen->step(), "code");
    ASSERT_TRUE(window->findChild<PairingCode*>());
    EXPECT_EQ(window->findChild<PairingCode*>()->code(), "123456");
    press("They match");
    // Confirming doesn't change the phase in the fake phone, so the digits and both buttons are
    // still there for the mismatch below.
    waitUntil([&] { return !phone.callsTo("deskConfirm").isEmpty(); });

    press("They don't match");
    // deskState still answers "code" at this point, so the failed step comes from the press itself
    // and not from a read.
    waitUntil([&] { return screen->step() == "failed"; });
    EXPECT_EQ(screen->state().error(), "The digits were different, so nothing was paired. Show a new code on the "
                                       "computer and scan it again.");
    EXPECT_TRUE(button("Try again"));
    phoneSays({{"phase", "none"}});
    EXPECT_EQ(screen->step(), "start") << "the next read shows what the phone reports";
}

TEST_F(PairScreenTest, LeavingTellsThePhoneWhatBecameOfThePairing)
{
    phone.answers["deskState"] = QVariantMap{{"phase", "code"}, {"name", "Desk"}, {"code", "123456"}};
    open();
    ASSERT_EQ(screen->step(), "code");
    // The QPointer turns null when the screen is destroyed, which makes it possible to prove that
    // the page is really gone and not merely out of view.
    QPointer<PairComputerScreen> first = screen;
    closeScreen();
    EXPECT_FALSE(first) << "the screen is gone";
    // Leaving while the digits are still open has to cancel the pairing, and exactly once.
    waitUntil([&] { return phone.callsTo("deskCancel").size() == 1; });

    // The second half opens a screen on a finished pairing. Leaving this one must send deskDone,
    // and the count of deskCancel has to stay at the 1 left over from the first half.
    phone.answers["deskState"] = QVariantMap{{"phase", "done"}, {"name", "Desk"}, {"mode", "local"}};
    open();
    ASSERT_EQ(screen->step(), "done");
    press("Done");
    closeScreen();
    waitUntil([&] { return phone.callsTo("deskDone").size() == 1; });
    EXPECT_EQ(phone.callsTo("deskCancel").size(), 1);
}

TEST_F(PairScreenTest, AnOfferIsAskedAboutFirstAndAnUnreadableOneSaysSo)
{
    phone.answers["deskState"] = QVariantMap{{"phase", "none"}};
    phone.answers["deskPeek"] = QVariantMap{{"name", "Desk"}};
    phone.answers["deskBegin"] = QVariantMap{{"phase", "waiting"}, {"name", "Desk"}};
    open("velanmsg://pair/abc");
    // The name on the button comes from deskPeek. An offer handed in from outside leads to a
    // question first, and deskBegin waits for the press.
    waitUntil([&] { return button("Pair with Desk") != nullptr; });
    EXPECT_EQ(screen->step(), "question");
    press("Pair with Desk");
    waitUntil([&] { return screen->step() == "waiting"; });
    EXPECT_EQ(phone.callsTo("deskBegin")[0].arguments.toMap()["code"], "velanmsg://pair/abc");

    closeScreen();
    // The failure has to win over the deskPeek answer set earlier in this test, which is still
    // registered.
    phone.failing["deskPeek"] = "not a code";
    open("velanmsg://pair/zzz");
    // Here the screen shows its own kNotACode, whereas a code refused by deskBegin is reported in
    // the phone's words.
    waitUntil([&] { return screen->error() == PairComputerScreen::kNotACode; });
    EXPECT_EQ(screen->step(), "start");
}

}  // namespace
