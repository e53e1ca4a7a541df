/*
 * Checks how bytes become frames and how connections start, carry frames and end. FrameReader is
 * fed byte arrays directly, while the TCP transport and the relay socket run over real loopback
 * connections, and a Collector records the frames and the ends a transport reports. A RelaySocket
 * outlives the transports taken from it: a transport may end alone, but the end of the socket ends
 * its transport too. What the network does is awaited with waitUntil in real time, and FakeClock
 * moves the timers where a timeout is tested.
 */
#include "desktop/link/frame_transport.h"

#include "fake_clock.h"
#include "run_task.h"
#include "test_relay.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velan;
using velan::test::FakeClock;
using velan::test::runTask;
using velan::test::TestRelay;
using velan::test::waitUntil;

namespace {

QByteArray be32(quint32 n)
{
    // Highest byte first: 0x100001 becomes 00 10 00 01. Written apart from FrameReader, so that a
    // test can announce lengths no valid frame has.
    const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(b, 4);
}

// Whatever one transport hands out.
struct Collector {
    QList<QByteArray> frames;
    // Counted and not just flagged, so that a test can tell an end reported twice from one
    // reported once.
    int ends = 0;
    // Declared last and so destroyed first: the callbacks write into the two members above. They
    // hold `this`, so a Collector must stay where it is once attached.
    Subscription sub;

    void attach(FrameTransport& t)
    {
        sub = t.listen([this](const QByteArray& f) { frames << f; }, [this]() { ++ends; });
    }
};

// A TCP server on loopback, and a transport connected to it with the server's socket kept raw.
struct TcpPair {
    QTcpServer server;
    QTcpSocket* far = nullptr;
    std::shared_ptr<TcpTransport> near;

    TcpPair()
    {
        server.listen(QHostAddress::LocalHost, 0);
        near = runTask(TcpTransport::connect(QStringLiteral("127.0.0.1"), server.serverPort()));
        // The client can be connected before this side's event loop has seen the connection, and
        // nextPendingConnection() would then give null.
        waitUntil([&] { return server.hasPendingConnections(); });
        far = server.nextPendingConnection();
    }
};

}  // namespace

TEST(FrameReader, SplitsChunksIntoFrames)
{
    FrameReader r;
    QList<QByteArray> out;
    const QByteArray stream = FrameReader::prefixed("one") + FrameReader::prefixed("two") + FrameReader::prefixed("three");
    // The stream has 7 + 7 + 9 = 23 bytes, so the first feed gets 20. Two frames use up 14, and
    // the 6 left are the third length and "th".
    const qsizetype cut = stream.size() - 3;  // two whole frames and the first part of a third
    ASSERT_TRUE(r.feed(stream.left(cut), out));
    EXPECT_EQ(out, (QList<QByteArray>{"one", "two"}));
    EXPECT_EQ(r.buffered(), 6);
    ASSERT_TRUE(r.feed(stream.mid(cut), out));
    // Frames are appended to `out`, which the reader does not clear, so the first two are still
    // there.
    EXPECT_EQ(out, (QList<QByteArray>{"one", "two", "three"}));
    EXPECT_EQ(r.buffered(), 0);
}

TEST(FrameReader, ThreeBytesWaitEvenWhenTheyStartALength)
{
    FrameReader r;
    QList<QByteArray> out;
    const QByteArray frame = FrameReader::prefixed("hello");
    ASSERT_TRUE(r.feed(frame.left(3), out));
    EXPECT_TRUE(out.isEmpty());
    ASSERT_TRUE(r.feed(frame.mid(3, 1), out));  // length complete, body missing
    EXPECT_TRUE(out.isEmpty());
    ASSERT_TRUE(r.feed(frame.mid(4), out));
    EXPECT_EQ(out, QList<QByteArray>{"hello"});
}

TEST(FrameReader, LengthLimits)
{
    const struct {
        quint32 length;
        // Both ends of the valid range, 1 to 0x100000, and the values just outside it. 0xffffffff
        // would be -1 if the length were read as a signed number and would then pass a check of
        // the upper limit.
        bool valid;
    } cases[] = {{0, false}, {1, true}, {0x100000, true}, {0x100001, false}, {0xffffffff, false}};
    for (const auto& c : cases) {
        FrameReader r;
        QList<QByteArray> out;
        // The mask leaves the first four lengths as they are and cuts 0xffffffff down to 0x1fffff,
        // so the test does not build a body of 4 GB.
        const bool ok = r.feed(FrameReader::prefixed("before") + be32(c.length) + QByteArray(int(c.length & 0x1fffff), 'x'), out);
        EXPECT_EQ(ok, c.valid) << c.length;
        ASSERT_GE(out.size(), 1) << c.length;
        EXPECT_EQ(out[0], "before");  // frames before a bad length still count
        if (c.valid) {
            ASSERT_EQ(out.size(), 2);
            EXPECT_EQ(out[1].size(), qsizetype(c.length));
        }
    }
}

TEST(TcpTransport, CarriesFramesBothWaysInOrder)
{
    TcpPair pair;
    auto far = TcpTransport::over(pair.far);
    Collector atNear, atFar;
    atNear.attach(*pair.near);
    atFar.attach(*far);
    EXPECT_EQ(pair.near->via(), QStringLiteral("local"));

    // The largest frame allowed arrives in many pieces. Between two short ones it shows that a
    // frame waiting for its rest does not let a later one overtake it.
    const QByteArray big(FrameReader::maxFrame, 'b');
    pair.near->send("first");
    pair.near->send(big);
    pair.near->send("last");
    far->send("answer");
    waitUntil([&] { return atFar.frames.size() == 3 && atNear.frames.size() == 1; });
    EXPECT_EQ(atFar.frames[0], "first");
    EXPECT_EQ(atFar.frames[1], big);
    EXPECT_EQ(atFar.frames[2], "last");
    EXPECT_EQ(atNear.frames[0], "answer");
}

TEST(TcpTransport, FramesThatCameBeforeAnyoneListenedAreKept)
{
    TcpPair pair;
    pair.far->write(FrameReader::prefixed("early"));
    pair.far->flush();
    waitUntil([&] { return pair.near->hasEnded() || pair.far->bytesToWrite() == 0; });
    // Lets the near side read the bytes while it has no listener yet, which is the situation under
    // test.
    velan::test::drainEvents();
    Collector c;
    c.attach(*pair.near);
    waitUntil([&] { return c.frames.size() == 1; });
    EXPECT_EQ(c.frames[0], "early");
}

TEST(TcpTransport, AnInvalidLengthEndsTheConnection)
{
    for (quint32 length : {0u, 0x100001u}) {
        TcpPair pair;
        Collector c;
        c.attach(*pair.near);
        pair.far->write(FrameReader::prefixed("fine") + be32(length) + "rest");
        waitUntil([&] { return c.ends == 1; });
        // The frame ahead of the bad length is handed out before the end, and the bytes behind it
        // are never taken for a frame.
        EXPECT_EQ(c.frames, QList<QByteArray>{"fine"}) << length;
        EXPECT_TRUE(pair.near->hasEnded());
        waitUntil([&] { return pair.far->state() == QAbstractSocket::UnconnectedState; });
    }
}

TEST(TcpTransport, ThePeerClosingEndsItOnce)
{
    TcpPair pair;
    Collector c;
    c.attach(*pair.near);
    pair.far->disconnectFromHost();
    waitUntil([&] { return c.ends == 1; });
    // A second end would come through the event loop, so it gets the chance to arrive before the
    // count is checked again.
    velan::test::drainEvents();
    EXPECT_EQ(c.ends, 1);
    EXPECT_TRUE(pair.near->hasEnded());
}

TEST(TcpTransport, SendAfterTheEndWritesNothing)
{
    TcpPair pair;
    runTask(pair.near->close());
    EXPECT_TRUE(pair.near->hasEnded());
    pair.near->send("too late");
    waitUntil([&] { return pair.far->state() == QAbstractSocket::UnconnectedState; });
    // A socket keeps received bytes readable after it has disconnected, so a frame written too
    // late would be found here.
    EXPECT_EQ(pair.far->bytesAvailable(), 0);
}

TEST(TcpTransport, CloseSendsWhatWasWrittenFirst)
{
    TcpPair pair;
    auto far = TcpTransport::over(pair.far);
    Collector atFar;
    atFar.attach(*far);
    pair.near->send("bye");
    runTask(pair.near->close());
    // The end is awaited, not the frame: once it has come nothing more can arrive, so a frame lost
    // by closing too early would be missing for good.
    waitUntil([&] { return atFar.ends == 1; });
    EXPECT_EQ(atFar.frames, QList<QByteArray>{"bye"});
}

TEST(TcpTransport, ConnectFailsWhenNothingListens)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    // The system chose a free port and it is given up again, so the attempt below meets a port
    // where nothing listens and is refused at once.
    probe.close();
    EXPECT_THROW(runTask(TcpTransport::connect(QStringLiteral("127.0.0.1"), port)), TransportError);
}

// A listener whose queue is full drops further connection attempts, like a black-holed address.
TEST(TcpTransport, ConnectGivesUpAfterFourSeconds)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // accept() is never called, so a queue of length 0 stays full after one connection. The system
    // then leaves further attempts without an answer, where a closed port would refuse them at
    // once.
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);

    QTcpSocket filler;  // takes the one place in the queue
    filler.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(filler.waitForConnected(2000));

    // Set up before the attempt starts, so that its timer runs on this clock. 3999 ms leave it
    // waiting and one more ends it.
    FakeClock clock;
    auto attempt = share(TcpTransport::connect(QStringLiteral("127.0.0.1"), port));
    velan::test::drainEvents();
    clock.advance(3999);
    EXPECT_FALSE(attempt.isReady());
    clock.advance(1);
    waitUntil([&] { return attempt.isReady(); });
    ASSERT_TRUE(attempt.hasFailed());
    EXPECT_EQ(errorText(attempt.error()), QStringLiteral("The connection timed out"));
    ::close(fd);
}

// ---- the relay

class RelaySocketTest : public ::testing::Test {
protected:
    void SetUp() override { relay.listen(); }

    std::shared_ptr<RelaySocket> open(bool temp = false)
    {
        auto s = RelaySocket::create(relay.channelUrl(channel), token, temp, [this]() { ++changes; });
        // The connection being up does not mean that the relay has let us in, so callers wait for
        // isAuthed() or hasEnded() afterwards. A failed connect does not throw here; it shows as
        // an ended socket.
        runTask(s->connect());
        return s;
    }

    std::shared_ptr<RelaySocket> openAuthed()
    {
        auto s = open();
        waitUntil([&] { return s->isAuthed(); });
        return s;
    }

    TestRelay relay;
    const QString channel = QStringLiteral("00112233445566778899aabbccddeeff");
    const QString token = QString(64, QLatin1Char('a'));
    // How often the socket reported a change. Being let in is one, so tests that begin with
    // openAuthed() compare with the count they start from.
    int changes = 0;
};

TEST_F(RelaySocketTest, SendsItsAuthFirstAndIsLetIn)
{
    auto s = open();
    waitUntil([&] { return s->isAuthed(); });
    EXPECT_FALSE(s->isPeerHere());
    EXPECT_EQ(changes, 1);
    // Comparing the whole list also shows that nothing was sent before the auth and that it was
    // sent once.
    EXPECT_EQ(relay.textsFromDesk(channel), QStringList{QStringLiteral("{\"auth\":\"%1\",\"role\":\"desk\"}").arg(token)});

    auto pairing = RelaySocket::create(relay.channelUrl(QStringLiteral("ff")), token, true, [] {});
    runTask(pairing->connect());
    waitUntil([&] { return pairing->isAuthed(); });
    EXPECT_EQ(relay.textsFromDesk(QStringLiteral("ff")),
              QStringList{QStringLiteral("{\"auth\":\"%1\",\"role\":\"desk\",\"temp\":true}").arg(token)});
}

TEST_F(RelaySocketTest, RelayMessagesChangeItsState)
{
    auto s = openAuthed();
    const int base = changes;

    relay.sayToDesk(channel, QStringLiteral("not json"));
    relay.sayToDesk(channel, QStringLiteral("[1,2]"));
    relay.sayToDesk(channel, QStringLiteral("{\"peer\":true}"));
    waitUntil([&] { return s->isPeerHere(); });
    // The three messages arrive in order, so the first two have been dealt with by the time the
    // third takes effect.
    EXPECT_EQ(changes, base + 1);  // only the object counted

    relay.sayToDesk(channel, QStringLiteral("{\"dropped\":true}"));
    // A dropped phone counts as a phone that is not here, while the connection to the relay goes
    // on.
    waitUntil([&] { return !s->isPeerHere(); });
    EXPECT_FALSE(s->hasEnded());
    EXPECT_EQ(changes, base + 2);
}

TEST_F(RelaySocketTest, ARefusedAuthEndsTheSocket)
{
    relay.refuseAuth(QStringLiteral("no"));
    auto s = open();
    waitUntil([&] { return s->hasEnded(); });
    EXPECT_FALSE(s->isAuthed());
    EXPECT_EQ(changes, 1);  // the end, once
    waitUntil([&] { return relay.openNow(channel) == 0; });
    // Asking an ended socket for a transport still gives one, already ended, so callers need no
    // check for null.
    EXPECT_TRUE(s->transport()->hasEnded());
}

TEST_F(RelaySocketTest, PingsAndStaysWhileTheRelayAnswers)
{
    FakeClock clock;
    auto s = openAuthed();
    for (int i = 0; i < 3; ++i) {
        // The fake clock makes the ping due, but the pong travels in real time. It needs the pause
        // below to arrive before the clock passes the time limit.
        clock.advance(RelaySocket::pingEveryMs);
        QElapsedTimer real;
        real.start();
        waitUntil([&] { return real.elapsed() > 300; });  // the pong's way back over loopback
        clock.advance(RelaySocket::pongTimeoutMs);
        EXPECT_FALSE(s->hasEnded()) << "round " << i;
    }
}

TEST_F(RelaySocketTest, ARelayThatStopsAnsweringIsGivenUp)
{
    // Takes the WebSocket handshake and then stays silent, pings included.
    QTcpServer mute;
    mute.listen(QHostAddress::LocalHost, 0);
    QList<QTcpSocket*> held;
    QObject::connect(&mute, &QTcpServer::newConnection, [&]() {
        QTcpSocket* c = mute.nextPendingConnection();
        held << c;
        QObject::connect(c, &QTcpSocket::readyRead, [c]() {
            // After the handshake the bytes are read and thrown away, so neither the auth nor a
            // ping gets an answer.
            if (c->property("upgraded").toBool()) {
                c->readAll();
                return;
            }
            // peek() leaves the bytes in the socket, so a request that comes in pieces is read as
            // a whole once its blank line is there.
            if (!c->peek(4096).contains("\r\n\r\n")) return;
            const QByteArray request = c->readAll();
            QByteArray key;
            for (const QByteArray& line : request.split('\n'))
                if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
            // The answer that the WebSocket standard asks for: SHA-1 over the key and this fixed
            // text, in base64. With any other value the client breaks off the handshake.
            const QByteArray accept =
                QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
            c->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
            c->setProperty("upgraded", true);
        });
    });
    FakeClock clock;
    auto s = RelaySocket::create(QStringLiteral("ws://127.0.0.1:%1/%2").arg(mute.serverPort()).arg(channel), token,
                                 false, [this]() { ++changes; });
    runTask(s->connect());
    ASSERT_FALSE(s->hasEnded());
    // The ping goes out after one interval and the time for its pong runs from there, so the sum
    // is the moment of giving up and the socket must last until 1 ms before it.
    clock.advance(RelaySocket::pingEveryMs + RelaySocket::pongTimeoutMs - 1);
    EXPECT_FALSE(s->hasEnded());
    clock.advance(1);
    EXPECT_TRUE(s->hasEnded());
    // The relay never let the socket in, so the end is the one change to report.
    EXPECT_EQ(changes, 1);
}

TEST_F(RelaySocketTest, BinaryMessagesGoToTheCurrentTransportOnly)
{
    auto s = openAuthed();
    relay.sayToDesk(channel, QStringLiteral("{\"peer\":true}"));
    relay.sendToDesk(channel, "before any transport");
    waitUntil([&] { return s->isPeerHere(); });

    auto first = s->transport();
    EXPECT_EQ(first->via(), QStringLiteral("relay"));
    Collector one;
    one.attach(*first);
    relay.sendToDesk(channel, "for the first");
    waitUntil([&] { return one.frames.size() == 1; });
    // The message sent before there was a transport is not kept for it, unlike the early frames of
    // a TCP connection.
    EXPECT_EQ(one.frames[0], "for the first");

    // Asking for a transport ends the one handed out before, so at most one of them receives
    // frames at a time.
    auto second = s->transport();
    waitUntil([&] { return one.ends == 1; });
    EXPECT_TRUE(first->hasEnded());
    Collector two;
    two.attach(*second);
    relay.sendToDesk(channel, "for the second");
    waitUntil([&] { return two.frames.size() == 1; });
    EXPECT_EQ(one.frames.size(), 1);
    EXPECT_TRUE(relay.deskHere(channel));  // the WebSocket stays up
}

TEST_F(RelaySocketTest, AMessageLongerThanAFrameClosesTheSocket)
{
    auto s = openAuthed();
    relay.sayToDesk(channel, QStringLiteral("{\"peer\":true}"));
    waitUntil([&] { return s->isPeerHere(); });
    auto t = s->transport();
    Collector c;
    c.attach(*t);

    // As long as the TCP path takes arrives; one byte more ends the socket, and nothing of it arrives.
    relay.sendToDesk(channel, QByteArray(FrameReader::maxFrame, 'f'));
    waitUntil([&] { return c.frames.size() == 1; }, 20000);
    relay.sendToDesk(channel, QByteArray(FrameReader::maxFrame + 1, 'g'));
    waitUntil([&] { return s->hasEnded(); }, 20000);
    waitUntil([&] { return c.ends == 1; });
    ASSERT_EQ(c.frames.size(), 1);
    EXPECT_EQ(c.frames[0].size(), qsizetype(FrameReader::maxFrame));
}

TEST_F(RelaySocketTest, ThePhoneLeavingEndsTheTransportButNotTheSocket)
{
    auto s = openAuthed();
    relay.sayToDesk(channel, QStringLiteral("{\"peer\":true}"));
    waitUntil([&] { return s->isPeerHere(); });
    auto t = s->transport();
    Collector c;
    c.attach(*t);

    relay.sayToDesk(channel, QStringLiteral("{\"peer\":false}"));
    waitUntil([&] { return c.ends == 1; });
    EXPECT_FALSE(s->isPeerHere());
    EXPECT_FALSE(s->hasEnded());

    relay.sayToDesk(channel, QStringLiteral("{\"peer\":true}"));
    waitUntil([&] { return s->isPeerHere(); });
    // An ended transport does not come back to life with the phone; a new one has to be taken from
    // the socket.
    auto next = s->transport();
    Collector d;
    d.attach(*next);
    relay.sendToDesk(channel, "again");
    waitUntil([&] { return d.frames.size() == 1; });
}

TEST_F(RelaySocketTest, FramesGoOutAsBinaryMessages)
{
    auto s = openAuthed();
    QWebSocket phone;
    QList<QByteArray> got;
    QObject::connect(&phone, &QWebSocket::binaryMessageReceived, [&](const QByteArray& b) { got << b; });
    // A second client in the role of the phone, let in with the same token. The relay then tells
    // the computer that the phone is here, so no test message has to claim it.
    QObject::connect(&phone, &QWebSocket::connected, [&] {
        phone.sendTextMessage(QStringLiteral("{\"auth\":\"%1\",\"role\":\"phone\"}").arg(token));
    });
    phone.open(QUrl(relay.channelUrl(channel)));
    waitUntil([&] { return s->isPeerHere(); });

    auto t = s->transport();
    t->send("one");
    t->send("two");
    waitUntil([&] { return got.size() == 2; });
    EXPECT_EQ(got, (QList<QByteArray>{"one", "two"}));

    runTask(t->close());
    t->send("after the end");
    EXPECT_TRUE(relay.deskHere(channel));  // closing a transport leaves the socket
    phone.close();
    // By the time the phone's leaving has made its way through the relay, a frame sent after the
    // end would have reached it as well.
    waitUntil([&] { return !s->isPeerHere(); });
    EXPECT_EQ(got.size(), 2);
}

TEST_F(RelaySocketTest, TheServerClosingEndsItOnce)
{
    auto s = openAuthed();
    auto t = s->transport();
    Collector c;
    c.attach(*t);
    const int base = changes;
    relay.closeDesk(channel);
    waitUntil([&] { return s->hasEnded(); });
    waitUntil([&] { return c.ends == 1; });
    EXPECT_FALSE(s->isAuthed());
    EXPECT_EQ(changes, base + 1);
    runTask(s->close());
    // Closing a socket that has already ended must not report a second change.
    EXPECT_EQ(changes, base + 1);
    t->send("nothing");
}

TEST_F(RelaySocketTest, ForgetAsksTheRelayToDeleteTheChannel)
{
    auto s = openAuthed();
    s->forget();
    // The request has to reach the relay before the socket is closed, as it travels over that same
    // connection.
    waitUntil([&] { return relay.deleted(channel); });
    runTask(s->close());
    EXPECT_TRUE(s->hasEnded());
    waitUntil([&] { return relay.openNow(channel) == 0; });
}

TEST_F(RelaySocketTest, ClosedWhileConnectingSendsNothing)
{
    auto s = RelaySocket::create(relay.channelUrl(channel), token, false, [this]() { ++changes; });
    auto connecting = share(s->connect());
    runTask(s->close());
    EXPECT_TRUE(s->hasEnded());
    // The end is reported at once, while the connect is still under way. That task must still run
    // to its end and must not report anything more.
    EXPECT_EQ(changes, 1);
    velan::test::await(connecting);
    // No open connection is also what the relay sees before the client arrives, so the wait asks
    // for one connection made as well. Nothing heard on it means that the token was not sent.
    waitUntil([&] { return relay.connections(channel) == 1 && relay.openNow(channel) == 0; });
    EXPECT_TRUE(relay.heard().isEmpty());
    EXPECT_EQ(changes, 1);
}

TEST_F(RelaySocketTest, AFailedConnectEndsTheSocket)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    auto s = RelaySocket::create(QStringLiteral("ws://127.0.0.1:%1/%2").arg(port).arg(channel), token, false,
                                 [this]() { ++changes; });
    // Returns normally although nothing listens, where TcpTransport::connect throws. The failure
    // shows in hasEnded() and in the one reported change.
    runTask(s->connect());
    EXPECT_TRUE(s->hasEnded());
    EXPECT_EQ(changes, 1);
    auto t = s->transport();
    EXPECT_TRUE(t->hasEnded());
}

TEST_F(RelaySocketTest, AHandshakeThatNeverComesTimesOut)
{
    QTcpServer silent;  // takes the connection and never answers
    silent.listen(QHostAddress::LocalHost, 0);
    FakeClock clock;
    auto s = RelaySocket::create(QStringLiteral("ws://127.0.0.1:%1/%2").arg(silent.serverPort()).arg(channel), token,
                                 false, [this]() { ++changes; });
    auto connecting = share(s->connect());
    // The system completes the TCP connection without any code here accepting it, so from now on
    // it is the WebSocket handshake that is waited for.
    waitUntil([&] { return silent.hasPendingConnections(); });
    clock.advance(RelaySocket::connectTimeoutMs - 1);
    EXPECT_FALSE(s->hasEnded());
    clock.advance(1);
    velan::test::await(connecting);
    EXPECT_TRUE(s->hasEnded());
    EXPECT_EQ(changes, 1);
}
