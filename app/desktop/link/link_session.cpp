/*
 * Runs one encrypted session with the phone over a frame transport. open() exchanges plain hellos,
 * derives the keys, sets up the channel and waits for the phone's "ready"; requests and events are
 * refused or dropped before that. Outgoing messages are built as JSON and sealed in say();
 * incoming frames go through onFrame() to onMessage(), which matches answers to waiting requests
 * by id. Frames that break the protocol close the session. An ended session fails whatever still
 * waits and can't be opened again.
 */
#include "desktop/link/link_session.h"

#include "desktop/link/link_json.h"
#include "velan/clock.h"

namespace velan {
namespace link_session_parts {

using link_json::Json;

// The first byte of a frame tells its kind: plain hello JSON follows the first value, sealed bytes
// follow the second.
constexpr char kHello = 1;
constexpr char kSealed = 2;
const QString kNoKey = QStringLiteral("a key that is no key");

// An answer of the hello exchange that did not come in time.
class AnswerTimedOut : public Error {
public:
    AnswerTimedOut() : Error(QStringLiteral("The phone did not answer")) {}
};

// A hello answer that cannot be read.
class BadHello : public Error {
public:
    using Error::Error;
};

std::string base64(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

std::optional<QByteArray> unbase64(const Json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    const std::string& s = it->get_ref<const std::string&>();
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(s.data(), qsizetype(s.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

QByteArray need(const Json& o, const char* key)
{
    auto bytes = unbase64(o, key);
    if (!bytes) throw BadHello(QStringLiteral("the phone's hello has no valid \"%1\"").arg(QLatin1String(key)));
    return *bytes;
}

// Waits for `c` at most `ms` on the current clock.
template <typename T>
QCoro::Task<T> within(Completer<T> c, qint64 ms)
{
    Clock& clock = Clock::current();
    // The timer holds a copy of the completer that shares its result, so failing it makes the
    // co_await below throw AnswerTimedOut. Both ways out cancel the timer.
    const auto timer = clock.schedule(ms, [c]() mutable { c.failWith(AnswerTimedOut()); });
    try {
        const auto answer = c.future();
        T value = co_await answer;
        if (Clock::isAlive(&clock)) clock.cancel(timer);  // a test clock may be gone by now
        co_return value;
    } catch (...) {
        if (Clock::isAlive(&clock)) clock.cancel(timer);
        throw;
    }
}

// A request's or an event's name after its "m" and its arguments as "a", the message closed.
void endSessionMessage(QByteArray& text, const QString& name, const std::optional<QVariantMap>& args)
{
    // For "send" with an empty map this appends "send","a":{}} to the caller's text. Without a map
    // "a" is left out altogether, which the receiver can tell apart.
    link_json::writeString(text, name);
    if (args) {
        text.append(R"(,"a":)");
        link_json::write(text, *args);
    }
    text.append('}');
}

}  // namespace link_session_parts

using namespace link_session_parts;

std::shared_ptr<LinkSession> LinkSession::create(std::shared_ptr<FrameTransport> transport)
{
    // Several methods call shared_from_this(), which needs an object owned by a shared_ptr.
    return std::make_shared<LinkSession>(Key{}, std::move(transport));
}

LinkSession::LinkSession(Key, std::shared_ptr<FrameTransport> transport) : m_transport(std::move(transport)) {}

LinkSession::~LinkSession()
{
    m_frames.cancel();
}

QCoro::Task<> LinkSession::open(QString id, QString name, Keys keys)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        auto task = handshake(std::move(id), std::move(name), std::move(keys));
        co_await std::move(task);
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the error is kept, the session closed,
        // and the error sorted afterwards. A refusal passes unchanged; the others become LinkDown.
        failure = std::current_exception();
    }
    if (!failure) co_return;
    auto closing = close();
    co_await std::move(closing);
    try {
        std::rethrow_exception(failure);
    } catch (const LinkRefused&) {
        throw;
    } catch (const AnswerTimedOut&) {
        throw LinkDown(QStringLiteral("The phone did not answer"));
    } catch (...) {
        throw LinkDown(QStringLiteral("The connection ended: ") + errorText(failure));
    }
}

QCoro::Task<> LinkSession::handshake(QString id, QString name, Keys keys)
{
    if (m_ended) throw LinkDown(LinkDown::unreachable());
    // The callbacks hold a weak pointer, so listening doesn't keep the session alive. Listening
    // starts before the hello is sent, so that the answer can't be missed.
    std::weak_ptr<LinkSession> weak = weak_from_this();
    m_frames = m_transport->listen(
        [weak](const QByteArray& frame) {
            if (auto s = weak.lock()) s->onFrame(frame);
        },
        [weak]() {
            if (auto s = weak.lock()) s->ended();
        });

    const bool pairing = keys.pairing.has_value();
    const QByteArray ownNonce = DeskCrypto::randomBytes(16);
    const DeskKeyPair ephemeral = DeskCrypto::newKeyPair();

    Json hello;
    hello["v"] = protocolVersion;
    hello["id"] = id.toStdString();
    if (pairing) hello["pair"] = true;
    hello["n"] = base64(ownNonce);
    hello["e"] = base64(ephemeral.publicKey);

    // The wait must exist before the hello goes out: onFrame() treats a hello that nobody waits
    // for as a violation and closes the session.
    m_helloWait.emplace();
    const Completer<QByteArray> helloWait = *m_helloWait;
    m_transport->send(QByteArray(1, kHello) + link_json::dump(hello));
    auto helloAnswer = within(helloWait, helloTimeoutMs);
    const QByteArray answerText = co_await std::move(helloAnswer);

    auto answer = link_json::parseObject(answerText);
    if (!answer) throw BadHello(QStringLiteral("the phone's hello is not a JSON object"));
    if (auto err = answer->find("err"); err != answer->end() && !err->is_null())
        throw LinkRefused(link_json::textOf(*err));

    // When pairing, the key is computed from the pairing data, the phone's "k" and the own secret.
    // Otherwise the stored key is used, and without one the session is refused.
    std::optional<QByteArray> pairKey;
    if (pairing) {
        pairKey = DeskCrypto::pairKey(*keys.pairing, need(*answer, "k"), keys.secret);
    } else if (!keys.pairKey.isEmpty()) {
        pairKey = keys.pairKey;
    }
    std::optional<DeskSessionKeys> sessionKeys;
    if (pairKey) {
        const QByteArray phoneNonce = need(*answer, "n");
        const QByteArray phoneKey = need(*answer, "e");
        sessionKeys = DeskCrypto::sessionKeys(*pairKey, ownNonce, phoneNonce, ephemeral, phoneKey);
    }
    if (!pairKey || !sessionKeys) throw LinkRefused(kNoKey);
    if (m_ended) throw LinkDown(LinkDown::unreachable());

    m_pairKey = *pairKey;
    // From here on sealed frames are accepted and say() sends, so this has to come before the
    // "ready" message.
    m_channel = DeskChannel{sessionKeys->d2p, sessionKeys->p2d, 0, 0};

    m_readyWait.emplace();
    const Completer<QVariantMap> readyWait = *m_readyWait;
    Json ready;
    ready["t"] = "ready";
    ready["name"] = name.toStdString();
    ready["app"] = appVersion.toStdString();
    ready["proto"] = protocolVersion;
    say(link_json::dump(ready));
    auto phoneReady = within(readyWait, helloTimeoutMs);
    m_info = co_await std::move(phoneReady);
    if (m_ended) throw LinkDown(LinkDown::unreachable());
    // Set last, after the phone's own "ready" has arrived, since request() and event() go by this
    // flag.
    m_ready = true;
}

QCoro::Task<QVariant> LinkSession::request(QString name, std::optional<QVariantMap> args, qint64 timeoutMs)
{
    auto self = shared_from_this();
    if (!m_ready || m_ended) throw LinkDown(LinkDown::unreachable());
    const qint64 id = m_nextId++;
    Completer<QVariant> waiting;
    m_pending.insert(id, waiting);

    // The keys in the order the protocol fixes: "t", "id", "m", "a".
    QByteArray text;
    text.reserve(64 + name.size());
    text.append(R"({"t":"req","id":)");
    text.append(QByteArray::number(id));
    text.append(R"(,"m":)");
    endSessionMessage(text, name, args);
    say(text);

    Clock& clock = Clock::current();
    std::weak_ptr<LinkSession> weak = self;
    // The entry is removed before the wait fails, so an answer that comes too late finds no id in
    // onMessage() and is dropped. The completer is held directly and fails even if the session is
    // gone.
    const auto timer = clock.schedule(timeoutMs, [weak, id, waiting]() mutable {
        if (auto s = weak.lock()) s->m_pending.remove(id);
        waiting.failWith(LinkDown(QStringLiteral("The phone did not answer")));
    });
    try {
        const auto answer = waiting.future();
        QVariant result = co_await answer;
        if (Clock::isAlive(&clock)) clock.cancel(timer);
        co_return result;
    } catch (...) {
        if (Clock::isAlive(&clock)) clock.cancel(timer);
        throw;
    }
}

void LinkSession::event(const QString& name, const std::optional<QVariantMap>& args)
{
    if (!m_ready || m_ended) return;
    QByteArray text(R"({"t":"ev","m":)");
    endSessionMessage(text, name, args);
    say(text);
}

QCoro::Task<> LinkSession::close()
{
    auto self = shared_from_this();
    if (m_ended) co_return;
    // Ends the session first, so waiting callers fail at once and don't have to wait for the
    // transport to close.
    ended();
    auto closing = m_transport->close();
    co_await std::move(closing);
}

void LinkSession::say(const QByteArray& json)
{
    // Nothing is reported when a message can't be sent. A request then stays pending until its
    // timeout or the end of the session.
    if (!m_channel || m_ended) return;
    QByteArray frame;
    frame.reserve(1 + json.size() + 16);
    frame.append(kSealed);
    if (!m_channel->sealInto(json, frame)) return;
    m_transport->send(frame);
}

void LinkSession::onFrame(const QByteArray& frame)
{
    if (m_ended || frame.isEmpty()) return;
    const char kind = frame[0];
    if (kind == kHello) {
        // One hello is accepted, while it is awaited; a second one counts as a violation.
        if (m_helloWait && !m_helloWait->isCompleted()) {
            m_helloWait->complete(frame.mid(1));
        } else {
            violated();
        }
        return;
    }
    if (kind == kSealed && m_channel) {
        auto text = m_channel->openBytes(QByteArrayView(frame).sliced(1));
        if (!text) {
            violated();
            return;
        }
        onMessage(*text);
        return;
    }
    violated();
}

void LinkSession::onMessage(const QByteArray& text)
{
    // The reader refuses text that is not UTF-8, as the opened frame's check did.
    auto parsed = link_json::parseEnvelope(text);
    if (!parsed) {
        violated();
        return;
    }
    link_json::Envelope& o = *parsed;

    if (o.t == "ready") {
        if (m_readyWait && !m_readyWait->isCompleted()) {
            m_readyWait->complete(std::move(o.whole));
        } else {
            violated();
        }
        return;
    }
    if (o.t == "res") {
        if (!o.id) return;
        auto it = m_pending.find(*o.id);
        // Not a violation: the request may have timed out just before its answer came.
        if (it == m_pending.end()) return;
        Completer<QVariant> waiting = it.value();
        // Taken out before it is completed, because completeNow() resumes the asker at once. The
        // asker may start a new request, and that insert could invalidate the iterator.
        m_pending.erase(it);
        if (waiting.isCompleted()) return;
        if (o.ok) {
            // Frames come straight from the event loop and nothing follows here: the asker
            // goes on at once rather than a turn later.
            waiting.completeNow(std::move(o.r));
        } else {
            waiting.failWith(PhoneError(o.e.value_or(QString())));
        }
        return;
    }
    if (o.t == "ev") {
        if (!m_ready) return;  // events before ready are dropped
        QVariantMap args;
        // A missing "a" gives empty arguments, but one that is there and couldn't be read as a map
        // ends the session.
        if (o.aPresent) {
            if (!o.a) {
                violated();
                return;
            }
            args = std::move(*o.a);
        }
        m_events.add(LinkEvent{args, o.m.value_or(QStringLiteral("null"))});
        return;
    }
    violated();
}

void LinkSession::violated()
{
    spawn(close());
}

void LinkSession::ended()
{
    if (m_ended) return;
    m_ended = true;
    m_ready = false;
    m_frames.cancel();
    const LinkDown down(LinkDown::unreachable());
    if (m_helloWait) m_helloWait->failWith(down);
    if (m_readyWait) m_readyWait->failWith(down);
    // The map is emptied before the waits fail, so nobody who reacts to a failure finds old
    // entries in it. m_ended is already set, which makes a repeated call return at once.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& waiting : pending) waiting.failWith(down);
    m_closed.complete();
}

}  // namespace velan
