/*
 * Checks which conversations a view shows and in what order, on plain records with no screen
 * involved. `shownConversations` takes the list, the archived flag, the tab and the query, and
 * returns the matching rows with pinned ones first. The `ListSearch` passed along keeps folded
 * texts from one call to the next, so the table gives every query a new one, while the later tests
 * reuse one to see when it folds again. The last test sorts voice channels on their own.
 */
#include "chat/list/list_shown.h"

#include "list_fixture.h"
#include "test_names.h"

namespace velan::test {
namespace {

// Ids fall from 9 to 0 in list order, so an expected result reads downwards except where a pinned
// row moves up. 2 is pinned; 1 and 0 are archived and must stay out of the normal view, whatever
// the query.
QList<Conversation> listShownSample()
{
    return {
        ListPhone::record(9, {{"people", QVariantList{QVariantMap{{"address", "+15550001"}, {"name", "Ann Lee"}}}},
                              {"snippet", "see you"}}),
        ListPhone::record(8, {{"snippet", "The annual fee is due"}}),
        ListPhone::record(7, {{"name", "Annapolis trip"},
                              {"people", QVariantList{QVariantMap{{"address", "+15550002"}, {"name", "Bo"}},
                                                      QVariantMap{{"address", "+15550003"}, {"name", "Cy"}}}},
                              {"snippet", "ok"}}),
        ListPhone::record(6, {{"snippet", QStringLiteral("It\u2019s fine")}}),
        ListPhone::record(5, {{"snippet", "it's here"}}),
        ListPhone::record(4, {{"people", QVariantList{QVariantMap{{"address", "+1 (555) 010-0000"}, {"name", "Dee"}}}},
                              {"snippet", "hello"}}),
        ListPhone::record(3, {{"snippet", "call 55 now"}, {"draft", "Meet at\nnoon"}}),
        ListPhone::record(2, {{"snippet", "old"}, {"pinned", true}}),
        ListPhone::record(1, {{"snippet", "kept away"}, {"archived", true}, {"pinned", true}}),
        ListPhone::record(0, {{"snippet", "kept too"}, {"archived", true}}),
    };
}

struct SearchCase {
    const char* name;
    const char* query;
    QList<qint64> shown;
};

class ListSearchTable : public ::testing::TestWithParam<SearchCase> {};

// No tab is given, which stands for the main Messages list, and no plugins are involved.
TEST_P(ListSearchTable, ShowsTheMatchingRowsInOrder)
{
    const SearchCase& c = GetParam();
    const QList<Conversation> all = listShownSample();
    ListSearch search;
    QList<qint64> ids;
    for (const Conversation& row : shownConversations({all, false, std::nullopt, QString::fromUtf8(c.query)}, search))
        ids.append(row.id());
    EXPECT_EQ(ids, c.shown);
}

// "ann" finds 9 by its person and 8 by "annual", but not 7, whose group name alone has it. "55"
// finds only the snippet of 3, as two digits are too few to search addresses. "555" finds the
// addresses of 9, 7 and 4. "(555) 01" is compared as 55501, which is in 15550100000 but not in
// 15550001, so only 4 is left.
INSTANTIATE_TEST_SUITE_P(
    Queries, ListSearchTable,
    ::testing::Values(SearchCase{"EmptyPinnedFirst", "", {2, 9, 8, 7, 6, 5, 4, 3}},
                      SearchCase{"SpacesOnly", "  ", {2, 9, 8, 7, 6, 5, 4, 3}},
                      SearchCase{"NameAndSnippetNotGroupName", "ann", {9, 8}},
                      SearchCase{"FoldedCase", "ANN LEE", {9}},
                      SearchCase{"CurlyMatchesStraight", "it\u2019s", {6, 5}},
                      SearchCase{"StraightMatchesCurly", "it's", {6, 5}},
                      SearchCase{"Draft", "meet at", {3}},
                      SearchCase{"TwoDigitsNoDigitRule", "55", {3}},
                      SearchCase{"ThreeDigitsByAddress", "555", {9, 7, 4}},
                      SearchCase{"PunctuatedDigits", "(555) 01", {4}},
                      SearchCase{"PersonOfAGroup", "cy", {7}},
                      SearchCase{"Nothing", "zebra", {}}),
    NamedBy<&SearchCase::name>());

// The archived flag swaps the two sides instead of adding rows: none of the eight others may
// appear.
TEST(ListShownTest, TheArchivedViewShowsOnlyArchivedPinnedFirst)
{
    const QList<Conversation> all = listShownSample();
    ListSearch search;
    QList<qint64> ids;
    for (const Conversation& row : shownConversations({all, true, std::nullopt, QString()}, search)) ids.append(row.id());
    EXPECT_EQ(ids, (QList<qint64>{1, 0}));
}

TEST(ListShownTest, AnotherTabWithoutPluginsShowsNothing)
{
    const QList<Conversation> all = listShownSample();
    ListSearch search;
    // A tab id that no plugin answers for gives an empty list and does not fall back to Messages.
    EXPECT_TRUE(shownConversations({all, false, QStringLiteral("*hidden"), QString()}, search).isEmpty());
    // Ten records less the two archived ones.
    EXPECT_EQ(tabConversations(all, std::nullopt, nullptr).size(), 8);
}

TEST(ListShownTest, AChangedConversationIsFoldedAgainAndGoneOnesAreForgotten)
{
    QList<Conversation> all = listShownSample();
    ListSearch search;
    const ListQuery query = ListQuery::of(QStringLiteral("lunch"));
    EXPECT_FALSE(search.matches(all[0], query));
    // Same id, new snippet: the folded text of "see you" kept under 9 must not be used for it.
    all[0] = ListPhone::record(9, {{"snippet", "Lunch?"}});
    EXPECT_TRUE(search.matches(all[0], query));
    // Only the first record is named, so just its folded texts may remain; this keeps the search
    // from growing as conversations disappear.
    search.keepOnly(all.mid(0, 1));
    EXPECT_EQ(search.kept(), 1);
}

TEST(ListShownTest, ARecordReadAnewIsFoldedAgainThoughItsTextsMayReuseTheOldOnesMemory)
{
    ListSearch search;
    const ListQuery lunch = ListQuery::of(QStringLiteral("lunch"));
    // Whether the freed memory is used again is up to the allocator, so one round could pass by
    // luck; eight make a reuse likely. A search that recognised a text by its address and length
    // would then still see "dinner", which is as long as "lunch!".
    for (int round = 0; round < 8; ++round) {
        {
            // Texts of the same length, made on the heap: the later one's often lands where this one was.
            const Conversation before = ListPhone::record(9, {{"snippet", QString::fromLatin1("dinner")}});
            EXPECT_FALSE(search.matches(before, lunch));
        }
        const Conversation after = ListPhone::record(9, {{"snippet", QString::fromLatin1("lunch!")}});
        EXPECT_TRUE(search.matches(after, lunch)) << "round " << round;
        // A copy with other flags keeps what was folded.
        EXPECT_TRUE(search.matches(after.copyWith(true, true, true), lunch));
    }
}

// With times 5, 0 and 9 the order is c, a, b: a channel whose time is 0 goes last.
TEST(ListShownTest, VoiceChannelsComeMostRecentlyActiveFirst)
{
    auto channel = [](const char* room, qint64 lastMs) {
        VoiceRowFacts f;
        f.room = QString::fromLatin1(room);
        f.lastMs = lastMs;
        return f;
    };
    const QList<VoiceRowFacts> channels{channel("a", 5), channel("b", 0), channel("c", 9)};
    QStringList rooms;
    for (const VoiceRowFacts& f : sortedVoices(channels)) rooms.append(f.room);
    EXPECT_EQ(rooms, (QStringList{"c", "a", "b"}));
}

}  // namespace
}  // namespace velan::test
