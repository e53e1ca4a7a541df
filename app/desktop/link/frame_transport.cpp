/*
 * Carries whole frames over TCP or through a relay's WebSocket and hands them to one listener in
 * order. Both transports push what they receive into a Stream, which holds frames until someone
 * listens and reports the end after the last one. TCP bytes are cut into frames by FrameReader,
 * while a relay frame is one binary message. A RelaySocket can outlive the transports it makes: it
 * signs in, follows whether the peer is there, and ends the current transport when the peer or the
 * connection goes. There are no locks, and a listener may drop its transport from inside a call.
 */
#include "desktop/link/frame_transport.h"

#include "desktop/link/link_json.h"
#include "velan/clock.h"
#include "velan/future.h"
#include "velan/loop_turns.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velan {

// Were the two bounds to differ, a message allowed by one layer would be refused by the other as
// too long.
static_assert(link_json::kMessageBounds.bytes == FrameReader::maxFrame, "a message is one frame");

// ---- the frames stream ----

struct FrameTransport::Stream : std::enable_shared_from_this<Stream> {
    std::function<void(const QByteArray&)> onFrame;
    std::function<void()> onEnd;
    bool listening = false;
    // Frames that came before anyone listened, or behind another frame; they survive both stop()
    // and the end of the stream.
    std::deque<QByteArray> queue;
    bool ended = false;
    // Set when onEnd is due, so a listener that joins after that is not told of the end again.
    bool endDelivered = false;
    // True while a drain is posted, which keeps it to one at a time and so to one queued frame a
    // turn.
    bool scheduled = false;
    // Makes a frame pushed from inside the listener's own call queue up instead of nesting a
    // second call.
    bool delivering = false;
    quint64 lastTurn = 0;  // the turn of the event loop that last delivered a frame at once

    // Does nothing while nobody listens; listen() calls it again for whatever has gathered by
    // then.
    void schedule()
    {
        if (scheduled || !listening) return;
        scheduled = true;
        // Held weakly, so a posted drain does not keep the stream of a transport that has gone.
        std::weak_ptr<Stream> weak = shared_from_this();
        detail::postToLoop([weak]() {
            if (auto s = weak.lock()) {
                s->scheduled = false;
                s->drain();
            }
        });
    }

    // A frame that finds nothing waiting goes to the listener at once: it comes from the event
    // loop already (the socket's signal), so a turn of its own would only delay it. Frames after
    // it in the same turn wait for the next, behind whatever it set going.
    void push(QByteArray frame, bool atOnce)
    {
        // Turn 0 means "not at once". With three frames read in turn 7, the first sets lastTurn to
        // 7 and is delivered, the second finds 7 == lastTurn and is queued, and the third finds
        // the queue occupied.
        const quint64 turn = atOnce ? detail::loopTurn() : 0;
        if (listening && queue.empty() && !scheduled && !delivering && !ended && turn != 0 && turn != lastTurn) {
            lastTurn = turn;
            deliver(frame);
            return;
        }
        queue.push_back(std::move(frame));
        schedule();
    }

    void deliver(const QByteArray& frame)
    {
        // The listener may release the last other reference to the stream, and `delivering` is
        // still written after the call.
        auto keep = shared_from_this();
        auto fn = onFrame;  // the listener may cancel itself
        delivering = true;
        if (fn) fn(frame);
        delivering = false;
    }

    // One frame a turn, so that whatever the listener's frame set going runs before the next frame.
    void drain()
    {
        auto keep = shared_from_this();
        if (listening && !queue.empty()) {
            QByteArray frame = std::move(queue.front());
            queue.pop_front();
            deliver(frame);
            // The end gets a turn of its own as well: with frames A and B queued and the stream
            // ended, three drains deliver A, B and then onEnd.
            if (!queue.empty() || ended) schedule();
            return;
        }
        if (listening && ended && !endDelivered) {
            endDelivered = true;
            auto fn = onEnd;
            if (fn) fn();
        }
    }

    // Leaves the queue alone, so frames not yet delivered go to the next listener.
    void stop()
    {
        listening = false;
        onFrame = nullptr;
        onEnd = nullptr;
    }
};

// The transport owns the stream while posted drains and subscriptions hold it weakly, so frames
// still queued when the transport goes are dropped with it.
FrameTransport::FrameTransport() : m_stream(std::make_shared<Stream>()) {}

FrameTransport::~FrameTransport() = default;

Subscription FrameTransport::listen(std::function<void(const QByteArray&)> onFrame, std::function<void()> onEnd)
{
    m_stream->onFrame = std::move(onFrame);
    m_stream->onEnd = std::move(onEnd);
    m_stream->listening = true;
    // Goes through the loop even when frames are waiting, so the caller has its Subscription
    // before the first call arrives.
    if (!m_stream->queue.empty() || m_stream->ended) m_stream->schedule();
    std::weak_ptr<Stream> weak = m_stream;
    return Subscription([weak]() {
        if (auto s = weak.lock()) s->stop();
    });
}

bool FrameTransport::hasEnded() const
{
    return m_stream->ended;
}

void FrameTransport::pushFrame(QByteArray frame, bool atOnce)
{
    // Nothing may follow the end, so later frames are dropped.
    if (m_stream->ended) return;
    // The listener may let this transport go; the stream keeps itself.
    const std::shared_ptr<Stream> stream = m_stream;
    stream->push(std::move(frame), atOnce);
}

void FrameTransport::endFrames()
{
    if (m_stream->ended) return;
    // Frames already queued stay and are delivered before the end. With no listener yet, the
    // schedule below does nothing and listen() picks up this flag.
    m_stream->ended = true;
    m_stream->schedule();
}

// ---- TCP ----

bool FrameReader::feed(const QByteArray& chunk, QList<QByteArray>& out)
{
    // A chunk that starts on a frame is cut up where it lies; only a partial frame is copied aside.
    const bool fresh = m_buffer.isEmpty();
    if (!fresh) m_buffer.append(chunk);
    const QByteArray& data = fresh ? chunk : m_buffer;
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    qsizetype p = 0;
    bool ok = true;
    // Each frame is a 4-byte big-endian length and then that many bytes. For 00 00 00 02 41 42 00
    // 00 the loop takes the frame 41 42, stops at p = 6, and the last two bytes wait for the next
    // chunk.
    while (data.size() - p >= 4) {
        const quint32 len = (quint32(b[p]) << 24) | (quint32(b[p + 1]) << 16) | (quint32(b[p + 2]) << 8) | b[p + 3];
        // After a bad length there is no way to find where the next frame starts, so the stream
        // cannot go on. The check also bounds how much a partial frame can make the buffer hold.
        if (len == 0 || len > maxFrame) {
            ok = false;
            break;
        }
        if (data.size() - p - 4 < qsizetype(len)) break;
        // A deep copy: the chunk may lie in a read buffer that is soon overwritten.
        out.append(QByteArray(data.constData() + p + 4, qsizetype(len)));
        p += 4 + qsizetype(len);
    }
    // Frames cut before the bad length stay in `out`, and the callers still deliver them before
    // they end.
    if (!ok) {
        m_buffer.clear();
        return false;
    }
    if (fresh) {
        // A copy of its own: the chunk may be a view of someone else's buffer.
        if (p < chunk.size()) m_buffer = QByteArray(chunk.constData() + p, chunk.size() - p);
    } else if (p > 0) {
        // Removed once after the loop, since `data` refers to this buffer and p counts from its
        // start.
        m_buffer.remove(0, p);
    }
    return true;
}

// The counterpart of feed(), so the frame should have 1 to maxFrame bytes. A size of 258 gives the
// prefix 00 00 01 02.
QByteArray FrameReader::prefixed(const QByteArray& frame)
{
    const auto n = quint32(frame.size());
    QByteArray out;
    out.reserve(frame.size() + 4);
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    out.append(frame);
    return out;
}

QCoro::Task<std::shared_ptr<TcpTransport>> TcpTransport::connect(QString host, quint16 port)
{
    auto* socket = new QTcpSocket();
    Completer<void> done;
    // The context object of both connections: destroying it cuts them together, without touching
    // other listeners of the socket.
    auto guard = std::make_unique<QObject>();
    QObject::connect(socket, &QTcpSocket::connected, guard.get(), [done]() mutable { done.complete(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, guard.get(), [done, socket]() mutable {
        done.failWith(TransportError(socket->errorString()));
    });
    Clock& clock = Clock::current();
    const auto timer = clock.schedule(connectTimeoutMs, [done]() mutable {
        done.failWith(TransportError(QStringLiteral("The connection timed out")));
    });
    socket->connectToHost(host, port);
    // The failure is kept and thrown later, so that the timer and the connections are cleared on
    // both outcomes.
    std::exception_ptr failure;
    try {
        const auto connected = done.future();
        co_await connected;
    } catch (...) {
        failure = std::current_exception();
    }
    if (Clock::isAlive(&clock)) clock.cancel(timer);  // a test clock may be gone by now
    guard.reset();
    if (failure) {
        socket->abort();
        socket->deleteLater();
        std::rethrow_exception(failure);
    }
    // Set before over() duplicates the descriptor: the option belongs to the connection itself, so
    // the duplicate has it too.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return over(socket);
}

std::shared_ptr<TcpTransport> TcpTransport::over(QTcpSocket* socket)
{
    // What the socket object read already comes first; then the connection is the transport's.
    const QByteArray early = socket->readAll();
    const bool connected = socket->state() == QAbstractSocket::ConnectedState;
    // The duplicate keeps the connection open when abort() below closes the Qt object's own
    // descriptor. Without a connection it is -1, and attach() then ends the transport after the
    // early frames.
    const int fd = connected ? ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0) : -1;
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
    auto t = std::make_shared<TcpTransport>(Key{}, fd);
    t->attach(early, fd >= 0);
    return t;
}

TcpTransport::TcpTransport(Key, int descriptor) : m_fd(descriptor) {}

TcpTransport::~TcpTransport()
{
    // Quiet before the descriptor goes: a notifier must never watch a closed one.
    for (QSocketNotifier* n : {m_reading, m_writing}) {
        if (!n) continue;
        n->setEnabled(false);
        // Not deleted directly, because the last reference may go inside this notifier's own
        // signal, when onReadable() or onWritable() returns.
        n->deleteLater();
    }
    if (m_fd >= 0) ::close(m_fd);
}

void TcpTransport::attach(const QByteArray& early, bool connected)
{
    if (!early.isEmpty()) {
        QList<QByteArray> frames;
        const bool ok = m_reader.feed(early, frames);
        // Nobody can be listening yet, so these wait in the stream for listen().
        for (auto& f : frames) pushFrame(std::move(f));
        if (!ok) connected = false;
    }
    if (!connected) {
        end();
        return;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_reading = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read);
    m_writing = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write);
    // A socket with room in its send buffer counts as writable, so this notifier would fire
    // without pause if left on with nothing to send.
    m_writing->setEnabled(false);
    QObject::connect(m_reading, &QSocketNotifier::activated, m_reading, [this]() { onReadable(); });
    QObject::connect(m_writing, &QSocketNotifier::activated, m_writing, [this]() { onWritable(); });
}

namespace {
// Reads of this size at most per turn; a chunk that fills it is followed by another read.
constexpr qsizetype kReadChunk = 64 * 1024;
}  // namespace

void TcpTransport::onReadable()
{
    if (hasEnded() || m_fd < 0) return;
    auto keep = shared_from_this();  // a frame's listener may let go of this transport
    // Shared by the transports of a thread. That works because feed() copies both the finished
    // frames and the remainder before any listener runs.
    thread_local QByteArray chunk;
    chunk.resize(kReadChunk);
    QList<QByteArray> frames;
    bool ok = true;
    bool closed = false;
    // At most 16 reads of 64 KiB, so 1 MiB a turn, to let the rest of the loop run. The notifier
    // fires again for what is left in the socket.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(m_fd, chunk.data(), size_t(kReadChunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            closed = true;  // the far end is done, or the connection failed
            break;
        }
        ok = m_reader.feed(QByteArray::fromRawData(chunk.constData(), qsizetype(n)), frames);
        // A read that does not fill the chunk has emptied the socket for now, which saves a
        // further call just to get EAGAIN.
        if (!ok || n < kReadChunk) break;
    }
    // Called by the socket's notifier: the first frame may go to the listener at once.
    for (auto& f : frames) pushFrame(std::move(f), true);
    // Comes after the pushes, so frames that arrived together with the close are still delivered.
    if (!ok || closed) end();
}

// Sends as much as the socket takes and returns false when the connection has failed. True may
// still leave bytes behind, for which the write notifier is then on.
bool TcpTransport::writePending()
{
    while (!m_pending.isEmpty()) {
        // Without MSG_NOSIGNAL, writing to a connection the far end has closed would raise
        // SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(m_fd, m_pending.constData(), size_t(m_pending.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return false;
        // A send may take a part: of 100 bytes with 60 taken, the other 40 stay at the front for
        // the next round.
        m_pending.remove(0, qsizetype(n));
    }
    if (m_writing) m_writing->setEnabled(!m_pending.isEmpty());
    if (m_pending.isEmpty() && m_drained) m_drained->complete();
    return true;
}

void TcpTransport::onWritable()
{
    if (hasEnded() || m_fd < 0) return;
    auto keep = shared_from_this();
    if (!writePending()) end();
}

void TcpTransport::end()
{
    if (hasEnded()) return;
    // Both notifiers go quiet before the descriptor closes, since its number can be reused at once
    // by another file.
    if (m_reading) m_reading->setEnabled(false);
    if (m_writing) m_writing->setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_pending.clear();
    // Wakes a close() that is waiting for bytes which will now not be sent.
    if (m_drained) m_drained->complete();
    endFrames();
}

void TcpTransport::send(const QByteArray& frame)
{
    if (hasEnded() || m_fd < 0) return;
    // Out now: a frame that does not fit at once waits for the socket to take more.
    const bool waiting = !m_pending.isEmpty();
    m_pending.append(FrameReader::prefixed(frame));
    // Earlier bytes are still waiting, so the write notifier is on and will send this frame after
    // them.
    if (waiting) return;
    if (!writePending()) end();
}

QCoro::Task<> TcpTransport::close()
{
    auto keep = shared_from_this();
    if (hasEnded() || m_fd < 0) co_return;
    if (!m_pending.isEmpty()) {
        // What was written goes out first, for a while at most.
        m_drained.emplace();
        // Completed by whichever comes first: writePending() emptying the buffer, end(), or the
        // timer. After the wait end() does nothing if the transport has ended meanwhile.
        Completer<void> drained = *m_drained;
        Clock& clock = Clock::current();
        const auto timer = clock.schedule(flushTimeoutMs, [drained]() mutable { drained.complete(); });
        const auto written = drained.future();
        co_await written;
        if (Clock::isAlive(&clock)) clock.cancel(timer);
    }
    end();
}

// ---- the relay ----

class RelayTransport final : public FrameTransport {
public:
    // Held weakly, because the RelaySocket holds its current transport strongly and the two would
    // otherwise keep each other alive.
    explicit RelayTransport(std::weak_ptr<RelaySocket> socket) : m_socket(std::move(socket)) {}

    void send(const QByteArray& frame) override
    {
        if (hasEnded()) return;
        auto s = m_socket.lock();
        if (!s || !s->m_ws) return;
        // No length prefix, as a WebSocket message keeps its own bounds. Fewer bytes accepted than
        // given counts as a lost connection.
        if (s->m_ws->sendBinaryMessage(frame) < frame.size()) end();
    }

    QCoro::Task<> close() override
    {
        // Ends this transport alone; the RelaySocket stays connected and can make another.
        end();
        co_return;
    }

    QString via() const override { return QStringLiteral("relay"); }

    void deliver(const QByteArray& frame) { pushFrame(frame); }

    void end()
    {
        if (hasEnded()) return;
        auto keep = shared_from_this();
        endFrames();
        // The comparison keeps an older transport, ended late, from clearing its successor.
        if (auto s = m_socket.lock(); s && s->m_current.get() == this) s->m_current.reset();
    }

private:
    std::weak_ptr<RelaySocket> m_socket;
};

namespace {

// Lets a WebSocket close politely and go, whether or not the far end answers.
void retire(QWebSocket* ws)
{
    QObject::disconnect(ws, nullptr, nullptr, nullptr);
    if (ws->state() != QAbstractSocket::ConnectedState) {
        ws->abort();
        ws->deleteLater();
        return;
    }
    // The WebSocket may be deleted by its disconnected signal before the timer fires; the pointer
    // is then null.
    QPointer<QWebSocket> p(ws);
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    ws->close();
    Clock::current().schedule(RelaySocket::closeTimeoutMs, [p]() {
        if (p) {
            p->abort();
            p->deleteLater();
        }
    });
}

}  // namespace

std::shared_ptr<RelaySocket> RelaySocket::create(QString url, QString auth, bool temp, std::function<void()> onChange)
{
    return std::make_shared<RelaySocket>(Key{}, std::move(url), std::move(auth), temp, std::move(onChange));
}

RelaySocket::RelaySocket(Key, QString url, QString auth, bool temp, std::function<void()> onChange)
    : m_url(std::move(url)), m_auth(std::move(auth)), m_temp(temp), m_onChange(std::move(onChange))
{}

RelaySocket::~RelaySocket()
{
    stopKeepAlive();
    if (m_current) {
        // Not through ended(), so m_onChange is not called during destruction.
        auto current = std::move(m_current);
        current->end();
    }
    if (m_ws) {
        QObject::disconnect(m_ws, nullptr, nullptr, nullptr);
        m_ws->abort();
        m_ws->deleteLater();
    }
}

QCoro::Task<> RelaySocket::connect()
{
    auto self = shared_from_this();
    // One attempt for each object: a second call returns at once, and so does one after the end.
    if (m_ended || m_started) co_return;
    m_started = true;

    // Stays in a local until it is open. A close() meanwhile finds m_ws null and just sets
    // m_ended, so it falls to this coroutine to retire it.
    auto* ws = new QWebSocket();
    // As on the local network, no message may be longer than a frame: one that is closes the socket.
    ws->setMaxAllowedIncomingMessageSize(FrameReader::maxFrame);
    ws->setMaxAllowedIncomingFrameSize(FrameReader::maxFrame);
    Completer<bool> opened;
    auto guard = std::make_unique<QObject>();
    QObject::connect(ws, &QWebSocket::connected, guard.get(), [opened]() mutable { opened.complete(true); });
    QObject::connect(ws, &QWebSocket::disconnected, guard.get(), [opened]() mutable { opened.complete(false); });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), guard.get(),
                     [opened]() mutable { opened.complete(false); });
    Clock& clock = Clock::current();
    const auto timer = clock.schedule(connectTimeoutMs, [opened]() mutable { opened.complete(false); });
    ws->open(QUrl(m_url));
    const auto opening = opened.future();
    const bool ok = co_await opening;
    if (Clock::isAlive(&clock)) clock.cancel(timer);
    guard.reset();

    if (m_ended) {  // closed while connecting: nothing is sent
        retire(ws);
        co_return;
    }
    // The state is looked at again because the connection can drop between the signal and the
    // moment this coroutine resumes.
    if (!ok || ws->state() != QAbstractSocket::ConnectedState) {
        retire(ws);
        ended();
        co_return;
    }

    m_ws = ws;
    // The handlers hold the RelaySocket weakly, so an open WebSocket does not keep it alive.
    std::weak_ptr<RelaySocket> weak = self;
    QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [weak](const QString& text) {
        if (auto s = weak.lock()) s->onText(text);
    });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws, [weak](const QByteArray& bytes) {
        if (auto s = weak.lock()) s->onBinary(bytes);
    });
    QObject::connect(ws, &QWebSocket::disconnected, ws, [weak]() {
        if (auto s = weak.lock()) s->ended();
    });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), ws, [weak]() {
        if (auto s = weak.lock()) s->ended();
    });
    QObject::connect(ws, &QWebSocket::pong, ws, [weak](quint64, const QByteArray&) {
        if (auto s = weak.lock()) s->m_heard = true;
    });

    // The greeting goes out first. m_authed stays false until onText() sees the relay's "ok":
    // true.
    link_json::Json hello;
    hello["auth"] = m_auth.toStdString();
    hello["role"] = "desk";
    if (m_temp) hello["temp"] = true;
    ws->sendTextMessage(QString::fromUtf8(link_json::dump(hello)));
    keepAlive();
}

std::shared_ptr<FrameTransport> RelaySocket::transport()
{
    // Incoming frames go to one transport, so the previous one ends before the new one takes its
    // place.
    endTransport();
    auto t = std::make_shared<RelayTransport>(weak_from_this());
    if (m_ended) {
        // An ended socket still returns a transport, whose listener then learns of the end in the
        // usual way.
        t->end();
    } else {
        m_current = t;
    }
    return t;
}

void RelaySocket::forget()
{
    // Has to be called before close(), which takes m_ws away.
    if (!m_ws) return;
    m_ws->sendTextMessage(QStringLiteral("{\"delete\":true}"));
}

QCoro::Task<> RelaySocket::close()
{
    auto self = shared_from_this();
    // Comes first, so the transport's end and the change are reported without waiting for the
    // closing handshake, and a connect() in progress sees m_ended.
    ended();
    // Taken out of the member, so a second close() during the wait returns at once.
    QWebSocket* ws = std::exchange(m_ws, nullptr);
    if (!ws) co_return;
    QObject::disconnect(ws, nullptr, nullptr, nullptr);
    if (ws->state() == QAbstractSocket::ConnectedState) {
        Completer<void> gone;
        QObject::connect(ws, &QWebSocket::disconnected, ws, [gone]() mutable { gone.complete(); });
        Clock& clock = Clock::current();
        const auto timer = clock.schedule(closeTimeoutMs, [gone]() mutable { gone.complete(); });
        ws->close();
        const auto closing = gone.future();
        co_await closing;
        if (Clock::isAlive(&clock)) clock.cancel(timer);
        QObject::disconnect(ws, nullptr, nullptr, nullptr);
    }
    ws->abort();
    ws->deleteLater();
}

void RelaySocket::onText(const QString& text)
{
    if (m_ended) return;
    m_heard = true;
    auto parsed = link_json::parseObject(text.toUtf8());
    if (!parsed) return;
    const auto& o = *parsed;
    auto has = [&](const char* key) { return o.contains(key); };
    // "ok" is tested before "peer" because the sign-in answer may carry both:
    // {"ok":true,"peer":true} means let in with the peer present, while {"peer":false} alone ends
    // the transport.
    if (has("ok") && o["ok"] == true) {
        m_authed = true;
        m_peerHere = has("peer") && o["peer"] == true;
    } else if (has("ok") && o["ok"] == false) {
        // Not let in: staying connected would only hold the relay's slot; the link backs off and tries anew.
        drop();
        // drop() has already reported the change through ended().
        return;
    } else if (has("peer")) {
        m_peerHere = o["peer"] == true;
        if (!m_peerHere) endTransport();
    } else if (has("dropped") && o["dropped"] == true) {
        m_peerHere = false;
        endTransport();
    }
    changed();
}

// A frame that arrives while there is no current transport is dropped.
void RelaySocket::onBinary(const QByteArray& bytes)
{
    if (m_ended) return;
    m_heard = true;
    // The frame's listener may end this transport.
    if (const auto current = m_current) current->deliver(bytes);
}

void RelaySocket::ended()
{
    if (m_ended) return;
    // Set before anything is called, so a callback that leads back here returns at once. m_ws is
    // left for close() or the destructor, as this can run inside the WebSocket's own signal.
    m_ended = true;
    stopKeepAlive();
    m_authed = false;
    m_peerHere = false;
    endTransport();
    changed();
}

void RelaySocket::endTransport()
{
    // Moved out first, so m_current is already empty when the transport ends.
    if (auto current = std::move(m_current)) current->end();
}

void RelaySocket::changed()
{
    // Called through a copy, which stays valid if the callback replaces or releases its owner.
    if (auto fn = m_onChange) fn();
}

// Ends the socket and lets its WebSocket go.
void RelaySocket::drop()
{
    // retire() cuts the signals, so closing the WebSocket does not call back into this object.
    if (QWebSocket* ws = std::exchange(m_ws, nullptr)) retire(ws);
    ended();
}

// Pings every so often; a relay that sends nothing back before the deadline is given up.
void RelaySocket::keepAlive()
{
    // Remembered because the timers must be cancelled on the clock that issued them, even if
    // another is current by then.
    m_clock = &Clock::current();
    std::weak_ptr<RelaySocket> weak = weak_from_this();
    m_pingTimer = m_clock->schedule(pingEveryMs, [weak]() {
        auto s = weak.lock();
        if (!s || s->m_ended || !s->m_ws) return;
        // Cleared before the ping; a pong, text or binary message sets it again, so a busy
        // connection passes even if its pong is late.
        s->m_heard = false;
        s->m_ws->ping();
        s->m_pongTimer = s->m_clock->schedule(pongTimeoutMs, [weak]() {
            auto s = weak.lock();
            if (!s || s->m_ended) return;
            s->m_pongTimer = 0;
            if (!s->m_heard) s->drop();
        });
        // The timer fires once, so each round arms the next; the chain stops when the socket has
        // ended or gone.
        s->keepAlive();
    });
}

void RelaySocket::stopKeepAlive()
{
    // The clock may be gone before this object, and its timers with it; then the ids are just
    // cleared.
    if (m_clock && Clock::isAlive(m_clock)) {
        if (m_pingTimer) m_clock->cancel(m_pingTimer);
        if (m_pongTimer) m_clock->cancel(m_pongTimer);
    }
    m_pingTimer = 0;
    m_pongTimer = 0;
}

}  // namespace velan
