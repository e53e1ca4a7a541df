// The link beside what the machine allows, in one run: sealing and opening alone
// at several sizes (scripts/bench sets them beside `openssl speed`), and one
// request's round trip over loopback beside a plain C++ echo of the same bytes.

#include "bench_support.h"
#include "desktop/link/desk_crypto.h"

#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <qcoro/qcoroabstractsocket.h>

#ifdef VELAN_BENCH_TEST_PEERS
#include "desktop/link/link_session.h"
#include <QEventLoop>
#include "run_task.h"
#endif

namespace {

using namespace velan;

void BM_LinkSeal(benchmark::State& state)
{
    DeskChannel computer{DeskCrypto::randomBytes(32), {}, 0, 0};
    const QByteArray plain(int(state.range(0)), 'm');
    QByteArray frame;
    frame.reserve(plain.size() + 64);
    for (auto _ : state) {
        frame.resize(1);
        computer.sealInto(plain, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinkSeal)->Arg(64)->Arg(1024)->Arg(16 * 1024)->Arg(64 * 1024);

void BM_LinkOpen(benchmark::State& state)
{
    const QByteArray key = DeskCrypto::randomBytes(32);
    DeskChannel computer{key, {}, 0, 0};
    DeskChannel phone{{}, key, 0, 0};
    QByteArray sealed;
    computer.sealInto(QByteArray(int(state.range(0)), 'm'), sealed);
    for (auto _ : state) {
        phone.receiveCounter = 0;  // the same frame each time, under the counter it was sealed with
        auto opened = phone.openBytes(sealed);
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinkOpen)->Arg(64)->Arg(1024)->Arg(16 * 1024)->Arg(64 * 1024);

// About the size of the request frame below and of its answer, with the length prefix.
constexpr int kTripBytes = 96;

// The floor of a trip: a plain C++ client and an echoing peer on its own thread, blocking sockets.
void BM_EchoFloor(benchmark::State& state)
{
    bench::PlainPeer peer(size_t(state.range(0)), {});
    std::string message(size_t(state.range(0)), 'm');
    for (auto _ : state) {
        if (!peer.client().writeAll(message.data(), message.size()) ||
            !peer.client().readAll(message.data(), message.size())) {
            state.SkipWithError("the echo failed");
            break;
        }
    }
}
BENCHMARK(BM_EchoFloor)->Arg(kTripBytes)->UseRealTime();

#ifdef VELAN_BENCH_TEST_PEERS

// Every round asks once; the event loop runs the whole loop, waking only for what comes.
QCoro::Task<> askEachRound(benchmark::State& state, LinkSession& session, QVariantMap args, QEventLoop& loop)
{
    try {
        for (auto _ : state) {
            auto request = session.request(QStringLiteral("echo"), args);
            co_await std::move(request);
        }
    } catch (...) {
        state.SkipWithError("the request failed");
    }
    loop.quit();
}

// A small request through the whole session (sealing, framing, the event loop, opening and
// reading the answer). The phone answers on its own thread from frames sealed beforehand.
void BM_LinkRequestRoundTrip(benchmark::State& state)
{
    const QByteArray pairKey = DeskCrypto::randomBytes(32);
    bench::PhoneOnThread phone;
    quint16 port = 0;
    phone.run([&] {
        phone.phone().pairWith(pairKey);
        port = phone.phone().listen();
    });
    auto transport = test::runTask(TcpTransport::connect(QStringLiteral("127.0.0.1"), port));
    auto session = LinkSession::create(transport);
    test::runTask(session->open(DeskCrypto::id(pairKey), QStringLiteral("bench"), LinkSession::Keys::paired(pairKey)));
    bool handedOver = false;
    phone.run([&] { handedOver = phone.phone().answerAhead(R"({"text":"see you at six","thread":12})"); });
    if (!handedOver) state.SkipWithError("the phone's line could not be handed over");
    const QVariantMap args{{"thread", 12}, {"text", QStringLiteral("see you at six")}};

    QEventLoop loop;
    auto asking = askEachRound(state, *session, args, loop);
    if (!asking.isReady()) loop.exec();
    test::runTask(session->close());
}
BENCHMARK(BM_LinkRequestRoundTrip)->UseRealTime();

#endif

}  // namespace

namespace {

// For reference: a QTcpSocket client on the event loop against the plain echoing peer.
QCoro::Task<> qtEchoEachRound(benchmark::State& state, QTcpSocket& socket, QEventLoop& loop)
{
    const QByteArray message(int(state.range(0)), 'm');
    for (auto _ : state) {
        socket.write(message);
        socket.flush();
        qint64 got = 0;
        while (got < message.size()) {
            if (socket.bytesAvailable() == 0) co_await qCoro(socket).waitForReadyRead(-1);
            got += socket.readAll().size();
        }
    }
    loop.quit();
}

void BM_QtEcho(benchmark::State& state)
{
    velan::bench::PlainPeer peer(size_t(state.range(0)), {}, false);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, peer.port());
    socket.waitForConnected(5000);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QEventLoop loop;
    auto rounds = qtEchoEachRound(state, socket, loop);
    if (!rounds.isReady()) loop.exec();
}
BENCHMARK(BM_QtEcho)->Arg(96)->UseRealTime();

}  // namespace
