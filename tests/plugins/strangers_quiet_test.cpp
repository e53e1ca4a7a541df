// Unknown numbers and quiet hours: the guess of what a stranger is, the line over
// the composer that only the phone shows, the quiet-hours summary and which
// sections have their conversations muted as texts arrive.

#include "fake_calls.h"
#include "phone_build.h"
#include "plugin_screen.h"
#include "plugins/conversation_plugins.h"
#include "plugins/quiet_plugin.h"
#include "plugins/strangers_plugin.h"
#include "shell/ui/common/text.h"

#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

// One row of the table: what strangerGuess() must return for a sender's number and text. The name
// becomes the test's suffix, so it may hold only letters, digits and underscores and must be
// unique in the table.
struct GuessCase {
    const char* name;
    QString number;
    QString text;
    QString guess;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside GuessCase; without it a
// failure would print the raw bytes of the row.
void PrintTo(const GuessCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuessTable : public testing::TestWithParam<GuessCase> {};

TEST_P(GuessTable, GuessesWhatTheSenderIs)
{
    EXPECT_EQ(strangerGuess(GetParam().number, GetParam().text), GetParam().guess);
}

// The rows pin the order of the checks. Spam wins even over an email address, which alone would
// mean a business. A short code is judged by digits only: 12-34-56 is eight characters but six
// digits and counts as one, 123-4567 has seven and does not, and Mom with none is a person. Only
// then do the words decide, and as whole words: "customers" is no match.
INSTANTIATE_TEST_SUITE_P(
    Senders, GuessTable,
    testing::Values(
        GuessCase{"SpamWhateverTheSender", "deals@shop.example", "You have won a prize! Visit claimnow.com", "spam"},
        GuessCase{"EmailAddress", "news@shop.example", "hello", "business"},
        GuessCase{"ShortCodeCountsDigitsOnly", "12-34-56", "hello", "business"},
        GuessCase{"SevenDigitsIsNoShortCode", "123-4567", "hello", "person"},
        GuessCase{"NameWithoutDigits", "Mom", "hello", "person"},
        GuessCase{"BusinessWordsInAnyCase", "+15551234567", "Your ORDER has shipped. Reply STOP to end", "business"},
        GuessCase{"WeAreWithAStraightApostrophe", "+15551234567", "We're open late", "business"},
        GuessCase{"IncWithItsPoint", "+15551234567", "Acme Inc. thanks you", "business"},
        GuessCase{"CustomersIsNoCustomer", "+15551234567", "our customers", "person"},
        GuessCase{"NoTextAtAll", "+15551234567", "", "person"},
        GuessCase{"NoTextFromAShortCode", "32665", "", "business"}),
    [](const testing::TestParamInfo<GuessCase>& info) { return std::string(info.param.name); });

// The composer of thread 40 with the people the test gives.
class StrangerLineTest : public PluginScreen {
protected:
    StrangerLineTest()
    {
        // StrangersPlugin is the only plugin here, so whatever stands above the composer comes
        // from it.
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{std::make_shared<StrangersPlugin>()});
        // The people are given as a function, not a list, so a test can assign to people and have
        // the next line() judge the new ones.
        plugins = std::make_unique<ConversationPlugins>(
            40, [this] { return people; }, *registry);
    }

    // Builds the line anew on each call and gives null when the plugin has nothing to show. The
    // default text holds "order", so it is guessed a business; passing nullopt for incoming lets
    // the user's own text, mine, be judged instead.
    StrangerLine* line(std::optional<QString> incoming = QStringLiteral("Your order has shipped"),
                       std::optional<QString> mine = std::nullopt)
    {
        const QList<QWidget*> made = plugins->aboveComposer(context, incoming, mine, {}, QStringLiteral("x"));
        return made.isEmpty() ? nullptr : qobject_cast<StrangerLine*>(made[0]);
    }

    // The order matters: plugins holds on to the registry and reads people through its function,
    // so it is declared last and destroyed first.
    QList<Person> people{Person("+15550001")};
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<ConversationPlugins> plugins;
};

TEST_F(StrangerLineTest, ThisComputerNeverShowsTheLine)
{
    // The calls are faked but no PhoneBuild exists, so the same stranger who gets a line in the
    // next test gets none here.
    UsingFakeCalls calls;
    EXPECT_EQ(line(), nullptr);
}

TEST_F(StrangerLineTest, ThePhoneShowsItOnlyForAStrangerAlone)
{
    // Makes this count as the phone for as long as it lives, so it has to come before the first
    // line().
    PhoneBuild phone;
    StrangerLine* shown = line();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->number(), QStringLiteral("+15550001"));
    EXPECT_EQ(shown->guess(), QStringLiteral("business"));
    EXPECT_EQ(shown->text()->text(), QStringLiteral("Not in your contacts \u00b7 looks like a business"));
    QStringList buttons;
    for (verrin::VerrinPressable* button : shown->buttons()) buttons << button->label();
    EXPECT_EQ(buttons, QStringList({"Save", "Block", "Not now"}));

    // The number has eight digits, too many for a short code, so the guess rests on the text
    // alone, and neither "see you" nor no text at all speaks for a business.
    EXPECT_EQ(line(std::nullopt, QStringLiteral("see you"))->guess(), QStringLiteral("person"))
        << "my text when none came";
    EXPECT_EQ(line(std::nullopt, std::nullopt)->guess(), QStringLiteral("person"));

    people = {Person("+15550001", QStringLiteral("Ann"))};
    EXPECT_EQ(line(), nullptr) << "a saved contact";
    people = {Person("+15550001"), Person("+15550002")};
    EXPECT_EQ(line(), nullptr) << "a group";
    people = {};
    EXPECT_EQ(line(), nullptr) << "nobody to guess";

    // Back to the lone stranger who had a line above, so that the stored flag is the only reason
    // for the null after notNow(). The key ends in the thread's id, 40, which keeps the choice to
    // this conversation.
    people = {Person("+15550001")};
    line()->notNow();
    EXPECT_EQ(state.values().value("plugin_strangers_away_40"), "on");
    EXPECT_EQ(line(), nullptr) << "put away for this conversation";
}

TEST_F(StrangerLineTest, SaveAndBlockTellHowTheyWent)
{
    PhoneBuild phone;
    show();
    // The call itself succeeds but answers false, which the line takes to mean that no app could
    // save the contact.
    phone.answers.insert("addContact", false);
    StrangerLine* shown = line();
    ASSERT_TRUE(shown);
    shown->save();
    EXPECT_TRUE(toastComes(QStringLiteral("No contacts app to save it in")));
    EXPECT_EQ(phone.callsTo("addContact").value(0).argumentMap().value("address"), "+15550001");

    // An empty answer is enough for a block to count as done, unlike addContact, where the
    // answer's value decides the toast.
    phone.answers.insert("setBlocked", QVariant());
    shown->block();
    EXPECT_TRUE(toastComes(QStringLiteral("Blocked")));
    EXPECT_EQ(phone.callsTo("setBlocked").value(0).argumentMap(),
              (QVariantMap{{"address", "+15550001"}, {"blocked", true}}));

    // Now the call fails instead of answering. The toast "Blocked" may still be up from the step
    // before, so the test waits for the new text before it looks at the tone.
    phone.failing.insert("setBlocked", QStringLiteral("the phone said no"));
    shown->block();
    waitUntil([&] { return toastText().value_or(QString()).startsWith(QStringLiteral("Couldn't block: ")); }, 3000);
    EXPECT_EQ(toastTone(), verrin::VerrinToastTone::danger);
}

// The switches are optional because unset and false differ: an unset one is never stored and the
// plugin falls back on its default, while false is stored as off.
struct SummaryCase {
    const char* name;
    std::optional<bool> kinds, hours, everyone;
    QString summary;
};

void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuietSummaryTable : public testing::TestWithParam<SummaryCase> {};

TEST_P(QuietSummaryTable, SaysWhatIsQuiet)
{
    auto state = std::make_unique<AppState>(std::make_shared<MemoryPrefs>());
    const PluginPrefs prefs(AppStore(*state), QStringLiteral("quiet"));
    const SummaryCase& c = GetParam();
    if (c.kinds) prefs.setFlag(QStringLiteral("kinds"), *c.kinds);
    if (c.hours) prefs.setFlag(QStringLiteral("hours"), *c.hours);
    if (c.everyone) prefs.setFlag(QStringLiteral("everyone"), *c.everyone);
    EXPECT_EQ(QuietPlugin().settingsPage().summary(prefs), c.summary);
}

// With nothing stored, kinds is on and hours is off. The switch for everyone counts only together
// with hours, so false, false, true is still "Off". When both parts apply, the night comes first
// and a middle dot joins them.
INSTANTIATE_TEST_SUITE_P(
    Switches, QuietSummaryTable,
    testing::Values(SummaryCase{"NothingStored", {}, {}, {}, "Spam and sales silent"},
                    SummaryCase{"KindsAndHoursOff", false, false, {}, "Off"},
                    SummaryCase{"EveryoneWithoutHoursIsNoNight", false, false, true, "Off"},
                    SummaryCase{
                        "StrangersAtNight", {}, true, {}, "Strangers quiet at night \u00b7 Spam and sales silent"},
                    SummaryCase{"EveryoneAtNight", false, true, true, "Quiet 10 PM\u20137 AM"}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

TEST(QuietIncoming, MutesSalesButNotScamsCodesOrNoSection)
{
    auto state = std::make_unique<AppState>(std::make_shared<MemoryPrefs>());
    const PluginPrefs prefs(AppStore(*state), QStringLiteral("quiet"));
    // The plugin gives one hook for incoming texts, and the calls below go straight to it with the
    // section already decided.
    const QList<Incoming> hooks = QuietPlugin().incoming();
    ASSERT_EQ(hooks.size(), 1);
    // True only if the hook answers with exactly one action, the mute. An empty list and a list
    // with anything more both count as false.
    auto mutes = [&](std::optional<QString> section) {
        return hooks[0](MessageFacts(), TagSet::empty(), section, prefs)
               == QList<IncomingAction>{IncomingAction::muteNotification()};
    };
    for (const char* section : {"spam", "political", "debt", "sales"})
        EXPECT_TRUE(mutes(QString::fromLatin1(section))) << section;
    for (const char* section : {"scams", "reminders", "codes", "reply"})
        EXPECT_FALSE(mutes(QString::fromLatin1(section))) << section;
    EXPECT_FALSE(mutes(std::nullopt));
    // The hook reads the switch from the same prefs at each call, so sales, muted a moment ago, is
    // let through now.
    prefs.setFlag(QStringLiteral("kinds"), false);
    EXPECT_FALSE(mutes(QStringLiteral("sales")));
}

}  // namespace
