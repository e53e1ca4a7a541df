// Finding settings by the words of their sections and rows.

#include "core/app_state.h"
#include "fake_calls.h"
#include "settings/settings_search.h"
#include "test_names.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// Tests the settings search from the inside out: how a text is split into words and matched, which
// sections and rows a query finds and in what order, and which entries a pane offers. The sections
// are built by hand and need no widgets, so the searches get a null host. Hits are turned into
// short strings, "key" for a section and "key:label" for a row or card, so that one comparison
// checks both content and order.
struct SettingsMatchCase {
    const char* name;
    const char* query;
    const char* text;
    bool match;
};

class SettingsMatchTest : public ::testing::TestWithParam<SettingsMatchCase> {};

TEST_P(SettingsMatchTest, EveryQueryWordBeginsAWordOfTheText)
{
    const SettingsMatchCase& c = GetParam();
    // Read as UTF-8 because some cases hold a curly apostrophe or an umlaut.
    EXPECT_EQ(settingsMatch(QString::fromUtf8(c.query), QString::fromUtf8(c.text)), c.match);
}

// A word may match only from its start: "51" finds "510", but "pear" does not find "Appearance".
// Two query words may land on the same word, as "the" and "them" both do on "Theme". A query
// without any words, such as "" or "!!", matches nothing, even where the text holds the same
// signs.
INSTANTIATE_TEST_SUITE_P(
    Words, SettingsMatchTest,
    ::testing::Values(SettingsMatchCase{"prefix", "app", "Appearance System theme", true},
                      SettingsMatchCase{"anyOrder", "theme dark", "Dark mode theme", true},
                      SettingsMatchCase{"oneWordServesTwo", "the them", "Theme", true},
                      SettingsMatchCase{"notInsideAWord", "pear", "Appearance", false},
                      SettingsMatchCase{"everyWordNeeded", "dark blue", "Dark theme", false},
                      SettingsMatchCase{"capitals", "APPEAR", "Appearance", true},
                      SettingsMatchCase{"curlyApostrophe", "phone’s", "This phone's address", true},
                      SettingsMatchCase{"punctuationOnly", "!!", "!! anything", false},
                      SettingsMatchCase{"emptyQuery", "", "Appearance", false},
                      SettingsMatchCase{"otherScripts", "über", "Über uns", true},
                      SettingsMatchCase{"digits", "51", "510 kb/s stereo", true}),
    test::NamedBy<&SettingsMatchCase::name>());

// Words come out in small letters, and several separators in a row leave no empty word between
// them. The sign in "2×" is neither letter nor digit, so only "2" stays.
TEST(SettingsWords, SplitAtWhatIsNeitherLetterNorDigit)
{
    EXPECT_EQ(settingsWords(QStringLiteral("Enter-sends, “now”!  2×")),
              (QStringList{"enter", "sends", "now", "2"}));
    EXPECT_TRUE(settingsWords(QStringLiteral(" ·· ")).isEmpty());
}

// The pane and the summary are copied into the functions, so they outlive the call and ignore the
// host and the model they are given.
SettingsSection searchSection(const QString& key, const QString& title, SettingsPane pane, QString summary = {})
{
    SettingsSection section;
    section.key = key;
    section.title = title;
    section.summary = [summary](const SettingsModel&) { return summary; };
    section.pane = [pane](QWidget*, SettingsModel&) { return pane; };
    return section;
}

// A hit without a label stands for the section itself.
QStringList hitNames(const QList<SettingsHit>& hits)
{
    QStringList out;
    for (const SettingsHit& hit : hits) out << hit.section.key + (hit.label ? QLatin1Char(':') + *hit.label : QString());
    return out;
}

// The order of the members matters: the fake calls are in place before the preferences and the
// model are made, and go away after them.
class SettingsSearchTest : public ::testing::Test {
protected:
    test::UsingFakeCalls calls;
    AppState prefs;
    SettingsModel model{prefs};
};

TEST_F(SettingsSearchTest, SectionsFirstThenRowsFoundByLabelTextOrSectionTitle)
{
    const QList<SettingsSection> sections{
        searchSection("appearance", "Appearance",
                      {PaneItem::card("Look", {PaneItem::row(nullptr, "Theme", "Light, dark or the system's")}),
                       PaneItem::card("Appearance", {PaneItem::row(nullptr, "Text size")})},
                      "System theme"),
        searchSection("messages", "Messages",
                      {PaneItem::card("Writing", {PaneItem::toggle(nullptr, "Enter sends", "Dark theme aside", true, {})})}),
    };
    EXPECT_EQ(hitNames(searchSettings(nullptr, model, sections, "app")),
              (QStringList{"appearance", "appearance:Look", "appearance:Theme", "appearance:Text size"}))
        << "the section title is part of every row's text; a card titled like its section adds nothing";
    // Both words must be found in one entry. The section itself has "theme" in its summary but no
    // "dark", so only its row is a hit.
    EXPECT_EQ(hitNames(searchSettings(nullptr, model, sections, "theme dark")),
              (QStringList{"appearance:Theme", "messages:Enter sends"}));
    // "Text size" is not found, so a section's summary counts for the section alone, while its
    // title counts for its rows too.
    EXPECT_EQ(hitNames(searchSettings(nullptr, model, sections, "system")),
              (QStringList{"appearance", "appearance:Theme"})) << "the summary finds the section";
}

TEST_F(SettingsSearchTest, ALabelOnceASectionAndOwnPagesOnlyByTitleAndSummary)
{
    SettingsSection own = searchSection("archived", "Archived", {PaneItem::row(nullptr, "Archived chats")}, "Nothing archived");
    // Having a page of its own keeps the section's rows out of the search: "chats" does not find
    // "Archived chats", though the pane holds that row.
    own.page = [](QWidget*, SettingsModel&) { return static_cast<QWidget*>(nullptr); };
    const QList<SettingsSection> sections{
        searchSection("a", "A", {PaneItem::row(nullptr, "Chats kept"), PaneItem::card("", {PaneItem::row(nullptr, "Chats kept")})}),
        searchSection("b", "B", {PaneItem::row(nullptr, "Chats kept")}),
        own,
    };
    // Section "a" has the label twice, once loose and once in a card, and gives one hit. The same
    // label in "b" is a hit of its own.
    EXPECT_EQ(hitNames(searchSettings(nullptr, model, sections, "chats")), (QStringList{"a:Chats kept", "b:Chats kept"}));
    EXPECT_EQ(hitNames(searchSettings(nullptr, model, sections, "nothing")), (QStringList{"archived"}));
}

// Every row matches through its section's title, so 5 sections and 5 × 12 = 60 rows compete for
// the places. All five sections come first and the rows fill what is left, so the cut falls on
// rows only.
TEST_F(SettingsSearchTest, AtMostFortyHitsSectionsFirst)
{
    QList<SettingsSection> sections;
    for (int s = 0; s < 5; ++s) {
        QList<PaneItem> rows;
        for (int r = 0; r < 12; ++r) rows << PaneItem::row(nullptr, QStringLiteral("Row %1").arg(r));
        sections << searchSection(QString::number(s), QStringLiteral("Same %1").arg(s), {PaneItem::card("", rows)});
    }
    const QList<SettingsHit> hits = searchSettings(nullptr, model, sections, "same");
    ASSERT_EQ(hits.size(), kSettingsHitsAtMost);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(hits[i].label) << i;
    EXPECT_TRUE(hits[5].label);
}

// A titled card gives an entry with an empty text, followed by its rows. An untitled card gives
// only its rows, and free views give nothing, inside a card or outside.
TEST_F(SettingsSearchTest, PageEntriesReadTitledCardsAndRowsButNoFreeViews)
{
    const SettingsPane pane{PaneItem::card("Card", {PaneItem::row(nullptr, "Row", "Its text"),
                                                    PaneItem::views("x", [](QWidget*) { return QList<QWidget*>{}; })}),
                            PaneItem::card("", {PaneItem::row(nullptr, "Untitled card's row")}),
                            PaneItem::views("free", {})};
    EXPECT_EQ(pageEntries(pane), (QList<QPair<QString, QString>>{
                                     {"Card", ""}, {"Row", "Its text"}, {"Untitled card's row", ""}}));
}

}  // namespace
