// The link's sealing throughput, and the round trip of a small request over
// loopback against a plain TCP echo of the same size.

#include "desktop/link/desk_crypto.h"

#include <benchmark/benchmark.h>

#ifdef VELAN_BENCH_TEST_PEERS
#include "desktop/link/link_session.h"
#include "run_task.h"
#include "test_phone.h"

#include <QTcpServer>
#include <QTcpSocket>
#endif

namespace {

using namespace velan;

void BM_LinkSealOpen(benchmark::State& state)
{
    const QByteArray key = DeskCrypto::randomBytes(32);
    DeskChannel computer{key, {}, 0, 0};
    DeskChannel phone{{}, key, 0, 0};
    const QString text(int(state.range(0)), QLatin1Char('m'));
    for (auto _ : state) {
        auto opened = phone.open(computer.seal(text));
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinkSealOpen)->Arg(64)->Arg(1024)->Arg(64 * 1024);

#ifdef VELAN_BENCH_TEST_PEERS

void runLinkBenchLoopUntil(const std::function<bool()>& done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// A small request through the whole session (sealing, framing, the phone's answer).
void BM_LinkRequestRoundTrip(benchmark::State& state)
{
    const QByteArray pairKey = DeskCrypto::randomBytes(32);
    test::TestPhone phone;
    phone.pairWith(pairKey);
    phone.answerWith([](const test::PhoneRequest& r) { return test::PhoneAnswer::result(r.args); });
    const quint16 port = phone.listen();
    auto transport = test::runTask(TcpTransport::connect(QStringLiteral("127.0.0.1"), port));
    auto session = LinkSession::create(transport);
    test::runTask(session->open(DeskCrypto::id(pairKey), QStringLiteral("bench"), LinkSession::Keys::paired(pairKey)));
    const QVariantMap args{{"thread", 12}, {"text", QStringLiteral("see you at six")}};

    for (auto _ : state) {
        auto answer = share(session->request(QStringLiteral("echo"), args));
        runLinkBenchLoopUntil([&] { return answer.isReady(); });
        if (answer.hasFailed()) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    test::runTask(session->close());
}
BENCHMARK(BM_LinkRequestRoundTrip)->UseRealTime();

// The same trip as bare bytes: a length-prefixed message echoed by a TCP server.
void BM_TcpEchoRoundTrip(benchmark::State& state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* far = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        far = server.nextPendingConnection();
        QObject::connect(far, &QTcpSocket::readyRead, [&] { far->write(far->readAll()); });
    });
    QTcpSocket near;
    near.connectToHost(QHostAddress::LocalHost, server.serverPort());
    runLinkBenchLoopUntil([&] { return far != nullptr && near.state() == QAbstractSocket::ConnectedState; });
    near.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    far->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray message(state.range(0), 'm');

    for (auto _ : state) {
        near.write(message);
        qint64 got = 0;
        runLinkBenchLoopUntil([&] {
            got += near.readAll().size();
            return got >= message.size();
        });
    }
}
// About the size of the sealed request frame above.
BENCHMARK(BM_TcpEchoRoundTrip)->Arg(96)->UseRealTime();

#endif

}  // namespace
