/*
 * Checks the calls and event streams that cross between the app side and the host side of one
 * Messenger. Each test binds channels of the same name to the sides it needs, and whatever is sent
 * crosses on the event loop, so an effect shows only after waitUntil, runTask or await has let the
 * loop run. The Messenger is made before its channels and outlives them, except where a test
 * destroys it on purpose. A handler answers through a shared result object, and a call that nobody
 * answers ends in NotImplemented.
 */
#include "run_task.h"
#include "velan/event_channel.h"
#include "velan/method_channel.h"

#include <gtest/gtest.h>
#include <memory>

using namespace velan;
using velan::test::runTask;
using velan::test::waitUntil;

TEST(MethodChannel, AnswersArriveAfterTheCallerHasGoneOn)
{
    Messenger m;
    MethodChannel host("t/system", m.hostSide());
    host.setMethodCallHandler([](const MethodCall& call, std::shared_ptr<MethodResult> r) {
        r->success(QVariantMap{{"echo", call.arguments}, {"method", call.method}});
    });
    MethodChannel app("t/system", m.appSide());
    bool answered = false;
    QVariant got;
    app.invokeMethod("name", QVariantList{1, "x"}, [&](const MethodOutcome& out) {
        answered = true;
        got = out.value;
        EXPECT_EQ(out.kind, MethodOutcome::Success);
    });
    EXPECT_FALSE(answered);  // never inline
    waitUntil([&] { return answered; });
    EXPECT_EQ(got.toMap().value("method"), "name");
    EXPECT_EQ(got.toMap().value("echo"), (QVariantList{1, "x"}));
}

TEST(MethodChannel, ErrorsAndMissingHandlersAreTellable)
{
    Messenger m;
    MethodChannel host("t/system", m.hostSide());
    host.setMethodCallHandler([](const MethodCall& call, std::shared_ptr<MethodResult> r) {
        if (call.method == "fail") r->error("bad", "It broke", 7);
        else r->notImplemented();
    });
    MethodChannel app("t/system", m.appSide());
    // Caught by hand because the code, text and details are all checked; ADD_FAILURE covers a call
    // that returns without throwing.
    try {
        runTask(app.invoke("fail"));
        ADD_FAILURE();
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code(), "bad");
        EXPECT_EQ(e.text(), "It broke");
        EXPECT_EQ(e.details().toLongLong(), 7);
    }
    EXPECT_THROW(runTask(app.invoke("unknown")), NotImplemented);
    // A channel nobody serves at all.
    EXPECT_THROW(runTask(MethodChannel("t/none", m.appSide()).invoke("x")), NotImplemented);
}

TEST(MethodChannel, HandlerClearedWhileACallIsPending)
{
    Messenger m;
    MethodChannel host("t/system", m.hostSide());
    int served = 0;
    host.setMethodCallHandler([&](const MethodCall&, std::shared_ptr<MethodResult> r) {
        ++served;
        r->success(1);
    });
    MethodChannel app("t/system", m.appSide());
    // share turns the task into a future, so the call is under way while the test goes on to
    // change the host.
    auto pending = share(app.invoke("x"));
    host.setMethodCallHandler({});  // before the call reaches the host
    // The handler is looked up when the call arrives, not when it is sent, so the cleared one is
    // never run.
    EXPECT_THROW(velan::test::await(pending), NotImplemented);
    EXPECT_EQ(served, 0);
}

TEST(MethodChannel, AHandlerThatAnswersLaterOrNeverStillEndsTheCall)
{
    Messenger m;
    MethodChannel host("t/system", m.hostSide());
    std::shared_ptr<MethodResult> held;
    host.setMethodCallHandler([&](const MethodCall& call, std::shared_ptr<MethodResult> r) {
        // Keeping a reference lets the answer be given after the handler has returned.
        if (call.method == "later") held = r;
        // "drop": the result is let go without an answer
    });
    MethodChannel app("t/system", m.appSide());
    auto later = share(app.invoke("later"));
    // The handler returns without keeping the result, so its last reference goes, and that ends
    // the call instead of leaving the caller waiting.
    EXPECT_THROW(runTask(app.invoke("drop")), NotImplemented);
    waitUntil([&] { return bool(held); });
    EXPECT_FALSE(later.isReady());
    held->success("done");
    held->success("twice");  // ignored
    EXPECT_EQ(velan::test::await(later).toString(), "done");
}

TEST(MethodChannel, ACallStillOnItsWayWhenTheMessengerGoesEndsAsUnserved)
{
    // Held by pointer so that the test can destroy it while a call is on its way.
    auto m = std::make_unique<Messenger>();
    int served = 0;
    MethodChannel("t/system", m->hostSide())
        .setMethodCallHandler([&](const MethodCall&, std::shared_ptr<MethodResult> r) {
            ++served;
            r->success(1);
        });
    auto pending = share(MethodChannel("t/system", m->appSide()).invoke("x"));
    m.reset();  // before the call reaches the host
    EXPECT_THROW(velan::test::await(pending), NotImplemented);
    EXPECT_EQ(served, 0);
}

TEST(MethodChannel, BytesCrossAsCopies)
{
    Messenger m;
    MethodChannel host("t/system", m.hostSide());
    QByteArray seen;
    host.setMethodCallHandler([&](const MethodCall& call, std::shared_ptr<MethodResult> r) {
        seen = call.argumentMap().value("bytes").toByteArray();
        r->success();
    });
    QByteArray mine("abc");
    runTask(MethodChannel("t/system", m.appSide()).invoke("x", QVariantMap{{"bytes", mine}}));
    EXPECT_EQ(seen, "abc");
    // QByteArray shares its buffer between ordinary copies, so equal contents prove nothing;
    // different addresses show that the bytes themselves were copied.
    EXPECT_NE(seen.constData(), mine.constData());
}

TEST(MethodChannel, HostCallsReachApp)
{
    Messenger m;
    QVariantMap got;
    // The channel object is a temporary, gone at the end of this statement, yet its handler still
    // receives the call below: the registration does not depend on the object.
    MethodChannel("t/system", m.appSide()).setMethodCallHandler([&](const MethodCall& call, auto r) {
        got = call.argumentMap();
        r->success();
    });
    MethodChannel("t/system", m.hostSide()).invokeMethod("voice", QVariantMap{{"part", 3}});
    // A filled map is the sign of arrival, so the call has to carry at least one argument.
    waitUntil([&] { return !got.isEmpty(); });
    EXPECT_EQ(got.value("part").toLongLong(), 3);
}

namespace {
// Keeps the sink from listen to cancel, so a test can send events from outside the handler, and
// counts both calls to show how often the host is told.
class Counter : public StreamHandler {
public:
    std::shared_ptr<EventSink> sink;
    int listens = 0;
    int cancels = 0;
    std::optional<ChannelError> onListen(const QVariant&, std::shared_ptr<EventSink> s) override
    {
        ++listens;
        sink = std::move(s);
        return std::nullopt;
    }
    std::optional<ChannelError> onCancel(const QVariant&) override
    {
        ++cancels;
        sink.reset();
        return std::nullopt;
    }
};
}  // namespace

TEST(EventChannel, EventsArriveInOrderAndListenersShareOneStream)
{
    Messenger m;
    // The test keeps its own reference because it reaches the sink and the counts through the
    // handler.
    auto handler = std::make_shared<Counter>();
    EventChannel("t/found", m.hostSide()).setStreamHandler(handler);
    EventChannel app("t/found", m.appSide());
    QVariantList a, b;
    bool done = false;
    auto subA = app.listen([&](const QVariant& v) { a << v; }, {}, [&] { done = true; });
    auto subB = app.listen([&](const QVariant& v) { b << v; });
    // The sink exists only once the listen has crossed to the host; using it earlier would
    // dereference null.
    waitUntil([&] { return bool(handler->sink); });
    for (int i = 0; i < 50; ++i) handler->sink->success(i);
    // The first listener passed an empty error callback and the second none. The error adds no
    // value to either list and does not end the stream, as the 99 sent later still arrives.
    handler->sink->error("oops", "broken");
    waitUntil([&] { return a.size() == 50; });
    EXPECT_EQ(handler->listens, 1);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(a[i].toLongLong(), i);
    EXPECT_EQ(a, b);

    subB->cancel();
    handler->sink->success(99);
    // The end is sent after the 99 and arrives after it, so once done is set the first list must
    // hold 51 values. The second stays at 50 because it cancelled before the 99 was sent.
    handler->sink->endOfStream();
    waitUntil([&] { return done; });
    EXPECT_EQ(a.size(), 51);
    EXPECT_EQ(b.size(), 50);

    subA->cancel();
    waitUntil([&] { return handler->cancels == 1; });
}

TEST(EventChannel, AStreamNobodyServesReportsAnErrorOnce)
{
    Messenger m;
    int errors = 0;
    auto sub = EventChannel("t/none", m.appSide()).listen([](const QVariant&) {}, [&](const ChannelError&) { ++errors; });
    waitUntil([&] { return errors == 1; });
    // Gives a second report the chance to arrive; without this turn of the loop the count would be
    // checked too early to notice one.
    velan::test::drainEvents();
    EXPECT_EQ(errors, 1);
}
