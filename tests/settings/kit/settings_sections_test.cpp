// The registry through which the desktop adds its settings sections: order
// around the app's own, one registration per source, watch lists, and the
// sections meant for the other platform left out.

#include "core/app_state.h"
#include "fake_calls.h"
#include "run_task.h"
#include "test_names.h"
#include "settings/kit/settings_sections.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// Sets just what the tests filter and compare by; the title repeats the key.
SettingsSection sourcedSection(const QString& key, SettingsWhere where = SettingsWhere::everywhere)
{
    SettingsSection section;
    section.where = where;
    section.key = key;
    section.title = key;
    return section;
}

// Keeps the order of the list, so comparing keys also checks where each section was placed.
QStringList keysOf(const QList<SettingsSection>& sections)
{
    QStringList keys;
    for (const SettingsSection& section : sections) keys << section.key;
    return keys;
}

class SettingsSourcesTest : public ::testing::Test {
protected:
    ~SettingsSourcesTest() override
    {
        // The registry is static and outlives each test, so sources left in it would show up in
        // the next one. Removing a source that isn't registered does no harm.
        for (const SettingsSource& source : {a, b}) SettingsSources::remove(source);
    }

    test::UsingFakeCalls calls;  // this program's calls: sections for the computer are listed
    // A source is known by its owner together with its name, so another object with both the same
    // counts as this one. Its only section has the key "phone" but is meant for everywhere, so it
    // is listed on the computer.
    SettingsSource a{this, QStringLiteral("first"),
                     [] { return QList<SettingsSection>{sourcedSection(QStringLiteral("phone"))}; }};
    // Of its two sections just "kept" is listed on the computer; "pairing" is there to be left
    // out.
    SettingsSource b{this, QStringLiteral("after"), [] {
                         return QList<SettingsSection>{sourcedSection(QStringLiteral("kept"), SettingsWhere::computer),
                                                       sourcedSection(QStringLiteral("pairing"), SettingsWhere::phone)};
                     }};
    // These two only stand in watch lists and are compared by address.
    QObject x;
    QObject y;
};

TEST_F(SettingsSourcesTest, FirstSourcesThenTheOwnSectionsThenTheRest)
{
    const QList<SettingsSection> own{sourcedSection(QStringLiteral("me")),
                                     sourcedSection(QStringLiteral("android"), SettingsWhere::phone)};
    EXPECT_EQ(keysOf(SettingsSources::around(own)), QStringList{"me"}) << "a phone section is never listed here";
    SettingsSources::add(b);
    // Added after b, yet the true flag puts it before the app's own sections, so placement follows
    // the flag and not the order of the calls.
    SettingsSources::add(a, true);
    EXPECT_EQ(keysOf(SettingsSources::around(own)), (QStringList{"phone", "me", "kept"}));
}

TEST_F(SettingsSourcesTest, AddingAgainMovesTheSourceAndItsWatchList)
{
    SettingsSources::add(a, true, {&x, &y});
    SettingsSources::add(b, false, {&y});
    // The lists are joined in the order of the sources and duplicates stay: x and y from the first
    // source, then y again from the second.
    EXPECT_EQ(SettingsSources::watched(), (QList<QObject*>{&x, &y, &y}));

    // Equal to a in owner and name but with a builder that gives nothing. Adding it replaces a's
    // registration, moves it out of the first sources and drops x and y, so "phone" disappears and
    // "kept" remains.
    SettingsSource same{this, QStringLiteral("first"), [] { return QList<SettingsSection>{}; }};
    SettingsSources::add(same);
    EXPECT_EQ(keysOf(SettingsSources::around({})), (QStringList{"kept"})) << "once, among the after sources";
    EXPECT_EQ(SettingsSources::watched(), (QList<QObject*>{&y})) << "an empty watch list drops the old one";

    // The name matches but the owner is x, so it is another source.
    SettingsSources::remove(SettingsSource{&x, QStringLiteral("first"), {}});
    EXPECT_EQ(keysOf(SettingsSources::around({})), (QStringList{"kept"})) << "an unknown source changes nothing";
    // The registration of same is still there, without a watch list. The fixture's destructor
    // removes it through a, which has the same owner and name.
    SettingsSources::remove(b);
    EXPECT_TRUE(SettingsSources::watched().isEmpty());
}

TEST_F(SettingsSourcesTest, AModelHearsTheObjectsWatchedWhenItWasMadeUntilDisposed)
{
    AppState prefs, watched, later;
    SettingsSources::add(a, true, {&watched});
    SettingsSources::add(b, false, {&watched});
    SettingsModel& model = *SettingsModel::take(prefs);
    // Replaces b's watch list once the model exists. The model took its list when it was made, so
    // it goes on hearing watched and never hears later.
    SettingsSources::add(b, false, {&later});
    int told = 0;
    QObject::connect(&model, &SettingsModel::changed, [&] { ++told; });
    drainEvents();  // the first refresh's end
    // The first refresh may already have been told, so counting starts over from here.
    told = 0;

    watched.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_EQ(told, 1) << "listed twice, heard once";
    later.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_EQ(told, 1) << "watched only after the model was made";
    prefs.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_EQ(told, 2);

    // After the last give() neither the watched object nor the model's own store may reach a
    // listener, so told stays at 2 below.
    model.give();
    watched.set(QStringLiteral("theme"), QStringLiteral("light"));
    prefs.set(QStringLiteral("theme"), QStringLiteral("light"));
    EXPECT_EQ(told, 2);
}

TEST_F(SettingsSourcesTest, TheTokenOfARegistrationTakesItAway)
{
    const SettingsSources::Token first = SettingsSources::add(a, true, {&x});
    SettingsSources::add(b);
    // The token alone is enough to find the registration; its section and its watched object go
    // together, and b stays.
    SettingsSources::remove(first);
    EXPECT_EQ(keysOf(SettingsSources::around({})), QStringList{"kept"});
    EXPECT_TRUE(SettingsSources::watched().isEmpty());
    SettingsSources::remove(first);  // twice: nothing more happens
    EXPECT_EQ(keysOf(SettingsSources::around({})), QStringList{"kept"});
}

// Which sections are listed, whatever source gives them, by where they are meant for.
struct SettingsWhereCase {
    // Becomes the name of the test case, so it has to be unique and fit for a test name.
    const char* name;
    SettingsWhere where;
    bool onPhone;
    bool listed;
};

class SettingsWhereTest : public ::testing::TestWithParam<SettingsWhereCase> {};

TEST_P(SettingsWhereTest, ASectionIsListedOnlyWhereItIsMeantFor)
{
    const SettingsWhereCase& c = GetParam();
    test::UsingFakeCalls calls;
    // Which device the sections are listed for follows from the calls Sms uses, so the phone's
    // channel must be in place before around() is asked.
    if (c.onPhone) Sms::setCalls(Sms::phoneChannel());
    SettingsSource own{this, QStringLiteral("where"), [&c] { return QList<SettingsSection>{sourcedSection("s", c.where)}; }};
    SettingsSources::add(own);
    // One section comes from the app's own list and one from the source, both with the same where,
    // so they are listed or left out together: 2 or 0.
    EXPECT_EQ(SettingsSources::around({sourcedSection("own", c.where)}).size(), c.listed ? 2 : 0);
    // This suite has no clean-up of its own, and the source's builder refers to c, so it must not
    // stay registered after the test.
    SettingsSources::remove(own);
}

INSTANTIATE_TEST_SUITE_P(Where, SettingsWhereTest,
                         ::testing::Values(SettingsWhereCase{"everywhereOnTheComputer", SettingsWhere::everywhere, false, true},
                                           SettingsWhereCase{"computerOnTheComputer", SettingsWhere::computer, false, true},
                                           SettingsWhereCase{"phoneOnTheComputer", SettingsWhere::phone, false, false},
                                           SettingsWhereCase{"everywhereOnThePhone", SettingsWhere::everywhere, true, true},
                                           SettingsWhereCase{"phoneOnThePhone", SettingsWhere::phone, true, true},
                                           SettingsWhereCase{"computerOnThePhone", SettingsWhere::computer, true, false}),
                         test::NamedBy<&SettingsWhereCase::name>());

TEST(SettingsWhereText, NamesItsValue)
{
    EXPECT_EQ(settingsWhereText(SettingsWhere::everywhere), QStringLiteral("SettingsWhere.everywhere"));
    EXPECT_EQ(settingsWhereText(SettingsWhere::phone), QStringLiteral("SettingsWhere.phone"));
    EXPECT_EQ(settingsWhereText(SettingsWhere::computer), QStringLiteral("SettingsWhere.computer"));
}

TEST(SettingsGroupLabel, HeadingsOfTheGroups)
{
    test::UsingFakeCalls calls;
    // The heading doesn't follow from the key: "computer" is headed Phone, while "app" is headed
    // This computer.
    EXPECT_EQ(settingsGroupLabel(QStringLiteral("computer")), QStringLiteral("Phone"));
    EXPECT_EQ(settingsGroupLabel(QStringLiteral("messages")), QStringLiteral("Conversations"));
    EXPECT_EQ(settingsGroupLabel(QStringLiteral("app")), QStringLiteral("This computer"));
    // A key without a heading comes back unchanged.
    EXPECT_EQ(settingsGroupLabel(QStringLiteral("lab")), QStringLiteral("lab"));
}

}  // namespace
