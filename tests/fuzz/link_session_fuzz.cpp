// The link session's inbound messages: a session opens with the harness acting as
// the phone, then every line of the input arrives as one message sealed under the
// session's keys (a line that starts with "raw:" arrives as a bare frame instead).
// Once the session is ready the computer has three requests waiting, so answers
// to them are read too. Whatever comes, the session answers, ends or ignores it.

#include "desktop/link/desk_crypto.h"
#include "desktop/link/frame_transport.h"
#include "desktop/link/link_json.h"
#include "desktop/link/link_session.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

using velan::DeskChannel;
using velan::DeskCrypto;

class FuzzTransport final : public velan::FrameTransport {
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

const QByteArray& pairKey()
{
    static const QByteArray key(32, '\x5a');
    return key;
}

// The phone's answer to the computer's hello, and the channel it then seals with.
std::optional<DeskChannel> answerHello(FuzzTransport& transport)
{
    if (transport.sent.isEmpty() || transport.sent.front().isEmpty() || transport.sent.front()[0] != 1)
        return std::nullopt;
    const auto hello = velan::link_json::parseObject(transport.sent.front().mid(1));
    if (!hello) return std::nullopt;
    const auto nonce = QByteArray::fromBase64(QByteArray::fromStdString(hello->value("n", std::string())));
    const auto deskKey = QByteArray::fromBase64(QByteArray::fromStdString(hello->value("e", std::string())));
    const QByteArray phoneNonce = DeskCrypto::randomBytes(16);
    const velan::DeskKeyPair ephemeral = DeskCrypto::newKeyPair();
    const auto keys = DeskCrypto::sessionKeys(pairKey(), nonce, phoneNonce, ephemeral, deskKey);
    if (!keys) return std::nullopt;
    velan::link_json::Json answer;
    answer["n"] = phoneNonce.toBase64().toStdString();
    answer["e"] = ephemeral.publicKey.toBase64().toStdString();
    transport.arrive(QByteArray(1, 1) + velan::link_json::dump(answer));
    return DeskChannel{keys->p2d, keys->d2p, 0, 0};
}

// Named coroutines rather than lambdas in the harness's function: GCC gives a coroutine lambda of an
// extern "C" function the same assembler name as its neighbour's.
QCoro::Task<> sessionOpen(std::shared_ptr<velan::LinkSession> session)
{
    try {
        auto opening = session->open(QStringLiteral("0123456789abcdef"), QStringLiteral("fuzz"),
                                     velan::LinkSession::Keys::paired(pairKey()));
        co_await std::move(opening);
    } catch (const velan::Error&) {
        // A session that refuses what arrives is one of the answers the harness allows.
    }
}

QCoro::Task<> sessionAsk(std::shared_ptr<velan::LinkSession> session)
{
    try {
        auto asking = session->request(QStringLiteral("threads"));
        co_await std::move(asking);
    } catch (const velan::Error&) {
        // So is a request that fails because the session ended.
    }
}

QCoro::Task<> sessionClose(std::shared_ptr<velan::LinkSession> session)
{
    auto closing = session->close();
    co_await std::move(closing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    auto transport = std::make_shared<FuzzTransport>();
    {
        auto session = velan::LinkSession::create(transport);
        velan::spawn(sessionOpen(session));
        velan::fuzz::turnLoop(2);
        std::optional<DeskChannel> phone = answerHello(*transport);
        if (!phone) std::abort();  // the computer always says hello first
        velan::fuzz::turnLoop(2);

        bool asked = false;
        for (const QByteArray& line : velan::fuzz::linesOf(data, size)) {
            if (session->hasEnded()) break;
            if (line.startsWith("raw:")) {
                transport->arrive(line.mid(4));
            } else {
                transport->arrive(QByteArray(1, 2) + phone->seal(QString::fromUtf8(line)));
            }
            velan::fuzz::turnLoop(2);
            if (session->isReady() && !asked) {
                asked = true;
                for (int i = 0; i < 3; ++i) velan::spawn(sessionAsk(session));
                velan::fuzz::turnLoop(2);
            }
        }
        velan::spawn(sessionClose(session));
        velan::fuzz::turnLoop(4);
    }
    velan::fuzz::turnLoop(2);
    return 0;
}
