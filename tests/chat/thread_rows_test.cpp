// The rows of a thread's message list: runs, status lines, notice lines, day
// headings and the rows of an empty thread and of more history.

#include "chat/thread_rows.h"

#include "fake_clock.h"
#include "shell/art/icons.h"
#include "thread_fixture.h"

#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

using TM = ThreadMessages;
using RowKind = ThreadRow::Kind;

// Keeps the maps in the order given, so callers list the newest first. The defaults are a
// one-to-one thread with Ann and with each ability on; a test changes the facts before building.
ThreadRowFacts rowsFacts(const QVariantList& maps)
{
    ThreadRowFacts facts;
    for (const QVariant& m : maps) facts.messages.append(Message::from(m.toMap()));
    facts.people = {Person("+15550101", QStringLiteral("Ann"))};
    facts.can = ThreadAbilities{true, true, true};
    return facts;
}

// The bubble and notice rows, in list order (newest first).
QList<ThreadRow> rowsOfMessages(const QList<ThreadRow>& rows)
{
    // Drops the day, hello and older rows, so that for a list of messages the index of a row is
    // the index of its message.
    QList<ThreadRow> out;
    for (const ThreadRow& r : rows)
        if (r.kind == RowKind::bubble || r.kind == RowKind::notice) out.append(r);
    return out;
}

QStringList rowsKinds(const QList<ThreadRow>& rows)
{
    // Indexed by the number of the kind, so the names must stand in the order of the enum, and a
    // kind added there needs a name here.
    static const char* names[] = {"bubble", "notice", "day", "hello", "older"};
    QStringList out;
    for (const ThreadRow& r : rows) out.append(names[int(r.kind)]);
    return out;
}

// The fake clock fixes what counts as today, which "Today" and "Yesterday" depend on.
class ThreadRowsTest : public ::testing::Test {
protected:
    FakeClock clock;  // "today" is the clock's day
};

// A run needs the same side, the same address, the same day and a gap under three minutes. Most
// cases break a single one of these and keep the others, so a failure points to the part of the
// rule that changed.
TEST_F(ThreadRowsTest, TwoNeighboursJoinOneRunOnlyWhenTheRunRuleHolds)
{
    struct Case {
        const char* name;
        QVariantMap older;
        QVariantMap newer;
        bool joins;
        bool dayBetween;
    };
    // The limit itself is outside the run: 179,000 ms joins and 180,000 ms splits. The midnight
    // pair is only 90 seconds apart, so the change of day alone splits it. Addresses are compared
    // as written, which is why "5550101" doesn't join "+15550101".
    const qint64 nine = TM::at(0, 9, 0);
    const Case cases[] = {
        {"2 min 59 s apart", TM::incoming(1, nine), TM::incoming(2, nine + 179'000), true, false},
        {"3 min apart", TM::incoming(1, nine), TM::incoming(2, nine + 180'000), false, false},
        {"mine, 1 min apart", TM::mine(1, nine), TM::mine(2, nine + 60'000), true, false},
        {"across midnight", TM::incoming(1, TM::at(-1, 23, 59)), TM::incoming(2, TM::at(0, 0, 0, 30)), false, true},
        {"mine beside theirs", TM::mine(1, nine), TM::incoming(2, nine + 1000), false, false},
        {"theirs beside mine", TM::incoming(1, nine), TM::mine(2, nine + 1000), false, false},
        {"other address", TM::incoming(1, nine), TM::incoming(2, nine + 1000, {{"address", "+15550102"}}), false,
         false},
        {"same number written otherwise", TM::incoming(1, nine),
         TM::incoming(2, nine + 1000, {{"address", "5550101"}}), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The newer message goes in first, as the list runs from newest to oldest, so bubbles[0]
        // is the newer one.
        const QList<ThreadRow> rows = ThreadRows::build(rowsFacts({c.newer, c.older}));
        const QList<ThreadRow> bubbles = rowsOfMessages(rows);
        ASSERT_EQ(bubbles.size(), 2);
        const ThreadRow& newer = bubbles[0];
        const ThreadRow& older = bubbles[1];
        // The outer ends of the pair are ends of a run in either case. Only the two inner flags
        // depend on the join, and they have to agree.
        EXPECT_TRUE(older.first);
        EXPECT_EQ(older.last, !c.joins);
        EXPECT_EQ(newer.first, !c.joins);
        EXPECT_TRUE(newer.last);
        // A heading follows the messages of its day in this list, which puts it above them on a
        // screen that draws the newest at the bottom. A pair across midnight therefore has two
        // headings.
        EXPECT_EQ(rowsKinds(rows), c.dayBetween ? QStringList({"bubble", "day", "bubble", "day"})
                                                : QStringList({"bubble", "bubble", "day"}));
    }
}

TEST_F(ThreadRowsTest, ANoticeLineSplitsTheRunAroundIt)
{
    // All three messages come from one address within two seconds, so nothing but the notice can
    // split them.
    const qint64 nine = TM::at(0, 9, 0);
    const QList<ThreadRow> rows = rowsOfMessages(ThreadRows::build(rowsFacts({
        TM::incoming(3, nine + 2000),
        TM::incoming(2, nine + 1000, {{"notice", "background"}}),
        TM::incoming(1, nine),
    })));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].kind, RowKind::notice);
    // The messages on both sides are runs of one, first and last at once.
    for (const int i : {0, 2}) {
        EXPECT_TRUE(rows[i].first) << i;
        EXPECT_TRUE(rows[i].last) << i;
    }
    // A notice that is not a line ("undecryptable") is a bubble and joins.
    const QList<ThreadRow> plain = rowsOfMessages(ThreadRows::build(rowsFacts({
        TM::incoming(2, nine + 1000, {{"notice", "undecryptable"}}),
        TM::incoming(1, nine),
    })));
    EXPECT_EQ(plain[0].kind, RowKind::bubble);
    EXPECT_FALSE(plain[0].first);
}

// Each case is the only message and is mine, so it is also the one that shows its delivery.
// "failed" adds the reason when there is one and the invitation to tap only when a retry is
// possible. An empty state and one that means nothing for a sent message both read as "Sent".
TEST_F(ThreadRowsTest, StatusLinesFollowTheStateAndTheNewestOfMine)
{
    struct Case {
        const char* state;
        QString why;
        bool retryable;
        QString status;
        bool retry;
    };
    const qint64 t = TM::at(0, 13, 7);
    const Case cases[] = {
        {"sending", {}, true, "Sending…", false},
        {"waiting", {}, true, "Waiting for your phone", false},
        {"failed", {}, true, "Not sent. Tap to try again.", true},
        {"failed", "no signal", true, "Not sent: no signal. Tap to try again.", true},
        {"failed", "no signal", false, "Not sent: no signal", false},
        {"failed", {}, false, "Not sent", false},
        {"read", {}, true, "Read · 1:07 PM", false},
        {"delivered", {}, true, "Delivered · 1:07 PM", false},
        {"sent", {}, true, "Sent · 1:07 PM", false},
        {"", {}, true, "Sent · 1:07 PM", false},
        {"downloading", {}, true, "Sent · 1:07 PM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.why.toStdString());
        QVariantMap extra{{"state", c.state}};
        // An empty reason is left out of the map, so these cases test a missing "why" and not a
        // blank one.
        if (!c.why.isEmpty()) extra.insert("why", c.why);
        ThreadRowFacts facts = rowsFacts({TM::mine(1, t, extra)});
        // The first two abilities move together, so the cases don't depend on which of them the
        // message kind uses.
        facts.can = ThreadAbilities{c.retryable, c.retryable, false};
        const ThreadRow row = ThreadRows::build(facts)[0];
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.retry, c.retry);
    }
}

TEST_F(ThreadRowsTest, OnlyTheNewestOfMineShowsItsDeliveryOthersTheirTimeAtTheEndOfARun)
{
    // The newest message of mine is a notice, so message 6 becomes the anchor and shows
    // "Delivered". Message 4 was read, yet it shows only 9:30 because it is not the anchor.
    // Message 3 is one second older and inside the same run, so it shows nothing. Sending and
    // failed messages keep their status lines wherever they stand.
    const qint64 t = TM::at(0, 9, 0);
    const QList<ThreadRow> rows = rowsOfMessages(ThreadRows::build(rowsFacts({
        TM::mine(7, t + 60 * 60'000, {{"notice", "key"}}),      // my notice line is skipped
        TM::mine(6, t + 50 * 60'000, {{"state", "delivered"}}),  // the anchor
        TM::incoming(5, t + 40 * 60'000),
        TM::mine(4, t + 30 * 60'000, {{"state", "read"}}),       // ends a run: its time
        TM::mine(3, t + 30 * 60'000 - 1000, {{"state", "read"}}),  // inside the run: nothing
        TM::mine(2, t + 20 * 60'000, {{"state", "sending"}}),
        TM::mine(1, t, {{"state", "failed"}, {"kind", "mms"}}),
    })));
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0].kind, RowKind::notice);
    EXPECT_EQ(rows[1].status, "Delivered · 9:50 AM");
    EXPECT_EQ(rows[2].status, "9:40 AM");
    EXPECT_EQ(rows[3].status, "9:30 AM");
    EXPECT_EQ(rows[4].status, std::nullopt);
    EXPECT_EQ(rows[5].status, "Sending…");
    EXPECT_EQ(rows[6].status, "Not sent. Tap to try again.");
    // A message still being sent offers no plugins, while one that failed does.
    EXPECT_FALSE(rows[5].plugins);
    EXPECT_TRUE(rows[6].plugins);

    // A picture message retries through its resend operation only.
    ThreadRowFacts facts = rowsFacts({TM::mine(1, t, {{"state", "failed"}, {"kind", "mms"}})});
    // With the first flag off a failed mms can't be retried, though the second is still on, and
    // its status loses the invitation to tap.
    facts.can = ThreadAbilities{false, true, true};
    EXPECT_FALSE(ThreadRows::build(facts)[0].retry);
    EXPECT_EQ(ThreadRows::build(facts)[0].status, "Not sent");
    // With no message of mine there is no anchor.
    EXPECT_EQ(ThreadRows::statusAnchor(rowsFacts({TM::incoming(1, t)}).messages), std::nullopt);
}

// The name is chosen in steps. A message of mine gives "You", and a one-to-one thread gives its
// one person. A group looks the address up among the senders, falls back to the bare address and,
// when that is empty too, to "They". A group event skips all this and shows its body as it came.
TEST_F(ThreadRowsTest, NoticeLinesNameWhoDidWhat)
{
    struct Case {
        const char* name;
        QVariantMap message;
        QList<Person> people;
        QHash<QString, Person> senders;
        QString text;
        const LucideIcon* icon;
    };
    const qint64 t = TM::at(0, 9, 0);
    const Person ann("+15550101", QStringLiteral("Ann"));
    const Person bob("+15550102", QStringLiteral("Bob"));
    // Has no name, so the number stands in for it. In the one-to-one case the message itself comes
    // from +15550101 but the line says +15550103: there the person of the thread decides, not the
    // address.
    const Person nameless("+15550103");
    const Case cases[] = {
        {"my key", TM::mine(1, t, {{"notice", "key"}}), {ann}, {}, "You sent your encryption key", &icons::keyRound},
        {"their key", TM::incoming(1, t, {{"notice", "key"}}), {ann}, {}, "Ann sent an encryption key",
         &icons::keyRound},
        {"one-to-one background", TM::incoming(1, t, {{"notice", "background"}}), {ann}, {},
         "Ann changed the chat background", &icons::image},
        {"my background", TM::mine(1, t, {{"notice", "background"}}), {ann}, {}, "You changed the chat background",
         &icons::image},
        {"nameless contact", TM::incoming(1, t, {{"notice", "background"}}), {nameless}, {},
         "+15550103 changed the chat background", &icons::image},
        {"known sender", TM::incoming(1, t, {{"notice", "key"}, {"address", "+15550102"}}), {ann, bob},
         {{"+15550102", bob}}, "Bob sent an encryption key", &icons::keyRound},
        {"sender without a name", TM::incoming(1, t, {{"notice", "key"}, {"address", "+15550103"}}), {ann, bob},
         {{"+15550103", nameless}}, "+15550103 sent an encryption key", &icons::keyRound},
        {"unknown in a group", TM::incoming(1, t, {{"notice", "key"}, {"address", "+15550109"}}), {ann, bob}, {},
         "+15550109 sent an encryption key", &icons::keyRound},
        {"nobody in a group", TM::incoming(1, t, {{"notice", "background"}, {"address", ""}}), {ann, bob}, {},
         "They changed the chat background", &icons::image},
        {"group event", TM::incoming(1, t, {{"notice", "group"}, {"body", "Ann added Bob"}}), {ann, bob}, {},
         "Ann added Bob", &icons::users},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadRowFacts facts = rowsFacts({c.message});
        facts.people = c.people;
        facts.senders = c.senders;
        // Taken from the number of people, so the cases with Ann and Bob follow the group rules
        // and the others the one-to-one rules.
        facts.group = c.people.size() > 1;
        const ThreadRow row = ThreadRows::build(facts)[0];
        EXPECT_EQ(row.kind, RowKind::notice);
        EXPECT_EQ(row.text, c.text);
        // Compares pointers, so the row must refer to the shared icon itself and not to a copy.
        EXPECT_EQ(row.icon, c.icon);
    }
}

TEST_F(ThreadRowsTest, DayHeadingsStandAboveTheOldestMessageOfEachDay)
{
    // Two messages today, one yesterday and one thirty days back make three headings. Each stands
    // after the last row of its day, so the first comes at index 2, behind the messages of 10:00
    // and 8:00.
    const QList<ThreadRow> rows = ThreadRows::build(rowsFacts({
        TM::incoming(4, TM::at(0, 10, 0)),
        TM::incoming(3, TM::at(0, 8, 0)),
        TM::incoming(2, TM::at(-1, 22, 0)),
        TM::incoming(1, TM::at(-30, 9, 0)),
    }));
    EXPECT_EQ(rowsKinds(rows), QStringList({"bubble", "bubble", "day", "bubble", "day", "bubble", "day"}));
    EXPECT_EQ(rows[2].text, "Today");
    EXPECT_EQ(rows[4].text, "Yesterday");
    EXPECT_EQ(rows[2].day, QDateTime::fromMSecsSinceEpoch(TM::at(0, 8, 0)).date());
    // The key comes from the date alone, so a heading keeps it when older messages of the same day
    // push it further along the list.
    EXPECT_EQ(rows[2].key, "d:" + rows[2].day.toString(Qt::ISODate));
}

TEST_F(ThreadRowsTest, AnEmptyThreadSaysHelloAndMoreHistoryLoadsAtTheTop)
{
    // With no messages the greeting is the only row, without even a day heading.
    ThreadRowFacts empty = rowsFacts({});
    const QList<ThreadRow> hello = ThreadRows::build(empty);
    ASSERT_EQ(hello.size(), 1);
    EXPECT_EQ(hello[0].kind, RowKind::hello);
    EXPECT_EQ(hello[0].text, "Say hello.");

    ThreadRowFacts more = rowsFacts({TM::incoming(1, TM::at(0, 9, 0))});
    // The loading row comes last in the list, behind the oldest day heading, which is the top of
    // the thread.
    more.more = true;
    const QList<ThreadRow> rows = ThreadRows::build(more);
    EXPECT_EQ(rowsKinds(rows), QStringList({"bubble", "day", "older"}));
    EXPECT_EQ(rows.last().text, "Loading earlier messages…");
}

TEST_F(ThreadRowsTest, BubblesCarryTheirSenderReactionsEditsAndLooks)
{
    const qint64 t = TM::at(0, 9, 0);
    const Person bob("+15550102", QStringLiteral("Bob"));
    // The five messages lie within four seconds, so time and day split nothing here; the runs end
    // where the address or the side changes. Messages 5 and 4 are one run of Bob's, and message 3
    // is a run of its own.
    ThreadRowFacts facts = rowsFacts({
        TM::incoming(5, t + 4000, {{"address", "+15550102"}}),
        TM::incoming(4, t + 3000, {{"address", "+15550102"}, {"state", "pending_download"}, {"kind", "mms"}}),
        TM::incoming(3, t + 2000, {{"address", "+15550109"}}),
        TM::mine(2, t + 1000, {{"edited", true}}),
        TM::mine(1, t, {{"edited", true}, {"state", "waiting"}, {"kind", "waiting"}, {"address", ""}}),
    });
    facts.group = true;
    facts.senders = {{"+15550102", bob}};
    // Messages are named here by kind and id, as in "sms:2", the same form that the row keys take.
    facts.corrected = {"sms:2"};
    facts.reactions = {{"sms:5", {Reaction{"👍", "+15550109", {}}}}};
    facts.editingKey = "sms:2";
    facts.playedKey = "sms:5";
    facts.revealed = {"sms:3"};
    const QList<ThreadRow> rows = rowsOfMessages(ThreadRows::build(facts));
    ASSERT_EQ(rows.size(), 5);

    // Bob's run of two: his name over the first (older), his avatar beside the last (newer).
    EXPECT_EQ(rows[1].sender, "Bob");
    EXPECT_FALSE(rows[1].showAvatar);
    EXPECT_EQ(rows[0].sender, std::nullopt);
    EXPECT_TRUE(rows[0].showAvatar);
    EXPECT_EQ(rows[0].person->label(), "Bob");
    EXPECT_EQ(rows[0].reactions.size(), 1);
    // Follows playedKey, which names this message, and needs effects to be on, as they are by
    // default.
    EXPECT_TRUE(rows[0].animate);
    // Offered because the message still waits for its download and the ability is on; the end of
    // the test takes the ability away.
    EXPECT_TRUE(rows[1].retryDownload);
    // An unknown sender is named by the address and has no person.
    EXPECT_EQ(rows[2].sender, "+15550109");
    // The address is not among the senders, so there is text to show but no person to take an
    // avatar from.
    EXPECT_EQ(rows[2].person, std::nullopt);
    // Message 3 is in the revealed set and message 5 is not, so only the latter still hides its
    // ink.
    EXPECT_FALSE(rows[2].inkHidden);
    EXPECT_TRUE(rows[0].inkHidden);
    // Mine carry no sender; edits say whether the correction went.
    EXPECT_EQ(rows[3].sender, std::nullopt);
    // Both of my messages were edited, but only message 2 is among the corrected ones, so message
    // 1 says no more than "Edited".
    EXPECT_EQ(rows[3].edited, "Edited · correction sent");
    EXPECT_TRUE(rows[3].editing);
    EXPECT_EQ(rows[4].edited, "Edited");
    EXPECT_EQ(rows[4].status, "Waiting for your phone");
    EXPECT_FALSE(rows[4].plugins);

    // Switching effects off stops the animation although playedKey still names the message.
    facts.effects = false;
    EXPECT_FALSE(rowsOfMessages(ThreadRows::build(facts))[0].animate);
    // The message is still waiting for its download, so the missing ability alone removes the
    // retry.
    facts.can.retryDownload = false;
    EXPECT_FALSE(rowsOfMessages(ThreadRows::build(facts))[1].retryDownload);
}

TEST_F(ThreadRowsTest, RowKeysStayPutWhenOlderMessagesArriveAndNeverRepeat)
{
    QVariantList page;
    // Messages half an hour apart, id 1 at 0:30 and id 30 at 15:00, all on one day. The first 20
    // are ids 30 to 11, so the narrow list ends with the heading of a day that the wide list
    // continues for ten more messages. The heading moves from index 20 to index 30 and has to keep
    // its key.
    for (int id = 30; id >= 1; --id) page.append(TM::incoming(id, TM::at(0, 0, 0) + qint64(id) * 3'600'000 / 2));
    const QList<ThreadRow> newer = ThreadRows::build(rowsFacts(page.mid(0, 20)));
    const QList<ThreadRow> wider = ThreadRows::build(rowsFacts(page));
    QStringList before;
    for (const ThreadRow& r : newer) before.append(r.key);
    QStringList after;
    // Keeps only the keys known before, in their new order, so a lost, renamed or reordered row
    // makes the lists differ.
    for (const ThreadRow& r : wider)
        if (before.contains(r.key)) after.append(r.key);
    EXPECT_EQ(after, before);  // every earlier row is still there, in the same order

    // One message sent twice by the phone still gives distinct keys.
    const QList<ThreadRow> twice =
        ThreadRows::build(rowsFacts({TM::incoming(1, TM::at(0, 9, 1)), TM::incoming(1, TM::at(0, 9, 0))}));
    // The first in the list, here the newer one, keeps the plain key, and the repeat gets a
    // number. Without it two rows would share one key.
    EXPECT_EQ(twice[0].key, "sms:1");
    EXPECT_EQ(twice[1].key, "sms:1#2");
}

}  // namespace
