#include "plugins/link_fetch.h"

#include "plugins/link_answer.h"
#include "plugins/link_inflater.h"
#include "velan/clock.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>
#include <memory>

namespace velan {

const QByteArray LinkFetch::userAgent = QByteArrayLiteral("Mozilla/5.0 (Linux; Android 16) VelanDovadarev LinkPreview");
const QByteArray LinkFetch::pageAccept = QByteArrayLiteral("text/html,application/json;q=0.9,*/*;q=0.5");

namespace {

// The most the socket buffers of an answer before it is read, and the most one piece of a body gives.
constexpr qint64 kFetchPiece = 64 * 1024;

std::optional<LinkFetchSeam>& fetchSeam()
{
    static std::optional<LinkFetchSeam> seam;
    return seam;
}

bool fetchInV4(quint32 address, quint32 network, int bits)
{
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (address & mask) == (network & mask);
}

bool fetchIsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// One fetch: its hops (a redirect starts a new one), each on a client of its own,
// all under the step time-outs and the time-out of the whole. (Named outside the
// file's own namespace: the fetch's coroutine frame holds one.)
class LinkFetchRun {
public:
    explicit LinkFetchRun(FetchLimits limits) : m_limits(std::move(limits))
    {
        m_end = Clock::current().elapsedMs() + LinkFetch::kWholeMs;
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &Timer::timeout, &m_context, [this] {
            m_timedOut = m_armedText;
            m_wakeup.wake();
        });
    }

    ~LinkFetchRun()
    {
        m_timer.stop();
        if (m_lookup >= 0) QHostInfo::abortHostLookup(m_lookup);
        close();
    }

    QCoro::Task<Fetched> run(QUrl url)
    {
        for (int redirects = 0;; ++redirects) {
            auto resolving = resolve(url);
            const QList<Target> targets = co_await std::move(resolving);
            auto connecting = connect(url, targets);
            const int status = co_await std::move(connecting);
            const QByteArray location = m_head->field("location");
            if (fetchIsRedirect(status) && !location.isEmpty()) {
                if (redirects == LinkFetch::kMostRedirects)
                    throw LinkFetchError(QStringLiteral("the link redirects more than %1 times")
                                             .arg(LinkFetch::kMostRedirects));
                QUrl next = url.resolved(QUrl::fromEncoded(location));
                if (!next.isValid()) throw LinkFetchError(QStringLiteral("a redirect leads to no valid address"));
                if (url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
                    throw LinkFetchError(QStringLiteral("a redirect from https to http is not followed"));
                close();
                url = std::move(next);
                continue;
            }
            Fetched out;
            out.status = status;
            out.contentType = m_head->field("content-type");
            out.url = url;
            if (status == 200) {
                // Decoded by the room left under the cap: a small bomb costs the room, not what it unpacks to.
                const QByteArray encoding = m_head->field("content-encoding").toLower();
                std::unique_ptr<LinkInflater> inflater;
                if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
                    inflater = std::make_unique<LinkInflater>();
                else if (!encoding.isEmpty() && encoding != "identity")
                    throw LinkFetchError(QStringLiteral("the answer is in an encoding that is not read"));
                for (;;) {
                    auto reading = piece();
                    QByteArray bytes = co_await std::move(reading);
                    if (bytes.isEmpty()) break;
                    if (inflater) {
                        if (!inflater->take(bytes, m_limits.maxBytes + 1 - out.body.size()))
                            throw LinkFetchError(QStringLiteral("the compressed answer is damaged"));
                        bytes = inflater->takeOut();
                    }
                    out.body += bytes;
                    if (out.body.size() > m_limits.maxBytes) {
                        if (m_limits.overflowFails)
                            throw LinkFetchError(QStringLiteral("the answer is longer than %1 bytes").arg(m_limits.maxBytes));
                        out.cut = true;
                        break;
                    }
                    if (inflater && inflater->ended()) break;
                }
            }
            close();
            co_return out;
        }
    }

private:
    struct Target {
        QHostAddress address;
        int port = 0;
    };

    // Checks the address and finds where to connect: the scheme, the port, the
    // name, then every address the name has.
    QCoro::Task<QList<Target>> resolve(const QUrl& url)
    {
        const QString scheme = url.scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            throw LinkFetchError(QStringLiteral("only web addresses are fetched"));
        const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
        if (port != 80 && port != 443) throw LinkFetchError(QStringLiteral("only ports 80 and 443 are fetched"));
        const QString host = url.host(QUrl::FullyEncoded).toLower();
        if (const std::optional<QString> why = refusedHostName(host)) throw LinkFetchError(*why);

        const qint64 openEnd = Clock::current().elapsedMs() + LinkFetch::kOpenMs;
        m_openEnd = openEnd;
        QList<QHostAddress> found;
        bool fromSeam = false;
        QHostAddress literal;
        if (literal.setAddress(host)) {
            found = {literal};
        } else if (fetchSeam() && fetchSeam()->hosts.contains(host)) {
            found = fetchSeam()->hosts.value(host);
            fromSeam = true;
        } else {
            arm(LinkFetch::kConnectMs, QStringLiteral("the host was not found within 6 s"));
            m_found.reset();
            m_lookup = QHostInfo::lookupHost(host, &m_context, [this](const QHostInfo& info) {
                m_lookup = -1;
                m_found = info;
                m_wakeup.wake();
            });
            while (!m_found) {
                if (m_timedOut) throw LinkFetchError(*m_timedOut);
                auto waiting = m_wakeup.next();
                co_await std::move(waiting);
            }
            if (m_found->error() != QHostInfo::NoError) throw LinkFetchError(QStringLiteral("the host was not found"));
            found = m_found->addresses();
        }
        if (found.isEmpty()) throw LinkFetchError(QStringLiteral("the host has no address"));
        // This computer's addresses as they are now, not as they were at start.
        const OwnAddresses own = OwnAddresses::ofThisComputer();
        for (const QHostAddress& address : std::as_const(found)) {
            if (fromSeam && address.isLoopback()) continue;  // the tests' own server
            if (const std::optional<QString> why = refusedAddress(address, own)) throw LinkFetchError(*why);
        }
        QList<Target> targets;
        for (const QHostAddress& address : std::as_const(found)) {
            Target target{address, port};
            if (fromSeam && address.isLoopback())
                target.port = port == 443 ? fetchSeam()->securePort : fetchSeam()->plainPort;
            targets.append(target);
        }
        co_return targets;
    }

    // The answer's status from the first of the checked addresses that takes the
    // connection; another is tried only while nothing was sent and time is left.
    QCoro::Task<int> connect(const QUrl& url, const QList<Target>& targets)
    {
        for (qsizetype i = 0;; ++i) {
            open(url, targets[i]);
            try {
                auto heading = head();
                co_return co_await std::move(heading);
            } catch (const LinkFetchError&) {
                if (m_sent || m_timedOut || i + 1 == targets.size()) throw;
            }
        }
    }

    // Connects to the checked address itself and sends the request once the connection is open (for
    // https, once the host's certificate was checked under the host's own name). The fetch reads the
    // answer itself, on this thread: nothing of it waits on another thread, so a fetch ends the moment
    // it gives up, whatever the server still sends.
    void open(const QUrl& url, const Target& target)
    {
        close();
        const bool secure = url.scheme() == QLatin1String("https");
        QTcpSocket* socket = nullptr;
        if (secure) {
            auto* tls = new QSslSocket();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            if (fetchSeam() && !fetchSeam()->roots.isEmpty()) configuration.addCaCertificates(fetchSeam()->roots);
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
            tls->setSslConfiguration(configuration);
            QObject::connect(tls, &QSslSocket::encrypted, &m_context, [this] { sendRequest(); });
            socket = tls;
        } else {
            socket = new QTcpSocket();
            QObject::connect(socket, &QTcpSocket::connected, &m_context, [this] { sendRequest(); });
        }
        m_socket.reset(socket);
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->setReadBufferSize(kFetchPiece);
        m_request = requestFor(url);
        m_sent = false;
        m_headArrived = false;
        m_closed = false;
        m_failure.reset();
        m_raw.clear();
        m_head.reset();
        m_body.reset();
        auto poke = [this] { m_wakeup.wake(); };
        QObject::connect(socket, &QIODevice::readyRead, &m_context, poke);
        QObject::connect(socket, &QIODevice::bytesWritten, &m_context, [this] {
            if (m_sent || !m_socket || m_socket->bytesToWrite() > 0) return;
            m_sent = true;
            m_openEnd.reset();
            if (!m_headArrived) arm(LinkFetch::kHeadMs, QStringLiteral("no answer came within 8 s"));
        });
        QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, [this] {
            m_closed = true;
            m_wakeup.wake();
        });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context,
                         [this](QAbstractSocket::SocketError error) {
                             m_closed = true;
                             // The server closing is how some bodies end; whether this one may end so, the body says.
                             if (error != QAbstractSocket::RemoteHostClosedError && !m_failure)
                                 m_failure = m_socket->errorString();
                             m_wakeup.wake();
                         });
        arm(LinkFetch::kConnectMs, QStringLiteral("no connection within 6 s"));
        if (secure) {
            // The certificate and the server's name are those of the host, not of the address.
            static_cast<QSslSocket*>(socket)->connectToHostEncrypted(target.address.toString(), quint16(target.port),
                                                                     url.host(QUrl::FullyEncoded));
        } else {
            socket->connectToHost(target.address, quint16(target.port));
        }
    }

    // A plain GET from the host's own name, without cookies or credentials, asking for the answer in
    // a form the fetch decodes itself by its room, and for the connection to end with it.
    QByteArray requestFor(const QUrl& url) const
    {
        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/')) target.prepend('/');
        QByteArray request = "GET " + target + " HTTP/1.1\r\n";
        request += "Host: " + url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1() + "\r\n";
        request += "User-Agent: " + LinkFetch::userAgent + "\r\n";
        if (!m_limits.accept.isEmpty()) request += "Accept: " + m_limits.accept + "\r\n";
        request += "Accept-Encoding: gzip, deflate\r\nConnection: close\r\n\r\n";
        return request;
    }

    void sendRequest()
    {
        if (m_socket) m_socket->write(m_request);
    }

    // Moves what the socket holds onto the bytes not yet read, never past `most` of them.
    void pull(qsizetype most)
    {
        if (!m_socket) return;
        const qint64 room = most - m_raw.size();
        if (room > 0 && m_socket->bytesAvailable() > 0) m_raw += m_socket->read(room);
    }

    QCoro::Task<int> head()
    {
        for (;;) {
            const qsizetype searched = m_raw.size();
            // One byte past the cap tells a head that is too long from one that just fits.
            pull(LinkAnswerHead::kMostBytes + 1);
            try {
                if (std::optional<LinkAnswerHead> head = LinkAnswerHead::take(m_raw, searched)) {
                    m_head = std::move(*head);
                    m_body.emplace(*m_head);
                    m_headArrived = true;
                    m_openEnd.reset();
                    arm(LinkFetch::kPieceMs, QStringLiteral("nothing arrived for 8 s"));
                    co_return m_head->status;
                }
            } catch (const LinkAnswerError& e) {
                throw LinkFetchError(e.text());
            }
            if (m_timedOut) throw LinkFetchError(*m_timedOut);
            if (m_closed && (!m_socket || m_socket->bytesAvailable() == 0))
                throw LinkFetchError(m_failure.value_or(QStringLiteral("the connection closed before an answer came")));
            auto waiting = m_wakeup.next();
            co_await std::move(waiting);
        }
    }

    // The next piece of the body; empty at its end.
    QCoro::Task<QByteArray> piece()
    {
        for (;;) {
            pull(kFetchPiece);
            QByteArray bytes;
            try {
                m_body->take(m_raw, bytes, kFetchPiece);
            } catch (const LinkAnswerError& e) {
                throw LinkFetchError(e.text());
            }
            if (!bytes.isEmpty()) {
                arm(LinkFetch::kPieceMs, QStringLiteral("nothing arrived for 8 s"));
                co_return bytes;
            }
            if (m_body->ended()) co_return QByteArray();
            if (m_timedOut) throw LinkFetchError(*m_timedOut);
            if (m_closed && (!m_socket || m_socket->bytesAvailable() == 0)) {
                if (m_failure) throw LinkFetchError(*m_failure);
                if (m_body->endsWithConnection() && m_raw.isEmpty()) co_return QByteArray();
                throw LinkFetchError(QStringLiteral("the connection closed before the answer ended"));
            }
            auto waiting = m_wakeup.next();
            co_await std::move(waiting);
        }
    }

    // Closes the hop's connection at once; nothing waits for the server.
    void close()
    {
        if (m_socket) {
            QObject::disconnect(m_socket.get(), nullptr, &m_context, nullptr);
            m_socket->abort();
        }
        m_socket.reset();
    }

    // Arms the time-out of a step; the ends of opening and of the whole fetch come first.
    void arm(qint64 stepMs, const QString& text)
    {
        const qint64 now = Clock::current().elapsedMs();
        qint64 end = now + stepMs;
        m_armedText = text;
        if (m_openEnd && *m_openEnd < end) {
            end = *m_openEnd;
            m_armedText = QStringLiteral("the request was not open within 8 s");
        }
        if (m_end <= end) {
            end = m_end;
            m_armedText = QStringLiteral("the fetch took longer than 20 s");
        }
        m_timer.start(std::max<qint64>(0, end - now));
    }

    FetchLimits m_limits;
    qint64 m_end = 0;
    std::optional<qint64> m_openEnd;
    Timer m_timer;
    QString m_armedText;
    std::optional<QString> m_timedOut;
    Wakeup m_wakeup;
    int m_lookup = -1;
    std::optional<QHostInfo> m_found;
    // Let go from the event loop: a socket may be closed from inside its own signal.
    struct LaterDelete {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    std::unique_ptr<QTcpSocket, LaterDelete> m_socket;
    QByteArray m_request;
    QByteArray m_raw;  // received and not yet read
    std::optional<LinkAnswerHead> m_head;
    std::optional<LinkAnswerBody> m_body;
    std::optional<QString> m_failure;
    bool m_sent = false;
    bool m_headArrived = false;
    bool m_closed = false;
    QObject m_context;  // goes first, so no signal reaches a half-destroyed run
};

QCoro::Task<Fetched> LinkFetch::get(QUrl url, FetchLimits limits)
{
    auto taking = FetchTurns::shared().take();
    const FetchTurns::Turn turn = co_await std::move(taking);
    LinkFetchRun run(std::move(limits));
    auto fetching = run.run(std::move(url));
    co_return co_await std::move(fetching);
}

int LinkFetch::running()
{
    return FetchTurns::shared().running();
}

int LinkFetch::waiting()
{
    return FetchTurns::shared().waiting();
}

std::optional<QString> refusedHostName(const QString& given)
{
    QString host = given.toLower();
    if (host.endsWith(u'.')) host.chop(1);
    if (host.isEmpty()) return QStringLiteral("the link has no host");
    if (host.contains(u':')) return std::nullopt;  // an IPv6 address, checked as one
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return QStringLiteral("the host is this computer");
    if (host.endsWith(QLatin1String(".local"))) return QStringLiteral("the host is on the local network");
    if (!host.contains(u'.')) return QStringLiteral("the host is a single name on the local network");
    return std::nullopt;
}

OwnAddresses OwnAddresses::ofThisComputer()
{
    OwnAddresses own;
    for (const QNetworkInterface& face : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : face.addressEntries()) {
            QHostAddress ip = entry.ip();
            ip.setScopeId({});
            own.addresses.append(ip);
            if (ip.protocol() != QAbstractSocket::IPv6Protocol || ip.isLoopback() || ip.isLinkLocal()
                || ip.isUniqueLocalUnicast())
                continue;
            // A network that names no prefix is taken as the usual /64.
            const int length = entry.prefixLength();
            own.prefixes.append({ip, length > 0 && length <= 128 ? length : 64});
        }
    }
    return own;
}

namespace {

std::optional<QString> refusedByKind(const QHostAddress& address, const OwnAddresses& own)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped) return refusedAddress(QHostAddress(v4), own);
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 a = address.toIPv4Address();
        if (fetchInV4(a, 0x00000000, 8)) return QStringLiteral("the address is unspecified");
        if (fetchInV4(a, 0x7f000000, 8)) return QStringLiteral("the address is this computer (loopback)");
        if (fetchInV4(a, 0x0a000000, 8) || fetchInV4(a, 0xac100000, 12) || fetchInV4(a, 0xc0a80000, 16))
            return QStringLiteral("the address is private");
        if (fetchInV4(a, 0xa9fe0000, 16)) return QStringLiteral("the address is link-local");
        if (fetchInV4(a, 0x64400000, 10)) return QStringLiteral("the address is shared by a carrier (CGNAT)");
        if (fetchInV4(a, 0xe0000000, 4)) return QStringLiteral("the address is multicast");
        if (a == 0xffffffff) return QStringLiteral("the address is broadcast");
        // Protocol assignments (such as a NAT64 translator's own), benchmarking networks, the reserved block.
        if (fetchInV4(a, 0xc0000000, 24) || fetchInV4(a, 0xc6120000, 15) || fetchInV4(a, 0xf0000000, 4))
            return QStringLiteral("the address is reserved");
        return std::nullopt;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR b = address.toIPv6Address();
        if (address.isEqual(QHostAddress(QHostAddress::AnyIPv6))) return QStringLiteral("the address is unspecified");
        if (address.isLoopback()) return QStringLiteral("the address is this computer (loopback)");
        if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return QStringLiteral("the address is link-local");
        if ((b[0] & 0xfe) == 0xfc) return QStringLiteral("the address is unique-local");
        // Site-local, long deprecated, still routed inside some sites.
        if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return QStringLiteral("the address is site-local");
        // Teredo tunnels to an IPv4 address it hides, which no rule here can see.
        if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0)
            return QStringLiteral("the address is a tunnel to IPv4 (Teredo)");
        // ::ffff:0:a.b.c.d, translated to whatever IPv4 address it carries.
        if (address.isInSubnet(QHostAddress(QStringLiteral("::ffff:0:0:0")), 96))
            return QStringLiteral("the address is an IPv4 translation (IPv4-translated)");
        if (b[0] == 0xff) return QStringLiteral("the address is multicast");
        // A translator in front of IPv4 reaches whatever IPv4 network it sits in.
        if (address.isInSubnet(QHostAddress(QStringLiteral("64:ff9b::")), 96)
            || address.isInSubnet(QHostAddress(QStringLiteral("64:ff9b:1::")), 48))
            return QStringLiteral("the address is an IPv4 translation (NAT64)");
        // The long-retired form ::a.b.c.d, which some systems still send as IPv4.
        if (std::all_of(b.c, b.c + 12, [](quint8 byte) { return byte == 0; }))
            return QStringLiteral("the address is an IPv4-compatible form");
        // 6to4 carries an IPv4 address whose own rules hold.
        if (b[0] == 0x20 && b[1] == 0x02) {
            const quint32 inner = quint32(b[2]) << 24 | quint32(b[3]) << 16 | quint32(b[4]) << 8 | quint32(b[5]);
            if (const std::optional<QString> why = refusedAddress(QHostAddress(inner), own))
                return *why + QStringLiteral(", by 6to4");
        }
        return std::nullopt;
    }
    return QStringLiteral("the address is not one");
}

}  // namespace

std::optional<QString> refusedAddress(const QHostAddress& given, const OwnAddresses& own)
{
    QHostAddress address = given;
    address.setScopeId({});
    if (std::optional<QString> why = refusedByKind(address, own)) return why;
    for (const QHostAddress& mine : own.addresses) {
        if (address.isEqual(mine, QHostAddress::TolerantConversion))
            return QStringLiteral("the address is this computer");
    }
    for (const auto& [network, length] : own.prefixes) {
        if (address.isInSubnet(network, length)) return QStringLiteral("the address is on the local network");
    }
    return std::nullopt;
}

void installLinkFetchSeam(std::optional<LinkFetchSeam> seam)
{
    fetchSeam() = std::move(seam);
}

// ---- turns

FetchTurns::Turn& FetchTurns::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        if (m_turns) m_turns->give();
        m_turns = std::exchange(other.m_turns, nullptr);
    }
    return *this;
}

FetchTurns::Turn::~Turn()
{
    if (m_turns) m_turns->give();
}

FetchTurns& FetchTurns::shared()
{
    static FetchTurns turns(LinkFetch::kMostAtOnce);
    return turns;
}

QCoro::Task<FetchTurns::Turn> FetchTurns::take()
{
    if (m_running < m_most && m_queue.empty()) {
        ++m_running;
        co_return Turn(this);
    }
    Completer<void> mine;
    m_queue.push_back(mine);
    auto turn = mine.future();
    co_await turn;  // the turn that ended handed its place over
    co_return Turn(this);
}

void FetchTurns::give()
{
    if (m_queue.empty()) {
        --m_running;
        return;
    }
    Completer<void> next = std::move(m_queue.front());
    m_queue.pop_front();
    next.complete();
}

}  // namespace velan
