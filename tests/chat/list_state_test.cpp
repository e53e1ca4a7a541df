/*
 * Drives the list's state against a faked phone and a clock moved by hand. A load asks for 40
 * conversations, then for pages of 250 at the offset each answer names, until an answer names
 * none; a change on the phone leads to a short read of the newest 40 after a pause. Answers queued
 * with `next` are used before the standing ones from `on` or `serve`, so they must be queued
 * before the read starts. Results come through the event loop, so tests wait or drain events
 * before they check.
 */
#include "list_fixture.h"

#include "core/phone_errors.h"
#include "test_names.h"

namespace velan::test {
namespace {

using ListStateTest = ListTest;

// 600 conversations make four pages: 40, 250 and 250 reach offset 540, and the fourth brings the
// remaining 60. Pinned ones are asked for with the first page only.
TEST_F(ListStateTest, ReadsFortyThenPagesOfTwoHundredFiftyUntilTheLastPage)
{
    ListPhone::serve(*calls, 600);
    open();
    waitUntil([&] { return !state->loading() && state->conversations(); });
    const auto pages = calls->callsTo("conversationsPage");
    ASSERT_EQ(pages.size(), 4);
    const QList<std::pair<qint64, qint64>> expected{{40, 0}, {250, 40}, {250, 290}, {250, 540}};
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i]->arg("limit").toLongLong(), expected[i].first) << i;
        EXPECT_EQ(pages[i]->arg("offset").toLongLong(), expected[i].second) << i;
        EXPECT_EQ(pages[i]->arg("pinned").toBool(), i == 0) << i;
        EXPECT_FALSE(pages[i]->arg("archived").toBool());
    }
    EXPECT_EQ(state->conversations()->size(), 600);
    EXPECT_EQ(state->conversations()->front().id(), 600);
    EXPECT_TRUE(std::is_sorted(state->conversations()->begin(), state->conversations()->end(),
                               [](const Conversation& a, const Conversation& b) { return a.ms() > b.ms(); }))
        << "newest first across the pages";
    EXPECT_FALSE(state->more());
    EXPECT_FALSE(state->error());
}

TEST_F(ListStateTest, ShowsTheFirstPageWhileOlderPagesAreStillComing)
{
    ListPhone::serve(*calls, 300);
    calls->next("conversationsPage").reply(FakeCalls::Reply::computed([](const FakeCalls::Call&) {
        QVariantList items;
        for (int id = 300; id > 260; --id) items.append(ListPhone::conversation(id));
        return QVariant(QVariantMap{{"items", items}, {"next", 40}});
    }));
    // Keeps the second page unanswered, which freezes the load between its first page and its end.
    calls->next("conversationsPage").hold();
    open();
    waitUntil([&] { return state->conversations().has_value(); });
    EXPECT_EQ(state->conversations()->size(), 40);
    EXPECT_TRUE(state->more());
    EXPECT_TRUE(state->loading());
    // Past the delay with the load still running: only the first page's arrival can be what keeps
    // the bar away.
    clock.advance(ConversationListState::kSpinnerDelayMs + 10);
    EXPECT_FALSE(state->spinner()) << "the bar goes as soon as the first page is in";
    // An answer without `next` ends the list, so the one row here makes 41 and the load is done.
    calls->last("conversationsPage")->answer(QVariantMap{{"items", QVariantList{ListPhone::conversation(10)}}});
    waitUntil([&] { return !state->loading(); });
    EXPECT_EQ(state->conversations()->size(), 41);
    EXPECT_FALSE(state->more());
}

// A list kept on the computer is answered whole to the first ask: its first screenful shows
// first, and the rest follows without another ask.
TEST_F(ListStateTest, AListAnsweredWholeShowsItsFirstScreenfulFirstThenEveryConversation)
{
    calls->on("archivedCount").answer(qint64(0));
    // Ignores the limit asked for and names no next offset, as a source that holds the whole list
    // would.
    calls->on("conversationsPage").answerWith([](const FakeCalls::Call&) {
        QVariantList items;
        for (int id = 600; id > 0; --id) items.append(ListPhone::conversation(id));
        return QVariant(QVariantMap{{"items", items}});
    });
    QList<qsizetype> shown;
    open();
    // The state exists only once `open` has made it, so this is the earliest place to listen; the
    // answers arrive later, through the event loop.
    QObject::connect(state.get(), &ConversationListState::changed, state.get(), [&] {
        if (state->conversations()) shown.append(state->conversations()->size());
    });
    waitUntil([&] { return !state->loading() && state->conversations() && state->conversations()->size() == 600; });
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.front(), ConversationListState::kFirstPage) << "the first screenful before the rest";
    EXPECT_EQ(shown.back(), 600);
    // The remaining 560 come from the answer already in hand.
    EXPECT_EQ(calls->count("conversationsPage"), 1);
    EXPECT_EQ(state->conversations()->front().id(), 600);
    EXPECT_EQ(state->conversations()->back().id(), 1);
    EXPECT_FALSE(state->more());
}

// The phone's list moved on by one between two pages: the conversation that ends one page
// starts the next, and is shown once.
TEST_F(ListStateTest, APageRepeatingTheEndOfTheLastOneShowsItOnce)
{
    // The first page holds 100 down to 61 and the second 61 down to 51. Taken in blindly they
    // would give 51 rows with 61 twice; 50 are expected.
    QVariantList first, second;
    for (int id = 100; id > 60; --id) first.append(ListPhone::conversation(id));
    for (int id = 61; id > 50; --id) second.append(ListPhone::conversation(id));
    calls->on("archivedCount").answer(qint64(0));
    calls->next("conversationsPage").answer(QVariantMap{{"items", first}, {"next", 40}});
    calls->next("conversationsPage").answer(QVariantMap{{"items", second}});
    open();
    waitUntil([&] { return !state->loading() && state->conversations(); });
    EXPECT_FALSE(state->error());
    QList<qint64> ids;
    for (const Conversation& c : *state->conversations()) ids.append(c.id());
    QList<qint64> expected;
    for (int id = 100; id > 50; --id) expected.append(id);
    EXPECT_EQ(ids, expected);
}

// The phone reads the next page while the list takes the last one in: it is asked before the
// page shows. The last page's rows show with the load's end, a turn after it is taken in.
TEST_F(ListStateTest, TheNextPageIsAskedBeforeAPageShows)
{
    ListPhone::serve(*calls, 600);
    // Notes how many pages had been asked each time the list changed. Were a page asked for only
    // after the one before had shown, the first entry would be 1 instead of 2.
    QList<int> askedWhenShown;
    open();
    QObject::connect(state.get(), &ConversationListState::listChanged,
                     [&] { askedWhenShown.append(calls->count("conversationsPage")); });
    waitUntil([&] { return !state->loading() && state->conversations(); });
    EXPECT_EQ(askedWhenShown, (QList<int>{2, 3, 4}));
    EXPECT_EQ(state->conversations()->size(), 600);
}

// The offsets of the pages asked since the calls were last forgotten, in order.
QList<qint64> askedOffsets(FakeCalls& calls)
{
    QList<qint64> out;
    for (const auto& call : calls.callsTo("conversationsPage")) out.append(call->arg("offset").toLongLong());
    return out;
}

// A reload asks up to four pages before their turn, as far as the list it held reaches.
TEST_F(ListStateTest, AReloadAsksThePagesAheadAsFarAsTheHeldListReaches)
{
    ListPhone::serve(*calls, 1200);
    open();
    waitUntil([&] { return !state->loading() && state->conversations(); });
    // With no list held before, each offset waits for the answer that names it. The page at 1040
    // holds the last 160 of the 1200.
    EXPECT_EQ(askedOffsets(*calls), (QList<qint64>{0, 40, 290, 540, 790, 1040})) << "nothing asked ahead at first";

    calls->forgetCalls();
    // The two queued answers go to the reload's first two asks: the newest 40 here, and the page
    // at 40, which is held.
    calls->next("conversationsPage").answerWith([](const FakeCalls::Call&) {
        QVariantList items;
        for (int id = 1200; id > 1160; --id) items.append(ListPhone::conversation(id));
        return QVariant(QVariantMap{{"items", items}, {"next", 40}});
    });
    calls->next("conversationsPage").hold();
    // Started without waiting for it, since the held page keeps it from ending.
    spawn(state->load());
    waitUntil([&] { return calls->count("conversationsPage") == 5; });
    drainEvents();
    // The list held reaches on to 1040 too, but that would be a fifth page in flight, so it has to
    // wait for a free place.
    EXPECT_EQ(askedOffsets(*calls), (QList<qint64>{0, 40, 290, 540, 790})) << "four in flight while 40 is held";
    QVariantList second;
    for (int id = 1160; id > 910; --id) second.append(ListPhone::conversation(id));
    // Index 1 is the held ask for offset 40, whose 250 rows are 1160 down to 911. Taking it in
    // makes room for the page at 1040.
    calls->callsTo("conversationsPage")[1]->answer(QVariantMap{{"items", second}, {"next", 290}});
    waitUntil([&] { return !state->loading(); });
    EXPECT_EQ(askedOffsets(*calls), (QList<qint64>{0, 40, 290, 540, 790, 1040}));
    EXPECT_EQ(state->conversations()->size(), 1200);
    EXPECT_FALSE(state->error());
}

// A next offset off the pattern drops the pages asked ahead: their conversations never show.
TEST_F(ListStateTest, ANextOffsetOffThePatternDropsThePagesAskedAhead)
{
    constexpr int count = 1200;
    calls->on("archivedCount").answer(qint64(0));
    calls->on("conversationsPage").answerWith([](const FakeCalls::Call& call) {
        const qint64 offset = call.arg("offset").toLongLong();
        const qint64 limit = call.arg("limit").toLongLong();
        QVariantList items;
        // The row at offset i has id 1200 - i, so offsets 290 to 299, which the phone skips, are
        // ids 910 to 901.
        for (qint64 i = offset; i < qMin<qint64>(count, offset + limit); ++i) items.append(ListPhone::conversation(count - i));
        QVariantMap page{{"items", items}};
        // After 40 the phone goes on at 300, leaving out what 290 to 299 hold.
        if (offset == 40) page.insert("next", 300);
        else if (offset + limit < count) page.insert("next", offset + limit);
        return QVariant(page);
    });
    open();
    waitUntil([&] { return !state->loading() && state->conversations(); });
    // 1190 rows: the ten skipped ones are missing from the first load as well, and the reload must
    // agree with it.
    ASSERT_EQ(state->conversations()->size(), count - 10);

    calls->forgetCalls();
    runTask(state->load());
    // 40 to 790 are asked ahead at steps of 250. The page at 40 then names 300, so what 290, 540
    // and 790 bring is dropped and the reading goes on from 300 to the end.
    EXPECT_EQ(askedOffsets(*calls), (QList<qint64>{0, 40, 290, 540, 790, 300, 550, 800, 1050}));
    EXPECT_EQ(state->conversations()->size(), count - 10);
    // The dropped page at 290 did hold these ten, so any of them here would mean its rows had
    // leaked in.
    for (const Conversation& c : *state->conversations()) EXPECT_FALSE(c.id() <= 910 && c.id() > 900) << c.id();
    EXPECT_FALSE(state->error());
}

// One way a second page can be wrong, with the message the user gets for it. The first page is the
// same good one in every case: 100 down to 61, going on at 40.
struct PagingFault {
    const char* name;
    QVariant next;                 // the faulty page's next offset
    QList<qint64> ids;             // its conversations
    const char* failure;
};

class ListPagingFaultTest : public ListTest, public ::testing::WithParamInterface<PagingFault> {};

// A phone that does not move on stops the load with a failure, keeping the rows; it never loops.
TEST_P(ListPagingFaultTest, StopsWithAFailure)
{
    const PagingFault& fault = GetParam();
    QVariantList first;
    for (int id = 100; id > 60; --id) first.append(ListPhone::conversation(id));
    calls->on("archivedCount").answer(qint64(0));
    calls->next("conversationsPage").answer(QVariantMap{{"items", first}, {"next", 40}});
    QVariantList items;
    for (qint64 id : fault.ids) items.append(ListPhone::conversation(id));
    // A standing answer, not a queued one: every further ask would get the same faulty page, so a
    // load that went on would show in the count below.
    calls->on("conversationsPage").answer(QVariantMap{{"items", items}, {"next", fault.next}});
    open();
    waitUntil([&] { return !state->loading() && state->conversations(); });
    EXPECT_EQ(calls->count("conversationsPage"), 2);
    ASSERT_TRUE(state->error());
    EXPECT_EQ(*state->error(), QString::fromUtf8(fault.failure));
    EXPECT_FALSE(state->more());
    // At least 40, as a faulty page may still bring new rows, such as 60 and 59 in the first case.
    EXPECT_GE(state->conversations()->size(), 40);
}

// The second page is asked at 40, so a next offset of 40 or 10 does not move on. 290 is the right
// next offset, and there the fault is in the rows: none at all, or only 100 and 99, which the
// first page already had.
INSTANTIATE_TEST_SUITE_P(
    Faults, ListPagingFaultTest,
    ::testing::Values(
        PagingFault{"RepeatedOffset", qint64(40), {60, 59}, "The phone sent the conversations from 40 again."},
        PagingFault{"OffsetBackwards", qint64(10), {60}, "The phone sent the conversations from 10 again."},
        PagingFault{"EmptyPageWithNext", qint64(290), {}, "The phone sent an empty page before the end of the list."},
        PagingFault{"NothingNew", qint64(290), {100, 99}, "The phone sent a page of conversations already read."}),
    NamedBy<&PagingFault::name>());

// The pause starts again with every change. The fifth comes at 400 and the loop leaves the clock
// at 500, so 149 more is one short of 250 after it, and the last step reaches it.
TEST_F(ListStateTest, ABurstOfChangesGivesOneReadOfTheNewestAfterTheLast)
{
    ListPhone::serve(*calls, 30);
    open();
    waitUntil([&] { return !state->loading() && state->conversations(); });
    calls->forgetCalls();
    for (int i = 0; i < 5; ++i) {
        Sms::instance().changes().add(qint64(i));
        // Lets the change arrive before the clock moves; otherwise its pause would start late and
        // the times below would be off.
        drainEvents();
        clock.advance(100);
    }
    EXPECT_EQ(calls->count("conversationsPage"), 0);
    clock.advance(149);
    drainEvents();
    EXPECT_EQ(calls->count("conversationsPage"), 0);
    clock.advance(1);
    waitUntil([&] { return calls->count("conversationsPage") == 1; });
    const auto read = calls->last("conversationsPage");
    EXPECT_EQ(read->arg("limit").toLongLong(), 40);
    EXPECT_EQ(read->arg("offset").toLongLong(), 0);
    EXPECT_TRUE(read->arg("pinned").toBool());
    // No second read for the earlier four changes, and no further page after the newest 40.
    clock.advance(1000);
    drainEvents();
    EXPECT_EQ(calls->count("conversationsPage"), 1);
}

TEST_F(ListStateTest, AChangeDuringALoadWaitsForItsEnd)
{
    ListPhone::serve(*calls, 30);
    open();
    waitUntil([&] { return !state->loading(); });
    // Holds the second load, so that the change below falls in the middle of it.
    calls->next("conversationsPage").hold();
    spawn(state->load());
    waitUntil([&] { return calls->waiting().size() == 1; });
    Sms::instance().changes().add(qint64(-1));
    drainEvents();
    // Longer than the pause of 250, so the read is due by now and only the running load holds it
    // back.
    clock.advance(300);
    drainEvents();
    // The two are the opening load and the held one, as the calls are not forgotten in this test.
    EXPECT_EQ(calls->count("conversationsPage"), 2) << "no read while the load runs";
    calls->last("conversationsPage")->answer(QVariantMap{{"items", QVariantList{ListPhone::conversation(5)}}});
    // The clock is not moved again: the load's end alone sets off the read that was waiting.
    waitUntil([&] { return calls->count("conversationsPage") == 3; });
    EXPECT_EQ(calls->last("conversationsPage")->arg("limit").toLongLong(), 40);
}

// Reading the newest rows adds and updates but takes nothing away, as a row missing from a short
// read may just be older. A full load replaces the list, and only then does the third conversation
// go.
TEST_F(ListStateTest, NewestKeepsWhatTheLoadDropsAndTheNextLoadDropsIt)
{
    ListPhone::serve(*calls, 3);
    open();
    waitUntil([&] { return !state->loading() && state->conversations(); });
    ListPhone::serve(*calls, 2);
    runTask(state->newest());
    EXPECT_EQ(state->conversations()->size(), 3);
    runTask(state->load());
    EXPECT_EQ(state->conversations()->size(), 2);
}

TEST_F(ListStateTest, TheBarShowsOnlyForSlowLoadsAndTheFirstFailureShowsNothingLoaded)
{
    calls->on("archivedCount").answer(qint64(0));
    calls->next("conversationsPage").hold();
    open();
    // One step short of the delay and then exactly on it, to pin down when the bar appears.
    clock.advance(ConversationListState::kSpinnerDelayMs - 1);
    EXPECT_FALSE(state->spinner());
    clock.advance(1);
    EXPECT_TRUE(state->spinner());
    calls->last("conversationsPage")->fail(LinkDown(QStringLiteral("The phone is away.")));
    waitUntil([&] { return !state->loading(); });
    EXPECT_FALSE(state->spinner());
    // After a failed first load the list is present but empty, not unset, so the screen can stop
    // waiting and show the error.
    ASSERT_TRUE(state->conversations());
    EXPECT_TRUE(state->conversations()->isEmpty());
    EXPECT_EQ(state->error().value_or(QString()), QStringLiteral("The phone is away."));
}

// The first load fails while the phone is away; the change it announces on coming back must
// read the whole list, not only its newest 40.
TEST_F(ListStateTest, AChangeAfterAFailedFirstLoadReadsTheWholeList)
{
    ListPhone::serve(*calls, 300);
    // Fails only the first ask; the standing answers then serve all 300, as if the phone had come
    // back.
    calls->next("conversationsPage").fail(LinkDown(QStringLiteral("The phone is away.")));
    open();
    waitUntil([&] { return !state->loading() && state->error(); });
    Sms::instance().changes().add(qint64(-1));
    drainEvents();
    clock.advance(ConversationListState::kChangePauseMs);
    // More than 40 rows proves that the change led to a full load: 40, 250 and then the last 10.
    waitUntil([&] { return !state->loading() && state->conversations()->size() == 300; });
    EXPECT_FALSE(state->error());

    // Once read whole, a change reads the newest 40 only.
    calls->forgetCalls();
    Sms::instance().changes().add(qint64(4));
    drainEvents();
    clock.advance(ConversationListState::kChangePauseMs);
    waitUntil([&] { return calls->count("conversationsPage") == 1; });
    // Gives a full load the chance to ask for its second page, which would make the count 2.
    drainEvents();
    EXPECT_EQ(calls->count("conversationsPage"), 1);
    EXPECT_EQ(calls->last("conversationsPage")->arg("limit").toLongLong(), 40);
}

TEST_F(ListStateTest, AnOlderLoadAppliesNothingOnceANewerOneStarted)
{
    ListPhone::serve(*calls, 3);
    calls->next("conversationsPage").hold();
    open();
    waitUntil([&] { return calls->waiting().size() == 1; });
    // Kept now, because `last` will name the newer load's ask once that has started.
    const auto older = calls->last("conversationsPage");
    // Runs to its end while the older load is still waiting for its page.
    runTask(state->load());
    EXPECT_EQ(state->conversations()->size(), 3);
    // The late answer holds a conversation the phone no longer sends; taken in, it would replace
    // or join the three shown.
    older->answer(QVariantMap{{"items", QVariantList{ListPhone::conversation(99)}}});
    drainEvents();
    EXPECT_EQ(state->conversations()->size(), 3);
    // The older load's end must not disturb the loading flag either.
    EXPECT_FALSE(state->loading());
}

TEST_F(ListStateTest, TheArchivedViewReadsOnePageAndSelectsAllOnlyOnce)
{
    // Names a next offset on purpose: the archived view must not follow it, so a single ask is
    // expected.
    calls->on("conversationsPage").answer(QVariantMap{
        {"items", QVariantList{ListPhone::conversation(2, {{"archived", true}}),
                               ListPhone::conversation(1, {{"archived", true}})}},
        {"next", 2}});
    open({true, true});
    waitUntil([&] { return !state->loading() && state->conversations(); });
    EXPECT_EQ(calls->count("conversationsPage"), 1);
    EXPECT_TRUE(calls->last("conversationsPage")->arg("archived").toBool());
    EXPECT_EQ(state->selected(), (QList<qint64>{2, 1}));
    // The user clears what was selected on opening. Selecting everything again at each load would
    // undo that, so the reload must leave the selection empty.
    state->setSelected({});
    runTask(state->load());
    EXPECT_TRUE(state->selected().isEmpty());
}

TEST_F(ListStateTest, ARowActionFailureIsToastedAndTheListReloads)
{
    ListPhone::serve(*calls, 3);
    open();
    waitUntil([&] { return !state->loading(); });
    QString toast;
    QObject::connect(state.get(), &ConversationListState::toastWanted, [&](const QString& t, bool) { toast = t; });
    const int before = calls->count("conversationsPage");
    // The toast joins the action's word and the exception's message: "pin" and "No such thread."
    // give the sentence below.
    state->actionFailed(QStringLiteral("pin"), std::make_exception_ptr(PhoneError(QStringLiteral("No such thread."))));
    EXPECT_EQ(toast, QStringLiteral("Couldn't pin: No such thread."));
    // Compared with the count from before the failure, as the opening load has asked for pages
    // too. The reload starts without the clock being moved.
    waitUntil([&] { return calls->count("conversationsPage") > before; });
}

}  // namespace
}  // namespace velan::test
