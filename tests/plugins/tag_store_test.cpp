// The tag store in virtual time: what it classifies again and what it keeps, its
// slices (at least 64 at first, each going on while under 2 ms, the rest one
// zero-delay timer at a time), its version and notices, binding after a switch,
// forgetting threads that are gone, and disposal.

#include "fake_clock.h"
#include "plugin_fixture.h"
#include "plugins/tag_store.h"
#include "run_task.h"
#include "velan/own_pools.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

// Runs the store on the test's own thread with a fake clock. Each classification costs costUs of
// virtual time, so the size of a slice follows from arithmetic and not from the speed of the
// machine.
class TagStoreTest : public ::testing::Test {
protected:
    TagStoreTest() : state(std::make_shared<MemoryPrefs>()), store(state)
    {
        // Notes the thread, spends the cost and tags a text that holds "code" with its last four
        // characters: "code 1234" gives code (1234). The cost is read at each call, so a test can
        // change it between two takes.
        plugin->classifierList = {[this](const MessageFacts& facts) {
            classified << facts.thread;
            clock.spend(costUs);
            return facts.text.contains("code") ? QList<Tag>{Tag{"code", facts.text.right(4)}} : QList<Tag>();
        }};
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{plugin});
        // The store calls this with a thread's facts and its new tags; the list keeps the order in
        // which they came.
        tags = std::make_unique<TagStore>(*registry, [this](const MessageFacts& facts, const TagSet& set) {
            arrived.append({facts.thread, set.toString()});
        });
    }

    // Conversations with the ids 1 to count, all with the same text, so a slice that stops early
    // leaves the highest ids waiting.
    static QList<Conversation> list(int count, const QString& text = QStringLiteral("hello"))
    {
        QList<Conversation> out;
        for (int i = 1; i <= count; ++i) out << conversation(i, text);
        return out;
    }

    // The clock comes first, so it exists before the store sets a timer and outlives it. The store
    // comes last, so it is gone before the registry it refers to.
    FakeClock clock;
    qint64 costUs = 10;
    QList<qint64> classified;
    QList<QPair<qint64, QString>> arrived;
    AppState state;
    AppStore store;
    std::shared_ptr<PartsPlugin> plugin = std::make_shared<PartsPlugin>("p");
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<TagStore> tags;
};

TEST_F(TagStoreTest, FiveThousandAreClassifiedInSlicesWithinTheirBudget)
{
    // At 150 µs an item, 13 items take 1,950 µs and leave room to start one more, so a later slice
    // does 14 and ends at 2,100 µs.
    costUs = 150;
    tags->bind(store);
    // The spy starts after bind(), so only notices from classifying are counted.
    QSignalSpy notices(tags.get(), &TagStore::changed);

    // Every third text holds a code, so every slice changes some tags.
    QList<Conversation> conversations;
    for (int i = 1; i <= 5000; ++i) conversations << conversation(i, i % 3 ? QStringLiteral("hi") : QStringLiteral("code 1234"));
    qint64 start = clock.elapsedUs();
    // The first slice runs inside this call, before any timer fires: 64 items, 9,600 µs, far over
    // the budget.
    tags->take(conversations);
    EXPECT_EQ(classified.size(), TagStore::kFirstSlice) << "the first slice does 64 whatever the time";
    EXPECT_EQ(tags->version(), 1);
    EXPECT_EQ(notices.count(), 0) << "no notice from a first slice: its caller rebuilds anyway";

    QList<qsizetype> sizes;
    qsizetype noticesBeforeLast = 0;
    // Advancing by zero fires one timer, which is one slice. The 4,936 items left make 352 slices
    // of 14 and a last one of 8.
    while (tags->pending() > 0) {
        const qsizetype before = classified.size();
        // Overwritten in each round, so after the loop it holds the count from just before the
        // last slice.
        noticesBeforeLast = notices.count();
        start = clock.elapsedUs();
        clock.advance(0);
        const qsizetype done = classified.size() - before;
        const qint64 took = clock.elapsedUs() - start;
        ASSERT_GE(done, 1) << "every later slice does at least one";
        // The time is checked between items, so a slice can pass the budget only by the item it
        // had already begun.
        EXPECT_LT(took, TagStore::kBudgetUs + costUs) << "over the budget by less than one item's work";
        // The last slice is exempt from the lower bound because it stops when the queue is empty,
        // here after 8 items and 1,200 µs.
        if (tags->pending() > 0) {
            EXPECT_GE(took, TagStore::kBudgetUs) << "a slice goes on while under budget";
        }
        sizes << done;
    }
    EXPECT_EQ(classified.size(), 5000);
    EXPECT_EQ(arrived.size(), 5000);
    EXPECT_EQ(sizes.first(), 14) << "2,000 µs at 150 µs an item: 14 items";
    // One step for the first slice and one for each later one. This holds only because any three
    // ids in a row include a text with a code, so no slice leaves the tags as they were.
    EXPECT_EQ(tags->version(), 1 + sizes.size());
    // Whoever hears a notice sorts the whole list again: a few, not one a slice.
    EXPECT_GE(notices.count(), 2);
    EXPECT_LE(notices.count(), TagStore::kNoticesPerList + 1) << "over " << sizes.size() << " slices";
    EXPECT_EQ(notices.count(), noticesBeforeLast + 1) << "the last slice says what is left";
    // A timer left over would mean that the store goes on waking up with nothing to do.
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(tags->of(3).toString(), "code (1234)");
    EXPECT_TRUE(tags->of(4).isEmpty());
}

TEST_F(TagStoreTest, NothingIsClassifiedAgainUnlessDateContactOrTextChanged)
{
    tags->bind(store);
    tags->take({conversation(1, "code 1111"), conversation(2, "hello")});
    ASSERT_EQ(classified, (QList<qint64>{1, 2}));
    const qint64 version = tags->version();

    // Equal contents in newly built conversations: the store compares values, not objects.
    tags->take({conversation(1, "code 1111"), conversation(2, "hello")});
    EXPECT_EQ(classified.size(), 2) << "the same list again";
    EXPECT_EQ(tags->version(), version);

    // The date is written out only to reach the arguments behind it and has to equal the one
    // conversation() gives by default, or this would count as a new date.
    tags->take({conversation(1, "code 1111", 1'700'000'000'000, {}, {{"unread", true}, {"muted", true}})});
    EXPECT_EQ(classified.size(), 2) << "read or muted: the tags stand";
    EXPECT_TRUE(tags->facts(1)->unread) << "and the facts are new at once";
    EXPECT_TRUE(tags->facts(1)->muted);

    // Each case keeps the change of the one before and adds one of its own, first the text, then
    // the date, then the contact. They must run in this order, or a step would differ in more than
    // the thing it names.
    struct Case {
        const char* what;
        Conversation changed;
    } cases[] = {
        {"a new text", conversation(2, "code 2222")},
        {"a new date", conversation(2, "code 2222", 1'700'000'000'001)},
        {"now a contact", conversation(2, "code 2222", 1'700'000'000'001, {personMap("+1", "Ann")})},
    };
    for (const Case& c : cases) {
        const qsizetype before = classified.size();
        tags->take({c.changed});
        EXPECT_EQ(classified.size(), before + 1) << c.what;
    }
    // The version moved because thread 2 went from no tags to code (2222).
    EXPECT_GT(tags->version(), version);
}

TEST_F(TagStoreTest, AChangedTextWaitsForItsSliceWithItsOldTagsAndKeepsItsPlace)
{
    tags->bind(store);
    tags->take({conversation(5, "code 0005")});
    ASSERT_EQ(tags->of(5).toString(), "code (0005)");
    // Thread 5 has been classified once by now; clearing the list lets the order at the end show
    // only what follows.
    classified.clear();

    // At this cost a slice run by the timer does two items, but the first slice of a take still
    // does 64, so the queue is long enough to have places in it.
    costUs = 1000;
    QList<Conversation> more;
    for (int i = 201; i <= 400; ++i) more << conversation(i, "hello");
    tags->take(more);                               // 64 done, 136 wait
    tags->take({conversation(5, "code 9999")});     // behind them; 64 more done
    ASSERT_GT(tags->pending(), 0);
    // For a while the two answers belong to different texts: the facts change as soon as the list
    // is taken, the tags only when the thread's turn comes.
    EXPECT_EQ(tags->of(5).toString(), "code (0005)") << "the tags of its last classification";
    EXPECT_EQ(tags->facts(5)->text, "code 9999") << "the facts are the newest";

    tags->take({conversation(380, "hello")});  // already waiting: it keeps its place
    while (tags->pending() > 0) clock.advance(0);
    // Thread 380 has to appear once, between 379 and 381, although it was sent again after 5.
    // Thread 5 comes last because it joined behind all of them.
    QList<qint64> order;
    for (int i = 201; i <= 400; ++i) order << i;
    order << 5;
    EXPECT_EQ(classified, order);
    EXPECT_EQ(tags->of(5).toString(), "code (9999)");
}

TEST_F(TagStoreTest, ConversationsWaitForTheFirstBind)
{
    // Without a bind the store knows no switches, so it keeps the facts and classifies nothing. A
    // held thread then has facts and empty tags, while an unknown one such as 99 has no facts at
    // all.
    tags->take(list(3));
    EXPECT_TRUE(classified.isEmpty());
    EXPECT_EQ(tags->facts(2)->text, "hello");
    EXPECT_TRUE(tags->of(2).isEmpty());
    EXPECT_EQ(tags->facts(99), std::nullopt);
    // Three are fewer than the 64 of a first slice, so they are done before bind() returns.
    tags->bind(store);
    EXPECT_EQ(classified, (QList<qint64>{1, 2, 3}));
}

TEST_F(TagStoreTest, BindAfterASwitchChangeQueuesEverythingAgain)
{
    auto other = std::make_shared<PartsPlugin>("q");
    other->classifierList = {tagging("hello", "greeting")};
    // The old store refers to the registry that the next line replaces, so it has to go first. The
    // new one gets no callback, so arrived stays empty in this test.
    tags.reset();
    registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{plugin, other});
    tags = std::make_unique<TagStore>(*registry);
    tags->bind(store);
    tags->take(list(3));
    ASSERT_EQ(tags->of(1).toString(), "greeting");
    // Only plugin p writes to classified, and it stays on throughout, so the list shows a new pass
    // even while q is off.
    classified.clear();

    tags->bind(store);
    EXPECT_TRUE(classified.isEmpty()) << "no switch changed";

    // With q off the pass still runs over all three, and its empty result replaces the greeting.
    registry->setOn(*other, store, false);
    tags->bind(store);
    EXPECT_EQ(classified, (QList<qint64>{1, 2, 3}));
    EXPECT_TRUE(tags->of(1).isEmpty());

    registry->setOn(*other, store, true);
    tags->bind(store);
    EXPECT_EQ(tags->of(1).toString(), "greeting") << "off and on again re-tags every held conversation";
}

TEST_F(TagStoreTest, ThreadsThatAreGoneAreForgotten)
{
    // Only the 64 of the first slice are done in take(), which leaves 65 to 100 waiting.
    costUs = 1000;
    tags->bind(store);
    tags->take(list(100, "code 1234"));
    ASSERT_GT(tags->pending(), 0);
    // The threads dropped, 1 to 49, have all been classified already, so the queue keeps its 36.
    // The total still reaches 100 because classified also counts those dropped since.
    QSet<qint64> kept;
    for (qint64 id = 50; id <= 100; ++id) kept.insert(id);
    tags->keepOnly(kept);
    EXPECT_EQ(tags->facts(1), std::nullopt);
    EXPECT_TRUE(tags->of(1).isEmpty());
    EXPECT_EQ(tags->pending(), 100 - 64 - 0) << "all of 65..100 still wait";
    while (tags->pending() > 0) clock.advance(0);
    EXPECT_EQ(classified.size(), 100);
    EXPECT_EQ(tags->of(70).toString(), "code (1234)");
}

TEST_F(TagStoreTest, DisposalCancelsTheNextSlice)
{
    costUs = 1000;
    tags->bind(store);
    tags->take(list(200));
    // One timer stands for all 136 that wait, as each slice sets the next.
    ASSERT_EQ(clock.pendingTimers(), 1);
    const qsizetype done = classified.size();
    tags->dispose();
    EXPECT_EQ(clock.pendingTimers(), 0);
    // After disposal neither passing time nor new texts nor a bind may start a slice. The texts
    // differ from the first ones, so a live store would have classified them.
    clock.advance(100);
    tags->take(list(10, "changed"));
    tags->bind(store);
    EXPECT_EQ(classified.size(), done);
}

// Away: the classifiers run on a worker and their tags come back to the UI thread.
class TagStoreAwayTest : public ::testing::Test {
protected:
    // The classifier uses nothing of the fixture, since it runs on another thread; what came of it
    // is seen only through arrived, filled by the store's callback.
    TagStoreAwayTest() : state(std::make_shared<MemoryPrefs>()), store(state)
    {
        plugin->classifierList = {[](const MessageFacts& facts) {
            return facts.text.contains("code") ? QList<Tag>{Tag{"code", facts.text.right(4)}} : QList<Tag>();
        }};
        other->classifierList = {tagging("hello", "greeting")};
        registry = std::make_unique<PluginRegistry>(PluginRegistry::Plugins{plugin, other});
        // The store takes the setting when it is built, so it is on just for that line and then
        // put back, or stores in later tests would work on a thread too.
        TagStore::setAwayByDefault(true);
        tags = std::make_unique<TagStore>(*registry, [this](const MessageFacts& facts, const TagSet& set) {
            arrived.append({facts.thread, set.toString()});
        });
        TagStore::setAwayByDefault(false);
        tags->bind(store);
    }

    // The worker runs in real time but its tags are applied by the fake clock, so each look also
    // moves the clock on by one gap. Waiting alone would never bring pending() to zero.
    void settle()
    {
        waitUntil(
            [&] {
                clock.advance(TagStore::kApplyGapMs);
                return tags->pending() == 0;
            },
            10000, "the tags");
        drainEvents();
    }

    FakeClock clock;
    AppState state;
    AppStore store;
    std::shared_ptr<PartsPlugin> plugin = std::make_shared<PartsPlugin>("p");
    std::shared_ptr<PartsPlugin> other = std::make_shared<PartsPlugin>("q");
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<TagStore> tags;
    QList<QPair<qint64, QString>> arrived;
};

TEST_F(TagStoreAwayTest, ATextChangedWhileItsBatchIsAwayGetsTheTagsOfTheNewText)
{
    ASSERT_TRUE(tags->isAway());
    tags->take({conversation(1, "code 1111"), conversation(2, "code 2222")});
    EXPECT_TRUE(tags->of(1).isEmpty()) << "nothing classified in this turn";
    // No event has run since the first take, so the batch with "code 1111" cannot have come back
    // yet.
    tags->take({conversation(1, "code 9999")});
    EXPECT_EQ(tags->facts(1)->text, "code 9999");
    settle();
    EXPECT_EQ(tags->of(1).toString(), "code (9999)");
    EXPECT_EQ(tags->of(2).toString(), "code (2222)");
    // Thread 2 is current and comes with the first batch. Thread 1 has to go out again with its
    // new text, so it arrives second, and only once.
    EXPECT_EQ(arrived, (QList<QPair<qint64, QString>>{{2, "code (2222)"}, {1, "code (9999)"}}))
        << "the tags of the text sent first are dropped";
}

TEST_F(TagStoreAwayTest, ASwitchChangedWhileABatchIsAwayClassifiesItAgain)
{
    // Both texts hold "hello", so the batch already out would bring a greeting for each. After the
    // switch, thread 1 must end with nothing and thread 2 with its code alone.
    tags->take({conversation(1, "hello"), conversation(2, "hello code 0002")});
    registry->setOn(*other, store, false);
    tags->bind(store);
    settle();
    EXPECT_TRUE(tags->of(1).isEmpty()) << "not the greeting of the plugin switched off meanwhile";
    EXPECT_EQ(tags->of(2).toString(), "code (0002)");
}

TEST_F(TagStoreAwayTest, ThreadsGoneOrADisposalWhileAwayTakeNoTags)
{
    tags->take({conversation(1, "code 0001"), conversation(2, "code 0002")});
    // The batch still holds thread 1 when it is dropped; its tags must not bring the thread back.
    tags->keepOnly({2});
    settle();
    EXPECT_EQ(tags->facts(1), std::nullopt);
    EXPECT_TRUE(tags->of(1).isEmpty());
    EXPECT_EQ(tags->of(2).toString(), "code (0002)");

    // Thread 2 arrived above, and the check at the end needs an empty list.
    arrived.clear();
    tags->take({conversation(3, "code 0003")});
    tags->dispose();
    // Waiting for the pool, handing out its events and passing the gap give the tags every chance
    // to arrive. Without these steps the empty list would only show that they were not there yet.
    ownPool(OwnPool::matching).waitForDone();  // its batch is back
    drainEvents();
    clock.advance(TagStore::kApplyGapMs);
    drainEvents();
    EXPECT_TRUE(arrived.isEmpty());
    EXPECT_TRUE(tags->of(3).isEmpty());
}
