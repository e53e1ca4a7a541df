// The messages pane (its switches, the summary maker's states) and the blocked
// numbers pane (its rows, the unblock sheet and its toasts), on a section page
// against the fake calls.

#include "components/switch.h"
#include "shell/ui/common/text.h"
#include "core/phone_errors.h"
#include "settings/blocked_pane.h"
#include "settings/messages_pane.h"
#include "test_names.h"

#include "pane_page_fixture.h"

using namespace velan;
using namespace velan::test;

namespace {

// ---- messages

struct MessagesStateCase {
    // NamedBy reads this through a member pointer to name the generated test, so two rows must not
    // share a name.
    const char* name;
    const char* state;
    // Second input to the pane. The table uses both values with "none", where the state is the
    // same but the caption has to explain a different situation.
    bool onPhone;
    // Expected result, not an input: it decides whether the row must be live, which note it must
    // carry and which branch of the test runs.
    bool usable;
    const char* caption;
};

// "unknown" counts as usable, so the row stays live while the model's state has not been learned.
// "downloading" and "downloadable" must give the same caption. "none" is the one state that dims
// the row, whichever value onPhone has.
const MessagesStateCase kMessagesStates[] = {
    {"Unknown", "unknown", false, true, "Looking for Android's on-phone model."},
    {"Available", "available", true, true,
     "Several unread texts in a row, or one long one, are summed up in a line in the list, marked with a sparkle. They "
     "are made on this phone by Android's own model; nothing is sent anywhere."},
    {"Downloading", "downloading", true, true,
     "Android is fetching its on-phone model for this, over Wi-Fi. Summaries begin once it is here; nothing is sent "
     "anywhere."},
    {"Downloadable", "downloadable", true, true,
     "Android is fetching its on-phone model for this, over Wi-Fi. Summaries begin once it is here; nothing is sent "
     "anywhere."},
    {"NoneHere", "none", false, false, "Summaries are made on your phone, where Android's own model is."},
    {"NoneOnPhone", "none", true, false,
     "This phone has no on-phone model for summaries (Android's Gemini Nano, on newer phones). The list shows the "
     "texts as they came."},
};

// Joins the page fixture with the parameter interface, which TEST_P needs to hand each run one row
// of kMessagesStates.
class MessagesStateTest : public PanePageFixture, public ::testing::WithParamInterface<MessagesStateCase> {};

TEST_P(MessagesStateTest, TheSummaryRowAndCaptionFollowTheModelState)
{
    const MessagesStateCase& c = GetParam();
    // The builder captures the case by value, so it holds its own strings' pointers and flags and
    // does not depend on the local reference whenever the page calls it.
    open([c](QWidget*, SettingsModel& m) { return messagesPane(m, QString::fromLatin1(c.state), c.onPhone); });
    // Fatal on failure, because the next line indexes card 1 and would read past the end of a
    // shorter list.
    ASSERT_EQ(cards().size(), 3);
    EXPECT_EQ(caption(cards()[1]), QString::fromUtf8(c.caption));
    SettingRow* summaries = row(QStringLiteral("Summarize unread conversations"));
    ASSERT_TRUE(summaries);
    EXPECT_EQ(summaries->isOff(), !c.usable) << "a state with no model dims the row";
    EXPECT_EQ(summaries->options().note, c.usable ? QString() : QStringLiteral("Not on this phone"));

    // Flipping the switch stores the flag only where summaries can be made.
    auto* toggle = summaries->findChild<verrin::VerrinSwitch*>();
    // The click below needs a real widget, so a missing switch has to end the test here.
    ASSERT_TRUE(toggle);
    // Nothing has been written yet, so the switch starts at its fallback, on. One click therefore
    // turns it off, and the stored value must be "off", not a missing key.
    if (c.usable) {
        QTest::mouseClick(toggle, Qt::LeftButton);
        settle(300);
        EXPECT_EQ(prefs.values().value(QStringLiteral("summaries")), QStringLiteral("off"));
    } else {
        // No click is made in this branch. It checks that the row is off and that showing the pane
        // has not written a preference by itself.
        EXPECT_TRUE(summaries->isOff());
        EXPECT_FALSE(prefs.values().contains(QStringLiteral("summaries")));
    }
}

// Produces one test per table row, six in all, so a failure names the state it belongs to.
INSTANTIATE_TEST_SUITE_P(States, MessagesStateTest, ::testing::ValuesIn(kMessagesStates),
                         NamedBy<&MessagesStateCase::name>());

class MessagesPaneTest : public PanePageFixture {};

// Covers both halves of a switch's contract: with no stored value it shows its fallback, and a
// click writes an explicit "on" or "off" and moves the switch.
TEST_F(MessagesPaneTest, SwitchesShowTheirFallbacksWhenNeverWrittenAndStoreAFlip)
{
    open([](QWidget*, SettingsModel& m) { return messagesPane(m, QStringLiteral("unknown"), false); });
    EXPECT_EQ(cards()[0]->title(), QStringLiteral("Writing"));
    EXPECT_EQ(cards()[2]->title(), QStringLiteral("Reactions"));
    // Finds the row by title at each call instead of keeping a pointer, so the value read after a
    // flip comes from the switch that is on the page then. The title must match a row exactly,
    // since the result is used unchecked.
    const auto on = [this](const char* title) {
        return row(QString::fromLatin1(title))->findChild<verrin::VerrinSwitch*>()->value();
    };
    EXPECT_FALSE(on("Enter sends")) << "Enter's fallback is off; the link's start-up turns it on";
    EXPECT_TRUE(on("Summarize unread conversations"));
    EXPECT_TRUE(on("Attach reactions to messages"));
    EXPECT_EQ(caption(cards()[2]), QStringLiteral("Other phones send a reaction as a text, like Loved “See you at 7”. "
                                                  "On, it is drawn as a \u2764\uFE0F on the message it names. Off, "
                                                  "every text is shown as it came."));

    // Enter starts off, so a single click has to store "on". This is the opposite direction from
    // the summaries click in the parameterized test.
    QTest::mouseClick(row(QStringLiteral("Enter sends"))->findChild<verrin::VerrinSwitch*>(), Qt::LeftButton);
    settle(300);
    EXPECT_EQ(prefs.values().value(QStringLiteral("enter_sends")), QStringLiteral("on"));
    EXPECT_TRUE(on("Enter sends"));
}

// Separates a missing value from a stored one: a missing key shows the fallback, on, while a
// stored value that is not "on" shows off.
TEST_F(MessagesPaneTest, ASummariesValueOtherThanOnCountsAsOff)
{
    // Written before the page opens, so the first expectation tests how the pane is built and the
    // later one tests how it follows a change.
    prefs.set(QStringLiteral("summaries"), QString());
    open([](QWidget*, SettingsModel& m) { return messagesPane(m, QStringLiteral("unknown"), false); });
    EXPECT_FALSE(row(QStringLiteral("Summarize unread conversations"))->findChild<verrin::VerrinSwitch*>()->value());
    // The page is not opened again here. The row is looked up afresh after the change, so the
    // check holds even if the row was replaced.
    prefs.set(QStringLiteral("summaries"), QStringLiteral("on"));
    settle(300);
    EXPECT_TRUE(row(QStringLiteral("Summarize unread conversations"))->findChild<verrin::VerrinSwitch*>()->value())
        << "the page follows the preferences in place";
}

// ---- blocked numbers

class BlockedPaneTest : public PanePageFixture {
protected:
    // Fill model.blocked before calling this, as the tests do, to have the rows there from the
    // start. onPhone picks the wording of the card's captions.
    SectionPage* openBlocked(bool onPhone = false)
    {
        return open([onPhone](QWidget* context, SettingsModel& m) { return blockedPane(context, m, onPhone); });
    }

    // Activates the row's pressable directly, without a mouse event. The ASSERT leaves this helper
    // but not the calling test, which is why callers check sheet() for themselves before using it.
    void tapRow(const QString& title)
    {
        SettingRow* found = row(title);
        ASSERT_TRUE(found);
        found->pressable()->activate();
        settle(300);
    }

    // Builds one entry in the shape the fake "blockedNumbers" call answers with, whereas
    // model.blocked takes Person values.
    static QVariantMap person(const QString& address, const QString& name = {})
    {
        return {{"address", address}, {"name", name}};
    }
};

TEST_F(BlockedPaneTest, AnEmptyListShowsTheCardWithNoRowsAndItsCaption)
{
    // Both wordings are tried in one test; each pass opens the page again with the other value.
    for (const bool onPhone : {false, true}) {
        openBlocked(onPhone);
        ASSERT_EQ(cards().size(), 1);
        EXPECT_EQ(cards()[0]->title(), QStringLiteral("Blocked"));
        EXPECT_TRUE(cards()[0]->rows().isEmpty());
        EXPECT_EQ(caption(cards()[0]), QStringLiteral("No numbers are blocked."));
        // Just the start and the end of the longer caption are compared, since those are the parts
        // that differ here between the phone and the computer.
        EXPECT_TRUE(caption(cards()[0], true).startsWith(onPhone ? QStringLiteral("Android's own list:")
                                                                 : QStringLiteral("Your phone's own list:")));
        EXPECT_TRUE(caption(cards()[0], true).endsWith(onPhone ? QStringLiteral("from a conversation's long press.")
                                                               : QStringLiteral("from a conversation's menu.")));
    }
}

TEST_F(BlockedPaneTest, RowsAreTheNameOverTheAddressOrTheAddressAlone)
{
    // Three spellings of a person: with a name, with a null name, and with the name left out. The
    // last two must look alike, with the address as the title.
    model.blocked = {Person(QStringLiteral("+15550101"), QStringLiteral("Ada")), Person(QStringLiteral("+15550102"), QString()),
                     Person(QStringLiteral("+15550103"))};
    openBlocked();
    EXPECT_EQ(rowTitles(cards()[0]), (QStringList{"Ada", "+15550102", "+15550103"}));
    EXPECT_EQ(subtitle(row(QStringLiteral("Ada"))), QStringLiteral("+15550101"));
    EXPECT_FALSE(row(QStringLiteral("+15550102"))->options().subtitle) << "an empty name shows no subtitle";
    EXPECT_EQ(caption(cards()[0]), QStringLiteral("Tap a number to unblock it."));
}

TEST_F(BlockedPaneTest, UnblockingToastsAndTheRefreshedListRebuildsThePane)
{
    model.blocked = {Person(QStringLiteral("+15550101"), QStringLiteral("Ada"))};
    // Set before the tap, because the list is fetched after the unblock. An empty reply is what
    // makes the row disappear below.
    calls->on("blockedNumbers").answer(QVariantList{});
    openBlocked();
    tapRow(QStringLiteral("Ada"));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(), QStringLiteral("Unblock Ada? Their texts and calls will reach you again."));
    // Must be exactly one row, as the click below takes index 0 as the unblock action.
    ASSERT_EQ(sheet()->rows().size(), 1);
    EXPECT_EQ(sheet()->rows()[0]->label(), QStringLiteral("Unblock"));
    QTest::mouseClick(sheet()->rows()[0], Qt::LeftButton);
    // The wait covers the sheet closing, the call, the second fetch and the toast, which are all
    // checked next.
    settle(600);

    ASSERT_EQ(calls->count("setBlocked"), 1);
    EXPECT_EQ(calls->last("setBlocked")->arg("address"), QStringLiteral("+15550101"));
    // The direction travels in this flag, so a wrong value would block the number again while the
    // address still looked right.
    EXPECT_EQ(calls->last("setBlocked")->arg("blocked"), false);
    EXPECT_EQ(toastText(), QStringLiteral("Unblocked"));
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::neutral);
    EXPECT_EQ(calls->count("blockedNumbers"), 1) << "the list is fetched again";
    EXPECT_TRUE(cards()[0]->rows().isEmpty());
    EXPECT_EQ(caption(cards()[0]), QStringLiteral("No numbers are blocked."));
}

// The list is fetched after a failure too, and the rows follow the phone's answer. The number
// stays because the phone still reports it.
TEST_F(BlockedPaneTest, AFailedUnblockToastsTheReasonAndKeepsWhatThePhoneReports)
{
    model.blocked = {Person(QStringLiteral("+15550102"))};
    // The error's own text must end up after the "Couldn't unblock: " prefix, so it is worded as
    // the user would read it.
    calls->on("setBlocked").fail(LinkDown(QStringLiteral("The phone is not connected")));
    calls->on("blockedNumbers").answer(QVariantList{person(QStringLiteral("+15550102"))});
    openBlocked();
    tapRow(QStringLiteral("+15550102"));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(), QStringLiteral("Unblock +15550102? Their texts and calls will reach you again."));
    QTest::mouseClick(sheet()->rows()[0], Qt::LeftButton);
    settle(600);
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't unblock: The phone is not connected"));
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
    EXPECT_EQ(calls->count("blockedNumbers"), 1);
    EXPECT_EQ(rowTitles(cards()[0]), QStringList{"+15550102"});
}

TEST_F(BlockedPaneTest, ADismissedSheetSendsNothing)
{
    model.blocked = {Person(QStringLiteral("+15550101"), QStringLiteral("Ada"))};
    openBlocked();
    tapRow(QStringLiteral("Ada"));
    ASSERT_TRUE(sheet());
    // Pops the top route, which is the sheet, and so closes it without choosing a row.
    root->pop();
    settle(600);
    EXPECT_FALSE(sheet());
    EXPECT_EQ(calls->count("setBlocked"), 0);
    // Zero fetches also shows that opening the pane does not ask for the list itself, so the count
    // of one in the tests above belongs to the unblock.
    EXPECT_EQ(calls->count("blockedNumbers"), 0);
    EXPECT_TRUE(provider->entries().isEmpty());
    EXPECT_EQ(rowTitles(cards()[0]), QStringList{"Ada"});
}

}  // namespace
