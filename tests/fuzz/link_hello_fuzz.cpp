// The phone's answer to the computer's hello, read before anything is
// authenticated: the first byte of the input picks a session that is paired or
// one that is pairing, the next lines arrive as hello answers (the first one
// framed as a hello, a line that starts with "raw:" as a bare frame). Whatever
// comes, the session opens, refuses or ends, and says why.

#include "desktop/link/desk_crypto.h"
#include "desktop/link/frame_transport.h"
#include "desktop/link/link_session.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

class HelloTransport final : public velan::FrameTransport {
public:
    void send(const QByteArray& frame) override
    {
        if (!hasEnded()) sent.append(frame);
    }
    QCoro::Task<> close() override
    {
        endFrames();
        co_return;
    }
    QString via() const override { return QStringLiteral("local"); }
    void arrive(const QByteArray& frame) { pushFrame(frame); }

    QList<QByteArray> sent;
};

// Named coroutines rather than lambdas in the harness's function: GCC gives a coroutine lambda of an
// extern "C" function the same assembler name as its neighbour's.
QCoro::Task<> helloOpen(std::shared_ptr<velan::LinkSession> session, velan::LinkSession::Keys keys,
                        std::shared_ptr<QString> why)
{
    try {
        auto opening = session->open(QStringLiteral("0123456789abcdef"), QStringLiteral("fuzz"), std::move(keys));
        co_await std::move(opening);
    } catch (const velan::Error& e) {
        *why = e.text().isEmpty() ? QStringLiteral("?") : e.text();
    }
}

QCoro::Task<> helloClose(std::shared_ptr<velan::LinkSession> session)
{
    auto closing = session->close();
    co_await std::move(closing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using velan::DeskCrypto;
    velan::fuzz::needApplication();
    if (size == 0) return 0;
    const bool pairing = data[0] & 1;
    auto transport = std::make_shared<HelloTransport>();
    {
        auto session = velan::LinkSession::create(transport);
        auto failed = std::make_shared<QString>();
        velan::LinkSession::Keys keys = pairing ? velan::LinkSession::Keys::forPairing(DeskCrypto::newKeyPair(),
                                                                                       QByteArray(16, '\x11'))
                                                : velan::LinkSession::Keys::paired(QByteArray(32, '\x5a'));
        velan::spawn(helloOpen(session, std::move(keys), failed));
        velan::fuzz::turnLoop(2);
        if (transport->sent.isEmpty()) std::abort();  // the computer always says hello first

        bool first = true;
        for (const QByteArray& line : velan::fuzz::linesOf(data + 1, size - 1)) {
            if (session->hasEnded()) break;
            if (line.startsWith("raw:")) {
                transport->arrive(line.mid(4));
            } else {
                transport->arrive(QByteArray(1, first ? 1 : 2) + line);
            }
            first = false;
            velan::fuzz::turnLoop(2);
        }
        velan::spawn(helloClose(session));
        velan::fuzz::turnLoop(4);
        if (*failed == QStringLiteral("?")) std::abort();
    }
    velan::fuzz::turnLoop(2);
    return 0;
}
