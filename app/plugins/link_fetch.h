#pragma once
// The fetch behind link previews. The addresses come from whoever sent a
// message, so every request is held to the same rules: plain or secure web
// addresses on ports 80 and 443 only; the host resolved once, refused when it is
// this computer, the local network or otherwise not a public address, and the
// connection made to exactly the address that was checked; every redirect checked
// again, none from https to http, at most four; GET only, without cookies or
// credentials; time-outs on every step and on the whole; a cap on the body; at
// most four fetches at once, the rest waiting in order.

#include "velan/error.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <deque>
#include <optional>

#include <qcoro/qcorotask.h>

#include "velan/future.h"

namespace velan {

// A fetch that failed or was refused; the text says why, never which address.
class LinkFetchError : public Error {
public:
    using Error::Error;
};

struct FetchLimits {
    qint64 maxBytes = 524'288;     // decompressed bytes read before the rest is cancelled
    bool overflowFails = false;    // past maxBytes: fail instead of keeping what was read
    QByteArray accept;             // the "accept" header
};

struct Fetched {
    QByteArray body;          // decompressed; may run one piece past the cap
    int status = 0;
    QByteArray contentType;   // the answer's own, as sent
    QUrl url;                 // where the answer came from, after redirects
    bool cut = false;         // the body went on past the cap
};

class LinkFetch {
public:
    static constexpr qint64 kConnectMs = 6'000;   // resolving, and connecting until the request is sent
    static constexpr qint64 kOpenMs = 8'000;      // both together
    static constexpr qint64 kHeadMs = 8'000;      // the answer's head after the request
    static constexpr qint64 kPieceMs = 8'000;     // between two pieces of the body
    static constexpr qint64 kWholeMs = 20'000;    // the whole fetch, redirects included
    static constexpr int kMostRedirects = 4;
    static constexpr int kMostAtOnce = 4;
    static constexpr qint64 kPageBytes = 524'288;

    // "Mozilla/5.0 (Linux; Android 16) VelanDovadarev LinkPreview"
    static const QByteArray userAgent;
    // "text/html,application/json;q=0.9,*/*;q=0.5"
    static const QByteArray pageAccept;

    // Fetches `url` with GET. Fails with LinkFetchError when refused, on a time-out,
    // on more than four redirects or when the connection fails; a status other than
    // 200 is an answer, not a failure.
    static QCoro::Task<Fetched> get(QUrl url, FetchLimits limits);

    // The fetches running and those waiting for their turn.
    static int running();
    static int waiting();
};

// Why a host name is never fetched ("localhost", "*.localhost", "*.local", a single
// label), or none. `host` as a URL gives it, lower case, without brackets.
std::optional<QString> refusedHostName(const QString& host);
// The addresses of this computer and the global IPv6 prefixes of its networks,
// read when a fetch resolves its host: both change as the computer moves.
struct OwnAddresses {
    QList<QHostAddress> addresses;
    QList<QPair<QHostAddress, int>> prefixes;  // global IPv6 networks this computer is on
    static OwnAddresses ofThisComputer();
};

// Why an address is never connected to (loopback, private, link-local, shared,
// unique-local, multicast, unspecified, broadcast, reserved, an address of this
// computer or of its networks' IPv6 prefixes, a NAT64, 6to4 or IPv4-compatible
// form of any of these), or none.
std::optional<QString> refusedAddress(const QHostAddress& address, const OwnAddresses& own = {});

// For tests only: the tests' own servers on loopback. Names in `hosts` are answered
// from it instead of the resolver; a loopback address so answered is allowed, and
// what is sent to it on port 80 goes to `plainPort`, on port 443 to `securePort`.
// `roots` are trusted besides the system's. No other address or port is allowed.
struct LinkFetchSeam {
    QHash<QString, QList<QHostAddress>> hosts;
    quint16 plainPort = 0;
    quint16 securePort = 0;
    QList<QSslCertificate> roots;
};
void installLinkFetchSeam(std::optional<LinkFetchSeam> seam);

// The turns of the fetches: at most kMostAtOnce at once, the rest in order of asking.
class FetchTurns {
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(FetchTurns* turns) : m_turns(turns) {}
        Turn(Turn&& other) noexcept : m_turns(std::exchange(other.m_turns, nullptr)) {}
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        FetchTurns* m_turns = nullptr;
    };

    explicit FetchTurns(int most) : m_most(most) {}
    static FetchTurns& shared();

    // Resumes once this fetch may run; the turn ends with the returned value.
    QCoro::Task<Turn> take();
    int running() const { return m_running; }
    int waiting() const { return int(m_queue.size()); }

private:
    void give();
    int m_most;
    int m_running = 0;
    std::deque<Completer<void>> m_queue;
};

}  // namespace velan
