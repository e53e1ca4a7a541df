// The relay's control text and the frames it passes on, as a relay the harness
// runs on loopback sends them to the program's relay socket: each line of the
// input is one message, text unless it starts with "bin:" (then the rest, in hex,
// is a binary message for the link's transport). The socket lets the link in,
// ends its transport, or drops the relay; it never holds a message over a frame.

#include "desktop/link/frame_transport.h"
#include "fuzz_support.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

QWebSocketServer& relayTextServer()
{
    static QWebSocketServer* server = [] {
        auto* s = new QWebSocketServer(QStringLiteral("relay"), QWebSocketServer::NonSecureMode);
        if (!s->listen(QHostAddress::LocalHost, 0)) std::abort();
        return s;
    }();
    return *server;
}

void relayTextTurns(int turns, const std::function<bool()>& done = {})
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
    QWebSocketServer& server = relayTextServer();
    {
        auto changes = std::make_shared<int>(0);
        auto relay = velan::RelaySocket::create(server.serverUrl().toString(), QStringLiteral("token"), size % 2 == 0,
                                                [changes] { ++*changes; });
        velan::spawn(relay->connect());
        relayTextTurns(500, [&] { return server.hasPendingConnections(); });
        std::unique_ptr<QWebSocket> peer(server.nextPendingConnection());
        if (!peer) std::abort();  // the socket always connects to the relay it is given
        relayTextTurns(4);
        std::shared_ptr<velan::FrameTransport> transport = relay->transport();
        auto frames = std::make_shared<int>(0);
        auto listening = transport->listen([frames](const QByteArray&) { ++*frames; }, [] {});
        for (const QByteArray& line : velan::fuzz::linesOf(data, size)) {
            if (peer->state() != QAbstractSocket::ConnectedState || relay->hasEnded()) break;
            if (line.startsWith("bin:")) {
                peer->sendBinaryMessage(QByteArray::fromHex(line.mid(4)));
            } else {
                peer->sendTextMessage(QString::fromUtf8(line));
            }
            peer->flush();
            relayTextTurns(4);
        }
        velan::spawn(relay->close());
        relayTextTurns(6);
        peer.reset();
    }
    relayTextTurns(4);
    return 0;
}
