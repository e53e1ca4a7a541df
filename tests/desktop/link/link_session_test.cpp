// A link session against the tests' phone, over TCP and through the tests' relay.

#include "desktop/link/link_session.h"

#include "fake_clock.h"
#include "run_task.h"
#include "test_phone.h"
#include "test_relay.h"

#include <gtest/gtest.h>

using namespace velan;
using velan::test::FakeClock;
using velan::test::PhoneAnswer;
using velan::test::runTask;
using velan::test::TestPhone;
using velan::test::TestRelay;
using velan::test::waitUntil;

namespace {

// The tests of the session run once for each route, since it must behave alike over both.
enum class LinkRoute { Tcp, Relay };

// The curved apostrophe is not ASCII, so the name also shows that text passes through JSON and
// UTF-8 unchanged.
const QString kDesk = QStringLiteral("Ada’s computer");
const QString kLinkSessionUnreachable = QStringLiteral("Your phone isn't reachable");

// The type and text of the failure a future ended with.
template <typename E, typename T>
QString failure(const Future<T>& f)
{
    // The expected type is given by the caller, as in failure<LinkDown>(f). A failure of another
    // type is reported with its text, and the empty string returned then makes the caller's
    // comparison fail too.
    EXPECT_TRUE(f.hasFailed());
    try {
        // Throwing the stored error again is how its real type can be matched by a catch.
        std::rethrow_exception(f.error());
    } catch (const E& e) {
        return e.text();
    } catch (...) {
        ADD_FAILURE() << "another failure: " << errorText(f.error()).toStdString();
    }
    return {};
}

// Holds both ends of a link: the test's phone and relay, and the key they share with the computer.
// The route is the test's parameter, and transport() hides it from most tests.
class LinkSessionTest : public ::testing::TestWithParam<LinkRoute> {
protected:
    void SetUp() override
    {
        // A fresh key for each test, given to the phone as well, so the two count as paired before
        // the first session.
        pairKey = DeskCrypto::randomBytes(32);
        phone.pairWith(pairKey);
        phone.listen();
        relay.listen();
    }

    bool viaRelay() const { return GetParam() == LinkRoute::Relay; }

    // The phone is reachable on the route; for the relay, on the channel given.
    void reach(const QString& channel, const QString& token, bool temp)
    {
        // Over TCP the phone already listens, so nothing has to be prepared.
        if (!viaRelay()) return;
        // The phone joins first, and the computer's socket is used only once it is accepted and
        // sees the phone on its channel. A hello sent before that would have nobody to reach.
        waitUntil([&] { return phone.onRelay(); });
        socket = RelaySocket::create(relay.channelUrl(channel), token, temp, [] {});
        runTask(socket->connect());
        waitUntil([&] { return socket->isAuthed() && socket->isPeerHere(); });
    }

    // Over TCP every call opens a new connection. Over the relay the socket is made once and used
    // again, so a test that needs a new one resets `socket` and lets the phone leave the relay
    // first.
    std::shared_ptr<FrameTransport> transport()
    {
        if (viaRelay()) {
            if (!socket) {
                phone.joinRelay(relay.base());
                reach(DeskCrypto::relayChannel(pairKey), DeskCrypto::relayToken(pairKey), false);
            }
            return socket->transport();
        }
        return runTask(TcpTransport::connect(QStringLiteral("127.0.0.1"), phone.port()));
    }

    // Starts opening and returns at once, so a test can act while the hello is still under way.
    Future<void> startOpen(const std::shared_ptr<LinkSession>& s)
    {
        return share(s->open(DeskCrypto::id(pairKey), kDesk, LinkSession::Keys::paired(pairKey)));
    }

    std::shared_ptr<LinkSession> openSession()
    {
        auto s = LinkSession::create(transport());
        velan::test::await(startOpen(s));
        // The computer may be ready before the phone has taken the session as its own. Tests that
        // let the phone send something need both.
        waitUntil([&] { return phone.hasSession(); });
        return s;
    }

    // A session with one request the phone never answers.
    std::pair<std::shared_ptr<LinkSession>, Future<QVariant>> waitingSession()
    {
        phone.answer(QStringLiteral("hold"), PhoneAnswer::silence());
        auto s = openSession();
        // The phone keeps the requests of earlier sessions, and this runs several times in one
        // test, so the new one is counted from here.
        const auto before = phone.requests().size();
        auto waiting = share(s->request(QStringLiteral("hold")));
        waitUntil([&] { return phone.requests().size() == before + 1; });
        return {s, waiting};
    }

    // Members are destroyed in reverse order: the clock, declared first, outlives the relay and
    // the phone, and the socket goes before them.
    FakeClock clock;
    TestRelay relay;
    TestPhone phone;
    QByteArray pairKey;
    std::shared_ptr<RelaySocket> socket;
};


TEST_P(LinkSessionTest, OpensWithTheHelloAndReadyMessages)
{
    auto s = openSession();
    EXPECT_TRUE(s->isReady());
    EXPECT_EQ(s->pairKey(), pairKey);
    EXPECT_EQ(s->info().value("name"), QStringLiteral("Test phone"));
    EXPECT_EQ(s->info().value("mode"), QStringLiteral("both"));
    EXPECT_EQ(s->transport().via(), viaRelay() ? QStringLiteral("relay") : QStringLiteral("local"));

    ASSERT_EQ(phone.helloTexts().size(), 1);
    const QVariantMap hello = phone.hellos()[0];
    // The beginning is compared as text, so the order of the fields is fixed along with their
    // values.
    EXPECT_TRUE(phone.helloTexts()[0].startsWith("{\"v\":1,\"id\":\"" + DeskCrypto::id(pairKey).toLatin1() + "\",\"n\":\""));
    EXPECT_FALSE(hello.contains("pair"));
    // The hello carries 16 random bytes and a public key in its short form, one leading byte and
    // 32 more. Both are new values sent in Base64.
    EXPECT_EQ(QByteArray::fromBase64(hello.value("n").toByteArray()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(hello.value("e").toByteArray()).size(), 33);
    ASSERT_FALSE(phone.deskTexts().isEmpty());
    // The first message after the hello, compared whole. It contains the app's version, so this
    // text has to follow when the version changes.
    EXPECT_EQ(QString::fromUtf8(phone.deskTexts()[0]),
              QStringLiteral("{\"t\":\"ready\",\"name\":\"Ada’s computer\",\"app\":\"0.7.25\",\"proto\":1}"));
}

TEST_P(LinkSessionTest, NumberedRequestsAnsweredOutOfOrder)
{
    // The answers are set for 300, 100 and 0 ms, the reverse of the order of asking, so only the
    // number in each answer can lead it to the right request.
    phone.answer(QStringLiteral("slow"), PhoneAnswer::result(QStringLiteral("slow one")).after(300));
    phone.answer(QStringLiteral("fast"), PhoneAnswer::result(QVariantList{1, 2.5, true}).after(100));
    phone.answer(QStringLiteral("now"), PhoneAnswer::result(QVariantMap{{"thread", 12}}));
    auto s = openSession();

    auto slow = share(s->request(QStringLiteral("slow")));
    auto fast = share(s->request(QStringLiteral("fast"), QVariantMap{{"x", 1}}));
    auto now = share(s->request(QStringLiteral("now"), QVariantMap()));
    waitUntil([&] { return now.isReady(); });
    // Whole numbers arrive as qint64 after the trip through JSON, while 2.5 stays a double.
    EXPECT_EQ(now.peek(), QVariant(QVariantMap{{"thread", qint64(12)}}));
    // The fake clock has not moved, so the two delayed answers cannot have come yet.
    EXPECT_FALSE(fast.isReady() || slow.isReady());
    clock.advance(100);
    waitUntil([&] { return fast.isReady(); });
    EXPECT_EQ(fast.peek(), QVariant(QVariantList{qint64(1), 2.5, true}));
    EXPECT_FALSE(slow.isReady());
    // 100 + 200 makes the 300 ms of the slow answer.
    clock.advance(200);
    EXPECT_EQ(velan::test::await(slow), QVariant(QStringLiteral("slow one")));

    ASSERT_EQ(phone.requests().size(), 3);
    // Numbers start at 1 in a session and follow the order of sending, not that of the answers.
    EXPECT_EQ(phone.requests()[0].id, 1);
    EXPECT_EQ(phone.requests()[1].id, 2);
    EXPECT_EQ(phone.requests()[2].id, 3);
    EXPECT_FALSE(phone.requests()[0].hasArgs);  // no arguments, no "a"
    // An empty map is still an argument and is sent as one; only leaving it out drops the field.
    EXPECT_TRUE(phone.requests()[2].hasArgs);
    EXPECT_TRUE(phone.deskTexts().contains("{\"t\":\"req\",\"id\":1,\"m\":\"slow\"}"));
    EXPECT_TRUE(phone.deskTexts().contains("{\"t\":\"req\",\"id\":2,\"m\":\"fast\",\"a\":{\"x\":1}}"));
}

TEST_P(LinkSessionTest, PhoneErrors)
{
    // Just the boolean true counts as success, so "ok" as the text "true" is an error even with a
    // result beside it. An error without a usable text gets the general one, and the number 404
    // becomes the text "404".
    const struct {
        const char* op;
        PhoneAnswer answer;
        QString text;
    } cases[] = {
        {"named", PhoneAnswer::error(QStringLiteral("No such thread")), QStringLiteral("No such thread")},
        {"unnamed", PhoneAnswer::error(), QStringLiteral("The phone could not do that")},
        {"null", PhoneAnswer::withFields({{"ok", false}, {"e", QVariant::fromValue(nullptr)}}),
         QStringLiteral("The phone could not do that")},
        {"ok as text", PhoneAnswer::withFields({{"ok", "true"}, {"r", 1}}), QStringLiteral("The phone could not do that")},
        {"number", PhoneAnswer::withFields({{"ok", false}, {"e", 404}}), QStringLiteral("404")},
    };
    for (const auto& c : cases) phone.answer(QString::fromLatin1(c.op), c.answer);
    auto s = openSession();
    for (const auto& c : cases) {
        auto r = share(s->request(QString::fromLatin1(c.op)));
        waitUntil([&] { return r.isReady(); });
        EXPECT_EQ(failure<PhoneError>(r), c.text) << c.op;
    }
    // All five errors came over one session, which must still be usable after them.
    EXPECT_TRUE(s->isReady());  // errors are answers, not faults
}

TEST_P(LinkSessionTest, EventsBothWays)
{
    auto s = openSession();
    QList<LinkEvent> got;
    // The subscription is kept in a variable because it has to last until the events have arrived.
    auto sub = s->events().listen([&](const LinkEvent& e) { got << e; });
    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{"thread", 12}});
    phone.sendEvent(QStringLiteral("bare"), std::nullopt);
    phone.sendMessage({{"t", "ev"}, {"m", "nulled"}, {"a", QVariant::fromValue(nullptr)}});
    // An event without arguments and one whose arguments are null both arrive with an empty map,
    // so a listener need not tell them apart.
    waitUntil([&] { return got.size() == 3; });
    EXPECT_EQ(got[0].name, QStringLiteral("changed"));
    EXPECT_EQ(got[0].args, (QVariantMap{{"thread", qint64(12)}}));
    EXPECT_EQ(got[1].name, QStringLiteral("bare"));
    EXPECT_TRUE(got[1].args.isEmpty());
    EXPECT_TRUE(got[2].args.isEmpty());

    s->event(QStringLiteral("mode"), QVariantMap{{"mode", "relay"}});
    s->event(QStringLiteral("bye"));
    // Events have no answer to wait for, so the test looks at what the phone has received.
    waitUntil([&] { return phone.events().size() == 2; });
    EXPECT_EQ(phone.events()[0].args, (QVariantMap{{"mode", "relay"}}));
    EXPECT_FALSE(phone.events()[1].hasArgs);
    EXPECT_TRUE(phone.deskTexts().contains("{\"t\":\"ev\",\"m\":\"bye\"}"));
}

TEST_P(LinkSessionTest, ATimedOutRequestLeavesTheSessionOpenAndItsLateAnswerIsIgnored)
{
    phone.answer(QStringLiteral("late"), PhoneAnswer::result(QStringLiteral("too late")).after(5000));
    auto s = openSession();
    auto late = share(s->request(QStringLiteral("late"), std::nullopt, 1000));
    // The phone's delay of 5,000 ms starts when the request arrives. Waiting here lets it start
    // before the clock moves, so the times below add up.
    waitUntil([&] { return phone.requests().size() == 1; });
    // 999 ms is one short of this request's own limit of 1,000, and the next step reaches it
    // exactly.
    clock.advance(999);
    EXPECT_FALSE(late.isReady());
    clock.advance(1);
    waitUntil([&] { return late.isReady(); });
    EXPECT_EQ(failure<LinkDown>(late), QStringLiteral("The phone did not answer"));
    EXPECT_TRUE(s->isReady());

    clock.advance(4000);  // the answer comes now, for a request nobody waits for
    auto next = share(s->request(QStringLiteral("ping")));
    // If the late answer had been taken as a fault, this request would fail. It has the number 2,
    // as the number of the abandoned one is not given out again, so the late answer cannot be
    // mistaken for its own.
    EXPECT_EQ(velan::test::await(next), QVariant(true));
    EXPECT_EQ(phone.requests().last().id, 2);
    EXPECT_TRUE(s->isReady());
}

TEST_P(LinkSessionTest, EveryProtocolViolationEndsTheSession)
{
    // A frame that has the kind byte of a sealed message and nothing after it.
    const QByteArray one(1, '\x02');
    const struct {
        const char* what;
        std::function<void(TestPhone&)> act;
    } cases[] = {
        {"unknown kind", [](TestPhone& p) { p.sendFrame("\x03whatever"); }},
        {"sealed frame without payload", [one](TestPhone& p) { p.sendFrame(one); }},
        {"second hello", [](TestPhone& p) { p.sendHello(); }},
        {"replayed frame",
         [](TestPhone& p) {
             // The same sealed frame is sent twice. The first copy is valid and is delivered, the
             // second must end the session, which is why one event is allowed below.
             p.sendEvent(QStringLiteral("once"));
             p.replayLastFrame();
         }},
        {"reordered frames",
         [](TestPhone& p) {
             // The swap has to be set before the two events, as it acts on the frames that come
             // next. The second event then arrives first, out of its turn.
             p.swapNextTwoFrames();
             p.sendEvent(QStringLiteral("first"));
             p.sendEvent(QStringLiteral("second"));
         }},
        {"altered frame",
         [](TestPhone& p) {
             // Also set in advance: it changes the frame that the next event makes.
             p.corruptNextFrame();
             p.sendEvent(QStringLiteral("changed"));
         }},
        {"no JSON", [](TestPhone& p) { p.sendSealed("not json"); }},
        {"no object", [](TestPhone& p) { p.sendSealed("[1,2]"); }},
        {"unknown t", [](TestPhone& p) { p.sendMessage({{"t", "what"}}); }},
        {"no t", [](TestPhone& p) { p.sendMessage({{"m", "changed"}}); }},
        {"a request from the phone", [](TestPhone& p) { p.sendMessage({{"t", "req"}, {"id", 1}, {"m", "x"}}); }},
        {"second ready", [](TestPhone& p) { p.sendMessage({{"t", "ready"}, {"name", "again"}}); }},
        {"event arguments that are no object",
         [](TestPhone& p) { p.sendMessage({{"t", "ev"}, {"m", "x"}, {"a", QVariantList{1}}}); }},
        {"the phone going away", [](TestPhone& p) { p.dropAll(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own session with an unanswered request. That request failing shows
        // that the end of a session reaches those who are waiting.
        auto [s, waiting] = waitingSession();
        QList<LinkEvent> got;
        auto sub = s->events().listen([&](const LinkEvent& e) { got << e; });
        c.act(phone);
        waitUntil([&] { return waiting.isReady(); });
        EXPECT_EQ(failure<LinkDown>(waiting), kLinkSessionUnreachable);
        EXPECT_TRUE(s->hasEnded());
        EXPECT_FALSE(s->isReady());
        EXPECT_TRUE(s->closed().isReady());
        EXPECT_TRUE(s->transport().hasEnded());
        // Lets events already queued arrive, so that a delivery after the fault would be counted.
        velan::test::drainEvents();
        // A replayed or reordered frame delivers nothing past the fault.
        EXPECT_LE(got.size(), 1);
        // A request made after the end fails as well, instead of waiting for its time limit.
        auto after = share(s->request(QStringLiteral("ping")));
        waitUntil([&] { return after.isReady(); });
        EXPECT_EQ(failure<LinkDown>(after), kLinkSessionUnreachable);
        // The next case needs a clean start: the old connection is dropped, and on the relay the
        // socket is given up and the phone leaves, so transport() joins both again.
        phone.dropAll();
        waitUntil([&] { return !phone.isConnected() || viaRelay(); });
        if (viaRelay()) {
            socket.reset();
            phone.leaveRelay();
        }
    }
}

// Through the relay an empty frame is ignored; on TCP it is a length of 0, which ends the connection.
TEST_P(LinkSessionTest, AnEmptyFrame)
{
    auto s = openSession();
    phone.sendFrame(QByteArray());
    if (viaRelay()) {
        // An answer to a request made after the empty frame shows that the session goes on.
        EXPECT_EQ(velan::test::await(share(s->request(QStringLiteral("ping")))), QVariant(true));
    } else {
        waitUntil([&] { return s->hasEnded(); });
    }
}

TEST_P(LinkSessionTest, RefusalsGiveTheExactTexts)
{
    // The phone answers the hello with this reason instead of its keys.
    phone.refuse(QStringLiteral("unknown"));
    auto s = LinkSession::create(transport());
    auto opening = startOpen(s);
    waitUntil([&] { return opening.isReady(); });
    EXPECT_EQ(failure<LinkRefused>(opening), QStringLiteral("The phone refused: unknown"));
    try {
        std::rethrow_exception(opening.error());
    } catch (const LinkRefused& e) {
        // The reason is available by itself, without the sentence around it, so code can act on it
        // without taking the text apart.
        EXPECT_EQ(e.reason(), QStringLiteral("unknown"));
    }
    EXPECT_TRUE(s->hasEnded());
    EXPECT_TRUE(s->transport().hasEnded());
}

TEST_P(LinkSessionTest, AKeyThatIsNoKeyIsRefused)
{
    const DeskKeyPair k = DeskCrypto::newKeyPair();
    const auto uncompressed = DeskKeyPair::fromPrivate(k.privateKey);  // same point, sent long
    // The length of a long form key: 1 + 32 + 32 = 65 bytes. The first half is taken from a real
    // key, but the second is just 0x07 repeated and does not belong to it, so length and first
    // byte look right and the point has to be checked.
    QByteArray longKey = QByteArray(1, 0x04) + uncompressed->publicKey.mid(1) + QByteArray(32, '\x07');
    phone.rewriteHello([longKey](QVariantMap& a) { a["e"] = QString::fromLatin1(longKey.toBase64()); });
    auto s = LinkSession::create(transport());
    auto opening = startOpen(s);
    waitUntil([&] { return opening.isReady(); });
    // The phone sent the key and the computer rejects it, yet the failure has the same type and
    // wording as a refusal by the phone.
    EXPECT_EQ(failure<LinkRefused>(opening), QStringLiteral("The phone refused: a key that is no key"));
    EXPECT_TRUE(s->hasEnded());
}

TEST_P(LinkSessionTest, HelloAnswersThatCannotBeRead)
{
    // None of these is a refusal: even an "err" field that is null, with nothing else in the
    // answer, ends as a broken connection and not as LinkRefused.
    const struct {
        const char* what;
        std::function<void(QVariantMap&)> edit;
    } cases[] = {
        {"err null without keys",
         [](QVariantMap& a) {
             a.clear();
             a["err"] = QVariant::fromValue(nullptr);
         }},
        {"nonce that is no base64", [](QVariantMap& a) { a["n"] = QStringLiteral("*not base64*"); }},
        {"key missing", [](QVariantMap& a) { a.remove("e"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        phone.rewriteHello(c.edit);
        // Over the relay the socket made for the first case serves the later ones, so a session
        // that has failed must not keep it from carrying a new hello.
        auto s = LinkSession::create(transport());
        auto opening = startOpen(s);
        waitUntil([&] { return opening.isReady(); });
        // Only the beginning is compared, as what follows depends on the fault.
        EXPECT_TRUE(failure<LinkDown>(opening).startsWith(QStringLiteral("The connection ended: ")));
        EXPECT_TRUE(s->hasEnded());
    }
}

TEST_P(LinkSessionTest, AWrongPairKeyNeverGetsReady)
{
    // The phone knows this pairing but the computer holds another key under the same id.
    auto s = LinkSession::create(transport());
    // The id is known to the phone, so the hello is answered; the two sides differ only in the
    // secret they mix into it. Neither says so: the failure reads the same as when the phone goes
    // away.
    auto opening = share(s->open(DeskCrypto::id(pairKey), kDesk, LinkSession::Keys::paired(DeskCrypto::randomBytes(32))));
    waitUntil([&] { return opening.isReady(); });
    EXPECT_EQ(failure<LinkDown>(opening), QStringLiteral("The connection ended: ") + kLinkSessionUnreachable);
}

TEST_P(LinkSessionTest, AnswersThatDoNotComeTimeOut)
{
    // Opening waits twice, for the answer to the hello and for the phone's ready. Each round holds
    // back exactly one of them.
    for (bool atHello : {true, false}) {
        SCOPED_TRACE(atHello ? "hello" : "ready");
        phone.ignoreHellos(atHello);
        phone.holdReady(!atHello);
        auto s = LinkSession::create(transport());
        auto opening = startOpen(s);
        // The clock may move only when the phone has what it is going to leave unanswered, so that
        // the intended wait is the one that runs out.
        waitUntil([&] { return atHello ? !phone.hellos().isEmpty() : !phone.deskReadies().isEmpty(); });
        // One millisecond before the limit the opening must still be waiting; the next step ends
        // it.
        clock.advance(LinkSession::helloTimeoutMs - 1);
        EXPECT_FALSE(opening.isReady());
        clock.advance(1);
        waitUntil([&] { return opening.isReady(); });
        EXPECT_EQ(failure<LinkDown>(opening), QStringLiteral("The phone did not answer"));
        EXPECT_TRUE(s->hasEnded());
        phone.dropAll();
        if (viaRelay()) {
            socket.reset();
            phone.leaveRelay();
        }
    }
}

TEST_P(LinkSessionTest, ThePhoneGoingAwayDuringTheHello)
{
    phone.ignoreHellos(true);
    auto s = LinkSession::create(transport());
    auto opening = startOpen(s);
    waitUntil([&] { return !phone.hellos().isEmpty(); });
    // On the relay it is the relay that takes the phone off the channel, while the computer's own
    // socket stays connected. The session must end all the same.
    if (viaRelay()) {
        relay.dropPhone(DeskCrypto::relayChannel(pairKey));
    } else {
        phone.dropAll();
    }
    waitUntil([&] { return opening.isReady(); });
    EXPECT_EQ(failure<LinkDown>(opening), QStringLiteral("The connection ended: ") + kLinkSessionUnreachable);
}

TEST_P(LinkSessionTest, EventsBeforeReadyAreDropped)
{
    phone.holdReady(true);
    auto s = LinkSession::create(transport());
    QList<LinkEvent> got;
    // Listening starts before the opening, so an event that came through too early would be seen.
    auto sub = s->events().listen([&](const LinkEvent& e) { got << e; });
    auto opening = startOpen(s);
    // At this point the computer has sent its ready and waits for the phone's, which is the gap
    // the early event is sent into.
    waitUntil([&] { return !phone.deskReadies().isEmpty(); });
    phone.sendEvent(QStringLiteral("early"));
    phone.sendReady();
    velan::test::await(opening);
    phone.sendEvent(QStringLiteral("late"));
    // Frames arrive in order, so once "late" is here "early" has been handled too, and its absence
    // is certain.
    waitUntil([&] { return !got.isEmpty(); });
    velan::test::drainEvents();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].name, QStringLiteral("late"));
}

TEST_P(LinkSessionTest, AReadyRightBehindTheHelloAnswer)
{
    // The phone's ready follows its hello answer directly, without waiting for the computer's. The
    // keys made from that answer must be in place before the next frame is read, or the ready
    // could not be opened.
    phone.readyEarly(true);
    auto s = openSession();
    EXPECT_EQ(velan::test::await(share(s->request(QStringLiteral("ping")))), QVariant(true));
}

TEST_P(LinkSessionTest, ClosingFailsEveryWaitingRequest)
{
    phone.answer(QStringLiteral("hold"), PhoneAnswer::silence());
    auto s = openSession();
    auto a = share(s->request(QStringLiteral("hold")));
    // Two requests wait at once, to show that closing does not stop at the first.
    auto b = share(s->request(QStringLiteral("hold")));
    waitUntil([&] { return phone.requests().size() == 2; });
    runTask(s->close());
    EXPECT_TRUE(s->closed().isReady());
    waitUntil([&] { return a.isReady() && b.isReady(); });
    EXPECT_EQ(failure<LinkDown>(a), kLinkSessionUnreachable);
    EXPECT_EQ(failure<LinkDown>(b), kLinkSessionUnreachable);
    s->event(QStringLiteral("bye"));  // nothing once ended
    // Closing a second time is allowed and ends normally.
    runTask(s->close());
    EXPECT_TRUE(phone.events().isEmpty());
}

TEST_P(LinkSessionTest, RequestsBeforeReadyFailAtOnce)
{
    auto s = LinkSession::create(transport());
    auto r = share(s->request(QStringLiteral("ping")));
    waitUntil([&] { return r.isReady(); });
    EXPECT_EQ(failure<LinkDown>(r), kLinkSessionUnreachable);
    // The request is refused on the computer and is not kept to be sent after the opening.
    EXPECT_TRUE(phone.requests().isEmpty());
}

TEST_P(LinkSessionTest, Pairing)
{
    // Undoes the pairing made in SetUp, so the phone knows the computer only from the offer it
    // reads next.
    phone.forgetPairing();
    const DeskKeyPair keys = DeskCrypto::newKeyPair();
    const QByteArray secret = DeskCrypto::randomBytes(16);
    // The offer hands the phone the computer's public key, the secret and the name. Over TCP its
    // relay field stays empty.
    const DeskOffer offer{keys.publicKey, secret, kDesk, QStringLiteral("both"), viaRelay() ? relay.base() : QString()};
    ASSERT_TRUE(phone.readOffer(offer.link()));
    EXPECT_EQ(phone.offerName(), kDesk);

    std::shared_ptr<FrameTransport> t;
    if (viaRelay()) {
        phone.joinPairingRelay();
        // There is no pair key yet, so channel and token come from the secret in the offer, which
        // both sides have. The last argument marks the channel as temporary, which the end of this
        // test finds again in what the relay received.
        reach(DeskCrypto::pairingChannel(secret), DeskCrypto::pairingToken(secret), true);
        t = socket->transport();
    } else {
        t = transport();
    }
    auto s = LinkSession::create(t);
    velan::test::await(share(s->open(DeskCrypto::pairingId(secret), kDesk, LinkSession::Keys::forPairing(keys, secret))));
    EXPECT_TRUE(s->isReady());
    EXPECT_EQ(s->pairKey().size(), 32);
    // Both sides work the key out for themselves, and it must come out the same. The short code
    // made from it then matches too, which is what a person can compare on the two screens.
    EXPECT_EQ(s->pairKey(), phone.pairKey());
    EXPECT_EQ(DeskCrypto::code(s->pairKey()), phone.code());
    EXPECT_TRUE(phone.helloTexts()[0].startsWith(
        "{\"v\":1,\"id\":\"" + DeskCrypto::pairingId(secret).toLatin1() + "\",\"pair\":true,\"n\":\""));
    if (viaRelay()) {
        EXPECT_TRUE(relay.textsFromDesk(DeskCrypto::pairingChannel(secret))[0].endsWith(",\"temp\":true}"));
    }
}

TEST_P(LinkSessionTest, PairingWithAPhoneKeyThatIsNoKey)
{
    phone.forgetPairing();
    const DeskKeyPair keys = DeskCrypto::newKeyPair();
    const QByteArray secret = DeskCrypto::randomBytes(16);
    // This offer has no relay in it, so on that route the address is given to the phone separately
    // below.
    ASSERT_TRUE(phone.readOffer(DeskOffer{keys.publicKey, secret, kDesk, QStringLiteral("local"), {}}.text()));
    if (viaRelay()) {
        phone.joinPairingRelay(relay.base());
        reach(DeskCrypto::pairingChannel(secret), DeskCrypto::pairingToken(secret), true);
    }
    // The length of a short key, 33 bytes, is right, but the short form of a point begins with 2
    // or 3, never with 4. A check of the length alone would let it pass.
    phone.rewriteHello([](QVariantMap& a) { a["k"] = QString::fromLatin1(QByteArray(33, '\x04').toBase64()); });
    auto s = LinkSession::create(viaRelay() ? socket->transport() : transport());
    // A pairing that fails on the key ends with the same refusal as a paired session does, so both
    // can be handled in one place.
    auto opening = share(s->open(DeskCrypto::pairingId(secret), kDesk, LinkSession::Keys::forPairing(keys, secret)));
    waitUntil([&] { return opening.isReady(); });
    EXPECT_EQ(failure<LinkRefused>(opening), QStringLiteral("The phone refused: a key that is no key"));
}

// Runs each test above on both routes and names them after it, for example
// Routes/LinkSessionTest.Pairing/Relay, so a report shows which route failed.
INSTANTIATE_TEST_SUITE_P(Routes, LinkSessionTest, ::testing::Values(LinkRoute::Tcp, LinkRoute::Relay),
                         [](const ::testing::TestParamInfo<LinkRoute>& info) {
                             return info.param == LinkRoute::Tcp ? "Tcp" : "Relay";
                         });

}  // namespace
