// A conversation's settings page for a person, a group of people and a group of
// friends: what it says, what each row does against the fake phone and the
// groups, and what a failure leaves behind.

#include "chat/view/background_views.h"
#include "components/switch.h"

#include "chat_settings_fixture.h"
#include "phone_build.h"
#include "test_names.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Drives the conversation settings page for thread 7 against a faked phone, faked groups and
// in-memory preferences, and checks the text, rows and toasts it shows. A test sets the phone's
// answers, capabilities or group first and then opens the page, because open() drains the page's
// first reads before it returns. Taps and typed names then go through the page, and the tests
// compare the recorded phone calls, the stored preferences and what the page shows after reading
// again. The faked answers stay fixed until a test replaces them, so a change the phone should
// have taken is followed by a new record set by hand. The parameterised suites run one flow over
// tables of encryption states, group failures and friendship states.
class ChatSettingsScreenTest : public test::ChatSettingsFixture {};

TEST_F(ChatSettingsScreenTest, APersonShowsTheirNameTheirNumberToCopyAndTheEncryption)
{
    // The answer has to be in place before open(), which already lets the page make its first
    // reads.
    calls->on("e2e").answer(QVariantMap{{"address", "+15550101"}, {"state", "on"}, {"verified", true}});
    // With "e2eOff" present the row's line ends after the safety number. Without it, the same
    // state gains a sentence saying that encryption is turned off from the phone, as the
    // "on_only_from_the_phone" case shows.
    calls->setCapabilities({"e2eOff", "e2eOffer"});
    ChatSettingsScreen* screen = open({ann()});

    EXPECT_EQ(screen->page()->titleText()->text(), QStringLiteral("Conversation settings"));
    EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Ann Lee"));
    EXPECT_TRUE(screen->lockLine()->isVisibleTo(screen));
    EXPECT_EQ(screen->lockLine()->text(), QStringLiteral("Encrypted · verified"));
    EXPECT_FALSE(screen->groupNameSection());
    EXPECT_FALSE(screen->membersSection());
    EXPECT_EQ(heading(screen->peopleSection()), QStringLiteral("Person"));
    ASSERT_EQ(screen->personRows().size(), 1);
    EXPECT_EQ(screen->personRows()[0]->options().title, QStringLiteral("Ann Lee"));
    EXPECT_EQ(subtitle(screen->personRows()[0]), QStringLiteral("+15550101"));
    ASSERT_TRUE(screen->privacySection());
    EXPECT_EQ(subtitle(screen->encryptionRow()), QStringLiteral("On, and the safety number is verified."));
    // The fixture's onPhone is false here, so the caption names the phone. With it true the
    // caption loses the "On the phone:" lead.
    EXPECT_EQ(subtitle(screen->muteRow()), QStringLiteral("On the phone: messages still arrive, quietly."));

    // Away from the phone, a tap on the person copies the number, so both the clipboard and the
    // toast are checked.
    tap(screen->personRows()[0]);
    settle(100);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("+15550101"));
    EXPECT_EQ(toastText(), QStringLiteral("Number copied"));
}

// What the encryption row says for each state the phone reports.
struct PrivacyCase {
    const char* name;
    // The phone's answer without the address, which the test adds to each case.
    QVariantMap e2e;
    // What the phone says it can do. "e2eOff" decides whether the line sends the user to the phone
    // to turn encryption off, and "e2eOffer" whether the row can be pressed.
    QSet<QString> can;
    QString line;
    QString lock;  // the header's line; empty when none shows
};

// Each case runs as a test of its own on a new fixture, so answers and capabilities never carry
// over from one state to the next.
class ChatSettingsPrivacyTest : public test::ChatSettingsFixture,
                                public ::testing::WithParamInterface<PrivacyCase> {};

TEST_P(ChatSettingsPrivacyTest, TheEncryptionRowSaysWhereItStands)
{
    const PrivacyCase& c = GetParam();
    // GetParam() hands out a const reference to the shared case, so the address goes into a copy.
    QVariantMap e2e = c.e2e;
    e2e.insert("address", "+15550101");
    calls->on("e2e").answer(e2e);
    calls->setCapabilities(c.can);
    ChatSettingsScreen* screen = open({ann()});
    EXPECT_EQ(subtitle(screen->encryptionRow()), c.line);
    // isVisibleTo(screen) asks whether the line is hidden within the page, whatever the state of
    // the windows around it.
    EXPECT_EQ(screen->lockLine()->isVisibleTo(screen), !c.lock.isEmpty());
    if (!c.lock.isEmpty()) {
        EXPECT_EQ(screen->lockLine()->text(), c.lock);
    }
    // Only "e2eOffer" makes the row pressable. "on_unverified" has "e2eOff" alone, so its row must
    // stay inert although encryption is on.
    EXPECT_EQ(screen->encryptionRow()->pressable() != nullptr, c.can.contains("e2eOffer"));
}

// The first two cases differ in both inputs. One plain text gives "last text", and the missing
// "e2eOff" adds the closing sentence about the phone; three give "last 3 texts", and "e2eOff"
// drops that sentence. The lock line shows only in the "on" state, where "friend" set to "yes"
// changes "Encrypted" to "Friend · encrypted" or, once verified, "Friend · verified". GoogleTest
// builds test names from the name field, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    States, ChatSettingsPrivacyTest,
    ::testing::Values(
        PrivacyCase{"one_plain_text", {{"state", "on"}, {"plain", 1}}, {"e2eOffer"},
                    "On, but Ann Lee's last text came without it. They may not be able to read what you send. It is "
                    "turned off from the phone.",
                    "Encrypted"},
        PrivacyCase{"three_plain_texts", {{"state", "on"}, {"plain", 3}}, {"e2eOff", "e2eOffer"},
                    "On, but Ann Lee's last 3 texts came without it. They may not be able to read what you send.",
                    "Encrypted"},
        PrivacyCase{"on_unverified", {{"state", "on"}}, {"e2eOff"},
                    "On. Compare the safety number to be sure nobody is in the middle.", "Encrypted"},
        PrivacyCase{"on_only_from_the_phone", {{"state", "on"}, {"verified", true}, {"friend", "yes"}}, {},
                    "On, and the safety number is verified. It is turned off from the phone.", "Friend · verified"},
        PrivacyCase{"on_friend_unverified", {{"state", "on"}, {"friend", "yes"}}, {},
                    "On. It is turned off, and its safety number compared, from the phone.", "Friend · encrypted"},
        PrivacyCase{"new_key", {{"state", "pending"}, {"changed", true}}, {"e2eOffer"},
                    "Ann Lee sent a NEW key. Review it before accepting.", ""},
        PrivacyCase{"their_key", {{"state", "pending"}}, {"e2eOffer"},
                    "Ann Lee sent their key and waits for your yes.", ""},
        PrivacyCase{"offered", {{"state", "offered"}}, {"e2eOffer"}, "Your key was sent. It starts when Ann Lee accepts.",
                    ""},
        PrivacyCase{"off_with_the_app", {{"state", "none"}, {"hasVelan", true}}, {"e2eOffer"},
                    "Ann Lee has Velan Zududaviv too: your texts can go sealed so only your two phones read them.", ""},
        PrivacyCase{"off_without_the_app", {{"state", "none"}}, {"e2eOffer"},
                    "Off. It needs Ann Lee to have Velan Zududaviv too.", ""},
        PrivacyCase{"off_only_from_the_phone", {{"state", "none"}}, {}, "Off. It is turned on from the phone.", ""}),
    test::NamedBy<&PrivacyCase::name>());

TEST_F(ChatSettingsScreenTest, NobodyAndNoNameIsAConversationWithNoPrivacy)
{
    // With no people there is no address to ask about, so the page makes no "e2e" call and leaves
    // out the privacy section. The heading stays "Person" rather than counting zero people.
    ChatSettingsScreen* screen = open({});
    EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Conversation"));
    EXPECT_EQ(heading(screen->peopleSection()), QStringLiteral("Person"));
    EXPECT_TRUE(screen->personRows().isEmpty());
    EXPECT_FALSE(screen->privacySection());
    EXPECT_EQ(calls->count("e2e"), 0);
}

TEST_F(ChatSettingsScreenTest, TheFlagsFollowTheRecordAndEachChangeAsksThePhoneThenReads)
{
    calls->on("conversation").answer(conversation({{"muted", true}}));
    ChatSettingsScreen* screen = open({ann()});
    EXPECT_TRUE(screen->muteSwitch()->value());
    EXPECT_FALSE(screen->pinSwitch()->value());
    EXPECT_EQ(screen->archiveRow()->options().title, QStringLiteral("Archive"));

    // The count is taken before the change, so the later comparison proves a new read without
    // fixing how many reads one change causes.
    const int reads = calls->count("conversation");
    // The new record is set before the switch is pressed, because the page reads the conversation
    // again after the change and the switch shows what that read returns.
    calls->on("conversation").answer(conversation({{"muted", true}, {"pinned", true}}));
    screen->pinSwitch()->activate();
    drainEvents();
    auto flag = calls->last("threadFlag");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->arguments, (QVariantMap{{"name", "pinned"}, {"thread", 7}, {"on", true}}));
    EXPECT_GT(calls->count("conversation"), reads);
    EXPECT_TRUE(screen->pinSwitch()->value());

    // A refused change leaves the switch showing the record.
    calls->on("threadFlag").fail(PhoneError("no"));
    // The record still says muted, so the press asks to unmute. The refusal must bring the switch
    // back to on instead of leaving it where the press put it.
    screen->muteSwitch()->activate();
    drainEvents();
    EXPECT_TRUE(screen->muteSwitch()->value());

    // This record stays archived for both taps. The first sends true because the page last read an
    // unarchived conversation; the second sends false because the page has by then read the
    // archived one.
    calls->on("conversation").answer(conversation({{"archived", true}}));
    tap(screen->archiveRow());
    settle(200);
    EXPECT_EQ(calls->last("archive")->arguments, (QVariantMap{{"thread", 7}, {"archived", true}}));
    EXPECT_EQ(toastText(), QStringLiteral("Archived"));
    EXPECT_EQ(screen->archiveRow()->options().title, QStringLiteral("Move back to Messages"));
    tap(screen->archiveRow());
    settle(200);
    EXPECT_EQ(calls->last("archive")->arguments, (QVariantMap{{"thread", 7}, {"archived", false}}));
}

TEST_F(ChatSettingsScreenTest, EveryChangeThePhoneAnnouncesReadsThePageAgain)
{
    ChatSettingsScreen* screen = open({ann()});
    const int reads = calls->count("conversation");
    calls->on("conversation").answer(conversation({{"name", "Lunch"}}));
    // Neither value is this page's thread 7, yet both cause a read. The count must rise by exactly
    // two, so two announcements in a row are not merged into one.
    Sms::instance().changes().add(3);
    Sms::instance().changes().add(-1);
    drainEvents();
    EXPECT_EQ(calls->count("conversation"), reads + 2);
    EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Lunch"));

    // A failed read keeps what was read last.
    calls->on("conversation").fail(LinkDown("gone"));
    // This announcement does concern thread 7, but its read fails, so the title must stay "Lunch"
    // and not fall back to "Ann Lee".
    Sms::instance().changes().add(7);
    drainEvents();
    EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Lunch"));
}

TEST_F(ChatSettingsScreenTest, TwoPeopleAreAGroupNamedOnlyWhenThePhoneCan)
{
    {
        ChatSettingsScreen* screen = open({ann(), bob()});
        // Two people are titled by first names, so "Ann Lee" becomes "Ann", while a conversation
        // with her alone shows the full name.
        EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Ann, Bob"));
        EXPECT_EQ(heading(screen->peopleSection()), QStringLiteral("2 people"));
        EXPECT_FALSE(screen->privacySection());
        EXPECT_FALSE(screen->groupNameSection());
        EXPECT_EQ(calls->count("e2e"), 0);
        // The first page is popped and given time to leave, so that the second one is opened fresh
        // with the capability set below.
        root->pop();
        settle(400);
    }
    calls->setCapabilities({"threadName"});
    ChatSettingsScreen* screen = open({ann(), bob()});
    ASSERT_TRUE(screen->groupNameSection());
    EXPECT_EQ(heading(screen->groupNameSection()), QStringLiteral("Group name"));
    // The field is offered, but the record has no name, so the optional is empty.
    EXPECT_FALSE(screen->nameField()->name());

    // Pushes the background page without the other person's name.
    tap(screen->backgroundRow());
    settle(400);
    auto* picker = top<BackgroundPicker>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), QStringLiteral("Background"));
}

TEST_F(ChatSettingsScreenTest, TheNameIsSavedTrimmedOnceAndRemovedWithBlanks)
{
    calls->setCapabilities({"threadName"});
    ChatSettingsScreen* screen = open({ann(), bob()});
    // The renamed record is prepared before typing, because saving makes the page read again and
    // the title comes from that read. Without it the page would return to "Ann, Bob".
    calls->on("conversation").answer(conversation({{"name", "Walks"}}));
    // The blanks around the name show that trimming happens before the call: "  Walks " must reach
    // the phone as "Walks".
    rename(screen, QStringLiteral("  Walks "));
    ASSERT_EQ(calls->count("threadName"), 1);
    EXPECT_EQ(calls->last("threadName")->arguments, (QVariantMap{{"thread", 7}, {"name", "Walks"}}));
    EXPECT_EQ(toastText(), QStringLiteral("Named Walks"));
    EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Walks"));
    ASSERT_TRUE(screen->nameField()->name());
    EXPECT_EQ(*screen->nameField()->name(), QStringLiteral("Walks")) << "a fresh field for the new name";

    // Trimmed, this equals the current name, so no second call goes out and the count stays at 1.
    rename(screen, QStringLiteral("Walks  "));
    EXPECT_EQ(calls->count("threadName"), 1) << "the same name after trimming";

    // The record loses its name first, so the read after the removal finds none. Three blanks trim
    // to an empty name, which differs from "Walks" and is sent. The two blanks typed afterwards
    // trim to what is already there, and the count stays at 2.
    calls->on("conversation").answer(conversation());
    rename(screen, QStringLiteral("   "));
    ASSERT_EQ(calls->count("threadName"), 2);
    EXPECT_EQ(calls->last("threadName")->arguments, (QVariantMap{{"thread", 7}, {"name", ""}}));
    EXPECT_EQ(toastText(), QStringLiteral("Name removed"));
    rename(screen, QStringLiteral("  "));
    EXPECT_EQ(calls->count("threadName"), 2) << "blanks where there is no name";
}

TEST_F(ChatSettingsScreenTest, AFailedNameIsToastedWithItsReasonAndTheTypedTextStays)
{
    calls->setCapabilities({"threadName"});
    calls->on("threadName").fail(PhoneError("The phone is busy"));
    ChatSettingsScreen* screen = open({ann(), bob()});
    rename(screen, QStringLiteral("Walks"));
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't save the name: The phone is busy"));
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
    // The field's own value and the line edit inside it are checked separately, so neither may be
    // reset by the failure.
    EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Walks"));
    EXPECT_EQ(screen->nameField()->input()->findChild<QLineEdit*>()->text(), QStringLiteral("Walks"));
}

TEST_F(ChatSettingsScreenTest, AnAdminOfAFriendGroupSeesItsMembersAndActions)
{
    // The port makes a member's id from "id" and the address, so the member with an empty address
    // has the id "id". Its name is known but empty, which gives an empty title. "+15550199" has no
    // entry at all and is titled by its address, with no subtitle to repeat it.
    netGroupsPort->names = {{"id+15550101", "Ann Lee"}, {"id", ""}};
    // The group has to exist before the page opens. The port keeps it for thread 7, and that is
    // how this page comes to show it. Three addresses and the user make four members.
    makeGroup({"+15550101", "+15550199", ""}, QStringLiteral("Trip"));
    ChatSettingsScreen* screen = open({ann(), bob()});

    EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Trip"));
    ASSERT_TRUE(screen->groupNameSection());
    EXPECT_EQ(*screen->nameField()->name(), QStringLiteral("Trip"));
    ASSERT_TRUE(screen->membersSection());
    EXPECT_EQ(heading(screen->membersSection()), QStringLiteral("4 members"));
    EXPECT_EQ(memberTitles(screen), (QStringList{"You", "Ann Lee", "+15550199", ""}));
    EXPECT_EQ(screen->memberRows()[0]->options().value, QStringLiteral("Admin"));
    EXPECT_EQ(subtitle(screen->memberRows()[1]), QStringLiteral("+15550101"));
    EXPECT_TRUE(subtitle(screen->memberRows()[2]).isEmpty());
    EXPECT_FALSE(screen->memberRows()[0]->pressable()) << "my own row";
    EXPECT_TRUE(screen->memberRows()[1]->pressable());
    EXPECT_TRUE(screen->addRow());
    EXPECT_TRUE(screen->leaveRow());
    // The page was opened with Ann and Bob, but once the thread has a group, its members replace
    // the plain list of people.
    EXPECT_FALSE(screen->peopleSection()->isVisibleTo(screen));
    EXPECT_FALSE(screen->privacySection());

    tap(screen->memberRows()[1]);
    settle(400);
    EXPECT_EQ(top<ChoiceSheet>()->title()->text(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(choiceTexts(), (QStringList{"Make admin", "Remove from group"}));
    choose(QStringLiteral("Make admin"));
    // The rows are asked for again after each change instead of being held, so the check sees what
    // the page shows now.
    EXPECT_EQ(screen->memberRows()[1]->options().value, QStringLiteral("Admin"));

    tap(screen->memberRows()[2]);
    settle(400);
    EXPECT_EQ(top<ChoiceSheet>()->title()->text(), QStringLiteral("+15550199"));
    choose(QStringLiteral("Remove from group"));
    // Removing one of four members leaves the others in their order and lowers the count in the
    // heading to 3.
    EXPECT_EQ(memberTitles(screen), (QStringList{"You", "Ann Lee", ""}));
    EXPECT_EQ(heading(screen->membersSection()), QStringLiteral("3 members"));
}

TEST_F(ChatSettingsScreenTest, AMemberWithoutAnAddressOrANameIsSomeone)
{
    // No name is set for the id "id", unlike the member of the previous test whose name was known
    // but empty. A missing name together with an empty address gives "Someone".
    makeGroup({""});
    ChatSettingsScreen* screen = open({});
    EXPECT_EQ(memberTitles(screen), (QStringList{"You", "Someone"}));
    EXPECT_EQ(heading(screen->membersSection()), QStringLiteral("2 members"));
}

TEST_F(ChatSettingsScreenTest, AddingOffersTheFriendsNotInItAndAFullGroupSaysSo)
{
    // Ann's number is written with a plus and spaces here and as plain digits in the group, so she
    // must be recognised as a member and left out of the choices. The friend without a name is
    // offered by number.
    setFriends({test::friendState("+1 555 010 1000", QStringLiteral("Ann")), test::friendState("+15550102"),
                test::friendState("+15550103", QStringLiteral("Cy"))});
    makeGroup({"15550101000"});
    ChatSettingsScreen* screen = open({});
    tap(screen->addRow());
    settle(400);
    // The group has no name, so the sheet's title falls back to its other member.
    EXPECT_EQ(top<ChoiceSheet>()->title()->text(), QStringLiteral("Add a friend to 15550101000"));
    EXPECT_EQ(choiceTexts(), (QStringList{"+15550102", "Cy"})) << "the same number however it is written";
    choose(QStringLiteral("Cy"));
    EXPECT_EQ(heading(screen->membersSection()), QStringLiteral("3 members"));

    tap(screen->addRow());
    settle(400);
    choose(QStringLiteral("+15550102"));
    // Cy and +15550102 have both been added by now and Ann was in from the start, so no friend is
    // left. The tap must give a toast instead of an empty sheet.
    tap(screen->addRow());
    settle(400);
    EXPECT_FALSE(top<ChoiceSheet>());
    EXPECT_EQ(toastText(), QStringLiteral("Every friend of yours is in it already"));
}

// A failed group action is toasted with its reason; the group stays as it was.
struct GroupFailureCase {
    const char* name;
    // The user is not counted here, so the page shows one row more than this.
    int members;         // others in the group
    QString keeping;     // the phone's failure to keep a change; empty: it keeps it
    QString toast;
};

class ChatSettingsGroupFailureTest : public test::ChatSettingsFixture,
                                     public ::testing::WithParamInterface<GroupFailureCase> {};

TEST_P(ChatSettingsGroupFailureTest, TheFailureIsToastedAndNothingIsLost)
{
    const GroupFailureCase& c = GetParam();
    QStringList addresses;
    // The index is padded to four digits, so 7 gives "+15553000007". The addresses are all
    // different and none is Cy's, which keeps Cy among the choices.
    for (int i = 0; i < c.members; ++i) addresses << QStringLiteral("+1555300%1").arg(i, 4, 10, QChar('0'));
    makeGroup(addresses, QStringLiteral("Trip"));
    setFriends({test::friendState("+15550103", QStringLiteral("Cy"))});
    ChatSettingsScreen* screen = open({});
    // The failure is switched on only after the group exists and the page is open, because the
    // port refuses every save while it is set.
    netGroupsPort->failure = c.keeping;

    tap(screen->addRow());
    settle(400);
    choose(QStringLiteral("Cy"));
    settle(200);
    EXPECT_EQ(toastText(), c.toast);
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
    // The friend must not appear as a member after the failure: 49 others still give 50 rows, and
    // 2 give 3.
    EXPECT_EQ(screen->memberRows().size(), c.members + 1);

    rename(screen, QStringLiteral("Hike"));
    // The full group has no failing port, so the rename has nothing to report there. Only the
    // refusing case checks that the typed name stays in the field while the title keeps the old
    // one.
    if (!c.keeping.isEmpty()) {
        EXPECT_EQ(toastText(), QStringLiteral("Couldn't save the name: ") + c.keeping);
        EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Hike")) << "the typed name stays";
        EXPECT_EQ(screen->titleText()->text(), QStringLiteral("Trip"));
    }
}

// 49 others and the user fill the limit of 50, so one more friend is refused, with a message that
// stands alone. The phone's own refusal is put behind "Couldn't change the group: ".
INSTANTIATE_TEST_SUITE_P(
    Failures, ChatSettingsGroupFailureTest,
    ::testing::Values(GroupFailureCase{"full_group", 49, {}, "A group can have 50 people"},
                      GroupFailureCase{"phone_refuses", 2, "The phone is busy",
                                       "Couldn't change the group: The phone is busy"}),
    test::NamedBy<&GroupFailureCase::name>());

TEST_F(ChatSettingsScreenTest, LeavingEndsTheAdminsActionsAndSaysTheGroupIsGone)
{
    makeGroup({"+15550101"}, QStringLiteral("Trip"));
    ChatSettingsScreen* screen = open({});
    tap(screen->leaveRow());
    settle(400);
    EXPECT_EQ(top<ChoiceSheet>()->title()->text(),
              QStringLiteral("Leave Trip? Its conversation stays on this phone, and you can be added again."));
    choose(QStringLiteral("Leave group"));

    // The group stays on the page after leaving, with its members and a caption, but with nothing
    // left to press or rename.
    ASSERT_TRUE(screen->membersSection());
    ASSERT_TRUE(screen->membersCaption());
    EXPECT_EQ(screen->membersCaption()->text(),
              QStringLiteral("You are no longer in this group."));
    EXPECT_FALSE(screen->leaveRow());
    EXPECT_FALSE(screen->addRow());
    EXPECT_FALSE(screen->groupNameSection());
    for (SettingRow* row : screen->memberRows()) EXPECT_FALSE(row->pressable());
}

TEST_F(ChatSettingsScreenTest, AMemberWhoIsNoAdminOnlyReadsTheGroup)
{
    // This has to be set before makeGroup(), since the port reads it when it drafts the list of
    // admins.
    netGroupsPort->meAdmin = false;
    makeGroup({"+15550101"}, QStringLiteral("Trip"));
    ChatSettingsScreen* screen = open({});
    EXPECT_FALSE(screen->groupNameSection());
    EXPECT_FALSE(screen->addRow());
    // Leaving needs no admin rights, so this is the one group action that remains.
    EXPECT_TRUE(screen->leaveRow());
    for (SettingRow* row : screen->memberRows()) EXPECT_FALSE(row->pressable());
}

TEST_F(ChatSettingsScreenTest, TheLookRowFollowsTheConversationsOwnBackground)
{
    ChatSettingsScreen* screen = open({ann()});
    EXPECT_EQ(screen->backgroundRow()->options().value, QStringLiteral("Same as every chat"));
    // Changing the background of every chat must not alter the row's text, because this
    // conversation still has no choice of its own.
    prefs.set(QStringLiteral("chat_bg"), QStringLiteral("preset:rose"));
    EXPECT_EQ(screen->backgroundRow()->options().value, QStringLiteral("Same as every chat"));
    prefs.set(QStringLiteral("chat_bg_7"), QStringLiteral("preset:sky"));
    EXPECT_EQ(screen->backgroundRow()->options().value, QStringLiteral("Sky"));
    // "none" is a choice in its own right. It shows as "None" and keeps the conversation from
    // following the rose background set for every chat.
    prefs.set(QStringLiteral("chat_bg_7"), QStringLiteral("none"));
    EXPECT_EQ(screen->backgroundRow()->options().value, QStringLiteral("None"));

    EXPECT_EQ(screen->preview()->background(), ChatBackground::parse("none"));
    EXPECT_EQ(screen->preview()->thread(), std::optional<qint64>(7));

    tap(screen->backgroundRow());
    settle(400);
    auto* picker = top<BackgroundPicker>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), QStringLiteral("Background with Ann Lee"));
    ASSERT_TRUE(picker->sameRow());
    picker->samePick()->activate();
    drainEvents();
    // The fallback "absent" would come back if the key held nothing, so this shows that picking
    // Same stores an empty choice under the conversation's key.
    EXPECT_EQ(prefs.choice(QStringLiteral("chat_bg_7"), QStringLiteral("absent")), QString());
    EXPECT_EQ(screen->backgroundRow()->options().value, QStringLiteral("Same as every chat"));
    EXPECT_EQ(screen->preview()->background(), ChatBackground::parse("preset:rose")) << "every chat's, worn now";
}

TEST_F(ChatSettingsScreenTest, TheBubbleColoursHereStartWithSameAndStoreUnderTheConversationsKey)
{
    prefs.set(QStringLiteral("bubble"), QStringLiteral("green"));
    ChatSettingsScreen* screen = open({ann()});
    ASSERT_FALSE(screen->swatches()->ids().isEmpty());
    EXPECT_EQ(screen->swatches()->ids().first(), QString()) << "Same comes first";
    EXPECT_EQ(screen->swatches()->selected(), QString());

    // ASSERT_TRUE returns from the function it stands in, which must return void. Here it ends
    // only the lambda, and the test goes on with its next check.
    auto press = [screen](const QString& id) {
        auto* entry = qobject_cast<verrin::VerrinPressable*>(screen->swatches()->entry(id));
        ASSERT_TRUE(entry) << id.toStdString();
        entry->activate();
        drainEvents();
    };
    press(QStringLiteral("blue"));
    EXPECT_EQ(prefs.choice(QStringLiteral("bubble_7"), QString()), QStringLiteral("blue"));
    EXPECT_EQ(screen->swatches()->selected(), QStringLiteral("blue"));
    EXPECT_EQ(prefs.bubble(), QStringLiteral("green")) << "every chat keeps its colour";
    // The empty id is Same. The conversation's own colour is emptied, and bubbleChoice() for
    // thread 7 then falls back to the green of every chat.
    press(QString());
    EXPECT_EQ(prefs.choice(QStringLiteral("bubble_7"), QStringLiteral("absent")), QString());
    EXPECT_EQ(bubbleChoice(prefs, 7), QStringLiteral("green"));
    EXPECT_EQ(screen->swatches()->selected(), QString());
}

TEST_F(ChatSettingsScreenTest, OnThePhoneARowDialsAndTheCaptionsSpeakOfThePhone)
{
    onPhone = true;
    ChatSettingsScreen* screen = open({ann()});
    EXPECT_EQ(subtitle(screen->muteRow()), QStringLiteral("Messages still arrive, quietly."));
    EXPECT_EQ(screen->lookCaption()->text(),
              QStringLiteral("For this conversation alone. Every other conversation keeps what it wears."));
    // The clipboard is shared by the whole process and may still hold this number from another
    // test. A known text put there first makes any copying visible.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    tap(screen->personRows()[0]);
    settle(100);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// ---- The phone build's friend row

// The page as the phone build opens it: whether it runs on the phone is left to the phone facade.
class ChatSettingsFriendTest : public test::ChatSettingsFixture {
protected:
    // The answers go into the phone build rather than the fixture's calls, and before the page is
    // made, so that its first reads find them.
    ChatSettingsScreen* openOnPhone(test::PhoneBuild& phone, QVariantMap e2e)
    {
        e2e.insert("address", "+15550101");
        phone.answers.insert("e2e", e2e);
        phone.answers.insert("conversation", conversation());
        return place<ChatSettingsScreen>([this](QWidget* host) {
            ChatSettingsOptions o = options({ann()});
            // open() supplies a function returning the fixture's flag. Clearing it makes the page
            // find out for itself where it runs.
            o.onPhone = nullptr;
            return new ChatSettingsScreen(o, host);
        });
    }
};

struct FriendRowCase {
    const char* name;
    QVariantMap e2e;
    QString title;
    QString line;
    // Filled together with the choice: a case has both or neither.
    QString sheet;   // the choice sheet a tap opens; empty when the tap acts at once
    QString choice;  // its one choice
    QString stored;  // the friend state kept after the tap
    QString toast;   // empty when none
};

class ChatSettingsFriendRowTest : public ChatSettingsFriendTest, public ::testing::WithParamInterface<FriendRowCase> {};

TEST_P(ChatSettingsFriendRowTest, TheRowSaysWhereTheFriendshipStandsAndATapMovesIt)
{
    const FriendRowCase& c = GetParam();
    test::PhoneBuild phone;
    ChatSettingsScreen* screen = openOnPhone(phone, c.e2e);
    ASSERT_TRUE(screen->friendRow());
    EXPECT_EQ(screen->friendRow()->options().title, c.title);
    EXPECT_EQ(subtitle(screen->friendRow()), c.line);
    // The count is taken after the first reads, so any later rise comes from the tap.
    const int reads = int(phone.callsTo("e2e").size());

    tap(screen->friendRow());
    settle(400);
    if (!c.sheet.isEmpty()) {
        ASSERT_TRUE(top<ChoiceSheet>());
        ASSERT_TRUE(top<ChoiceSheet>()->title());
        EXPECT_EQ(top<ChoiceSheet>()->title()->text(), c.sheet);
        EXPECT_EQ(choiceTexts(), QStringList{c.choice});
        // Ending or withdrawing a friendship asks first, so the tap alone may not record a new
        // state.
        EXPECT_TRUE(friendSets.isEmpty()) << "nothing changes before the choice";
        choose(c.choice);
    }
    // Each entry is the address, an equals sign and the new state, such as "+15550101=want".
    // value() gives an empty string for an index out of range, so an empty list fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(friendSets.value(friendSets.size() - 1), "+15550101=" + c.stored);
    EXPECT_EQ(toastText(), c.toast);
    EXPECT_GT(phone.callsTo("e2e").size(), reads) << "the page reads again";
}

// Steps towards a friendship act at once and are toasted: no friendship becomes "want", and
// "invited" becomes "yes". Steps back, from "asked" or "yes", pass through a sheet with one
// choice, store an empty state and show no toast.
INSTANTIATE_TEST_SUITE_P(
    States, ChatSettingsFriendRowTest,
    ::testing::Values(
        FriendRowCase{"none_with_the_app",
                      {{"state", "none"}, {"hasVelan", true}},
                      "Add friend",
                      "Ann Lee has Velan Zududaviv too. Friends chat over the internet, encrypted, not by text.",
                      "",
                      "",
                      "want",
                      "Friend request sent to Ann Lee"},
        FriendRowCase{"invited",
                      {{"state", "on"}, {"friend", "invited"}},
                      "Accept friend request",
                      "Ann Lee asked. Friends chat over the internet, encrypted, not by text.",
                      "",
                      "",
                      "yes",
                      "You and Ann Lee are friends"},
        FriendRowCase{"asked",
                      {{"state", "on"}, {"friend", "asked"}},
                      "Friend request sent",
                      "Waiting for Ann Lee to accept. Tap to take it back.",
                      "Take back the friend request to Ann Lee?",
                      "Take back",
                      "",
                      ""},
        FriendRowCase{"friends",
                      {{"state", "on"}, {"friend", "yes"}},
                      "Friends",
                      "What you write to Ann Lee goes over the internet, encrypted, and as a text only where it "
                      "can't. Tap to stop being friends.",
                      "Stop being friends with Ann Lee? What you write to them goes as a text again.",
                      "Remove friend",
                      "",
                      ""}),
    test::NamedBy<&FriendRowCase::name>());

TEST_F(ChatSettingsFriendTest, NoFriendRowOnTheComputerOrForSomeoneWithoutTheApp)
{
    // The record says they are friends, so the only thing keeping the row away is that the page is
    // not on the phone. One row is then left in the privacy section.
    calls->on("e2e").answer(QVariantMap{{"address", "+15550101"}, {"state", "on"}, {"friend", "yes"}});
    ChatSettingsScreen* computer = open({ann()});
    ASSERT_TRUE(computer->privacySection());
    EXPECT_FALSE(computer->friendRow());
    EXPECT_EQ(computer->privacySection()->rows().size(), 1);

    test::PhoneBuild phone;
    // The second half turns this round: the page is on the phone, but the record has neither
    // "hasVelan" nor a friend state, so there is nobody to befriend through the app.
    ChatSettingsScreen* without = openOnPhone(phone, QVariantMap{{"state", "none"}});
    ASSERT_TRUE(without->privacySection());
    EXPECT_FALSE(without->friendRow());
}

}  // namespace
