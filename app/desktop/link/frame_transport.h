#pragma once
// How link frames travel: length-prefixed over TCP on the local network, or
// one binary message per frame through the relay's WebSocket.

#include "velan/broadcast.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QSocketNotifier;
class QTcpSocket;
class QWebSocket;

namespace velan {

class Clock;

// A connection that could not be made.
class TransportError : public Error {
public:
    using Error::Error;
};

// One byte frame at a time, in order.
class FrameTransport : public std::enable_shared_from_this<FrameTransport> {
public:
    virtual ~FrameTransport();
    FrameTransport(const FrameTransport&) = delete;
    FrameTransport& operator=(const FrameTransport&) = delete;

    // The one listener of the received frames. Frames and the end come from the
    // event loop, in order, each in a turn of its own (so what one frame set going
    // runs before the next); frames that came before anyone listened are kept for
    // the listener. `onEnd` runs once, after the last frame.
    [[nodiscard]] Subscription listen(std::function<void(const QByteArray&)> onFrame, std::function<void()> onEnd);

    // Does nothing once the transport has ended; a failure ends it.
    virtual void send(const QByteArray& frame) = 0;
    virtual QCoro::Task<> close() = 0;
    virtual QString via() const = 0;  // "local" or "relay"

    bool hasEnded() const;

protected:
    FrameTransport();
    // `atOnce`: the caller runs straight from the event loop with nothing left but bookkeeping,
    // so a frame that finds nothing waiting may go to the listener inside this call.
    void pushFrame(QByteArray frame, bool atOnce = false);
    // Marks the transport ended and closes the frames stream; only the first call counts.
    void endFrames();

private:
    struct Stream;
    std::shared_ptr<Stream> m_stream;
};

// The framing of the TCP link: a 4-byte unsigned big-endian length, then that many bytes.
class FrameReader {
public:
    static constexpr quint32 maxFrame = 0x100000;

    // Takes one chunk and adds the frames it completes to `out`; false when a length is invalid.
    bool feed(const QByteArray& chunk, QList<QByteArray>& out);
    qsizetype buffered() const { return m_buffer.size(); }

    static QByteArray prefixed(const QByteArray& frame);

private:
    QByteArray m_buffer;
};

// Once connected, the connection's socket is read and written directly: a frame costs a system
// call each way and no copies or signals of a socket object.
class TcpTransport final : public FrameTransport {
    struct Key {};

public:
    // A black-holed address must not stall the search for the phone.
    static constexpr qint64 connectTimeoutMs = 4000;
    static constexpr qint64 flushTimeoutMs = 2000;

    // Throws TransportError when the connection fails or times out.
    static QCoro::Task<std::shared_ptr<TcpTransport>> connect(QString host, quint16 port);
    // Takes over a socket that is already connected (for one accepted by a server); the socket
    // object goes, the connection stays with the transport.
    static std::shared_ptr<TcpTransport> over(QTcpSocket* socket);

    TcpTransport(Key, int descriptor);
    ~TcpTransport() override;

    void send(const QByteArray& frame) override;
    QCoro::Task<> close() override;
    QString via() const override { return QStringLiteral("local"); }

private:
    void attach(const QByteArray& early, bool connected);
    void onReadable();
    void onWritable();
    bool writePending();
    void end();

    int m_fd;
    QSocketNotifier* m_reading = nullptr;
    QSocketNotifier* m_writing = nullptr;
    FrameReader m_reader;
    QByteArray m_pending;  // written, not yet taken by the system
    std::optional<Completer<void>> m_drained;
};

class RelayTransport;

// One WebSocket to one relay channel. It hands out a transport for each session on the channel.
class RelaySocket final : public std::enable_shared_from_this<RelaySocket> {
    struct Key {};

public:
    static constexpr qint64 connectTimeoutMs = 8000;
    static constexpr qint64 closeTimeoutMs = 2000;
    // A relay that went silent (a dead route, a sleeping network) is noticed by its missing pongs.
    static constexpr qint64 pingEveryMs = 25000;
    static constexpr qint64 pongTimeoutMs = 10000;

    // `auth` is the relay token; `onChange` runs after every relay message and once at the end.
    static std::shared_ptr<RelaySocket> create(QString url, QString auth, bool temp, std::function<void()> onChange);

    RelaySocket(Key, QString url, QString auth, bool temp, std::function<void()> onChange);
    ~RelaySocket();
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;

    // Never throws: a failure or a time-out ends the socket.
    QCoro::Task<> connect();
    // Ends the current transport, if any, and gives a new one bound to this socket.
    std::shared_ptr<FrameTransport> transport();
    // Asks the relay to forget this channel.
    void forget();
    QCoro::Task<> close();

    const QString& url() const { return m_url; }
    bool isTemp() const { return m_temp; }
    bool isAuthed() const { return m_authed; }
    bool isPeerHere() const { return m_peerHere; }
    bool hasEnded() const { return m_ended; }

private:
    friend class RelayTransport;
    void onText(const QString& text);
    void onBinary(const QByteArray& bytes);
    void ended();
    void endTransport();
    void changed();
    void drop();
    void keepAlive();
    void stopKeepAlive();

    QString m_url;
    QString m_auth;
    bool m_temp;
    std::function<void()> m_onChange;
    QWebSocket* m_ws = nullptr;
    std::shared_ptr<RelayTransport> m_current;
    bool m_authed = false;
    bool m_peerHere = false;
    bool m_ended = false;
    bool m_started = false;
    bool m_heard = false;  // anything came from the relay since the last ping
    Clock* m_clock = nullptr;
    quint64 m_pingTimer = 0;
    quint64 m_pongTimer = 0;
};

}  // namespace velan
