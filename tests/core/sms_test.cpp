// The facade itself: capabilities, the phone build's channel and the caches of fetched media.

#include "core/host_messenger.h"
#include "core/phone_errors.h"
#include "core/sms.h"
#include "fake_calls.h"
#include "run_task.h"

#include "velan/messenger.h"
#include "velan/method_channel.h"

#include <gtest/gtest.h>

using namespace velan;
using velan::test::await;
using velan::test::drainEvents;
using velan::test::FakeCalls;
using velan::test::runTask;
using velan::test::UsingFakeCalls;

namespace {

// The length is given because this is raw bytes, not text. The tests only compare it for equality,
// so it need not be a picture that decodes.
const QByteArray kPng("\x89PNG", 4);

// Calls that cannot say what the far side supports.
class PlainCalls : public SmsCalls {
public:
    // Finishes at once with an invalid QVariant and sends nothing. The class adds nothing about
    // capabilities, so what the SmsCan test sees is the answer SmsCalls itself gives.
    QCoro::Task<QVariant> invokeMethod(Expect, QString, std::optional<QVariantMap>) override { co_return QVariant(); }
};

// The phone channel installed, with a host that serves it (or not) as the test says.
class PhoneChannel : public ::testing::Test {
protected:
    // The calls object is installed for the whole program through a static setter, so each test
    // puts the phone channel in place itself instead of relying on what an earlier test left
    // there.
    void SetUp() override
    {
        Sms::setCalls(Sms::phoneChannel());
        velan::test::SmsTestPeer::reset();
        setHostMessenger(messenger.appSide());
    }
    // The host messenger points into this fixture's own messenger. It is withdrawn here, before
    // the fixture is destroyed, so that no later test reaches a dead object.
    void TearDown() override { setHostMessenger(nullptr); }

    // Serves "velan_dovadarev/sms" on the host side, recording each call.
    void serve(std::function<void(const MethodCall&, std::shared_ptr<MethodResult>)> answer)
    {
        // The channel is a temporary that ends with this statement, so the tests rely on the
        // handler staying registered with the messenger. The handler captures the fixture and must
        // not be called after the fixture is gone.
        MethodChannel(QStringLiteral("velan_dovadarev/sms"), messenger.hostSide())
            .setMethodCallHandler([this, answer](const MethodCall& call, std::shared_ptr<MethodResult> result) {
                // Recorded before answering, so a call that is then refused still shows up in the
                // list, in order of arrival.
                seen.append(call);
                answer(call, std::move(result));
            });
    }

    Messenger messenger;
    QList<MethodCall> seen;
};


// Goes through three kinds of calls object: the phone channel, which agrees to any name, the fake,
// which agrees to the names it was given, and one that reports nothing, where the answer is no.
TEST(SmsCan, AnswersFromTheInstalledCallsObject)
{
    Sms::setCalls(Sms::phoneChannel());
    EXPECT_TRUE(Sms::onPhone());
    EXPECT_TRUE(Sms::can("editMessage"));
    EXPECT_TRUE(Sms::can("anything at all"));

    {
        // The inner block limits how long the fake lives. The next part of the test installs its
        // own object after the fake has gone.
        UsingFakeCalls calls;
        EXPECT_FALSE(Sms::onPhone());
        // Before the phone has answered its capability request.
        for (const char* name : {"deleteMessage", "sendPictures", "sendVoice", "threadName"})
            EXPECT_FALSE(Sms::can(name)) << name;
        calls->setCapabilities({"sendPictures", "editMessage"});
        EXPECT_TRUE(Sms::can("sendPictures"));
        EXPECT_TRUE(Sms::can("editMessage"));
        EXPECT_FALSE(Sms::can("sendVoice"));
    }

    Sms::setCalls(std::make_shared<PlainCalls>());
    EXPECT_FALSE(Sms::can("editMessage"));
    // Puts the phone channel back, because the installed object outlives this test.
    Sms::setCalls(Sms::phoneChannel());
}

TEST_F(PhoneChannel, PassesNameAndMapUnchangedAndAnswersWhatTheHostAnswers)
{
    // One answer of each shape: a string, a 64-bit count, and an error for any other name, which
    // is what markRead runs into below.
    serve([](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        if (call.method == "draft")
            result->success(QStringLiteral("half"));
        else if (call.method == "archivedCount")
            result->success(qint64(4));
        else
            result->error("FAILED", "The phone could not do that");
    });
    EXPECT_EQ(runTask(Sms::instance().draft(7)), "half");
    EXPECT_EQ(runTask(Sms::instance().archivedCount()), 4);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].method, "draft");
    EXPECT_EQ(seen[0].arguments, QVariant(QVariantMap{{"thread", qint64(7)}}));
    // A call without arguments must arrive as an invalid QVariant. An empty map would be valid and
    // fail here.
    EXPECT_FALSE(seen[1].arguments.isValid());  // no map at all

    EXPECT_THROW(runTask(Sms::instance().markRead(7)), ChannelError);
}

TEST_F(PhoneChannel, AnUnservedChannelFailsAsAnAbsentFeature)
{
    // The host side exists but serve() was not called, so no handler answers. That has to surface
    // as NotImplemented, not as the ChannelError of a host that tried and failed.
    EXPECT_THROW(runTask(Sms::instance().draft(7)), NotImplemented);
    setHostMessenger(nullptr);  // no host at all
    EXPECT_THROW(runTask(Sms::instance().draft(7)), NotImplemented);
}

TEST_F(PhoneChannel, PhoneOnlyOperationsAreSentOnThePhoneAndTurnFailuresIntoTheirFixedAnswer)
{
    bool fail = false;
    // The flag is captured by reference, so one handler serves both halves of the test: flipping
    // it later turns the same operations into failures.
    serve([&](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        if (fail) return result->error("FAILED");
        if (call.method == "summarize") return result->success(QStringLiteral("short"));
        // These two succeed without a value, so their callers must not depend on one coming back.
        if (call.method == "buddiesKeep" || call.method == "dial") return result->success();
        result->success(true);
    });
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1714572180000);
    EXPECT_TRUE(runTask(Sms::instance().addEvent("Lunch", at, true, "notes")));
    EXPECT_TRUE(runTask(Sms::instance().remind(7, "Call", "back", at)));
    EXPECT_TRUE(runTask(Sms::instance().openMap("Main St 1")));
    EXPECT_TRUE(runTask(Sms::instance().addContact("+1555")));
    runTask(Sms::instance().dial("+1555"));
    EXPECT_EQ(runTask(Sms::instance().summarize("a long text")), "short");
    runTask(Sms::instance().buddiesKeep("[]"));
    QStringList methods;
    for (const MethodCall& c : seen) methods << c.method;
    EXPECT_EQ(methods,
              (QStringList{"addEvent", "remind", "openMap", "addContact", "dial", "summarize", "buddiesKeep"}));
    // The time crosses the channel as milliseconds since the epoch in a qint64, the same number
    // the QDateTime was built from.
    EXPECT_EQ(
        seen[0].argumentMap(),
        (QVariantMap{{"title", "Lunch"}, {"begin", qint64(1714572180000)}, {"allDay", true}, {"notes", "notes"}}));

    fail = true;
    EXPECT_FALSE(runTask(Sms::instance().addEvent("Lunch", at, true, "")));
    EXPECT_FALSE(runTask(Sms::instance().remind(7, "Call", "back", at)));
    EXPECT_FALSE(runTask(Sms::instance().openMap("Main St 1")));
    EXPECT_FALSE(runTask(Sms::instance().addContact("+1555")));
    // A dial has no result to carry a failure, so the error is swallowed.
    EXPECT_NO_THROW(runTask(Sms::instance().dial("+1555")));
    EXPECT_FALSE(runTask(Sms::instance().summarize("a long text")));
    // The exception among these operations: a failed buddiesKeep is passed on to the caller.
    EXPECT_THROW(runTask(Sms::instance().buddiesKeep("[]")), ChannelError);
}

TEST(SmsCaches, PartsAreKeptInRecencyOrderUpToForty)
{
    UsingFakeCalls calls;
    // Each part's bytes are its own id in digits, so an entry handed out for the wrong id would
    // show in the value as well as in the count.
    calls->on("part").answerWith([](const FakeCalls::Call& c) { return QByteArray::number(c.arg("id").toLongLong()); });
    Sms& sms = Sms::instance();
    // Forty-one ids go into forty places, so storing 41 pushes out 1 and leaves 2 as the oldest.
    for (qint64 id = 1; id <= 41; ++id) EXPECT_EQ(await(sms.part(id)), QByteArray::number(id));
    EXPECT_EQ(calls->count("part"), 41);

    await(sms.part(41));  // the most recent: nothing sent
    EXPECT_EQ(calls->count("part"), 41);

    await(sms.part(2));  // now the newest; 3 is the oldest
    EXPECT_EQ(calls->count("part"), 41);
    EXPECT_EQ(await(sms.part(1)), "1");  // evicted by the 41st: asked again, and evicts 3
    EXPECT_EQ(calls->count("part"), 42);
    // Still kept, which shows that the earlier read moved 2 to the front. Had reads not counted as
    // use, fetching 1 would have pushed out 2 instead of 3.
    await(sms.part(2));
    EXPECT_EQ(calls->count("part"), 42);
    await(sms.part(3));
    EXPECT_EQ(calls->count("part"), 43);
}

// Parts and photos that came are kept within a budget of bytes, the most recent first: a large
// one let go is asked of the phone again and comes back, the newest is kept whatever its size.
TEST(SmsCaches, PartsAndPhotosThatCameAreKeptWithinABudgetOfBytes)
{
    UsingFakeCalls calls;
    // Just over a third of the budget, so two entries fit and three do not. With a budget of 100
    // this would be 34: two take 68, three take 102.
    const qint64 third = Sms::kRecentBytes / 3 + 1;
    const auto bytesOf = [](const FakeCalls::Call& c, qint64 size) {
        const QString key = c.method == QLatin1String("part") ? c.arg("id").toString() : c.arg("uri").toString();
        return QByteArray(size, key.back().toLatin1());
    };
    calls->on("part").answerWith([&](const FakeCalls::Call& c) { return bytesOf(c, third); });
    calls->on("photo").answerWith([&](const FakeCalls::Call& c) { return bytesOf(c, third); });
    Sms& sms = Sms::instance();
    for (qint64 id = 1; id <= 3; ++id) EXPECT_EQ(await(sms.part(id)), QByteArray(third, char('0' + id)));
    for (int n = 1; n <= 3; ++n) await(sms.photo(QStringLiteral("content://p/%1").arg(n)));
    EXPECT_EQ(calls->count("part"), 3);
    EXPECT_EQ(calls->count("photo"), 3);

    // Parts 2 and 3 are still here after three photos of the same size were fetched, so the two
    // kinds do not share one budget.
    await(sms.part(3));  // the last two fit: nothing sent
    await(sms.part(2));
    await(sms.photo("content://p/3"));
    EXPECT_EQ(calls->count("part"), 3);
    EXPECT_EQ(calls->count("photo"), 3);
    EXPECT_EQ(await(sms.part(1)), QByteArray(third, '1'));  // let go: asked again, and back
    EXPECT_EQ(await(sms.photo("content://p/1")), QByteArray(third, '1'));
    EXPECT_EQ(calls->count("part"), 4);
    EXPECT_EQ(calls->count("photo"), 4);

    // Twice the budget on its own. It pushes out the other parts but is not dropped itself,
    // otherwise a large part would be fetched again on each read.
    calls->on("part").answerWith([&](const FakeCalls::Call& c) { return bytesOf(c, 2 * Sms::kRecentBytes); });
    EXPECT_EQ(await(sms.part(9)).value_or(QByteArray()).size(), 2 * Sms::kRecentBytes);
    EXPECT_EQ(await(sms.part(9)).value_or(QByteArray()).size(), 2 * Sms::kRecentBytes);  // the newest stays
    EXPECT_EQ(calls->count("part"), 5);
    await(sms.part(2));  // gone with the large one
    EXPECT_EQ(calls->count("part"), 6);
}

TEST(SmsCaches, ConcurrentRequestsShareOnePendingResult)
{
    UsingFakeCalls calls;
    // Holding the answers keeps the first request unfinished while the second one comes in, which
    // is the case under test.
    calls->on("part").hold();
    calls->on("photo").hold();
    Sms& sms = Sms::instance();
    const auto a = sms.part(5);
    const auto b = sms.part(5);
    const auto p = sms.photo("content://p/1");
    const auto q = sms.photo("content://p/1");
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_TRUE(p.sameAs(q));
    // Four requests were made but two calls are waiting, one for the part and one for the photo.
    EXPECT_EQ(calls->waiting().size(), 2);

    calls->last("part")->answer(kPng);
    // An empty answer for a photo is a result, not a failure: both holders of the shared request
    // get no value.
    calls->last("photo")->answer(QVariant());
    EXPECT_EQ(await(a), kPng);
    EXPECT_EQ(await(b), kPng);
    EXPECT_EQ(await(q), std::nullopt);
    EXPECT_EQ(calls->calls().size(), 2);
}

TEST(SmsCaches, ThePhonesOwnFailuresAreKeptButAPhoneThatWasAwayIsAskedAgain)
{
    UsingFakeCalls calls;
    Sms& sms = Sms::instance();

    // next() sets up a single call. The second throw below therefore comes from the kept failure,
    // as the count of one confirms.
    calls->next("photo").fail(PhoneError("No such photo"));
    EXPECT_THROW(await(sms.photo("content://p/1")), PhoneError);
    EXPECT_THROW(await(sms.photo("content://p/1")), PhoneError);
    EXPECT_EQ(calls->count("photo"), 1);

    // LinkDown says nothing about the photo itself, so it must not be kept. Keeping it would leave
    // the picture missing after the phone is back.
    calls->next("photo").fail(LinkDown(LinkDown::unreachable()));
    EXPECT_THROW(await(sms.photo("content://p/2")), LinkDown);
    calls->next("photo").answer(kPng);
    EXPECT_EQ(await(sms.photo("content://p/2")), kPng);
    // One call for the first photo, whose failure was kept, and two for the second, whose failure
    // was not.
    EXPECT_EQ(calls->count("photo"), 3);

    calls->next("part").fail(PhoneError("Gone"));
    EXPECT_THROW(await(sms.part(5)), PhoneError);
    EXPECT_THROW(await(sms.part(5)), PhoneError);
    EXPECT_EQ(calls->count("part"), 1);

    calls->next("part").fail(LinkDown(LinkDown::unreachable()));
    EXPECT_THROW(await(sms.part(6)), LinkDown);
    calls->next("part").answer(kPng);
    EXPECT_EQ(await(sms.part(6)), kPng);
    EXPECT_EQ(calls->count("part"), 3);
}

TEST(SmsCaches, AFailedVoiceLengthIsZeroAndKeptUnlessThePhoneWasAway)
{
    UsingFakeCalls calls;
    Sms& sms = Sms::instance();
    calls->next("voiceLength").fail(PhoneError("Unreadable"));
    // The caller gets zero instead of an exception, and the second read takes that zero from what
    // was kept.
    EXPECT_EQ(await(sms.voiceLength(5)).count(), 0);
    EXPECT_EQ(await(sms.voiceLength(5)).count(), 0);
    EXPECT_EQ(calls->count("voiceLength"), 1);

    calls->next("voiceLength").fail(LinkDown(LinkDown::unreachable()));
    // The caller sees the same zero as for an unreadable recording, but this one is not kept, so
    // the next read reaches the phone and gets 2500.
    EXPECT_EQ(await(sms.voiceLength(6)).count(), 0);
    calls->next("voiceLength").answer(2500);
    EXPECT_EQ(await(sms.voiceLength(6)).count(), 2500);
    EXPECT_EQ(await(sms.voiceLength(6)).count(), 2500);
    EXPECT_EQ(calls->count("voiceLength"), 3);
}

TEST(SmsCaches, FailedAndEmptyVideoPreviewsAreAskedAgain)
{
    UsingFakeCalls calls;
    Sms& sms = Sms::instance();
    const Attachment video(5, "video/mp4", "clip.mp4");

    calls->next("videoPreview").fail(PhoneError("Unreadable"));
    EXPECT_TRUE(await(sms.videoPreview(video)).empty());
    // An answer without a picture counts as empty, and like the failure before it must not stay in
    // the cache.
    calls->next("videoPreview").answer(QVariantMap{{"millis", 0}});
    EXPECT_TRUE(await(sms.videoPreview(video)).empty());
    calls->next("videoPreview").answer(QVariantMap{{"picture", kPng}, {"millis", 1200}});
    EXPECT_EQ(await(sms.videoPreview(video)).picture(), kPng);
    EXPECT_EQ(await(sms.videoPreview(video)).length().count(), 1200);  // kept
    // Three calls for four reads: the failure, the empty answer and the good one. The last read
    // was served from the cache.
    EXPECT_EQ(calls->count("videoPreview"), 3);
}

TEST(SmsCaches, AnEmptyPreviewLeavesANewerRequestForItsPartAlone)
{
    UsingFakeCalls calls;
    Sms& sms = Sms::instance();
    // The general answer serves the filler requests below, while next() overrides it for one call
    // at a time.
    calls->on("videoPreview").answer(QVariantMap{{"picture", kPng}});
    calls->next("videoPreview").hold();
    const auto first = sms.videoPreview(Attachment(5, "video/mp4"));
    // As many other previews as the cache holds, which pushes out the entry for part 5 while its
    // request is still pending.
    for (qint64 id = 100; id < 100 + Sms::kRecentLimit; ++id) await(sms.videoPreview(Attachment(id, "video/mp4")));

    calls->next("videoPreview").hold();
    const auto second = sms.videoPreview(Attachment(5, "video/mp4"));  // the first was evicted
    EXPECT_FALSE(first.sameAs(second));
    const auto held = calls->waiting();
    ASSERT_EQ(held.size(), 2);

    // An empty result removes its cache entry, but by now the entry for part 5 belongs to the
    // second request. Removing by id alone would throw that one away and cause another call at the
    // end.
    held[0]->answer(QVariant());  // the first arrives empty
    EXPECT_TRUE(await(first).empty());
    held[1]->answer(QVariantMap{{"picture", kPng}});
    EXPECT_EQ(await(second).picture(), kPng);
    // Taken after both answers are in, so the comparison below covers just the final read, which
    // must come from the second request's entry.
    const int asked = calls->count("videoPreview");
    EXPECT_EQ(await(sms.videoPreview(Attachment(5, "video/mp4"))).picture(), kPng);
    EXPECT_EQ(calls->count("videoPreview"), asked);
}

}  // namespace
