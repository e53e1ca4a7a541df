// Quick actions: the day and time a text names (in a zone whose clocks change),
// its label, tracking numbers, phone numbers, street addresses, the chips a
// message gets on this computer and on the phone, and what pressing one does.

#include "fake_calls.h"
#include "local_zone.h"
#include "phone_build.h"
#include "plugin_screen.h"
#include "plugins/actions_plugin.h"
#include "plugins/plugin_chips.h"
#include "plugins/when_in.h"
#include "shell/art/app_icon.h"
#include "shell/ui/common/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

// Thursday.
const char* const kThursday = "2024-11-14 08:00";

// One text read at a given local moment. Both times are kept as strings because the table is built
// before a fixture has set the zone. If nothing is to be found, the flag and label of the case are
// not looked at.
struct WhenCase {
    const char* name;
    QString text;
    const char* now;
    const char* at;  // "yyyy-MM-dd HH:mm", or null for nothing found
    bool allDay;
    QString label;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Failures then print the case's name instead of the raw bytes of the struct.
void PrintTo(const WhenCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhenInTable : public testing::TestWithParam<WhenCase> {
protected:
    void SetUp() override
    {
        // Proves that the zone took effect: from 27 to 28 October there are 25 hours, 90,000
        // seconds, where a zone without the change gives 86,400. A failure here skips the test
        // body, since the cases about clock changes would mean nothing.
        ASSERT_EQ(QDate(2024, 10, 27).startOfDay().secsTo(QDate(2024, 10, 28).startOfDay()), 25 * 3600)
            << "the zone's clocks go back that day";
    }

    // A member, so it is set before SetUp and the test body turn strings into local times.
    LocalZone zone{"Europe/Berlin"};
};

TEST_P(WhenInTable, FindsTheDayAndTimeWithTheirLabel)
{
    const WhenCase& c = GetParam();
    const QDateTime now = localAt(c.now);
    const std::optional<FoundTime> found = whenIn(c.text, now);
    if (!c.at) {
        // The text after the check is evaluated only if the check fails, and then found holds a
        // value, so reading through it is valid.
        EXPECT_EQ(found, std::nullopt) << found->at.toString(Qt::ISODate).toStdString();
        return;
    }
    ASSERT_TRUE(found) << c.text.toStdString();
    EXPECT_EQ(found->at.toString(QStringLiteral("yyyy-MM-dd HH:mm")), QString::fromLatin1(c.at));
    EXPECT_EQ(found->allDay, c.allDay);
    // The label is made from the time that was found and the same now, because Today, Tomorrow and
    // weekday names depend on both.
    EXPECT_EQ(whenLabel(found->at, found->allDay, now), c.label);
}

// Mostly read on Thursday 14 November 2024. An hour without AM or PM is guessed: "at 5" is 17:00
// and "at 9" is 09:00, but dinner or tonight makes it 21:00. An hour already past moves to the
// next day. A weekday that is today means a week ahead, so Friday the 15th gives the 22nd. A month
// and day up to seven days back keeps its year, while eight days back moves to the next. Days past
// a month's end run over: 2/31 lands in February 2025, which has 28 days, and becomes 3 March.
INSTANTIATE_TEST_SUITE_P(
    Texts, WhenInTable,
    testing::Values(
        WhenCase{"TodayAlone", "today", kThursday, "2024-11-14 00:00", true, "Today"},
        WhenCase{"AnEarlyAtHourIsAfternoon", "today at 5", kThursday, "2024-11-14 17:00", false, "Today 5 PM"},
        WhenCase{"AtNine", "at 9", kThursday, "2024-11-14 09:00", false, "Today 9 AM"},
        WhenCase{"AtNineTonight", "at 9 tonight", kThursday, "2024-11-14 21:00", false, "Today 9 PM"},
        WhenCase{"DinnerAtNine", "dinner at 9", kThursday, "2024-11-14 21:00", false, "Today 9 PM"},
        WhenCase{"AtTwelve", "at 12", kThursday, "2024-11-14 12:00", false, "Today 12 PM"},
        WhenCase{"AtTwelveTonightStaysNoon", "at 12 tonight", kThursday, "2024-11-14 12:00", false, "Today 12 PM"},
        WhenCase{"AtFormWinsOverTheClock", "tomorrow at 15:30", kThursday, "2024-11-15 00:00", true, "Tomorrow"},
        WhenCase{"ClockWithADay", "tomorrow 15:30", kThursday, "2024-11-15 15:30", false, "Tomorrow 3:30 PM"},
        WhenCase{"ClockAloneIsNothing", "15:30", kThursday, nullptr, false, ""},
        WhenCase{"PastHourIsTomorrow", "at 9am", "2024-11-14 10:00", "2024-11-15 09:00", false, "Tomorrow 9 AM"},
        WhenCase{"MinutesAndMarker", "tmrw 9:30 p.m.", kThursday, "2024-11-15 21:30", false, "Tomorrow 9:30 PM"},
        WhenCase{"BadMinuteIsNothing", "friday 3:75pm", kThursday, nullptr, false, ""},
        WhenCase{"NumericDate", "12/25", kThursday, "2024-12-25 00:00", true, "Dec 25"},
        WhenCase{"NumericDateWithYear", "12/25/24", kThursday, "2024-12-25 00:00", true, "Dec 25"},
        WhenCase{"DayFirstIsNoDate", "25/12", kThursday, nullptr, false, ""},
        WhenCase{"ThirtyFirstOfFebruary", "2/31", kThursday, "2025-03-03 00:00", true, "Mar 3"},
        WhenCase{"FridayOnAFridayIsAWeekAhead", "friday", "2024-11-15 08:00", "2024-11-22 00:00", true, "Nov 22"},
        WhenCase{"NextFridayOnAThursday", "next friday", kThursday, "2024-11-15 00:00", true, "Tomorrow"},
        WhenCase{"WeekdayWithinTheWeek", "Tuesday at 7", kThursday, "2024-11-19 19:00", false, "Tue 7 PM"},
        WhenCase{"MonthAWeekBack", "Nov 20", "2024-11-27 08:00", "2024-11-20 00:00", true, "Nov 20"},
        WhenCase{"MonthMoreThanAWeekBack", "Nov 20", "2024-11-28 08:00", "2025-11-20 00:00", true, "Nov 20"},
        WhenCase{"FullMonthName", "December 1st", kThursday, "2024-12-01 00:00", true, "Dec 1"},
        WhenCase{"Sept", "sept 3", kThursday, "2025-09-03 00:00", true, "Sep 3"},
        WhenCase{"MonthDayOutOfRangeStopsTheSearch", "nov 40, friday at 3pm", kThursday, "2024-11-14 15:00", false,
                 "Today 3 PM"},
        WhenCase{"FriendIsNoFriday", "my friend is here", kThursday, nullptr, false, ""},
        WhenCase{"MonthIsNoMonday", "see you next month", kThursday, nullptr, false, ""},
        WhenCase{"MaybeIsNoMay", "maybe 5", kThursday, nullptr, false, ""},
        WhenCase{"SundayIsNoSun", "sunny 5 days", kThursday, nullptr, false, ""},
        // The clocks go back on 27 October 2024 and forward on 31 March 2024.
        WhenCase{"TomorrowOnTheDayTheClocksGoBack", "tomorrow", "2024-10-27 10:00", "2024-10-28 00:00", true,
                 "Tomorrow"},
        WhenCase{"TomorrowOnTheDayTheClocksGoForward", "tomorrow at 9am", "2024-03-31 10:00", "2024-04-01 09:00", false,
                 "Tomorrow 9 AM"},
        WhenCase{"NextMorningOverTheClocksGoingForward", "at 9am", "2024-03-30 22:00", "2024-03-31 09:00", false,
                 "Tomorrow 9 AM"},
        WhenCase{"WeekdayOverTheClocksGoingBack", "monday", "2024-10-26 12:00", "2024-10-28 00:00", true, "Mon"}),
    [](const testing::TestParamInfo<WhenCase>& info) { return std::string(info.param.name); });

// Days are counted by the calendar, not in spans of 24 hours: from 23:50 to 00:30 is forty minutes
// and still Tomorrow. Past days get a date, without a word such as yesterday.
TEST(WhenLabel, NamesDaysAheadAndBehindAndTheTime)
{
    LocalZone zone("America/New_York");
    const QDateTime now = localAt(kThursday);
    EXPECT_EQ(whenLabel(localAt("2024-11-13 18:00"), false, now), QStringLiteral("Nov 13 6 PM")) << "a day back";
    // The 20th is six days after Thursday the 14th and can go by its weekday. The 21st is a
    // Thursday again, so a bare weekday could be taken for today, and it gets its date.
    EXPECT_EQ(whenLabel(localAt("2024-11-20 00:00"), true, now), QStringLiteral("Wed"));
    EXPECT_EQ(whenLabel(localAt("2024-11-21 00:00"), true, now), QStringLiteral("Nov 21")) << "a week ahead";
    // The clocks go forward on 10 March 2024 in New York: that day has 23 hours.
    EXPECT_EQ(whenLabel(localAt("2024-03-11 00:30"), false, localAt("2024-03-10 23:50")),
              QStringLiteral("Tomorrow 12:30 AM"));
    // A full hour drops its minutes, other times keep them, and hour 0 is written as 12.
    EXPECT_EQ(whenClock(localAt("2024-11-14 19:00")), QStringLiteral("7 PM"));
    EXPECT_EQ(whenClock(localAt("2024-11-14 09:30")), QStringLiteral("9:30 AM"));
    EXPECT_EQ(whenClock(localAt("2024-11-14 00:00")), QStringLiteral("12 AM"));
}

// The expected result holds both carrier and link, so a right number behind a wrong address fails.
// An empty optional means the text must give no tracking at all.
struct TrackingCase {
    const char* name;
    QString text;
    std::optional<Tracking> found;
};

void PrintTo(const TrackingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrackingTable : public testing::TestWithParam<TrackingCase> {};

TEST_P(TrackingTable, FindsTheCarriersPage)
{
    EXPECT_EQ(trackingIn(GetParam().text), GetParam().found) << GetParam().text.toStdString();
}

// A UPS number may be in lower case, is put in capitals in the link, and must not follow a letter.
// USPS digits may come in groups, which are joined: five fours and a two make 22, while the 18 of
// the short case are refused. Twelve digits alone could be many things, so FedEx must be named as
// well, and 13 digits do not count even then.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrackingTable,
    testing::Values(
        TrackingCase{"UpsInLowerCase", "your parcel 1z999aa10123456784 ships",
                     Tracking{"UPS", "https://www.ups.com/track?tracknum=1Z999AA10123456784"}},
        TrackingCase{"UpsInsideAWord", "x1Z999AA10123456784", std::nullopt},
        TrackingCase{"UspsInGroups", "USPS: 9400 1000 0000 0000 0000 00",
                     Tracking{"USPS", "https://tools.usps.com/go/TrackConfirmAction?tLabels=9400100000000000000000"}},
        TrackingCase{"UspsTooShort", "9400 1000 0000 0000 00", std::nullopt},
        TrackingCase{"FedexLengthAlone", "ref 123456789012", std::nullopt},
        TrackingCase{"FedexNamed", "FedEx shipped 123456789012 today",
                     Tracking{"FedEx", "https://www.fedex.com/fedextrack/?trknbr=123456789012"}},
        TrackingCase{"FedexOddLength", "fedex 1234567890123", std::nullopt}),
    [](const testing::TestParamInfo<TrackingCase>& info) { return std::string(info.param.name); });

// Used by both the phone number and the street address tables, which each expect one piece of the
// text or nothing.
struct FoundCase {
    const char* name;
    QString text;
    std::optional<QString> found;
};

void PrintTo(const FoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class NumberTable : public testing::TestWithParam<FoundCase> {};

TEST_P(NumberTable, FindsANorthAmericanNumber)
{
    // The number comes back as it was written, with brackets, spaces and a leading +1 kept, so the
    // result can be shown on a chip as the sender typed it.
    EXPECT_EQ(numberIn(GetParam().text), GetParam().found) << GetParam().text.toStdString();
}

// An area code and a separator before the last four digits are both required, so ten digits in a
// row and a seven-digit number are refused. A slash in front rules a number out as well, and the
// full stop that ends a sentence is left off.
INSTANTIATE_TEST_SUITE_P(Texts, NumberTable,
                         testing::Values(FoundCase{"Parentheses", "call (555) 123-4567 now",
                                                   QStringLiteral("(555) 123-4567")},
                                         FoundCase{"CountryCode", "+1 555 123 4567", QStringLiteral("+1 555 123 4567")},
                                         FoundCase{"Dots", "555.123.4567.", QStringLiteral("555.123.4567")},
                                         FoundCase{"NoSeparatorBeforeTheLastFour", "5551234567", std::nullopt},
                                         FoundCase{"NoAreaCode", "call 555-1234", std::nullopt},
                                         FoundCase{"AfterASlash", "ref 1/555-123-4567", std::nullopt}),
                         [](const testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

class AddressTable : public testing::TestWithParam<FoundCase> {};

TEST_P(AddressTable, FindsAStreetAddress)
{
    EXPECT_EQ(addressIn(GetParam().text), GetParam().found) << GetParam().text.toStdString();
}

// Needs a house number, a name and a street word with a capital: "Oak St" counts, "oak st" does
// not. A unit, city, state and postcode are taken along if they follow, and the match stops before
// "tonight". The closing full stop is dropped while the one inside "N." stays. A number after a
// hash sign is not a house number.
INSTANTIATE_TEST_SUITE_P(
    Texts, AddressTable,
    testing::Values(FoundCase{"CityStateZip", "Party at 42 Oak St, Springfield, IL 62704 tonight",
                              QStringLiteral("42 Oak St, Springfield, IL 62704")},
                    FoundCase{"TrailingPoint", "I'm at 12 N. Main Street.", QStringLiteral("12 N. Main Street")},
                    FoundCase{"Unit", "5 Elm Rd, Apt 4B, Boston MA", QStringLiteral("5 Elm Rd, Apt 4B, Boston MA")},
                    FoundCase{"StreetWordInLowerCase", "12 oak st", std::nullopt},
                    FoundCase{"AfterAHash", "#12 Oak St", std::nullopt},
                    FoundCase{"NoStreetWord", "Room 101 is ready", std::nullopt}),
    [](const testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

// Kind and label are joined into one string, so a single list comparison covers which chips
// appear, what they say and their order. An empty list means no chips.
struct ActionsCase {
    const char* name;
    QString text;
    QStringList labels;  // kind: label
};

void PrintTo(const ActionsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActionsTable : public testing::TestWithParam<ActionsCase> {
protected:
    LocalZone zone{"Europe/Berlin"};
};

TEST_P(ActionsTable, OffersTheChipsInOrder)
{
    QStringList labels;
    for (const MessageAction& action : actionsIn(GetParam().text, localAt(kThursday)))
        labels.append(action.kind + QStringLiteral(": ") + action.label);
    EXPECT_EQ(labels, GetParam().labels) << GetParam().text.toStdString();
}

// Shows which finds suppress others. A code leaves only its own chip, so "tomorrow" and the help
// number in that text give none, and a tracking number hides the call. A bare "today" is a day
// that whenIn finds, yet without a time it makes no event. Read on a Thursday, "friday at 7pm"
// becomes Tomorrow 7 PM.
INSTANTIATE_TEST_SUITE_P(
    Texts, ActionsTable,
    testing::Values(ActionsCase{"Everything",
                                "Dinner friday at 7pm, 42 Oak St, call 555-123-4567",
                                {"event: Tomorrow 7 PM", "map: Open in Maps", "call: Call 555-123-4567"}},
                    ActionsCase{"CodeHidesTheCallAndTheDate",
                                "Your verification code is 4829, valid until tomorrow. Help: 555-123-4567",
                                {"code: Copy 4829"}},
                    ActionsCase{
                        "TrackingHidesTheCall", "FedEx 123456789012, questions 555-123-4567", {"track: Track FedEx"}},
                    ActionsCase{"TodayAloneIsNoEvent", "see you today", {}}, ActionsCase{"Nothing", "hello there", {}}),
    [](const testing::TestParamInfo<ActionsCase>& info) { return std::string(info.param.name); });

TEST(ActionsIn, AnEventCarriesTheWholeTextAndItsTime)
{
    LocalZone zone("Europe/Berlin");
    const QList<MessageAction> actions = actionsIn("Lunch\nfriday at 1pm?", localAt(kThursday));
    ASSERT_EQ(actions.size(), 1);
    // The action keeps the line break and the question mark. Shortening to a one-line title
    // happens later, when the chip is run.
    EXPECT_EQ(actions[0].value, "Lunch\nfriday at 1pm?");
    EXPECT_EQ(actions[0].time, localAt("2024-11-15 13:00"));
    EXPECT_FALSE(actions[0].allDay);
}

// The chips of one message as the thread builds them.
class ActionChipsTest : public PluginScreen {
protected:
    // Goes through the plugin's own fills, as a thread would, so the tests also cover how the
    // plugin registers its chips. The result is empty if the text gives nothing for the current
    // platform.
    QList<QWidget*> chipsFor(const QString& text)
    {
        MessagePlace place;
        place.facts.thread = 7;
        place.facts.text = text;
        QList<QWidget*> made;
        for (const auto& fill : plugin.fills()) {
            // Gives null for a fill that belongs to another slot, which is then passed over.
            if (const auto* build = slot::messageUnder.builderOf(*fill))
                made += (*build)(context, place, PluginPrefs(store, plugin.id()));
        }
        return made;
    }
    // These are the labels on the chips, not those of the actions: the event's "Tomorrow 7 PM"
    // becomes "Add to calendar, Tomorrow 7 PM". Null or another kind of widget gives an empty
    // list, so a wrong type shows up as a failed comparison, not a crash.
    static QStringList labelsOf(QWidget* made)
    {
        QStringList labels;
        auto* chips = qobject_cast<ActionChips*>(made);
        if (!chips) return labels;
        for (PluginChip* chip : chips->chips()) labels.append(chip->label());
        return labels;
    }

    ActionsPlugin plugin;
    // Names a time, a street and a phone number but no code or tracking number, either of which
    // would hide the call chip.
    const QString everything = QStringLiteral("Dinner friday at 7pm, 42 Oak St, call 555-123-4567");
};

TEST_F(ActionChipsTest, ThisComputerShowsOnlyCodesAndTracking)
{
    UsingFakeCalls calls;
    EXPECT_TRUE(chipsFor(everything).isEmpty()) << "calendar, map and call are the phone's";
    // The text names a day as well, but on this computer the tracking chip is the one left.
    const QList<QWidget*> tracked = chipsFor(QStringLiteral("Dinner friday, FedEx 123456789012"));
    ASSERT_EQ(tracked.size(), 1);
    EXPECT_EQ(labelsOf(tracked[0]), QStringList({"Track FedEx"}));

    show();
    qobject_cast<ActionChips*>(tracked[0])->chips()[0]->activate();
    // The link is opened through a call that may arrive after activate() returns, so the test
    // waits for it before reading its argument.
    waitUntil([&] { return calls->count("openLink") == 1; });
    EXPECT_EQ(calls->last("openLink")->arg("url"), "https://www.fedex.com/fedextrack/?trknbr=123456789012");
}

TEST_F(ActionChipsTest, CopyingACodePutsItOnTheClipboardKeptFromHistories)
{
    UsingFakeCalls calls;
    show();
    const QList<QWidget*> made = chipsFor(QStringLiteral("Your login code is 482913"));
    ASSERT_EQ(made.size(), 1);
    auto* chips = qobject_cast<ActionChips*>(made[0]);
    EXPECT_EQ(chips->chips()[0]->text(), QStringLiteral("Copy 482913"));
    chips->chips()[0]->activate();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("482913"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard may return null here, and the next line reads through the pointer.
    ASSERT_TRUE(data);
    // The mark that clipboard managers such as KDE's look for to keep an entry out of their
    // history. The plain text is set next to it, so pasting still works.
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied 482913"));
}

TEST_F(ActionChipsTest, ThePhoneShowsEveryChipAndTellsWhatItHasNoAppFor)
{
    LocalZone zone("Europe/Berlin");
    // Must come before the chips are built, because day, time and label are worked out then. With
    // the clock on Thursday the 14th, "friday at 7pm" is the 15th at 19:00. The zone has to be set
    // earlier still, as this line already converts a local time.
    clock.setWall(localAt(kThursday).toMSecsSinceEpoch());
    // Also needed before chipsFor: being on the phone is what adds the calendar, map and call
    // chips.
    PhoneBuild phone;
    // A phone that answers false has no app for the request, and the chip then tells the user so
    // in a toast.
    phone.answers.insert("openMap", false);
    show();
    const QList<QWidget*> made = chipsFor(everything);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(labelsOf(made[0]), QStringList({"Add to calendar, Tomorrow 7 PM", "Open in Maps", "Call 555-123-4567"}));
    auto* chips = qobject_cast<ActionChips*>(made[0]);
    EXPECT_EQ(chips->chips()[0]->icon()->icon().name, std::string_view("calendar-plus"));

    chips->chips()[0]->activate();
    waitUntil([&] { return phone.callsTo("addEvent").size() == 1; });
    const QVariantMap event = phone.callsTo("addEvent")[0].argumentMap();
    EXPECT_EQ(event.value("title"), everything);
    // The start is passed in milliseconds since the epoch, so this comparison depends on the zone
    // set at the top of the test.
    EXPECT_EQ(event.value("begin"), localAt("2024-11-15 19:00").toMSecsSinceEpoch());
    EXPECT_EQ(event.value("allDay"), false);
    EXPECT_EQ(event.value("notes"), everything);
    EXPECT_EQ(toastText(), std::nullopt) << "the calendar took it";

    chips->chips()[1]->activate();
    waitUntil([&] { return phone.callsTo("openMap").size() == 1; });
    EXPECT_EQ(phone.callsTo("openMap")[0].argumentMap().value("place"), "42 Oak St");
    // Waits for the toast, since it can appear only once the phone's answer has come back.
    EXPECT_TRUE(toastComes(QStringLiteral("No map app to open it")));

    chips->chips()[2]->activate();
    waitUntil([&] { return phone.callsTo("dial").size() == 1; });
    EXPECT_EQ(phone.callsTo("dial")[0].argumentMap().value("address"), "555-123-4567");
}

TEST_F(ActionChipsTest, AnEventsTitleIsOneLineOfSixtyAtMost)
{
    PhoneBuild phone;
    phone.answers.insert("addEvent", false);
    show();
    const QString text = QStringLiteral("Team lunch\r\nfriday at 1pm, ") + QString(80, u'x');
    // Built directly from a ready-made action, so neither the search for dates nor the clock plays
    // a part in what is checked here.
    ActionChips chips({MessageAction{"event", "Fri 1 PM", text, localAt("2024-11-15 13:00"), false}}, context);
    chips.run(chips.actions()[0]);
    waitUntil([&] { return phone.callsTo("addEvent").size() == 1; });
    const QString title = phone.callsTo("addEvent")[0].argumentMap().value("title").toString();
    // The line break, two characters, becomes one space. The opening words then take 26 characters
    // and 34 of the x's fill up the 60, after which the ellipsis is added as a 61st.
    EXPECT_EQ(title, (QStringLiteral("Team lunch friday at 1pm, ") + QString(80, u'x')).left(60) + QChar(0x2026));
    EXPECT_TRUE(toastComes(QStringLiteral("No calendar app to add it to")));
}

TEST_F(ActionChipsTest, ChipsWrapOntoFurtherLines)
{
    PhoneBuild phone;
    // value(0) gives null for an empty list and the cast passes null on, so the assertion below
    // catches both no chips and a widget of another type.
    auto* chips = qobject_cast<ActionChips*>(chipsFor(everything).value(0));
    ASSERT_TRUE(chips);
    chips->resize(2000, chips->heightForWidth(2000));
    show();
    // 2000 pixels hold the three chips side by side, which makes this the height of a single line.
    const int oneLine = chips->heightForWidth(2000);
    // At its narrowest each chip takes a line of its own, so three chips must be higher than two
    // lines.
    EXPECT_GT(chips->heightForWidth(chips->minimumSizeHint().width()), 2 * oneLine) << "one chip to a line";
    chips->resize(2000, oneLine);
    drainEvents();
    // The first and last chip at the same height means that nothing wrapped. Events are drained
    // before this so that the new size has reached the chips' positions.
    EXPECT_EQ(chips->chips()[0]->y(), chips->chips()[2]->y());
    EXPECT_GT(chips->chips()[1]->x(), chips->chips()[0]->geometry().right());
}

}  // namespace
