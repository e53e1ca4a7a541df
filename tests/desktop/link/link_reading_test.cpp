// Reading the phone's conversations through the remote calls: the sealed list
// at a cold start, the phone's change events, paging, the read chains and
// quick refreshes of threads, and forgetting what is kept.

#include "link/calls_fixture.h"

#include <QDir>

using namespace velan;
using namespace velan::test;

namespace {

// Adds to the fixture of the remote calls a disk left by an earlier run and a view of which list
// pages the phone was asked for. Nearly all the tests take the same course: fill the phone's book,
// start, make calls, then compare the answers, the requests the phone saw and the changes
// announced.
class Reading : public CallsFixture {
protected:
    // The list and thread 2 as an earlier run sealed them.
    void sealEarlierRun()
    {
        // The pairing comes first, since it draws the key; sealed files are of no use to a later
        // start without one.
        storePairing(QStringLiteral("local"));
        auto cache = ownCache();
        cache->saveConversations({conv(2, 300), conv(1, 100)});
        // messagesDown counts down from its first number, so the thread holds 20, 19 and 18.
        await(cache->saveMessages(2, messagesDown(20, 3), 120, false));
    }

    QList<qint64> pageOffsets(qsizetype from = 0) const
    {
        // In the order they were asked, beginning with the request at index from; tests take the
        // number of requests so far as their mark. A page asked without an offset counts as 0.
        QList<qint64> out;
        for (const PhoneRequest& r : sentSince(from))
            if (r.name == QLatin1String("conversationsPage")) out << r.args.value("offset").toLongLong();
        return out;
    }
};

QVariantList manyConversations(int n, qint64 newestDate = 1'000'000)
{
    // The ids go up while the dates go down by one, so the list is already newest first and ids
    // can be compared in order: three give 1, 2, 3 with dates 1000000, 999999, 999998.
    QVariantList out;
    for (int i = 0; i < n; ++i) out.append(conv(i + 1, newestDate - i));
    return out;
}

TEST_F(Reading, AColdStartShowsTheSealedListAndThreadBeforeThePhoneAnswers)
{
    sealEarlierRun();
    book.list = {conv(3, 400), conv(2, 300), conv(1, 100)};
    book.threads[2] = messagesDown(21, 4);
    // Apart from caps the phone's answers take 5000 ms of the fake clock, and the test does not
    // move it until later. Whatever is answered before that can come from the disk alone.
    phone.answerWith([this](const PhoneRequest& r) {
        const PhoneAnswer a = book.serve(r);
        return r.name == QLatin1String("caps") ? a : a.after(5000);
    });
    start();
    // Starting may announce changes of its own; from here on just those of the reads count.
    changes.clear();

    EXPECT_EQ(idsOf(call(QStringLiteral("conversations"))), (QList<qint64>{2, 1}));
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 2}, {"limit", 120}})), (QList<qint64>{20, 19, 18}));
    // The sealed answers do not replace asking: behind them one page and one thread are on their
    // way.
    waitUntil([&] { return asked(QStringLiteral("conversationsPage")) == 1 && asked(QStringLiteral("messages")) == 1; });

    // The phone's answers replace what was sealed, and the screens hear of it.
    clock.advance(5000);
    // -1 stands for the whole list and 2 for the thread; both have to be announced, as the screens
    // are still showing the sealed state.
    waitUntil([&] { return changes.contains(-1) && changes.contains(2); });
    EXPECT_EQ(idsOf(*calls->heldList()), (QList<qint64>{3, 2, 1}));
    EXPECT_EQ(idsOf(*calls->heldThread(2)), (QList<qint64>{21, 20, 19, 18}));

    // The list reaches the disk 300 ms later.
    auto cache = ownCache();
    clock.advance(LinkCalls::listSaveDelayMs - 1);
    drainEvents();
    // One millisecond before the delay is over the disk must still hold the two sealed
    // conversations, which shows that the save waits and is not made at once.
    EXPECT_EQ(runTask(cache->conversations())->size(), 2);
    clock.advance(1);
    // Waited for and not checked at once, since the file is written away from the event loop.
    waitUntil([&] { return runTask(cache->conversations())->size() == 3; });
    EXPECT_EQ(idsOf(runTask(cache->messages(2))->items), (QList<qint64>{21, 20, 19, 18}));
}

TEST_F(Reading, ThePhonesListHoldsTheSealedItemsItSaysAgainAsOneCopy)
{
    sealEarlierRun();
    // Conversation 2 as it was sealed, conversation 1 with a new snippet, conversation 3 new.
    book.list = {conv(3, 400), conv(2, 300), conv(1, 100, {}, {{"snippet", "new"}})};
    // The same delay as in a cold start: the sealed list is handed out first and the phone's list
    // meets it afterwards.
    phone.answerWith([this](const PhoneRequest& r) {
        const PhoneAnswer a = book.serve(r);
        return r.name == QLatin1String("caps") ? a : a.after(5000);
    });
    start();
    // Kept for later, because the check below is about these very maps and not about equal ones.
    const QVariantList sealed = call(QStringLiteral("conversations")).toList();
    ASSERT_EQ(idsOf(sealed), (QList<qint64>{2, 1}));

    changes.clear();
    clock.advance(5000);
    waitUntil([&] { return changes.contains(-1); });
    const QVariantList held = *calls->heldList();
    ASSERT_EQ(idsOf(held), (QList<qint64>{3, 2, 1}));
    // What the screens made of the sealed conversation 2 stays the one copy of its texts.
    EXPECT_TRUE(held[1].toMap().isSharedWith(sealed[0].toMap()));
    // Conversation 1 came with a new snippet, so the phone's map has to take the place of the
    // sealed one. Reusing by id alone would leave the old text on the screen.
    EXPECT_FALSE(held[2].toMap().isSharedWith(sealed[1].toMap()));
    EXPECT_EQ(held[2].toMap().value("snippet"), QVariant("new"));
}

TEST_F(Reading, WhileThePhoneIsAwayTheSealedListAnswersEveryRead)
{
    sealEarlierRun();
    {
        auto cache = ownCache();
        // Written over the list that sealEarlierRun left, now with conversation 2 archived, so
        // that the archived page and the count below have something to find. The block lets go of
        // this cache before the calls start with their own.
        await(cache->saveConversations({conv(2, 300, {}, {{"archived", true}}), conv(1, 100)}));
    }
    start(false);
    EXPECT_EQ(idsOf(call(QStringLiteral("conversations"))), (QList<qint64>{2, 1}));
    const QVariantMap first = call(QStringLiteral("conversationsPage"), {{"limit", 250}}).toMap();
    EXPECT_EQ(idsOf(first.value("items")), (QList<qint64>{2, 1}));
    // The end of the list is told by a next that is present and null; a page without the key would
    // be another answer.
    EXPECT_TRUE(first.contains("next") && plain::isNothing(first.value("next")));
    EXPECT_EQ(idsOf(call(QStringLiteral("conversationsPage"), {{"archived", true}}).toMap().value("items")),
              (QList<qint64>{2}));
    // An offset past what is held gives an empty last page and no failure, although the phone
    // cannot be asked.
    EXPECT_EQ(call(QStringLiteral("conversationsPage"), {{"offset", 250}}),
              QVariant(QVariantMap{{"items", QVariantList()}, {"next", QVariant()}}));
    EXPECT_EQ(call(QStringLiteral("archivedCount")), QVariant(qint64(1)));
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 2}})), (QList<qint64>{20, 19, 18}));
    EXPECT_EQ(call(QStringLiteral("conversation"), {{"thread", 1}}).toMap().value("id"), QVariant(1));
    // An unknown conversation is a null value, while an unknown thread, below, is an empty list.
    // Callers get these two answers even when the phone is away and cannot confirm them.
    EXPECT_EQ(call(QStringLiteral("conversation"), {{"thread", 9}}), QVariant());
    EXPECT_EQ(call(QStringLiteral("messages"), {{"thread", 9}}), QVariant(QVariantList()));
}

// The kept files are read off the event loop: reads asked together meanwhile all wait for them
// instead of going to the absent phone.
TEST_F(Reading, ReadsAskedTogetherWhileTheKeptFilesAreReadAllGetWhatWasKept)
{
    sealEarlierRun();
    start(false);
    // begin does not wait for an answer, so all four reads are under way before the first one is
    // awaited. Awaiting them one by one would let the first finish loading the files for the
    // others.
    const Future<QVariant> page = begin(QStringLiteral("conversationsPage"), {{"limit", 40}, {"pinned", true}});
    const Future<QVariant> all = begin(QStringLiteral("conversations"));
    const Future<QVariant> one = begin(QStringLiteral("messages"), {{"thread", 2}});
    // The same thread a second time: it has to share the loading that is going on, and must not
    // find the thread still empty.
    const Future<QVariant> again = begin(QStringLiteral("messages"), {{"thread", 2}});
    EXPECT_EQ(idsOf(await(page).toMap().value("items")), (QList<qint64>{2, 1}));
    EXPECT_EQ(idsOf(await(all)), (QList<qint64>{2, 1}));
    EXPECT_EQ(idsOf(await(one)), (QList<qint64>{20, 19, 18}));
    EXPECT_EQ(idsOf(await(again)), (QList<qint64>{20, 19, 18}));
}

TEST_F(Reading, WithNothingSealedAndNoPhoneTheListFails)
{
    start(false);
    // With nothing held and nobody to ask, an empty list would look like a phone without
    // conversations, so the call fails with the text for an unreachable phone.
    EXPECT_EQ(failure(QStringLiteral("conversations")), kUnreachable);
    EXPECT_EQ(failure(QStringLiteral("conversationsPage")), kUnreachable);
    // The count is the exception: it answers 0 and does not fail.
    EXPECT_EQ(call(QStringLiteral("archivedCount")), QVariant(qint64(0)));
}

TEST_F(Reading, AChangedThreadIsReadAgainAndAnnouncedAndMinusOneReadsTheListInPages)
{
    book.list = {conv(2, 300), conv(1, 100)};
    book.threads[2] = messagesDown(5, 5);
    start();
    call(QStringLiteral("conversations"));
    // The fetch-ahead reads both threads, 120 each; thread 2 has fewer, so its oldest is held
    // and opening it asks nothing more.
    waitUntil([&] { return calls->heldThread(1) && calls->heldThread(2); });
    EXPECT_EQ(call(QStringLiteral("messages"), {{"thread", 2}}).toList().size(), 5);
    drainEvents();
    // One read for each of the two threads, both made by the fetch-ahead; opening thread 2 added
    // none.
    EXPECT_EQ(asked(QStringLiteral("messages")), 2);

    // The phone's book is changed in both places, the conversation's row and its messages, as the
    // event below names just the thread and both have to be read again.
    book.list[0] = conv(2, 350, {}, {{"snippet", "new"}});
    book.threads[2].prepend(msg(6, 1'000'006));
    changes.clear();
    auto from = phone.requests().size();
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", 2}});
    waitUntil([&] { return changes.contains(2); });
    // Gives a second, unwanted announcement the chance to arrive before the list of changes is
    // compared.
    drainEvents();
    EXPECT_EQ(changes, (QList<qint64>{2}));  // the thread's own read is quiet: one announcement
    QStringList names;
    for (const PhoneRequest& r : sentSince(from)) names << r.name + QLatin1Char(' ') + plain::textForm(r.args);
    // Sorted, since the two requests may reach the phone in either order; what counts is that
    // there are two, with these arguments.
    names.sort();
    EXPECT_EQ(names, (QStringList{R"(conversation {"thread":2})", R"(messages {"limit":120,"thread":2})"}));
    EXPECT_EQ(idsOf(*calls->heldThread(2)), (QList<qint64>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(calls->heldList()->first().toMap().value("snippet"), QVariant("new"));

    // -1: the whole list again: the list's first screenful, then 250 at a time.
    book.list = manyConversations(600);
    changes.clear();
    from = phone.requests().size();
    // The phone says "all" where the screens are told -1.
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", "all"}});
    waitUntil([&] { return changes.contains(-1); });
    // The first page holds 40 and the later ones 250: 0, 40, 290, 540. The last brings the
    // remaining 60 of the 600, and nothing is asked after it.
    EXPECT_EQ(pageOffsets(from), (QList<qint64>{0, 40, 290, 540}));
    QList<bool> pinned;
    for (const PhoneRequest& r : sentSince(from))
        if (r.name == QLatin1String("conversationsPage")) {
            pinned << r.args.value("pinned").toBool();
            EXPECT_EQ(r.args.value("limit"), QVariant(r.args.value("offset").toLongLong() == 0 ? 40 : 250));
        }
    // Just the page at offset 0 asks for the pinned conversations; asking again further on would
    // bring them twice.
    EXPECT_EQ(pinned, (QList<bool>{true, false, false, false}));
    EXPECT_EQ(calls->heldList()->size(), 600);
}

TEST_F(Reading, PagesAreAskedAheadWhileTheOffsetsFollowThePattern)
{
    book.list = manyConversations(2000);
    start();
    qsizetype from = phone.requests().size();
    call(QStringLiteral("conversations"));
    // Nothing was held: how far the list goes is not known, so one page after another.
    EXPECT_EQ(pageOffsets(from), (QList<qint64>{0, 40, 290, 540, 790, 1040, 1290, 1540, 1790}));

    // With a second for each page, the requests standing open at one time can be counted.
    phone.answerWith([this](const PhoneRequest& r) {
        const PhoneAnswer a = book.serve(r);
        return r.name == QLatin1String("conversationsPage") ? a.after(1000) : a;
    });
    from = phone.requests().size();
    changes.clear();
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", "all"}});
    // The first page must be alone on its way: that 2000 conversations were held before is not
    // reason enough to ask ahead until an answer has come.
    waitUntil([&] { return pageOffsets(from).size() == 1; });
    drainEvents();
    EXPECT_EQ(pageOffsets(from), (QList<qint64>{0}));  // the pattern shows with the first answer
    clock.advance(1000);
    // Five are the answered first page and the four now open.
    waitUntil([&] { return pageOffsets(from).size() == 5; });
    drainEvents();
    EXPECT_EQ(pageOffsets(from), (QList<qint64>{0, 40, 290, 540, 790}));  // four on their way at most
    // Each second answers the open pages and lets further ones go out. The limit of eight rounds
    // makes a read that gets stuck fail instead of running on.
    for (int i = 0; i < 8 && !changes.contains(-1); ++i) {
        clock.advance(1000);
        drainEvents();
    }
    waitUntil([&] { return changes.contains(-1); });
    // Each page once, and none past the end of the list held before.
    EXPECT_EQ(pageOffsets(from), (QList<qint64>{0, 40, 290, 540, 790, 1040, 1290, 1540, 1790}));
    EXPECT_EQ(calls->heldList()->size(), 2000);
}

TEST_F(Reading, AnAnswerThatBreaksThePatternDropsThePagesAskedAhead)
{
    book.list = manyConversations(1000);
    start();
    call(QStringLiteral("conversations"));

    // While the list is read again, the phone's second page ends early: the pages asked ahead
    // answer for a list that is no more (their conversations must not come in).
    phone.answerWith([this](const PhoneRequest& r) {
        if (r.name == QLatin1String("conversationsPage")) {
            const qint64 offset = r.args.value("offset").toLongLong();
            // 150 items and a next of 190, where a full page would have led on to 290. With that,
            // the pages already asked at 290, 540 and 790 no longer follow on.
            if (offset == 40) return PhoneAnswer::result(QVariantMap{{"items", book.list.mid(40, 150)}, {"next", 190}});
            if (offset == 290 || offset == 540) {
                QVariantList stale;
                // The ids from 9290 and 9540 on are found nowhere in the book, so one of them in
                // the held list would give a dropped page away.
                for (qint64 id = 9000 + offset; id < 9000 + offset + 250; ++id) stale.append(conv(id, 5));
                return PhoneAnswer::result(QVariantMap{{"items", stale}, {"next", offset + 250}});
            }
        }
        return book.serve(r);
    });
    const auto from = phone.requests().size();
    changes.clear();
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", "all"}});
    waitUntil([&] { return changes.contains(-1); });
    // The first five are the first page, the short one and the three asked ahead. Then the read
    // goes on from where the answer pointed: 190, 440, 690, 940.
    EXPECT_EQ(pageOffsets(from), (QList<qint64>{0, 40, 290, 540, 790, 190, 440, 690, 940}));
    // Equal ids in equal order: nothing stale came in, and what the dropped pages stood for was
    // read again.
    EXPECT_EQ(idsOf(*calls->heldList()), idsOf(book.list));
}

TEST_F(Reading, AThreadOpenedTwiceSharesOneReadChain)
{
    book.threads[7] = messagesDown(10, 10);
    // The thread's answer is held back for a second, so the second opening falls into the middle
    // of the first read.
    phone.answerWith([this](const PhoneRequest& r) {
        const PhoneAnswer a = book.serve(r);
        return r.name == QLatin1String("messages") ? a.after(1000) : a;
    });
    start();
    const Future<QVariant> first = begin(QStringLiteral("messages"), {{"thread", 7}});
    const Future<QVariant> second = begin(QStringLiteral("messages"), {{"thread", 7}});
    waitUntil([&] { return asked(QStringLiteral("messages")) == 1; });
    // Lets a second request go out, if there were to be one, before the clock moves.
    drainEvents();
    EXPECT_FALSE(first.isReady());
    clock.advance(1000);
    EXPECT_EQ(idsOf(await(first)).size(), 10);
    EXPECT_EQ(idsOf(await(second)).size(), 10);
    // Counted again at the end, because a second read could also have begun after the first was
    // answered.
    EXPECT_EQ(asked(QStringLiteral("messages")), 1);
}

TEST_F(Reading, PagingThatDoesNotMoveOnFailsInsteadOfLooping)
{
    const struct {
        const char* what;
        // Plays the phone's side: given the offset asked, it returns the page.
        std::function<QVariant(qint64 offset)> page;
    } cases[] = {
        {"next is the same offset", [](qint64) { return QVariantMap{{"items", QVariantList{conv(1, 1)}}, {"next", 0}}; }},
        {"next goes back",
         [](qint64 offset) {
             // The first step is a good one, from 0 to 250; just the second answer turns back to
             // 100. It takes a comparison with the offset asked to notice, and a check of the
             // first page alone would miss it.
             return offset == 0 ? QVariantMap{{"items", QVariantList{conv(1, 1)}}, {"next", 250}}
                                : QVariantMap{{"items", QVariantList{conv(2, 1)}}, {"next", 100}};
         }},
        {"no items but a next", [](qint64) { return QVariantMap{{"items", QVariantList()}, {"next", 250}}; }},
    };
    start();
    for (const auto& c : cases) {
        phone.answerWith([&](const PhoneRequest& r) {
            if (r.name == QLatin1String("conversationsPage"))
                return PhoneAnswer::result(c.page(r.args.value("offset").toLongLong()));
            return book.serve(r);
        });
        const auto from = phone.requests().size();
        EXPECT_TRUE(failure(QStringLiteral("conversations")).startsWith(QStringLiteral("Unexpected answer: the conversation list does not move on")))
            << c.what;
        // Two requests are what the case that goes back needs; more would mean the read went on
        // after an answer that leads nowhere.
        EXPECT_LE(pageOffsets(from).size(), 2) << c.what;
        // The conversations that came before the failure are not kept: half a list must not pass
        // for the whole one.
        EXPECT_FALSE(calls->heldList().has_value()) << c.what;
    }
}

TEST_F(Reading, AConversationOnTwoPagesIsKeptOnceWithTheLaterContent)
{
    book.list = manyConversations(300);
    // Index 260 held conversation 261; now conversation 5 stands there a second time. Its first
    // place is in the first page of 40 and this one in the page from 40 to 289, so the two copies
    // arrive in different answers.
    book.list[260] = conv(5, 2'000'000, {}, {{"snippet", "later"}});
    start();
    const QVariantList list = call(QStringLiteral("conversations")).toList();
    // 300 rows with one id twice are 299 conversations.
    EXPECT_EQ(list.size(), 299);
    // The later copy has the newest date of all, so it has to move to the top and not just be
    // replaced where the first one stood.
    EXPECT_EQ(idOf(list.first()), 5);
    EXPECT_EQ(list.first().toMap().value("snippet"), QVariant("later"));
}

TEST_F(Reading, FirstReadsAskForTheirLimitsAndLaterReadsForTheLastOne)
{
    book.list = {conv(1, 200), conv(2, 100)};
    book.threads[1] = messagesDown(3, 3);
    book.threads[2] = messagesDown(3, 3);
    start();
    // Without a limit of its own the first opening asks for 300, while the fetch-ahead, below,
    // asks for 120.
    call(QStringLiteral("messages"), {{"thread", 1}});
    call(QStringLiteral("conversations"));  // its fetch-ahead reads thread 2, never read before
    waitUntil([&] { return requestsOf(QStringLiteral("messages")).size() == 2; });
    EXPECT_EQ(requestsOf(QStringLiteral("messages")).at(0).args.value("limit"), QVariant(300));
    EXPECT_EQ(requestsOf(QStringLiteral("messages")).at(1).args.value("thread"), QVariant(2));
    EXPECT_EQ(requestsOf(QStringLiteral("messages")).at(1).args.value("limit"), QVariant(120));

    // A new session makes everything out of date; the next read happens behind the held answer.
    goAway();
    comeBack();
    // The held messages are returned straight away, and the fresh read goes on behind them.
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 1}})), (QList<qint64>{3, 2, 1}));
    waitUntil([&] { return requestsOf(QStringLiteral("messages")).size() == 3; });
    // Thread 1 is asked again with the 300 it was read with before, and not with the 120 of a
    // fetch-ahead, which could leave it shorter than what was on the screen.
    EXPECT_EQ(requestsOf(QStringLiteral("messages")).at(2).args.value("limit"), QVariant(300));
}

TEST_F(Reading, AThreadReadInFullIsRefreshedByItsNewest40)
{
    book.threads[3] = messagesDown(41, 41);
    start();
    // 41 messages came for a limit of 50, so there are no older ones and the thread is held in
    // full. That is what allows the quick refresh.
    call(QStringLiteral("messages"), {{"thread", 3}, {"limit", 50}});
    ASSERT_EQ(calls->heldThread(3)->size(), 41);

    // Tells of a change in thread 3, waits until it is announced and returns the limits of the
    // message reads made in between: one 40 is a quick refresh, 40 and 120 a quick one followed by
    // a full read.
    const auto refresh = [&]() {
        const auto n = requestsOf(QStringLiteral("messages")).size();
        changes.clear();
        phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", 3}});
        waitUntil([&] { return changes.contains(3); });
        QList<qint64> limits;
        for (const PhoneRequest& r : requestsOf(QStringLiteral("messages")).mid(n)) limits << r.args.value("limit").toLongLong();
        return limits;
    };

    // 42 is new, 41 was deleted: the held 41 is newer than the oldest fresh one, so it goes; 1 stays.
    book.threads[3] = messagesDown(40, 40);
    book.threads[3].prepend(msg(42, 1'000'042));
    // The newest 40 of the phone are now 42 and 40 down to 2. Message 1 is not among them but is
    // older than 2, so the answer says nothing about it and it stays.
    EXPECT_EQ(refresh(), (QList<qint64>{40}));
    QList<qint64> expected{42};
    for (qint64 id = 40; id >= 1; --id) expected << id;
    EXPECT_EQ(idsOf(*calls->heldThread(3)), expected);

    // Forty answered messages that meet nothing held: read in full with the wanted limit.
    book.threads[3] = messagesDown(1099, 100);
    EXPECT_EQ(refresh(), (QList<qint64>{40, 120}));
    EXPECT_EQ(calls->heldThread(3)->size(), 100);

    // A quick refresh that answers nothing empties the thread.
    book.threads[3].clear();
    // Here 40 is enough, unlike above: an empty answer leaves no gap to worry about, as it says
    // that the thread has no messages.
    EXPECT_EQ(refresh(), (QList<qint64>{40}));
    EXPECT_TRUE(calls->heldThread(3)->isEmpty());
}

// Threads opened one after another: only the most recent few stay in memory; one let go is read
// again from what this computer kept, the same messages, without asking the phone.
TEST_F(Reading, OpeningManyThreadsHoldsOnlyTheLastFewAndAReopenedOneReadsTheSame)
{
    // Three times what fits in memory, so that threads are let go for certain, whatever
    // heldThreadCount is.
    const int many = 3 * LinkCalls::heldThreadCount;
    for (qint64 t = 1; t <= many; ++t) book.threads[t] = messagesDown(100 * t + 3, 3);
    // Each thread has ids of its own, thread 2 for example 203, 202 and 201, so messages handed
    // out for the wrong thread would show.
    const auto idsOfThread = [](qint64 t) { return QList<qint64>{100 * t + 3, 100 * t + 2, 100 * t + 1}; };
    start();
    for (qint64 t = 1; t <= many; ++t) {
        EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", t}})), idsOfThread(t));
        // Checked after each opening: the limit has to hold all the way and not just at the end.
        EXPECT_LE(calls->heldThreads().size(), LinkCalls::heldThreadCount);
    }
    int held = 0;
    // Counted by asking for each thread, so the number does not rest on heldThreads, whose size
    // was checked above.
    for (qint64 t = 1; t <= many; ++t) held += calls->heldThread(t) ? 1 : 0;
    EXPECT_EQ(held, LinkCalls::heldThreadCount);
    EXPECT_FALSE(calls->heldThread(1).has_value()) << "the first opened is let go";
    EXPECT_TRUE(calls->heldThread(many).has_value());

    const int asks = asked(QStringLiteral("messages"));
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 1}})), idsOfThread(1));
    EXPECT_EQ(asked(QStringLiteral("messages")), asks) << "read from the disk, still current";
    EXPECT_TRUE(calls->heldThread(1).has_value());
    // The list of held threads ends with the one opened last. Reading thread 1 again puts it there
    // and, as the size below shows, pushes another one out.
    EXPECT_EQ(calls->heldThreads().last(), 1);
    EXPECT_EQ(calls->heldThreads().size(), LinkCalls::heldThreadCount);

    // While the phone is away too; and a change the phone told of meanwhile is read once it is back.
    goAway();
    // Thread 2 was let go long ago, so with the phone away its messages can come from the disk
    // alone.
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 2}})), idsOfThread(2));
    // The phone gets message 304 while it is away and sends no event for it. Coming back has to be
    // enough for the thread to be read again.
    book.threads[3].prepend(msg(304, 1'000'304));
    comeBack();
    // First the three kept messages, as the kept answer does not wait for the phone; the fourth
    // comes with the read behind it.
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 3}})), idsOfThread(3));
    waitUntil([&] { return calls->heldThread(3) && calls->heldThread(3)->size() == 4; });
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 3}})), (QList<qint64>{304, 303, 302, 301}));
    EXPECT_LE(calls->heldThreads().size(), LinkCalls::heldThreadCount);
}

TEST(ThreadMerge, KeepsOlderHeldMessagesAndDropsNewerOnesTheFreshLack)
{
    // The dates are ten times the ids, and 2 is left out. The order is newest first, as merged
    // expects it.
    const QVariantList held{msg(5, 50), msg(4, 40), msg(3, 30), msg(1, 10)};
    const struct {
        const char* what;
        QVariantList fresh;
        // None means the two lists cannot be joined and a full read is needed; an empty list means
        // the thread is empty. The two must not be mixed up.
        std::optional<QList<qint64>> ids;
    } cases[] = {
        {"nothing fresh empties", {}, QList<qint64>{}},
        {"newer one added, missing newer one dropped", {msg(6, 60), msg(4, 40)}, QList<qint64>{6, 4, 3, 1}},
        {"same id of another kind is another message", {msg(5, 50, QStringLiteral("mms"))}, QList<qint64>{5, 5, 4, 3, 1}},
        {"an undated fresh message keeps only undated held ones", {QVariantMap{{"kind", "sms"}, {"id", 9}}}, QList<qint64>{9}},
        {"forty that meet nothing", messagesDown(100, 40), std::nullopt},
    };
    for (const auto& c : cases) {
        // With 6 and 4 fresh, the oldest fresh date is 40. Held 5, dated 50, is newer and was not
        // sent, so it is gone; held 3 and 1 are older and stay, giving 6, 4, 3, 1. Just strictly
        // newer ones are dropped: held 5 stays beside the fresh mms 5, as both are dated 50. An
        // undated message counts as the oldest possible, so all the dated ones go.
        const auto out = LinkCalls::merged(held, c.fresh);
        ASSERT_EQ(out.has_value(), c.ids.has_value()) << c.what;
        if (out) {
            EXPECT_EQ(idsOf(*out), *c.ids) << c.what;
        }
    }
    EXPECT_EQ(LinkCalls::merged({}, messagesDown(100, 40))->size(), 40);  // nothing held: nothing to meet
}

// The held list after merging `given` as a whole: the held list in its order, a given
// conversation replacing the one with the same id where it stands and the others after
// them, then newest first with equal dates in that order.
QVariantList mergedWhole(QVariantList held, const QVariantList& given)
{
    // The plain and slow way, with a search for each item and a sort of the whole list. ListMerge
    // is measured against it, so it should stay simple enough to be checked by eye.
    for (const QVariant& item : given) {
        if (item.typeId() != QMetaType::QVariantMap) continue;
        // Ids are compared by their text, so a 4 and a "4" are the same conversation.
        const QString id = plain::textForm(item.toMap().value("id"));
        const auto at = std::find_if(held.begin(), held.end(),
                                     [&](const QVariant& h) { return plain::textForm(h.toMap().value("id")) == id; });
        if (at != held.end())
            *at = item;
        else
            held.append(item);
    }
    // The sort has to be stable, or conversations with equal dates would change places from one
    // merge to the next. A conversation without a date reads as 0 and goes last.
    std::stable_sort(held.begin(), held.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value("date").toLongLong() > b.toMap().value("date").toLongLong();
    });
    return held;
}

TEST(ListMerge, OrdersEachPageAsAWholeMergeWould)
{
    const auto dated = [](std::initializer_list<std::pair<qint64, qint64>> idAndDate) {
        QVariantList out;
        for (const auto& [id, date] : idAndDate) out.append(conv(id, date));
        return out;
    };
    const QVariantMap undated{{"id", 7}, {"snippet", "no date"}};
    // A step merges a page, or changes the held list the way the other readers do.
    struct Step {
        QVariantList page;
        // Works on the held list behind the merge's back, so whatever the merge remembers of the
        // order may no longer be true when the next page comes.
        std::function<void(QVariantList&)> change = nullptr;
        std::optional<std::pair<qsizetype, QVariant>> replaced = std::nullopt;  // a flag changed through the merge
    };
    const auto elsewhere = [](std::function<void(QVariantList&)> change) { return Step{{}, std::move(change)}; };
    // The caller gives the place as well as the id and date; these have to match the row standing
    // there, as replacing does not sort again.
    const auto markedRead = [](qsizetype at, qint64 id, qint64 date) {
        return Step{{}, nullptr, std::pair{at, QVariant(conv(id, date, {}, {{"unread", false}}))}};
    };
    // Worked through, "a conversation moved down" holds 5, 4, 3, 2 dated 50 to 20; then 4 comes
    // again dated 25, with a new 1, which gives 5, 3, 4, 2, 1. In "the held list changed between
    // pages" conversation 2 gets the date 60 while it stands last, and the next page has to bring
    // it to the top: 2, 5, 3, 1.
    const struct {
        const char* what;
        std::optional<QVariantList> held;
        QList<Step> steps;
    } cases[] = {
        {"pages in turn, newest first",
         std::nullopt,
         {{dated({{10, 100}, {9, 90}, {8, 80}})}, {dated({{7, 70}, {6, 60}})}, {dated({{5, 50}, {4, 40}, {1, 10}})}}},
        {"a page repeating the last of the one before, changed",
         std::nullopt,
         {{dated({{5, 50}, {4, 40}, {3, 30}})}, {{conv(3, 30, {}, {{"snippet", "newer"}}), conv(2, 20), conv(1, 10)}}}},
        {"a conversation moved to the top",
         dated({{5, 50}, {4, 40}, {3, 30}}),
         {{dated({{1, 10}})}, {dated({{3, 90}})}, {dated({{0, 5}})}}},
        {"a conversation moved down",
         std::nullopt,
         {{dated({{5, 50}, {4, 40}, {3, 30}, {2, 20}})}, {dated({{4, 25}, {1, 10}})}}},
        {"a newer page after an older one",
         std::nullopt,
         {{dated({{3, 30}, {2, 20}})}, {dated({{6, 60}, {5, 50}, {1, 10}})}}},
        {"equal dates at the seam and within a page",
         std::nullopt,
         {{dated({{9, 100}, {8, 50}})}, {dated({{7, 50}, {6, 50}, {5, 40}})}, {dated({{4, 30}, {3, 45}, {2, 30}})}}},
        {"the same new conversation twice in one page",
         dated({{5, 50}}),
         {{{conv(3, 30), conv(2, 20), conv(3, 25, {}, {{"snippet", "later"}})}}}},
        {"what is not a map is left out",
         std::nullopt,
         {{{conv(2, 20), QVariant(QStringLiteral("text")), QVariant()}}, {{QVariant(qint64(4)), conv(1, 10)}}}},
        {"an id as text is the same conversation",
         dated({{5, 50}, {4, 40}}),
         {{{QVariantMap{{"id", "4"}, {"date", 40}, {"snippet", "text id"}}, conv(3, 30)}}}},
        {"an undated conversation goes last", std::nullopt, {{dated({{3, 30}})}, {{undated}}, {dated({{2, 20}})}}},
        {"the held list changed between pages",
         std::nullopt,
         {{dated({{5, 50}, {4, 40}, {3, 30}})},
          elsewhere([](QVariantList& l) { l.removeAt(1); }),
          {dated({{2, 20}})},
          elsewhere([](QVariantList& l) { l[2] = conv(2, 60); }),
          {dated({{1, 10}})},
          {dated({{0, 5}})}}},
        {"a recalled list out of order", dated({{1, 10}, {3, 30}}), {{dated({{2, 20}})}, {dated({{0, 5}})}}},
        {"a conversation marked read between pages",
         std::nullopt,
         {{dated({{5, 50}, {4, 40}, {3, 30}})},
          markedRead(1, 4, 40),
          {dated({{2, 20}, {4, 40}})},
          markedRead(0, 5, 50),
          {dated({{1, 10}})}}},
    };
    for (const auto& c : cases) {
        // One merge lives through all the steps of a case, since what it carries from page to page
        // is what the test is after. A new one for each step would hide a wrong memory.
        LinkCalls::ListMerge merge;
        std::optional<QVariantList> held = c.held;
        // The same steps are taken on this copy by the plain way, beginning with an empty list
        // where nothing was held.
        QVariantList whole = c.held.value_or(QVariantList());
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps.at(i);
            if (step.change) {
                // The held list must exist by now, so a case that begins with none has to merge a
                // page before it changes anything.
                step.change(*held);
                step.change(whole);
            } else if (step.replaced) {
                // The address of the list's data, to be compared after the replacement: were the
                // list copied to change one flag, it would be another.
                const QVariant* before = held->constData();
                merge.replace(*held, step.replaced->first, step.replaced->second);
                EXPECT_EQ(held->constData(), before) << c.what << ", step " << i << ": written in place";
                whole[step.replaced->first] = step.replaced->second;
            } else {
                merge.into(held, step.page);
                whole = mergedWhole(whole, step.page);
            }
            ASSERT_TRUE(held.has_value()) << c.what;
            EXPECT_EQ(idsOf(*held), idsOf(whole)) << c.what << ", step " << i;
            // The ids above give a readable message on failure; this line compares the whole
            // content, so that an older copy of a conversation in the right place is caught too.
            EXPECT_TRUE(*held == whole) << c.what << ", step " << i;
        }
    }
}

TEST_F(Reading, AConversationThePhoneNoLongerHasGoesWithItsFile)
{
    book.list = {conv(2, 300), conv(1, 100)};
    book.threads[2] = messagesDown(5, 5);
    start();
    call(QStringLiteral("conversations"));
    call(QStringLiteral("messages"), {{"thread", 2}});
    // The file has to be there first, or its absence at the end would prove nothing.
    waitUntil([&] { return QFile::exists(cacheFile(QStringLiteral("t2"))); });

    book.list.removeFirst();
    book.threads.remove(2);
    changes.clear();
    // The event looks like that of any changed thread. That the conversation is gone shows just
    // when the phone is asked about it.
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", 2}});
    waitUntil([&] { return changes.contains(2); });
    drainEvents();
    EXPECT_EQ(idsOf(*calls->heldList()), (QList<qint64>{1}));
    EXPECT_FALSE(calls->heldThread(2).has_value());
    // The file goes with the cache's next disk change, made away from the event loop.
    waitUntil([&] { return !QFile::exists(cacheFile(QStringLiteral("t2"))); }, 10000, "the thread's file gone");
}

TEST_F(Reading, AChangeStillReachesTheScreensWhenThePhoneAnswersWithErrors)
{
    start();
    // All requests but ping are refused, so the reads that follow the event fail while the phone
    // still answers its pings.
    phone.answerWith([](const PhoneRequest& r) {
        return r.name == QLatin1String("ping") ? PhoneAnswer::result(true) : PhoneAnswer::error(QStringLiteral("busy"));
    });
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", 4}});
    // The announcement comes although nothing new could be read; a screen that waited for a good
    // read would not hear of the change.
    waitUntil([&] { return changes.contains(4); });
    phone.answerWith([](const PhoneRequest& r) {
        // Now the answers succeed but are a plain text where a list or a map is due.
        return r.name == QLatin1String("ping") ? PhoneAnswer::result(true) : PhoneAnswer::result(QStringLiteral("odd"));
    });
    changes.clear();
    // A changed event that names no thread counts as a change of the whole list, so -1 is
    // announced.
    phone.sendEvent(QStringLiteral("changed"), std::nullopt);
    waitUntil([&] { return changes.contains(-1); });
}

TEST_F(Reading, ClearingWhatIsKeptForgetsItAndTheDiskIsNotReadAgain)
{
    sealEarlierRun();
    book.list = {conv(1, 100)};
    book.threads[1] = messagesDown(3, 3);
    start();
    call(QStringLiteral("conversations"));
    call(QStringLiteral("messages"), {{"thread", 1}});
    changes.clear();
    runTask(calls->clearKept());
    EXPECT_FALSE(calls->heldList().has_value());
    EXPECT_FALSE(calls->heldThread(1).has_value());
    // Checked right after the task ends: clearing is over just when the folder is gone, and not
    // merely under way.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/cache")));
    waitUntil([&] { return changes.contains(-1); });

    // Puts a list back on the disk without the calls knowing. If they went to the disk again they
    // would answer with conversation 8; the failure below shows that they do not.
    await(ownCache()->saveConversations({conv(8, 1)}));
    goAway();
    EXPECT_EQ(failure(QStringLiteral("conversations")), kUnreachable);
}

TEST_F(Reading, UnpairingForgetsWhatWasHeldAndDraftsAndReadsNothingMore)
{
    book.list = {conv(1, 100)};
    book.threads[1] = messagesDown(3, 3);
    phone.answer(QStringLiteral("setDraft"), PhoneAnswer::result());
    start();
    call(QStringLiteral("conversations"));
    call(QStringLiteral("messages"), {{"thread", 1}});
    call(QStringLiteral("setDraft"), {{"thread", 1}, {"text", "later"}});
    // Lets the save happen now, so that the list's file is known to exist before the unpairing and
    // can be looked for after it.
    clock.advance(LinkCalls::listSaveDelayMs);
    waitUntil([&] { return QFile::exists(cacheFile(QStringLiteral("list"))); });

    // Not awaited here: unpairing pauses on the fake clock, which stands still until the test
    // moves it, so waiting at once would not end.
    const Future<void> unpairing = share(link->unpair());
    // Lets the unpairing get as far as its pause before the clock moves; time that passes earlier
    // would not count for it.
    drainEvents();
    clock.advance(1000);  // the goodbye's pause
    await(unpairing);
    EXPECT_FALSE(calls->heldList().has_value());
    EXPECT_FALSE(calls->heldThread(1).has_value());
    // The draft was set before the unpairing, so a null here means it was forgotten along with the
    // messages.
    EXPECT_EQ(call(QStringLiteral("draft"), {{"thread", 1}}), QVariant());
    // The sealed files stay, but without a pairing there is no key to read them.
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("list"))));
    EXPECT_EQ(failure(QStringLiteral("conversations")), kUnreachable);
    EXPECT_EQ(call(QStringLiteral("messages"), {{"thread", 1}}), QVariant(QVariantList()));
}

TEST_F(Reading, ThePhonesOwnUnpairingForgetsTooAndForgetDeletesTheFolder)
{
    book.list = {conv(1, 100)};
    start();
    call(QStringLiteral("conversations"));
    phone.sendEvent(QStringLiteral("unpaired"));
    // The phone ends the pairing by itself and no call is made here; the event alone has to empty
    // the held list.
    waitUntil([&] { return !calls->heldList().has_value(); });
    EXPECT_EQ(resets, 1);

    // Gives a save that was still waiting its time, so that it falls before the folder is made and
    // looked for.
    clock.advance(LinkCalls::listSaveDelayMs);
    drainEvents();
    // Made in case it is not there, as the wait below would otherwise be met without forget having
    // done anything.
    QDir().mkpath(tmp.path() + QStringLiteral("/cache"));
    // forget returns at once and the folder goes afterwards, hence the wait and not a plain check.
    calls->forget();
    waitUntil([&] { return !QFileInfo::exists(tmp.path() + QStringLiteral("/cache")); });
}

TEST_F(Reading, TheFirstPageComesFromThePhoneAndTheRestFromTheHeldList)
{
    book.list = manyConversations(260);
    start();
    const QVariantMap page = call(QStringLiteral("conversationsPage"), {{"limit", 250}, {"offset", 0}, {"pinned", true}}).toMap();
    EXPECT_EQ(page.value("items").toList().size(), 250);
    EXPECT_EQ(page.value("next"), QVariant(250));
    // The caller's arguments reach the phone as they were given, here a limit of 250 and not the
    // 40 of the full read.
    EXPECT_EQ(requestsOf(QStringLiteral("conversationsPage")).first().args,
              (QVariantMap{{"limit", 250}, {"offset", 0}, {"pinned", true}}));
    // The full read behind it loads the rest; from then on pages come from what is held.
    waitUntil([&] { return calls->heldList() && calls->heldList()->size() == 260; });
    const auto asked = requestsOf(QStringLiteral("conversationsPage")).size();
    // Once the list is held, the page at offset 0 carries all of it, 260 conversations.
    EXPECT_EQ(call(QStringLiteral("conversationsPage"), {{"offset", 0}}).toMap().value("items").toList().size(), 260);
    // The 10 conversations from 250 on are not given again, since the page at offset 0 already
    // held them; a caller still paging would otherwise show them twice.
    EXPECT_EQ(call(QStringLiteral("conversationsPage"), {{"offset", 250}}).toMap().value("items").toList().size(), 0);
    EXPECT_EQ(requestsOf(QStringLiteral("conversationsPage")).size(), asked);
}

TEST_F(Reading, AListThePagesTookInWithNothingKeptReachesTheDisk)
{
    book.list = manyConversations(300);
    start();
    // The list's own pages, asked as the full read asks them, so the two share each answer: every
    // conversation is held before the read has matched what it got with what is held.
    const struct {
        qint64 limit, offset;
    } pages[] = {{LinkCalls::firstPageSize, 0},
                 {LinkCalls::pageSize, LinkCalls::firstPageSize},
                 {LinkCalls::pageSize, LinkCalls::firstPageSize + LinkCalls::pageSize}};
    QList<qint64> shown;
    for (const auto& page : pages)
        shown += idsOf(call(QStringLiteral("conversationsPage"),
                            {{"limit", page.limit}, {"offset", page.offset}, {"pinned", page.offset == 0}})
                           .toMap()
                           .value("items"));
    // Each conversation came once and in the phone's order, so the pages the test asked for took
    // in the whole list.
    ASSERT_EQ(shown, idsOf(book.list));

    // Nothing new for the read, yet none of it is on disk: it is written all the same.
    auto cache = ownCache();
    // The clock is moved on in each round, because the delay before the save may begin just when
    // the full read is done, at a moment the test does not see.
    waitUntil(
        [&] {
            clock.advance(LinkCalls::listSaveDelayMs);
            const std::optional<QVariantList> kept = runTask(cache->conversations());
            // There is nothing to read until the first save, so an absent list means try again and
            // is no failure.
            return kept && idsOf(*kept) == idsOf(book.list);
        },
        10000, "the list on disk");
}

TEST_F(Reading, APagingBegunBeforeTheListWasLoadedGetsTheRestOnceItIs)
{
    // The pages of the full read come 100 ms after they are asked; the list's own pages (they say
    // "archived") after its first 1000 ms, so the full read ends while the list is still paging.
    phone.answerWith([this](const PhoneRequest& r) {
        const PhoneAnswer a = book.serve(r);
        if (r.name != QLatin1String("conversationsPage")) return a;
        // The key "archived" tells the two readers apart: the full read does not send it, the
        // test's own pages do.
        if (!r.args.contains("archived")) return a.after(100);
        return r.args.value("offset").toLongLong() > 0 ? a.after(1000) : a;
    });
    // Conversation 900 is dated 1 and pinned: the phone puts it first, while by date it belongs
    // last. The held list and the phone's pages then run in different orders, and an offset into
    // one does not fit the other.
    QVariantList oldPinnedFirst{conv(900, 1, {}, {{"pinned", true}})};
    oldPinnedFirst.append(manyConversations(499));
    const struct {
        const char* what;
        QVariantList list;
    } cases[] = {
        {"the phone pages newest first", manyConversations(500)},
        {"the phone puts an old pinned one first", oldPinnedFirst},
    };
    start();
    for (const auto& c : cases) {
        // Both cases begin with nothing held; otherwise the second would be answered from the list
        // of the first.
        calls->forget();
        book.list = c.list;
        const auto from = phone.requests().size();
        const auto page = [](qint64 limit, qint64 offset) {
            return QVariantMap{{"limit", limit}, {"offset", offset}, {"pinned", offset == 0}, {"archived", false}};
        };
        // Pages of 100: not those the full read asks, which would be shared with it.
        const QVariantMap first = call(QStringLiteral("conversationsPage"), page(100, 0)).toMap();
        ASSERT_EQ(first.value("next"), QVariant(100)) << c.what;
        // Begun and left open: its answer takes 1000 ms, and the full read has to end within that
        // time.
        const Future<QVariant> asking = begin(QStringLiteral("conversationsPage"), page(100, 100));
        waitUntil([&] { return pageOffsets(from).contains(100); });
        // The full read needs three pages, at 0, 40 and 290, and so about 300 ms. Each round moves
        // 100 ms and waits for the next request or the complete list; counting the test's own
        // requests at 0 and 100, the one at 40 is the fourth.
        for (int i = 0; i < 5 && calls->heldList()->size() < 500; ++i) {
            clock.advance(100);
            waitUntil([&] { return pageOffsets(from).size() >= 4 + i || calls->heldList()->size() == 500; });
        }
        ASSERT_EQ(calls->heldList()->size(), 500) << c.what;
        // Makes sure the timing worked out: the list is complete while the second page is still on
        // its way, which is the state the test is about.
        ASSERT_FALSE(asking.isReady()) << c.what;
        clock.advance(1000);
        const QVariantMap second = await(asking).toMap();
        ASSERT_EQ(second.value("next"), QVariant(200)) << c.what;

        // A limit of 100 is asked but all that is left comes, 300 conversations, and next is null:
        // the paging is ended in one go from the held list.
        const QVariantMap rest = call(QStringLiteral("conversationsPage"), page(100, 200)).toMap();
        EXPECT_TRUE(rest.contains("next") && plain::isNothing(rest.value("next"))) << c.what;
        QList<qint64> got = idsOf(first.value("items")) + idsOf(second.value("items")) + idsOf(rest.value("items"));
        QList<qint64> all = idsOf(book.list);
        // Sorted, because the rest may come in the held order, which is not the phone's when the
        // old pinned one stands first. Equal sorted lists still show that none is lost and none
        // comes twice.
        std::sort(got.begin(), got.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(got.size(), all.size()) << c.what;
        EXPECT_EQ(got, all) << c.what;                            // each once
        EXPECT_FALSE(pageOffsets(from).contains(200)) << c.what;  // the rest came from the held list
        // The list was loaded by the time the page came: it is not read whole again.
        drainEvents();
        EXPECT_EQ(pageOffsets(from).count(0), 2) << c.what;  // the list's first page and the one full read

        // Anyone else asking past the first page still hears of no more.
        EXPECT_EQ(call(QStringLiteral("conversationsPage"), page(250, 290)),
                  QVariant(QVariantMap{{"items", QVariantList()}, {"next", QVariant()}}))
            << c.what;
    }
}

}  // namespace
