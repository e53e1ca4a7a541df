// Replies: which texts ask something, the replies offered for them, the "Needs a
// reply" section, the chips over the composer writing into it, and on the phone
// the promise chip and the reminders of a message's menu.

#include "fake_calls.h"
#include "local_zone.h"
#include "phone_build.h"
#include "plugin_screen.h"
#include "plugins/conversation_plugins.h"
#include "plugins/plugin_chips.h"
#include "plugins/replies_plugin.h"
#include "recording_host.h"

#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

// `name` becomes the last part of the test's name, so it must be unique within its table and made
// of letters and digits.
struct AsksCase {
    const char* name;
    QString text;
    bool asks;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AsksCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const AsksCase& c, std::ostream* os)
{
    *os << c.name;
}

class AsksTable : public testing::TestWithParam<AsksCase> {};

TEST_P(AsksTable, TellsATextThatAsks)
{
    EXPECT_EQ(asksSomething(GetParam().text), GetParam().asks) << GetParam().text.toStdString();
}

// The pairs mark where word limits count. "Isabel" starts with "Is" but the word goes on, so it
// asks nothing. "filmkit" has "lmk" inside a word and is refused, while "lmkay" passes because
// only the start of that word is guarded. Leading blanks and letter case do not matter.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsksTable,
    testing::Values(AsksCase{"QuestionMark", "you there?", true}, AsksCase{"YesNoWordFirst", "  Is it ok", true},
                    AsksCase{"QuestionWordFirst", "When do we leave", true},
                    AsksCase{"QuestionWordInsideAWord", "Isabel says hi", false},
                    AsksCase{"LetMeKnow", "Dinner at 8, let me know", true},
                    AsksCase{"Thoughts", "thoughts on this", true}, AsksCase{"LmkInsideAWord", "filmkit", false},
                    AsksCase{"NoGuardAfterTheWord", "lmkay", true}, AsksCase{"StatementOnly", "I am home", false},
                    AsksCase{"Blank", "   ", false}),
    [](const testing::TestParamInfo<AsksCase>& info) { return std::string(info.param.name); });

struct RepliesCase {
    const char* name;
    QString text;
    QStringList replies;
};

void PrintTo(const RepliesCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepliesTable : public testing::TestWithParam<RepliesCase> {};

// The whole list is compared, so the number and the order of the replies are fixed along with
// their wording.
TEST_P(RepliesTable, OffersTheFirstSetThatFits)
{
    EXPECT_EQ(repliesFor(GetParam().text), GetParam().replies) << GetParam().text.toStdString();
}

// Several texts would fit more than one set, and the order of the tests inside `repliesFor`
// decides. "Thank you, how are you?" gets the thanks replies although it also asks. "typo" gets
// the same replies as "ok", so a leading "ty" inside a longer word is no thanks. "Dinner tomorrow
// at 7?" and the same text without the question mark get different sets: only the question is
// offered "Can we do later?".
INSTANTIATE_TEST_SUITE_P(
    Texts, RepliesTable,
    testing::Values(
        RepliesCase{"Thanks", "Thanks!", {"You're welcome!", QString::fromUtf16(u"Anytime \U0001F60A"), "No problem"}},
        RepliesCase{"ThanksComesFirst",
                    "Thank you, how are you?",
                    {"You're welcome!", QString::fromUtf16(u"Anytime \U0001F60A"), "No problem"}},
        RepliesCase{"TypoIsNoThanks", "typo", {QString::fromUtf16(u"\U0001F44D"), "Sounds good", "Haha"}},
        RepliesCase{"HowIsItGoing", "how's it going", {"Good, you?", "Doing well!", "Busy but good"}},
        RepliesCase{"WhereAreYou", "Where are you", {"On my way", "5 minutes away", "Running late, sorry!"}},
        RepliesCase{"CallMe", "pls call me", {"Calling now", "Can't talk, text me?", "Call you soon"}},
        RepliesCase{"MissYou", "MISS YOU", {QString::fromUtf16(u"\u2764\uFE0F"), "Love you too", "Miss you too"}},
        RepliesCase{
            "Congrats",
            "congrats!!",
            {QString::fromUtf16(u"Thank you! \U0001F389"), "Thanks so much!", QString::fromUtf16(u"\U0001F60A")}},
        RepliesCase{"SorryWithoutGuardAfter", "sorryyy", {"No worries!", "All good", "It's okay"}},
        RepliesCase{"YesNoQuestion", "Is it ok", {"Yes", "No", "Let me check"}},
        RepliesCase{"OpenQuestion", "When is it?", {"Let me check", "Not sure", "I'll get back to you"}},
        RepliesCase{"QuestionWithATime", "Dinner tomorrow at 7?", {"Sounds good!", "Works for me", "Can we do later?"}},
        RepliesCase{"TimeOnly", "Dinner tomorrow at 7", {"Sounds good!", "See you then", "Perfect"}},
        RepliesCase{"Anything", "ok", {QString::fromUtf16(u"\U0001F44D"), "Sounds good", "Haha"}}),
    [](const testing::TestParamInfo<RepliesCase>& info) { return std::string(info.param.name); });

struct PromiseCase {
    const char* name;
    QString text;
    // Times stay as text because the table is built before a fixture exists. The test body turns
    // them into local times once the fixture's zone is in place.
    const char* now;
    const char* at;  // null: no promise
    // Names the time that was promised, which can differ from the time of the reminder: "Today 3
    // PM" goes with a reminder at 14:45.
    QString label;
};

void PrintTo(const PromiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class PromiseTable : public testing::TestWithParam<PromiseCase> {
protected:
    // A fixture is built afresh for each case, so the zone is set before the body calls `localAt`
    // and is not left to the machine's own setting.
    LocalZone zone{"America/New_York"};
};

TEST_P(PromiseTable, FindsWhenToRemind)
{
    const PromiseCase& c = GetParam();
    const std::optional<ReminderChoice> choice = promiseIn(c.text, localAt(c.now));
    // A case without a promise ends here, since there is no choice whose time and label could be
    // read.
    if (!c.at) {
        EXPECT_EQ(choice, std::nullopt);
        return;
    }
    // This has to be an ASSERT: the next lines dereference `choice`, which an EXPECT would let run
    // on an empty optional.
    ASSERT_TRUE(choice) << c.text.toStdString();
    EXPECT_EQ(choice->at.toString(QStringLiteral("yyyy-MM-dd HH:mm")), QString::fromLatin1(c.at));
    EXPECT_EQ(choice->label, c.label);
}

// A promise with a clock time is reminded 15 minutes ahead: 15:00 gives 14:45. At 14:50 that
// moment has passed, so 15:00 itself is used. A day without a time means 09:00, so "today" at
// 10:00 gives nothing, and "later" is three hours on, 10:00 to 13:00. On 3 November the day lasts
// 25 hours: midnight plus 33 elapsed hours would land on 08:00 the next day, so the 09:00 expected
// here must come from the calendar.
INSTANTIATE_TEST_SUITE_P(
    Texts, PromiseTable,
    testing::Values(
        PromiseCase{"AllDayAtNine", "I'll send it tomorrow", "2024-11-14 10:00", "2024-11-15 09:00", "Tomorrow"},
        PromiseCase{"TooLateForAQuarterBefore", "I\u2019ll call you at 3pm", "2024-11-14 14:50", "2024-11-14 15:00",
                    "Today 3 PM"},
        PromiseCase{"AQuarterBefore", "gonna text you at 3pm", "2024-11-14 10:00", "2024-11-14 14:45", "Today 3 PM"},
        PromiseCase{"Later", "I'll check later", "2024-11-14 10:00", "2024-11-14 13:00", "Later"},
        PromiseCase{"NoActionWord", "I'll be there tomorrow", "2024-11-14 10:00", nullptr, ""},
        PromiseCase{"NoPromise", "send it tomorrow", "2024-11-14 10:00", nullptr, ""},
        PromiseCase{"TimeAlreadyGone", "I'll call today", "2024-11-14 10:00", nullptr, ""},
        // The clocks go back on 3 November 2024 in New York.
        PromiseCase{"OnTheDayTheClocksGoBack", "will do, I'll pay it tomorrow", "2024-11-03 10:00", "2024-11-04 09:00",
                    "Tomorrow"}),
    [](const testing::TestParamInfo<PromiseCase>& info) { return std::string(info.param.name); });

// The evening choice is 18:00, but it moves to the next day from 17:00 on, an hour before that
// time is reached. The evening stands before the morning in the list even when the morning comes
// first.
TEST(RemindTimes, TheEveningIsTomorrowsFromFiveOn)
{
    LocalZone zone("America/New_York");
    // Joins label and time into one string per choice, so a single comparison covers wording,
    // times, order and count.
    auto texts = [](const char* now) {
        QStringList out;
        for (const ReminderChoice& choice : remindTimes(localAt(now)))
            out.append(choice.label + QStringLiteral(" ") + choice.at.toString(QStringLiteral("MM-dd HH:mm")));
        return out;
    };
    EXPECT_EQ(texts("2024-11-14 16:59"),
              QStringList({"In an hour 11-14 17:59", "This evening 11-14 18:00", "Tomorrow morning 11-15 09:00"}));
    EXPECT_EQ(texts("2024-11-14 17:00"),
              QStringList({"In an hour 11-14 18:00", "Tomorrow evening 11-15 18:00", "Tomorrow morning 11-15 09:00"}));
    // On the day the clocks go back the morning after is still 09:00 on the calendar.
    EXPECT_EQ(texts("2024-11-02 23:30"),
              QStringList({"In an hour 11-03 00:30", "Tomorrow evening 11-03 18:00", "Tomorrow morning 11-03 09:00"}));
}

// Leaves `group` and `outgoing` at their defaults. A test that needs either sets it on the
// returned facts.
MessageFacts repliesFacts(const QString& text, const QStringList& senders, bool contact, bool unread)
{
    MessageFacts facts;
    facts.thread = 5;
    facts.senders = senders;
    facts.text = text;
    facts.contact = contact;
    facts.unread = unread;
    return facts;
}

TEST(RepliesSection, TakesUnreadQuestionsFromContactsOrFullNumbers)
{
    auto state = std::make_unique<AppState>(std::make_shared<MemoryPrefs>());
    const PluginPrefs prefs(AppStore(*state), QStringLiteral("replies"));
    RepliesPlugin plugin;
    const ListSection section = plugin.sections().front();
    EXPECT_EQ(section.id, QStringLiteral("reply"));
    EXPECT_FALSE(section.leavesMessages);
    // Follows the two steps a message goes through: the plugin's classifiers tag it, then the
    // section decides from facts, tags and preferences together. The tags are worked out anew on
    // each call, so none carry over between messages.
    auto takes = [&](const MessageFacts& facts) {
        QList<Tag> tags;
        for (const Classifier& classify : plugin.classifiers()) tags += classify(facts);
        return section.takes(facts, TagSet(tags), prefs);
    };
    // Punctuation does not count towards the length of a number: this one has eleven digits and is
    // taken, while "555-012-345" has nine and is refused. The five digits of "12345" pass only
    // because the sender is a contact.
    EXPECT_TRUE(takes(repliesFacts("Free tonight?", {"+1 (555) 012-3456"}, false, true)));
    EXPECT_FALSE(takes(repliesFacts("Free tonight?", {"555-012-345"}, false, true))) << "nine digits";
    EXPECT_TRUE(takes(repliesFacts("Free tonight?", {"12345"}, true, true))) << "a saved contact always may";
    EXPECT_FALSE(takes(repliesFacts("Free tonight?", {"+15550123456"}, false, false))) << "read";
    EXPECT_FALSE(takes(repliesFacts("See you", {"+15550123456"}, false, true)));

    MessageFacts group = repliesFacts("Free tonight?", {"+15550123456", "+15550123457"}, false, true);
    group.group = true;
    EXPECT_FALSE(takes(group)) << "no tag in a group";
    MessageFacts mine = repliesFacts("Free tonight?", {"+15550123456"}, false, true);
    mine.outgoing = true;
    EXPECT_FALSE(takes(mine)) << "my own question waits on nobody";

    // The facts below are those of the first accepted message, so the refusal can come only from
    // this switch.
    prefs.setFlag(QStringLiteral("tab"), false);
    EXPECT_FALSE(takes(repliesFacts("Free tonight?", {"+1 (555) 012-3456"}, false, true)));
}

// Nothing has been stored at first, so the full summary shows that all three switches default to
// on. With all of them off the summary is empty, with no separator left behind.
TEST(RepliesSettings, TheSummaryNamesTheSwitchesThatAreOn)
{
    auto state = std::make_unique<AppState>(std::make_shared<MemoryPrefs>());
    const PluginPrefs prefs(AppStore(*state), QStringLiteral("replies"));
    // The plugin is a temporary that is gone after this statement, so the page has to work without
    // it.
    const PluginSettingsPage page = RepliesPlugin().settingsPage();
    EXPECT_EQ(page.summary(prefs), QStringLiteral("Needs a reply \u00b7 Suggestions \u00b7 Reminders"));
    prefs.setFlag(QStringLiteral("suggest"), false);
    EXPECT_EQ(page.summary(prefs), QStringLiteral("Needs a reply \u00b7 Reminders"));
    prefs.setFlag(QStringLiteral("tab"), false);
    prefs.setFlag(QStringLiteral("nudge"), false);
    EXPECT_EQ(page.summary(prefs), QString());
}

// The composer of thread 40 with one person, as the thread builds it.
class RepliesComposerTest : public PluginScreen {
protected:
    // RepliesPlugin is the only plugin registered, so every widget and menu entry the tests see
    // comes from it. The 40 and "Ann" given here turn up again in the reminder the phone is asked
    // to set.
    RepliesComposerTest()
    {
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{std::make_shared<RepliesPlugin>()});
        plugins = std::make_unique<ConversationPlugins>(
            40, [] { return QList<Person>{Person("+15550001", QStringLiteral("Ann"))}; }, *registry);
    }

    // `incoming` is a text from the other person and `mine` one of the user's own. The tests pass
    // one and leave the other nullopt, which keeps the reply chips and the promise chip apart.
    QList<QWidget*> above(std::optional<QString> incoming, std::optional<QString> mine, const QString& draft = {})
    {
        return plugins->aboveComposer(context, incoming, mine, draft, QStringLiteral("Ann"));
    }
    QList<Choice> menuOf(const QString& body, bool outgoing)
    {
        return plugins->message(context, message(9, body, "+15550001", outgoing));
    }

    // Declared before `plugins`, which is built from it, so that it is destroyed after it.
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<ConversationPlugins> plugins;
};

TEST_F(RepliesComposerTest, AChosenReplyIsWrittenIntoTheComposerNotSent)
{
    UsingFakeCalls calls;
    QStringList written;
    // Takes the place of the composer: a chip's text arrives in this callback. Without a
    // PluginThread a chip has nowhere to write, which is the case the next test covers.
    new PluginThread(page, [&](const QString& text) { written << text; });
    const QList<QWidget*> made = above(QStringLiteral("Is it ok"), std::nullopt);
    ASSERT_EQ(made.size(), 1);
    auto* chips = qobject_cast<ReplyChips*>(made[0]);
    ASSERT_TRUE(chips);
    QStringList labels;
    // The labels carry a "Reply: " prefix that must not reach the composer. Chip 2 is labelled
    // "Reply: Let me check" but writes "Let me check".
    for (PluginChip* chip : chips->chips()) labels << chip->label();
    EXPECT_EQ(labels, QStringList({"Reply: Yes", "Reply: No", "Reply: Let me check"}));
    chips->chips()[2]->activate();
    EXPECT_EQ(written, QStringList({"Let me check"}));
    EXPECT_TRUE(calls->calls().isEmpty()) << "nothing is sent";

    EXPECT_TRUE(above(QStringLiteral("Is it ok"), std::nullopt, QStringLiteral("x")).isEmpty()) << "a draft hides them";
    EXPECT_TRUE(above(QStringLiteral(" \n "), std::nullopt).isEmpty()) << "a blank text gets none";
    // This is the stored form of the plugin's `suggest` flag: the plugin id and the flag joined
    // into one key, with "off" as the value. The text asked about next gave three chips above, so
    // only the switch can hide them.
    state.set(QStringLiteral("plugin_replies_suggest"), QStringLiteral("off"));
    EXPECT_TRUE(above(QStringLiteral("Is it ok"), std::nullopt).isEmpty());
}

// No PluginThread is created here, so activating the chip must be harmless as well as without
// effect.
TEST_F(RepliesComposerTest, ChipsOutsideAThreadDoNothing)
{
    ReplyChips chips({"Yes", "No", "Maybe"}, context);
    EXPECT_NO_THROW(chips.chips()[0]->activate());
}

// Uses the same promise text as the phone test below but makes no PhoneBuild, so the kind of build
// alone accounts for the missing chip. The menu stays empty for the same reason.
TEST_F(RepliesComposerTest, ThisComputerOffersNoPromiseChipAndNoReminders)
{
    UsingFakeCalls calls;
    EXPECT_TRUE(above(std::nullopt, QStringLiteral("I'll check later")).isEmpty());
    EXPECT_TRUE(menuOf(QStringLiteral("Call me tomorrow"), false).isEmpty());
}

TEST_F(RepliesComposerTest, ThePhoneOffersThePromiseChipAndSetsTheReminder)
{
    LocalZone zone("Europe/Berlin");
    // The zone has to be set before this line, because `localAt` reads the text as local time.
    // From 10:00, "later" leads to the 13:00 checked at the end.
    clock.setWall(localAt("2024-11-14 10:00").toMSecsSinceEpoch());
    PhoneBuild phone;
    show();
    const QList<QWidget*> made = above(std::nullopt, QStringLiteral("I'll check later"));
    ASSERT_EQ(made.size(), 1);
    auto* promise = qobject_cast<PromiseChip*>(made[0]);
    ASSERT_TRUE(promise);
    EXPECT_EQ(promise->chip()->text(), QStringLiteral("You promised something \u00b7 remind me later"));
    promise->chip()->activate();
    // The wording depends on the phone's answer, so once this toast has come the call is already
    // recorded and can be counted.
    EXPECT_TRUE(toastComes(QStringLiteral("I'll remind you")));
    ASSERT_EQ(phone.callsTo("remind").size(), 1);
    const QVariantMap asked = phone.callsTo("remind")[0].argumentMap();
    EXPECT_EQ(asked.value("thread"), 40);
    EXPECT_EQ(asked.value("title"), QStringLiteral("Follow up with Ann"));
    EXPECT_EQ(asked.value("body"), QStringLiteral("I'll check later"));
    EXPECT_EQ(asked.value("at"), localAt("2024-11-14 13:00").toMSecsSinceEpoch());

    // With the phone now answering false, the same chip must report the failure. `remind` is
    // called directly, without going through another activation.
    phone.answers.insert("remind", false);
    promise->remind();
    EXPECT_TRUE(toastComes(QStringLiteral("Couldn't set the reminder")));

    state.set(QStringLiteral("plugin_replies_nudge"), QStringLiteral("off"));
    EXPECT_TRUE(above(std::nullopt, QStringLiteral("I'll check later")).isEmpty());
}

// At 17:30 the evening choice has already moved to the next day, so the menu says "tomorrow
// evening" and its entry asks for 18:00 on the 15th.
TEST_F(RepliesComposerTest, ThePhonesMessageMenuRemindsAtTheThreeTimes)
{
    LocalZone zone("Europe/Berlin");
    clock.setWall(localAt("2024-11-14 17:30").toMSecsSinceEpoch());
    PhoneBuild phone;
    show();
    const QList<Choice> menu = menuOf(QStringLiteral("Call the bank"), false);
    QStringList labels;
    for (const Choice& choice : menu) labels << choice.label;
    EXPECT_EQ(labels,
              QStringList({"Remind me in an hour", "Remind me tomorrow evening", "Remind me tomorrow morning"}));

    menu[1].action();
    // The action returns nothing to wait on, so the test waits until the call shows up before
    // reading its arguments.
    waitUntil([&] { return phone.callsTo("remind").size() == 1; });
    const QVariantMap asked = phone.callsTo("remind")[0].argumentMap();
    // The menu's title carries no name, unlike the promise chip's "Follow up with Ann".
    EXPECT_EQ(asked.value("title"), QStringLiteral("Follow up"));
    EXPECT_EQ(asked.value("body"), QStringLiteral("Call the bank"));
    EXPECT_EQ(asked.value("at"), localAt("2024-11-15 18:00").toMSecsSinceEpoch());
    EXPECT_TRUE(toastComes(QStringLiteral("I'll remind you tomorrow evening")));
}

TEST(RepliesRemind, SaysWhenThePhoneCannotSetIt)
{
    UsingFakeCalls calls;  // this computer: the phone's reminder answers false at once
    auto host = std::make_shared<RecordingHost>(QStringLiteral("replies"));
    // `runTask` brings the coroutine to its end, so the checks below see its final state. The
    // failure is told through the host's `say`, which is why a RecordingHost is enough and no
    // screen is needed.
    runTask(RepliesPlugin::remind(host, 3, QStringLiteral("hi"), QDateTime::currentDateTime(),
                                  QStringLiteral("In an hour")));
    EXPECT_EQ(host->said, QStringList({"Couldn't set the reminder"}));
    EXPECT_EQ(calls->count("remind"), 0);
}

}  // namespace
