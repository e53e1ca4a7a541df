// The one shared model of the phone's values the settings show: its holders,
// the fetch of every value with failures keeping the old ones, and refreshes
// gathered from bursts of change events.

#include "core/app_state.h"
#include "core/phone_errors.h"
#include "core/sms.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "run_task.h"
#include "settings/kit/settings_sections.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

// Calls one refresh makes, each expected exactly once after the first take(). A fetch added to the
// model is covered by that check only once its name stands here.
const QStringList kSettingsModelFetches{
    "status", "ownNumber", "update", "e2eList", "e2eMine", "blockedNumbers", "keyboardHere",
    "arriving", "deskList", "deskUnrestricted", "deskAddresses", "mmsStatus", "devLogRead", "archivedCount"};

class SettingsModelTest : public ::testing::Test {
protected:
    // Answering 3 lets tests tell a fetched count from the 0 the model holds when nothing came
    // back.
    SettingsModelTest() { calls->on(QStringLiteral("archivedCount")).answer(qint64(3)); }

    ~SettingsModelTest() override
    {
        // A model a test left with its holders ends here.
        while (SettingsModel* live = SettingsModel::current()) live->give();
        // Runs in the destructor's body, before the members go, so work the ended models left
        // queued still finds the clock, the calls and the store.
        drainEvents();
    }

    FakeClock clock;
    UsingFakeCalls calls;
    AppState prefs;
};

TEST_F(SettingsModelTest, TwoHoldersShareOneModelThatTheLastEnds)
{
    SettingsModel* first = SettingsModel::take(prefs);
    // The same store gives back the current model with one more user, so each take() needs its own
    // give().
    SettingsModel* second = SettingsModel::take(prefs);
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->users(), 2);
    // Lets the first refresh end before the listener below is connected; otherwise its own changed
    // signal would be counted in told.
    drainEvents();
    EXPECT_EQ(calls->methods().count(QStringLiteral("archivedCount")), 1) << "one start, one refresh";
    EXPECT_EQ(first->archivedCount, 3);

    int told = 0;
    QObject::connect(first, &SettingsModel::changed, [&] { ++told; });
    first->give();
    prefs.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_EQ(told, 1) << "still held, still telling";
    EXPECT_EQ(SettingsModel::current(), first);

    // The pointer turns null by itself once the object is deleted, which makes it fit to look at
    // after the last give().
    QPointer<SettingsModel> held(first);
    second->give();
    EXPECT_EQ(SettingsModel::current(), nullptr);
    prefs.set(QStringLiteral("theme"), QStringLiteral("light"));
    EXPECT_EQ(told, 1) << "ended: no one hears from it";
    // give() ends the model at once but leaves its deletion to a posted event, so that kind of
    // event is sent here by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(held) << "and it goes";
}

TEST_F(SettingsModelTest, AnotherStoreGetsAModelOfItsOwnAndTheFirstStaysWithItsHolders)
{
    AppState other;
    SettingsModel* first = SettingsModel::take(prefs);
    SettingsModel* second = SettingsModel::take(other);
    EXPECT_NE(first, second);
    EXPECT_EQ(SettingsModel::current(), second);
    EXPECT_FALSE(first->isDisposed());

    // With the second model current, the fixture's loop over current() can't reach this one, so
    // the test must give it back itself. The second is given back here too, before its local store
    // is destroyed.
    first->give();
    EXPECT_EQ(SettingsModel::current(), second) << "giving back the first leaves the second current";
    second->give();
}

TEST_F(SettingsModelTest, EveryValueIsFetchedAndAFailingOneKeepsItsLastValue)
{
    const QVariantList people{QVariantMap{{"address", "+15550001"}, {"state", "on"}}};
    calls->on(QStringLiteral("e2eList")).answer(people);
    SettingsModel* model = SettingsModel::take(prefs);
    drainEvents();
    for (const QString& fetch : kSettingsModelFetches)
        EXPECT_EQ(calls->count(fetch), 1) << fetch.toStdString();
    ASSERT_EQ(model->e2eList.size(), 1);

    // Set only after the first refresh brought in one person, so a size still at 1 afterwards
    // means the old list was kept, not that the fetch worked.
    calls->on(QStringLiteral("e2eList")).fail(LinkDown(QStringLiteral("gone")));
    calls->on(QStringLiteral("archivedCount")).answer(qint64(7));
    int told = 0;
    QObject::connect(model, &SettingsModel::changed, [&] { ++told; });
    // The model is passed as a parameter because a coroutine's frame copies its parameters, while
    // captures would stay in the lambda object.
    runTask([](SettingsModel* m) -> QCoro::Task<> { co_await m->refresh(); }(model));
    EXPECT_EQ(model->e2eList.size(), 1) << "the failed fetch left its value";
    EXPECT_EQ(model->archivedCount, 7) << "and did not stop the others";
    EXPECT_EQ(told, 1) << "one word at the end of the burst";
    model->give();
}

// Calls that fail before anyone waits, as a link that is down does.
class SettingsModelDownCalls : public SmsCalls {
public:
    QCoro::Task<QVariant> invokeMethod(Expect, QString, std::optional<QVariantMap>) override
    {
        throw LinkDown(QStringLiteral("down"));
        // Never reached, but it makes this function a coroutine. Without it the throw would leave
        // the call itself instead of being kept in the task until someone awaits it.
        co_return QVariant();
    }
};

TEST_F(SettingsModelTest, FetchesThatAllFailAtOnceEndTheBurstAndItsAnswer)
{
    Sms::setCalls(std::make_shared<SettingsModelDownCalls>());
    SettingsModel* model = SettingsModel::take(prefs);
    // No events are drained before this check: the whole failed burst has to be over by the time
    // take() returns.
    EXPECT_FALSE(model->refreshing()) << "every fetch ended before the first was awaited";
    Future<void> again = model->refresh();
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(model->archivedCount, 0) << "nothing was taken from the failures";
    model->give();
}

TEST_F(SettingsModelTest, ARefreshEndingAfterTheLastHolderTellsNoOne)
{
    // One held answer is enough to keep the whole burst open, so refreshing() stays true even
    // after the events are drained.
    calls->next(QStringLiteral("archivedCount")).hold();
    SettingsModel* model = SettingsModel::take(prefs);
    int told = 0;
    QObject::connect(model, &SettingsModel::changed, [&] { ++told; });
    drainEvents();
    EXPECT_TRUE(model->refreshing());
    QPointer<SettingsModel> held(model);
    model->give();
    calls->last(QStringLiteral("archivedCount"))->answer(qint64(9));
    drainEvents();
    EXPECT_EQ(told, 0);
}

TEST_F(SettingsModelTest, ABurstOfChangeEventsGivesOneRefreshAfterTheQuietTime)
{
    SettingsModel* model = SettingsModel::take(prefs);
    drainEvents();
    calls->forgetCalls();
    for (int i = 0; i < 20; ++i) {
        Sms::instance().changes().add(qint64(i));
        // The clock moves 10 after every event, the last one included, so 200 pass in all and 10
        // of the quiet time are already gone at the first check.
        clock.advance(10);
    }
    EXPECT_EQ(calls->count(QStringLiteral("archivedCount")), 0) << "nothing until the events go quiet";
    clock.advance(SettingsModel::kRefreshAfterMs);
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("archivedCount")), 1);
    EXPECT_EQ(calls->count(QStringLiteral("status")), 1);
    model->give();
}

TEST_F(SettingsModelTest, OneRefreshRunsAndOneMoreWaitsBehindIt)
{
    SettingsModel* model = SettingsModel::take(prefs);
    drainEvents();
    calls->forgetCalls();
    // Answers are used in the order queued: the first fetch waits for the test, the second gets 5.
    calls->next(QStringLiteral("archivedCount")).hold();
    calls->next(QStringLiteral("archivedCount")).answer(qint64(5));
    // The first call starts a refresh; the second and third share the single one that waits behind
    // it, so three calls make two fetches.
    model->refresh();
    model->refresh();
    model->refresh();
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("archivedCount")), 1) << "one in flight";
    // The running refresh brings 4 and lets the waiting one start, which brings 5. Ending on 5
    // shows that they ran one after the other.
    calls->last(QStringLiteral("archivedCount"))->answer(qint64(4));
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("archivedCount")), 2) << "then the one that waited, once";
    EXPECT_EQ(model->archivedCount, 5) << "the last answers win";
    model->give();
}

TEST_F(SettingsModelTest, AnUpdateEventIsKeptAndToldAtOnce)
{
    SettingsModel* model = SettingsModel::take(prefs);
    drainEvents();
    calls->forgetCalls();
    int told = 0;
    QObject::connect(model, &SettingsModel::changed, [&] { ++told; });
    // The clock isn't moved in this test, so the signal must come without the quiet time that
    // change events wait for.
    Sms::instance().updates().add(UpdateState::from({{"phase", "ready"}, {"current", "1.2"}}));
    drainEvents();
    EXPECT_EQ(model->update.phase(), QStringLiteral("ready"));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(calls->calls().isEmpty()) << "no refresh for it";
    model->give();
}

TEST_F(SettingsModelTest, AModelMadeOnItsOwnFetchesNothing)
{
    // Built directly, not through take(), so no refresh is started and the update keeps its
    // starting phase.
    SettingsModel model(prefs);
    drainEvents();
    EXPECT_TRUE(calls->calls().isEmpty());
    EXPECT_EQ(model.update.phase(), QStringLiteral("idle"));
    // No take() means no holder to give it back, and the deletion give() posts would be wrong for
    // an object on the stack.
    model.dispose();
}

}  // namespace
