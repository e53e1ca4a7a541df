#include "fake_clock.h"
#include "run_task.h"
#include "velan/broadcast.h"
#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace velan;
using velan::test::FakeClock;

TEST(Clock, TimersFollowTheTestClock)
{
    FakeClock clock;
    Timer periodic;
    int ticks = 0;
    QObject::connect(&periodic, &Timer::timeout, [&] { ++ticks; });
    periodic.start(3000);
    Timer once;
    once.setSingleShot(true);
    int fired = 0;
    QObject::connect(&once, &Timer::timeout, [&] { ++fired; });
    once.start(5000);

    clock.advance(2999);
    EXPECT_EQ(ticks, 0);
    clock.advance(1);
    EXPECT_EQ(ticks, 1);
    clock.advance(9000);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once.isActive());
    periodic.stop();
    clock.advance(10000);
    EXPECT_EQ(ticks, 4);
}

TEST(Clock, WorkSpendsTimeWithoutFiringTimers)
{
    FakeClock clock;
    const qint64 wall = clock.nowMs();
    int fired = 0;
    QList<qint64> firedAt;
    clock.schedule(1, [&] {
        ++fired;
        firedAt << clock.elapsedUs();
        clock.spend(2500);  // the timer's own work runs past the next one
    });
    clock.schedule(2, [&] { firedAt << clock.elapsedUs(); });

    clock.spend(400);
    clock.spend(700);
    EXPECT_EQ(clock.elapsedUs(), 1100);
    EXPECT_EQ(clock.elapsedMs(), 1);
    EXPECT_EQ(clock.nowMs(), wall + 1);
    EXPECT_EQ(fired, 0) << "time spent working fires nothing";

    clock.advance(0);
    EXPECT_EQ(firedAt, QList<qint64>({1100})) << "due, and fired by the next advance without moving back";
    EXPECT_EQ(clock.elapsedUs(), 3600);
    clock.advance(0);
    EXPECT_EQ(firedAt, QList<qint64>({1100, 3600}));
    clock.advance(1);
    EXPECT_EQ(clock.elapsedUs(), 4000);
}

TEST(Clock, SleepResumesWhenTimePasses)
{
    FakeClock clock;
    const qint64 start = clock.nowMs();
    bool woke = false;
    // The flag goes in as an argument: a capture would die with the lambda at the first suspension.
    spawn([](bool& flag) -> QCoro::Task<> {
        co_await velan::sleep(20000);
        flag = true;
    }(woke));
    clock.advance(19999);
    EXPECT_FALSE(woke);
    clock.advance(1);
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.nowMs() - start, 20000);
}

// A timer on the wall clock fires when the wall clock passes its time, also by a jump that the monotonic
// clock never saw (a computer waking from sleep), while a timer on the monotonic clock waits its time out.
TEST(Clock, AWallTimerFiresWhenTheWallClockJumpsPastIt)
{
    FakeClock clock;
    const qint64 start = clock.nowMs();
    int wall = 0;
    int monotonic = 0;
    Timer::atWall(start + 60'000, nullptr, [&] { ++wall; });
    clock.schedule(60'000, [&] { ++monotonic; });
    clock.advance(1000);
    EXPECT_EQ(wall, 0);

    clock.setWall(start + 8 * 3'600'000);  // asleep for the night
    clock.advance(0);
    EXPECT_EQ(wall, 1);
    EXPECT_EQ(monotonic, 0) << "the monotonic clock stood still";
    clock.advance(59'000);
    EXPECT_EQ(monotonic, 1);
    EXPECT_EQ(wall, 1);
}

TEST(Clock, AWallTimerInTurnWithTheOthersAndCancelled)
{
    FakeClock clock;
    const qint64 start = clock.nowMs();
    std::vector<int> order;
    clock.schedule(30, [&] { order.push_back(3); });
    clock.scheduleAtWall(start + 20, [&] { order.push_back(2); });
    clock.schedule(10, [&] { order.push_back(1); });
    const Clock::TimerId gone = clock.scheduleAtWall(start + 15, [&] { order.push_back(99); });
    clock.cancel(gone);
    bool late = false;
    {
        auto* going = new QObject();
        Timer::atWall(start + 25, going, [&] { late = true; });
        delete going;
    }
    clock.advance(40);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(late) << "its context went first";
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(Broadcast, DeliversLaterInOrderToThoseListeningWhenAdded)
{
    Broadcast<int> stream;
    stream.add(0);  // nobody listens: lost
    std::vector<int> first, second;
    Subscription a = stream.listen([&](int v) { first.push_back(v); });
    stream.add(1);
    Subscription b = stream.listen([&](int v) { second.push_back(v); });
    stream.add(2);
    EXPECT_TRUE(first.empty());  // never inline
    velan::test::drainEvents();
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_EQ(second, (std::vector<int>{2}));
    stream.add(3);
    b.cancel();  // after the add, before delivery: not delivered
    velan::test::drainEvents();
    EXPECT_EQ(second, (std::vector<int>{2}));
    EXPECT_EQ(first.back(), 3);
}

TEST(Broadcast, ListeningWithAContextEndsWithIt)
{
    Broadcast<Nothing> pulse;
    int heard = 0;
    auto* ctx = new QObject();
    pulse.listen(ctx, [&](const Nothing&) { ++heard; });
    pulse.add();
    velan::test::drainEvents();
    delete ctx;
    pulse.add();
    velan::test::drainEvents();
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(pulse.hasListeners());
}

TEST(Future, SharedResultReachesEveryWaiterAndFailuresRethrow)
{
    Completer<int> c;
    Future<int> f = c.future();
    int sum = 0;
    auto waiter = [&](Future<int> fut) -> QCoro::Task<> { sum += co_await fut; };
    spawn(waiter(f));
    spawn(waiter(f));
    c.complete(5);
    c.complete(7);  // only the first counts
    velan::test::drainEvents();
    EXPECT_EQ(sum, 10);

    Completer<void> bad;
    bad.failWith(Error("nope"));
    try {
        velan::test::await(bad.future());
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "nope");
    }
}

TEST(Clock, ATimerOutlivingItsTestClockStopsSafely)
{
    Timer timer;
    {
        FakeClock clock;
        timer.start(1000);
        EXPECT_TRUE(timer.isActive());
    }
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    // The real clock is current again.
    EXPECT_GT(Clock::current().nowMs(), 1'700'000'000'000);
}

// The system's clock serves every deadline from one timer: due ones run in order, a cancelled
// one never, and one scheduled while others run waits for the loop's next turn.
TEST(RealClock, RunsDueTimersInOrderAndNeverACancelledOne)
{
    Clock& clock = Clock::current();
    std::vector<int> order;
    Clock::TimerId later = 0;
    clock.schedule(40, [&] { order.push_back(3); });
    clock.schedule(10, [&] {
        order.push_back(1);
        clock.cancel(later);  // due as well by now, or soon: it must not run
    });
    later = clock.schedule(11, [&] { order.push_back(99); });
    clock.schedule(12, [&] { order.push_back(2); });
    const Clock::TimerId gone = clock.schedule(5, [&] { order.push_back(98); });
    clock.cancel(gone);
    velan::test::waitUntil([&] { return order.size() >= 3; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The system's real-time clock serves a wall timer: it fires once its time has passed, and a cancelled one never.
TEST(RealClock, AWallTimerFiresOnceItsTimeHasPassed)
{
    Clock& clock = Clock::current();
    int fired = 0;
    int cancelled = 0;
    const Clock::TimerId gone = clock.scheduleAtWall(clock.nowMs() + 20, [&] { ++cancelled; });
    clock.scheduleAtWall(clock.nowMs() + 30, [&] { ++fired; });
    clock.cancel(gone);
    velan::test::waitUntil([&] { return fired > 0; });
    clock.scheduleAtWall(clock.nowMs() - 1000, [&] { ++fired; });  // already past: at once
    velan::test::waitUntil([&] { return fired > 1; });
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(cancelled, 0);
}

TEST(RealClock, ATimerThatSchedulesItselfLetsTheLoopTurn)
{
    Clock& clock = Clock::current();
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < 1000) clock.schedule(0, again);
    };
    clock.schedule(0, again);
    int runsWhenPostedWorkRan = -1;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { runsWhenPostedWorkRan = runs; }, Qt::QueuedConnection);
    velan::test::waitUntil([&] { return runs >= 1000; });
    EXPECT_GE(runsWhenPostedWorkRan, 0);
    EXPECT_LT(runsWhenPostedWorkRan, 1000);
}

TEST(Future, CompleteNowResumesTheWaitersInsideTheCall)
{
    Completer<int> now;
    Completer<int> later;
    int fromNow = 0;
    int fromLater = 0;
    // The results go in as arguments: captures would die with the lambdas at the first suspension.
    spawn([](Future<int> f, int& out) -> QCoro::Task<> { out = co_await f; }(now.future(), fromNow));
    spawn([](Future<int> f, int& out) -> QCoro::Task<> { out = co_await f; }(later.future(), fromLater));
    velan::test::drainEvents();
    now.completeNow(5);
    later.complete(6);
    EXPECT_EQ(fromNow, 5);
    EXPECT_EQ(fromLater, 0);  // a turn later, as always
    velan::test::drainEvents();
    EXPECT_EQ(fromLater, 6);
}
