// The hub's text and binary frames, as a hub the harness runs on loopback sends
// them to the program's hub carrier: each line of the input is one frame, text
// unless it starts with "bin:" (then the rest, in hex, is a binary frame). The
// carrier is started afresh for every input; it answers, ignores or drops the
// hub, and never takes more than one message's worth of a frame.

#include "core/net/hub_carrier.h"
#include "fuzz_support.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

QWebSocketServer& hubFramesServer()
{
    static QWebSocketServer* server = [] {
        auto* s = new QWebSocketServer(QStringLiteral("hub"), QWebSocketServer::NonSecureMode);
        if (!s->listen(QHostAddress::LocalHost, 0)) std::abort();
        return s;
    }();
    return *server;
}

const velan::NetKeys& hubFramesKeys()
{
    static const velan::NetKeys keys = velan::NetKeys::generate();
    return keys;
}

// Turns of the event loop, each waiting a little for the socket's bytes to arrive.
void hubFramesTurns(int turns, const std::function<bool()>& done = {})
{
    for (int i = 0; i < turns && !(done && done()); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    QWebSocketServer& server = hubFramesServer();
    {
        auto hub = std::make_unique<velan::HubCarrier>(velan::KeysSigner(hubFramesKeys()),
                                                       server.serverUrl().toString());
        auto starting = hub->start();
        velan::spawn(std::move(starting));
        hubFramesTurns(500, [&] { return server.hasPendingConnections(); });
        std::unique_ptr<QWebSocket> peer(server.nextPendingConnection());
        if (!peer) std::abort();  // the carrier always connects to the hub it is given
        hubFramesTurns(4);
        for (const QByteArray& line : velan::fuzz::linesOf(data, size)) {
            if (peer->state() != QAbstractSocket::ConnectedState) break;
            if (line.startsWith("bin:")) {
                peer->sendBinaryMessage(QByteArray::fromHex(line.mid(4)));
            } else {
                peer->sendTextMessage(QString::fromUtf8(line));
            }
            peer->flush();
            hubFramesTurns(4);
        }
        auto stopping = hub->stop();
        velan::spawn(std::move(stopping));
        hubFramesTurns(4);
        peer.reset();
        hub.reset();
    }
    hubFramesTurns(4);
    return 0;
}
