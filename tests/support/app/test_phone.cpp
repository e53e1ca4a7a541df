/*
 * Plays the phone's side of the link to the computer, over TCP or a relay's WebSocket. Each
 * connection is a PhoneLine, which cuts frames, answers the hello, derives the session keys and
 * opens sealed messages; it records what it got in the TestPhone and asks it for the answer. A
 * session is ready once both sides have sent "ready". The TestPhone's sending methods act on the
 * newest line that has keys and do nothing without one. A TCP line with keys can also be handed to
 * a thread that answers from frames sealed in advance.
 */
#include "test_phone.h"

#include "velan/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velan::test {

namespace {

constexpr char kHello = 1;
constexpr char kSealed = 2;
// The longest frame taken, 1 MiB. A larger length in a header ends the connection instead of being
// waited for.
constexpr quint32 kMaxFrame = 0x100000;

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Gives nothing for a value that isn't a string or holds a character outside the alphabet. An
// empty string is valid and gives empty bytes, so callers that need a length check it themselves.
std::optional<QByteArray> unb64(const QJsonValue& v)
{
    if (!v.isString()) return std::nullopt;
    auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

// Splices the result in as text without parsing it, so resultJson must itself be valid JSON. Id 7
// with true gives {"t":"res","id":7,"ok":true,"r":true}.
QByteArray resultText(qint64 id, const QByteArray& resultJson)
{
    return R"({"t":"res","id":)" + QByteArray::number(id) + R"(,"ok":true,"r":)" + resultJson + '}';
}

bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        // send() may take just part of the data, so the loop moves on by what was sent.
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        n -= size_t(sent);
    }
    return true;
}

bool readAll(int fd, char* data, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the other side closed the connection; with bytes still due, that is a failure
        // as well.
        if (got <= 0) return false;
        data += got;
        n -= size_t(got);
    }
    return true;
}

// Puts the length in front as four bytes, highest first: a 300-byte frame starts with 00 00 01 2C.
QByteArray framed(const QByteArray& frame)
{
    const auto n = quint32(frame.size());
    QByteArray out;
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n)).append(frame);
    return out;
}

}  // namespace

// A connection answered by a thread of its own with blocking reads and writes: each answer is
// sealed while the computer is busy with the one before, and written the moment a request is
// whole. The requests are not opened: they are taken to come one after another.
class PlainAnswerer {
public:
    ~PlainAnswerer() { stop(); }

    // Takes over the descriptor, which stop() closes, and its own copy of the channel. Call it
    // once per object, or after stop(): assigning over a thread that is still joinable ends the
    // program.
    void start(int fd, DeskChannel channel, qint64 nextId, QByteArray resultJson)
    {
        m_fd = fd;
        // Qt runs its sockets in non-blocking mode, and a duplicated descriptor shares that flag.
        // Without clearing it, recv() would return at once with EAGAIN and readAll() would take
        // that for a failure.
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        m_thread = std::thread([fd, channel = std::move(channel), nextId, resultJson]() mutable {
            const auto sealFor = [&](qint64 id) {
                QByteArray frame(1, kSealed);
                channel.sealInto(resultText(id, resultJson), frame);
                return framed(frame);
            };
            // The answer to the first request is sealed before that request comes. With nextId 5,
            // the frame for 5 waits here, goes out when a request is whole, and then 6 is sealed.
            // Ids must therefore rise by one, or the answers carry the wrong id.
            QByteArray ahead = sealFor(nextId);
            char header[4];
            std::vector<char> body;
            while (readAll(fd, header, 4)) {
                const auto* b = reinterpret_cast<const uchar*>(header);
                const quint32 n = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
                if (n == 0 || n > kMaxFrame) break;
                body.resize(n);
                // The body is read to the end though nothing looks at it, so the next header is
                // found in its place and no answer leaves before its request is whole.
                if (!readAll(fd, body.data(), n) || !writeAll(fd, ahead.constData(), size_t(ahead.size()))) break;
                ahead = sealFor(++nextId);
            }
        });
    }

    // The order matters: the shutdown wakes a thread blocked in recv() or send(), the join waits
    // for it, and only then is the descriptor closed, so its number can't be reused while the
    // thread still has it. A second call does nothing.
    void stop()
    {
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::thread m_thread;
};

PhoneAnswer PhoneAnswer::result(QVariant r)
{
    PhoneAnswer a;
    a.kind = Kind::Result;
    a.value = std::move(r);
    return a;
}

PhoneAnswer PhoneAnswer::error(QVariant e)
{
    PhoneAnswer a;
    a.kind = Kind::Error;
    a.value = std::move(e);
    return a;
}

PhoneAnswer PhoneAnswer::silence()
{
    PhoneAnswer a;
    a.kind = Kind::Silence;
    return a;
}

// The fields are laid over a message that already has "t" and "id", so a test can replace those
// too and send a malformed answer.
PhoneAnswer PhoneAnswer::withFields(QVariantMap fields)
{
    PhoneAnswer a;
    a.kind = Kind::Fields;
    a.fields = std::move(fields);
    return a;
}

// The text is spliced into the answer as it is, by resultText(), which spares a large result the
// trip through QVariant and QJsonValue.
PhoneAnswer PhoneAnswer::prepared(QByteArray resultJson)
{
    PhoneAnswer a;
    a.kind = Kind::Prepared;
    a.text = std::move(resultJson);
    return a;
}

// Returns a changed copy, so one answer can be reused with different delays.
PhoneAnswer PhoneAnswer::after(qint64 ms) const
{
    PhoneAnswer a = *this;
    a.delayMs = ms;
    return a;
}

// One connection to the computer: a TCP socket, or the phone's WebSocket on a relay channel.
// On TCP one hello opens the one session; on the relay each hello starts the next session.
class PhoneLine : public QObject {
public:
    PhoneLine(TestPhone* phone, QTcpSocket* tcp) : QObject(phone), m_phone(phone), m_tcp(tcp)
    {
        tcp->setParent(this);
        // As a phone's app would: a large answer's last part goes out without waiting for an ack.
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(tcp, &QTcpSocket::readyRead, this, [this]() { onTcpBytes(); });
        connect(tcp, &QTcpSocket::disconnected, this, [this]() { gone(); });
        // Bytes that came before readyRead was connected would otherwise lie unread until more
        // arrived.
        if (tcp->bytesAvailable() > 0) onTcpBytes();
    }

    PhoneLine(TestPhone* phone, const QString& url, QByteArray auth)
        : QObject(phone), m_phone(phone), m_ws(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
    {
        // The auth text can't be sent before the WebSocket is open, so it goes out from the
        // connected signal.
        connect(m_ws, &QWebSocket::connected, this, [this, auth]() { m_ws->sendTextMessage(QString::fromUtf8(auth)); });
        connect(m_ws, &QWebSocket::textMessageReceived, this, [this](const QString& t) { onRelayText(t); });
        connect(m_ws, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& b) { onFrame(b); });
        connect(m_ws, &QWebSocket::disconnected, this, [this]() { gone(); });
        m_ws->open(QUrl(url));
    }

    bool isRelay() const { return m_ws != nullptr; }
    bool isTcp() const { return m_tcp != nullptr; }
    bool authed() const { return m_authed; }
    // Keys exist once a hello was answered, which is enough to send sealed frames. A session also
    // needs "ready" from both sides.
    bool hasKeys() const { return m_channel.has_value(); }
    bool hasSession() const { return m_channel && m_deskReady && m_readySent; }
    const QByteArray& pairKey() const { return m_pairKey; }

    void sendFrame(const QByteArray& frame)
    {
        if (m_closed) return;
        if (m_tcp) {
            // TCP is a plain byte stream and needs the length in front. A WebSocket message keeps
            // its own bounds, so there the frame goes as it is.
            const auto n = quint32(frame.size());
            QByteArray out;
            out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n)).append(frame);
            m_tcp->write(out);
        } else if (m_ws) {
            m_ws->sendBinaryMessage(frame);
        }
    }

    // Writes without a length header, so a test can send half a frame or a bad header. Does
    // nothing on a relay line.
    void sendRaw(const QByteArray& bytes)
    {
        if (m_tcp && !m_closed) m_tcp->write(bytes);
    }

    void sendSealed(const QByteArray& text)
    {
        if (!m_channel) return;
        QByteArray frame = QByteArray(1, kSealed) + m_channel->seal(QString::fromUtf8(text));
        if (m_corruptNext) {
            m_corruptNext = false;
            // Flips one bit past the middle, after the kind byte: in a 40-byte frame it is byte
            // 21. The frame is still taken for a sealed one and reaches the opening step.
            frame[frame.size() / 2 + 1] = char(frame[frame.size() / 2 + 1] ^ 0x10);
        }
        // Kept after any corruption and before any swap, so replay() repeats exactly these bytes,
        // even those of a frame still held back.
        m_lastSealed = frame;
        if (m_swapNext) {
            // Of frames A and B, sealed in that order, A is held and B goes first, then A. Until a
            // second frame is sealed, A stays unsent.
            if (!m_held) {
                m_held = frame;
                return;
            }
            m_swapNext = false;
            sendFrame(frame);
            sendFrame(*std::exchange(m_held, std::nullopt));
            return;
        }
        sendFrame(frame);
    }

    void sendMessage(const QJsonObject& o) { sendSealed(compact(o)); }

    // Hands the connection to a plain thread that answers every request with `resultJson` from a
    // frame sealed before the request came (see TestPhone::answerAhead). The line is gone after.
    bool answerAhead(const QByteArray& resultJson, PlainAnswerer& answerer)
    {
        // A partly read frame in m_buffer would be lost to the thread, which would then take the
        // rest of it for a header; so the handover is refused unless the buffer is empty.
        if (!m_tcp || !m_channel || !m_deskReady || !m_buffer.isEmpty()) return false;
        const int fd = ::fcntl(int(m_tcp->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return false;
        // The counters go along with the keys, so the thread carries on the sealed sequence where
        // this line stopped. The first id it answers is the one after the last request seen here.
        answerer.start(fd, DeskChannel{m_channel->sendKey, m_channel->receiveKey, m_channel->sendCounter,
                                       m_channel->receiveCounter},
                       m_lastRequestId + 1, resultJson);
        // Unhooked first, so that the abort isn't reported through the socket's signal; gone() is
        // called below instead.
        disconnect(m_tcp, nullptr, this, nullptr);
        m_tcp->abort();  // the duplicate keeps the connection
        gone();
        return true;
    }

    void sendReady()
    {
        if (!m_channel) return;
        QJsonObject o;
        if (m_phone->m_readyMessage) {
            o = QJsonObject::fromVariantMap(*m_phone->m_readyMessage);
        } else {
            o.insert("name", m_phone->m_name);
            o.insert("mode", m_phone->m_mode);
        }
        // Set last, so a test's own ready message can't change the type by holding a "t".
        o.insert("t", "ready");
        m_readySent = true;
        sendMessage(o);
        // Whichever "ready" comes second raises lineReady: here when the computer's came first,
        // otherwise in onMessage().
        if (m_deskReady) Q_EMIT m_phone->lineReady();
    }

    // The nonce and key are filler of the usual lengths, 16 and 33 bytes. The line's own keys and
    // state are left alone.
    void sendHelloAgain()
    {
        sendFrame(QByteArray(1, kHello) + compact({{"n", b64(QByteArray(16, 'n'))}, {"e", b64(QByteArray(33, 'e'))}}));
    }

    void replay()
    {
        if (!m_lastSealed.isEmpty()) sendFrame(m_lastSealed);
    }
    void swapNextTwo() { m_swapNext = true; }
    void corruptNext() { m_corruptNext = true; }

    void close()
    {
        if (m_closed) return;
        if (m_tcp) m_tcp->abort();
        if (m_ws) m_ws->close();
        // Aborting may already have led here through the disconnected signal; m_closed makes the
        // second call do nothing.
        gone();
    }

private:
    void onTcpBytes()
    {
        m_buffer.append(m_tcp->readAll());
        // One read can bring several frames or part of one. The loop also checks m_closed, because
        // onFrame() may close the line while further frames wait in the buffer.
        while (!m_closed && m_buffer.size() >= 4) {
            const auto* b = reinterpret_cast<const uchar*>(m_buffer.constData());
            const quint32 n = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
            if (n == 0 || n > kMaxFrame) {
                close();
                return;
            }
            // With a length of 5 the frame is whole at 9 bytes, header included. Until then
            // everything stays in the buffer for the next readyRead.
            if (m_buffer.size() < qsizetype(n) + 4) return;
            const QByteArray frame = m_buffer.mid(4, n);
            m_buffer.remove(0, qsizetype(n) + 4);
            onFrame(frame);
        }
    }

    void onRelayText(const QString& text)
    {
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        if (o.value("ok").toBool()) {
            m_authed = true;
        } else if (o.contains("peer") && !o.value("peer").toBool()) {
            endSession();  // the computer left the channel
        }
    }

    // Drops the keys but not the connection, so a relay line can take another hello. The raised
    // count marks answers still waiting for their delay as belonging to an older session.
    void endSession()
    {
        ++m_sessionCount;
        m_channel.reset();
        m_deskReady = false;
        m_readySent = false;
        m_helloSeen = false;
    }

    void onFrame(const QByteArray& frame)
    {
        if (m_closed || frame.isEmpty()) return;
        const char kind = frame[0];
        if (kind == kHello) {
            if (m_helloSeen && m_tcp) {  // one hello per connection
                close();
                return;
            }
            // Clears m_helloSeen as well, so the flag has to be set after it.
            endSession();
            m_helloSeen = true;
            onHello(frame.mid(1));
            return;
        }
        if (kind != kSealed || !m_channel) {
            close();
            return;
        }
        // A frame that won't open, whether altered, repeated or out of turn, ends the line just as
        // one sent before there are keys.
        auto text = m_channel->open(frame.mid(1));
        if (!text) {
            close();
            return;
        }
        onMessage(text->toUtf8());
    }

    void answerHello(const QJsonObject& o) { sendFrame(QByteArray(1, kHello) + compact(o)); }

    // Checks the hello, derives the keys and answers. A refusal sends "err" and leaves the line
    // without keys, so a sealed frame after it closes the line, and on TCP so does a second hello.
    void onHello(const QByteArray& payload)
    {
        const QJsonObject hello = QJsonDocument::fromJson(payload).object();
        // Recorded before the checks, so that tests also see hellos that were ignored or refused.
        m_phone->m_hellos.append(hello.toVariantMap());
        m_phone->m_helloTexts.append(payload);
        if (m_phone->m_ignoreHellos) return;
        if (!m_phone->m_refusal.isEmpty()) return answerHello({{"err", m_phone->m_refusal}});
        if (hello.value("v").toInteger() != 1) return answerHello({{"err", "version"}});

        const QString id = hello.value("id").toString();
        const bool pairing = hello.value("pair").toBool();
        QByteArray pairKey;
        if (pairing) {
            // Pairing needs an offer read earlier, because readOffer() makes the phone's key pair
            // and the id must be the one derived from the offer's "s".
            if (!m_phone->m_pairing || id != DeskCrypto::pairingId(m_phone->m_offer.s))
                return answerHello({{"err", "unknown"}});
            auto pk = DeskCrypto::pairKey(*m_phone->m_pairing, m_phone->m_offer.k, m_phone->m_offer.s);
            if (!pk) return answerHello({{"err", "bad key"}});
            pairKey = *pk;
        } else {
            // Outside pairing the computer must name the id of the stored pairing key; with no key
            // stored, every such hello is unknown.
            if (m_phone->m_pairKey.isEmpty() || id != DeskCrypto::id(m_phone->m_pairKey))
                return answerHello({{"err", "unknown"}});
            pairKey = m_phone->m_pairKey;
        }
        const auto deskNonce = unb64(hello.value("n"));
        const auto deskKey = unb64(hello.value("e"));
        if (!deskNonce || !deskKey) return answerHello({{"err", "bad hello"}});
        const QByteArray nonce = DeskCrypto::randomBytes(16);
        const DeskKeyPair ephemeral = DeskCrypto::newKeyPair();
        // The computer's nonce comes first on both sides.
        auto keys = DeskCrypto::sessionKeys(pairKey, *deskNonce, nonce, ephemeral, *deskKey);
        if (!keys) return answerHello({{"err", "bad key"}});

        QVariantMap answer{{"n", b64(nonce)}, {"e", b64(ephemeral.publicKey)}};
        if (pairing) answer.insert("k", b64(m_phone->m_pairing->publicKey));
        // The edit changes just what is sent. The session keys above were already made from the
        // real nonce and key.
        if (m_phone->m_helloEdit) m_phone->m_helloEdit(answer);
        // Sent before the channel is set up, as the hello answer goes in the clear and the
        // computer needs it to derive the same keys.
        answerHello(QJsonObject::fromVariantMap(answer));

        // The phone seals with the p2d key and opens with the d2p key, and both counters start at
        // 0 for each new session.
        m_channel = DeskChannel{keys->p2d, keys->d2p, 0, 0};
        m_pairKey = pairKey;
        // Stored on the phone, so later hellos without "pair" are recognised by this key.
        if (pairing) m_phone->m_pairKey = pairKey;
        if (m_phone->m_readyEarly) sendReady();
    }

    void onMessage(const QByteArray& text)
    {
        // Kept before parsing, so a text that closes the line is recorded too; deskReadies() reads
        // from this list.
        m_phone->m_deskTexts.append(text);
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        if (!doc.isObject()) {
            close();
            return;
        }
        const QJsonObject o = doc.object();
        const QString t = o.value("t").toString();
        if (t == QLatin1String("ready")) {
            if (m_deskReady) {
                close();
                return;
            }
            // Set before sendReady(), which raises lineReady only if the computer's "ready" is
            // already noted.
            m_deskReady = true;
            if (m_readySent) {
                Q_EMIT m_phone->lineReady();
            } else if (!m_phone->m_holdReady) {
                sendReady();
            }
        } else if (t == QLatin1String("req")) {
            PhoneRequest r;
            r.id = o.value("id").toInteger();
            r.name = o.value("m").toString();
            r.hasArgs = o.contains("a");
            r.args = o.value("a").toObject().toVariantMap();
            m_phone->m_requests.append(r);
            m_lastRequestId = r.id;
            // Raised before the answer is looked up, so a directly connected slot can still choose
            // the answer to this very request.
            Q_EMIT m_phone->requestReceived(r);
            const PhoneAnswer a = m_phone->answerFor(r);
            m_phone->noteSend(r, a);
            respond(r, a);
        } else if (t == QLatin1String("ev")) {
            PhoneEvent e;
            e.name = o.value("m").toString();
            e.hasArgs = o.contains("a");
            e.args = o.value("a").toObject().toVariantMap();
            m_phone->m_events.append(e);
            Q_EMIT m_phone->eventReceived(e);
        } else {
            close();
        }
    }

    void respond(const PhoneRequest& r, const PhoneAnswer& a)
    {
        if (a.kind == PhoneAnswer::Kind::Silence) return;
        if (a.kind == PhoneAnswer::Kind::Prepared) {
            const QPointer<PhoneLine> self(this);
            // The answer remembers the session it was asked in. If the count was 3 then and a new
            // hello makes it 4 during the delay, the answer is dropped rather than sealed with the
            // new keys. The QPointer covers a line deleted in the meantime.
            const auto channelAt = m_sessionCount;
            const QByteArray text = resultText(r.id, a.text);
            auto send = [self, channelAt, text]() {
                if (self && self->m_sessionCount == channelAt) self->sendSealed(text);
            };
            if (a.delayMs > 0) {
                // Delays run on the current Clock, so whichever clock is installed decides when
                // the answer goes.
                Clock::current().schedule(a.delayMs, send);
            } else {
                // Without a delay the answer is sent right here, before the next frame is handled.
                send();
            }
            return;
        }
        QJsonObject o{{"t", "res"}, {"id", r.id}};
        switch (a.kind) {
        case PhoneAnswer::Kind::Result:
            o.insert("ok", true);
            o.insert("r", QJsonValue::fromVariant(a.value));
            break;
        case PhoneAnswer::Kind::Error:
            o.insert("ok", false);
            // An error made from an invalid QVariant goes out with "ok" false and no "e" at all.
            if (a.value.isValid()) o.insert("e", QJsonValue::fromVariant(a.value));
            break;
        case PhoneAnswer::Kind::Fields:
            for (auto it = a.fields.begin(); it != a.fields.end(); ++it)
                o.insert(it.key(), QJsonValue::fromVariant(it.value()));
            break;
        // Both kinds returned above, so neither gets here.
        case PhoneAnswer::Kind::Silence:
        case PhoneAnswer::Kind::Prepared:
            break;
        }
        // A delayed answer goes on the session it was asked on, if that is still there.
        const QPointer<PhoneLine> self(this);
        const auto channelAt = m_sessionCount;
        auto send = [self, channelAt, o]() {
            if (self && self->m_sessionCount == channelAt) self->sendMessage(o);
        };
        if (a.delayMs > 0) {
            Clock::current().schedule(a.delayMs, send);
        } else {
            send();
        }
    }

    // Ends the line once, however it is reached: by the socket's signal, close() or the handover
    // to a thread. Deletion is deferred because this often runs inside the line's own handlers,
    // which still touch its members on the way out.
    void gone()
    {
        if (m_closed) return;
        m_closed = true;
        m_phone->lineGone(this);
        deleteLater();
    }

    TestPhone* m_phone;
    QTcpSocket* m_tcp = nullptr;
    QWebSocket* m_ws = nullptr;
    QByteArray m_buffer;
    bool m_closed = false;
    bool m_authed = false;
    bool m_helloSeen = false;
    std::optional<DeskChannel> m_channel;
    // The pairing key behind the present keys. endSession() leaves it in place, so read it
    // together with hasKeys().
    QByteArray m_pairKey;
    bool m_deskReady = false;
    bool m_readySent = false;
    // Rises with each hello and each time the computer leaves the relay; it serves to tell
    // sessions apart, not to count those that succeeded.
    int m_sessionCount = 0;
    QByteArray m_lastSealed;
    bool m_swapNext = false;
    // The first frame of a swap, waiting for the second.
    std::optional<QByteArray> m_held;
    bool m_corruptNext = false;
    qint64 m_lastRequestId = 0;

    friend class TestPhone;
};

TestPhone::TestPhone(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)), m_server(new QTcpServer(this))
{
    // Registered so the signals' arguments can be stored in a QVariant or pass through queued
    // connections.
    qRegisterMetaType<PhoneRequest>();
    qRegisterMetaType<PhoneEvent>();
    connect(m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* s = m_server->nextPendingConnection()) {
            ++m_linesOpened;
            m_lines.append(new PhoneLine(this, s));
        }
    });
}

TestPhone::~TestPhone()
{
    // Destroying the answerers stops and joins their threads before the rest of the phone goes.
    m_answerers.clear();
    for (const auto& line : m_lines)
        if (line) line->disconnect();
}

void TestPhone::pairWith(const QByteArray& pairKey)
{
    m_pairKey = pairKey;
}

// Takes an offer as text or as a link; after either prefix comes the same base64url JSON. Its "k"
// must decode to 33 bytes and its "s" to 16. A bad offer returns false and leaves the earlier
// offer and key pair as they were.
bool TestPhone::readOffer(const QString& offer)
{
    static const QString text = QStringLiteral("VELANPAIR1:");
    static const QString link = QStringLiteral("velanmsg://pair/");
    QString payload;
    if (offer.startsWith(text)) {
        payload = offer.mid(text.size());
    } else if (offer.startsWith(link)) {
        payload = offer.mid(link.size());
    } else {
        return false;
    }
    auto json = QByteArray::fromBase64Encoding(payload.toLatin1(),
                                               QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!json) return false;
    const QJsonObject o = QJsonDocument::fromJson(*json).object();
    const auto k = unb64(o.value("k"));
    const auto s = unb64(o.value("s"));
    if (!k || k->size() != 33 || !s || s->size() != 16) return false;
    m_offer = DeskOffer{*k, *s, o.value("n").toString(), o.value("m").toString(), o.value("r").toString()};
    // Each offer gets a fresh key pair, so a pairing begun with an earlier offer can't be finished
    // after this.
    m_pairing = DeskCrypto::newKeyPair();
    return true;
}

// If the phone is already listening, the asked port is ignored and the present one returned. A
// result of 0 means it could not listen.
quint16 TestPhone::listen(quint16 port)
{
    if (!m_server->isListening()) m_server->listen(QHostAddress::LocalHost, port);
    return m_server->serverPort();
}

quint16 TestPhone::port() const
{
    return m_server->serverPort();
}

void TestPhone::stopListening()
{
    // Stops new connections; lines already open stay up.
    m_server->close();
}

void TestPhone::joinChannel(const QString& base, const QString& channel, const QString& token, bool temp)
{
    // One relay line at a time: the earlier one is closed, which raises lineClosed, before the new
    // one is made.
    leaveRelay();
    QJsonObject auth{{"auth", token}, {"role", "phone"}};
    if (temp) auth.insert("temp", true);
    QString url = base;
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    ++m_linesOpened;
    auto* line = new PhoneLine(this, url + QLatin1Char('/') + channel, compact(auth));
    m_relayLine = line;
    m_lines.append(line);
}

void TestPhone::joinRelay(const QString& base)
{
    // Channel and token both come from the pairing key, so pairWith() or a finished pairing must
    // come first.
    joinChannel(base, DeskCrypto::relayChannel(m_pairKey), DeskCrypto::relayToken(m_pairKey), false);
}

void TestPhone::joinPairingRelay(const QString& base)
{
    // An empty base means the relay named in the offer. Channel and token come from the offer's
    // "s", so readOffer() must have succeeded before.
    joinChannel(base.isEmpty() ? m_offer.r : base, DeskCrypto::pairingChannel(m_offer.s),
                DeskCrypto::pairingToken(m_offer.s), true);
}

bool TestPhone::onRelay() const
{
    return m_relayLine && m_relayLine->authed();
}

void TestPhone::leaveRelay()
{
    if (m_relayLine) m_relayLine->close();
    m_relayLine = nullptr;
}

void TestPhone::refuse(const QString& word)
{
    m_refusal = word;
}

void TestPhone::ignoreHellos(bool ignore)
{
    m_ignoreHellos = ignore;
}

void TestPhone::sendReady()
{
    if (auto* line = current()) line->sendReady();
}

void TestPhone::answer(const QString& operation, PhoneAnswer a)
{
    m_answers.insert(operation, std::move(a));
}

PhoneAnswer TestPhone::answerFor(const PhoneRequest& request) const
{
    // An answer set for the operation comes first, then the handler, then the built-in "ping". So
    // a test can override "ping" too, and once a handler is set it gets everything without an
    // answer of its own.
    if (auto it = m_answers.find(request.name); it != m_answers.end()) return it.value();
    if (m_handler) return m_handler(request);
    if (request.name == QLatin1String("ping")) return PhoneAnswer::result(true);
    return PhoneAnswer::error(QStringLiteral("unknown operation"));
}

void TestPhone::noteSend(const PhoneRequest& request, const PhoneAnswer& answer)
{
    // A send that gets silence still counts as taken, as when a phone's answer is lost; one
    // answered with an error does not.
    if (request.name != QLatin1String("send") || answer.kind == PhoneAnswer::Kind::Error) return;
    const QVariant key = request.args.value(QStringLiteral("key"));
    // The same key counts once: a message sent twice with key "a" appears once in m_sentTexts. A
    // request whose key is missing or not a string is left out.
    if (key.typeId() != QMetaType::QString || m_sendKeys.contains(key.toString())) return;
    m_sendKeys.insert(key.toString());
    m_sentTexts.append(request);
}

// Rebuilds a file from its "put" requests. The map sorts chunks by offset, so their order of
// arrival doesn't matter, and a chunk sent again replaces the one at the same offset.
std::optional<QByteArray> TestPhone::uploaded(const QString& upload) const
{
    QMap<qint64, QByteArray> chunks;
    qint64 total = -1;
    for (const PhoneRequest& r : m_requests) {
        if (r.name != QLatin1String("put") || r.args.value(QStringLiteral("upload")).toString() != upload) continue;
        total = r.args.value(QStringLiteral("total")).toLongLong();
        chunks.insert(r.args.value(QStringLiteral("offset")).toLongLong(),
                      QByteArray::fromBase64(r.args.value(QStringLiteral("data")).toString().toLatin1()));
    }
    QByteArray out;
    for (auto it = chunks.constBegin(); it != chunks.constEnd(); ++it) {
        // Each chunk must start where the one before ended. Offsets 0 and 4 with 4 and 3 bytes and
        // a total of 7 give 7 bytes; with the second at 5 there is a gap, as 5 is not 4, and the
        // result is nothing.
        if (it.key() != out.size()) return std::nullopt;
        out.append(it.value());
    }
    // A total still at -1 means no chunk was seen for this upload. That differs from an empty
    // file, whose one empty chunk with total 0 gives empty bytes.
    if (total < 0 || out.size() != total) return std::nullopt;
    return out;
}

// Searches from the newest line back and skips those without keys, so a connection just opened
// doesn't take over until its hello is answered.
PhoneLine* TestPhone::current() const
{
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
        if (*it && (*it)->hasKeys()) return *it;
    return nullptr;
}

void TestPhone::lineGone(PhoneLine* line)
{
    m_lines.removeAll(QPointer<PhoneLine>(line));
    // Clears out entries whose line was already deleted as well.
    m_lines.removeAll(QPointer<PhoneLine>());
    Q_EMIT lineClosed();
}

bool TestPhone::answerAhead(const QByteArray& resultJson)
{
    auto* line = current();
    if (!line) return false;
    auto answerer = std::make_unique<PlainAnswerer>();
    if (!line->answerAhead(resultJson, *answerer)) return false;
    // Kept until the phone is destroyed, as the thread runs on long after the line itself is gone.
    // From here current() no longer finds that line.
    m_answerers.push_back(std::move(answerer));
    return true;
}

void TestPhone::sendEvent(const QString& name, std::optional<QVariantMap> args)
{
    QJsonObject o{{"t", "ev"}, {"m", name}};
    // No args leaves "a" out altogether, while an empty map sends an empty object; the receiver
    // can tell the two apart.
    if (args) o.insert("a", QJsonObject::fromVariantMap(*args));
    if (auto* line = current()) line->sendMessage(o);
}

void TestPhone::sendMessage(const QVariantMap& message)
{
    if (auto* line = current()) line->sendMessage(QJsonObject::fromVariantMap(message));
}

void TestPhone::sendSealed(const QByteArray& text)
{
    // The text is sealed without a look at its content, so a test can send something that isn't
    // JSON inside a valid frame.
    if (auto* line = current()) line->sendSealed(text);
}

void TestPhone::sendFrame(const QByteArray& frame)
{
    if (auto* line = current()) line->sendFrame(frame);
}

void TestPhone::sendHello()
{
    if (auto* line = current()) line->sendHelloAgain();
}

void TestPhone::replayLastFrame()
{
    if (auto* line = current()) line->replay();
}

void TestPhone::swapNextTwoFrames()
{
    if (auto* line = current()) line->swapNextTwo();
}

void TestPhone::corruptNextFrame()
{
    if (auto* line = current()) line->corruptNext();
}

void TestPhone::sendRawBytes(const QByteArray& bytes)
{
    // Takes the newest TCP line whether or not it has keys, so raw bytes can be sent even before
    // the hello.
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
        if (*it && (*it)->isTcp()) {
            (*it)->sendRaw(bytes);
            return;
        }
    }
}

void TestPhone::drop()
{
    // Closes the line opened last, with or without keys, which need not be the one current()
    // gives.
    if (!m_lines.isEmpty() && m_lines.last()) m_lines.last()->close();
}

void TestPhone::dropAll()
{
    // A copy, because close() leads to lineGone(), which removes entries from m_lines during the
    // loop.
    const auto lines = m_lines;
    for (const auto& line : lines)
        if (line) line->close();
}

QList<QVariantMap> TestPhone::deskReadies() const
{
    QList<QVariantMap> out;
    for (const QByteArray& t : m_deskTexts) {
        const QVariantMap m = QJsonDocument::fromJson(t).object().toVariantMap();
        if (m.value("t") == QLatin1String("ready")) out.append(m);
    }
    return out;
}

bool TestPhone::isConnected() const
{
    // Any line counts, even one still without a hello or a relay line not yet accepted.
    for (const auto& line : m_lines)
        if (line) return true;
    return false;
}

bool TestPhone::hasSession() const
{
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
        if (*it && (*it)->hasKeys()) return (*it)->hasSession();
    return false;
}

QByteArray TestPhone::sessionPairKey() const
{
    auto* line = current();
    return line ? line->pairKey() : QByteArray();
}

QString TestPhone::code() const
{
    const QByteArray key = sessionPairKey();
    // Without a line that has keys there is no code, and the result is an empty string.
    return key.isEmpty() ? QString() : DeskCrypto::code(key);
}

}  // namespace velan::test
