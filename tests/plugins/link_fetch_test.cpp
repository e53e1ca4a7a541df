// The fetch behind link previews against the test's own servers: what a site
// sees of a request, every address that is refused before connecting, the
// redirects, the time-outs on the test clock, the body cap and a compressed bomb,
// the answer's framing, heads that never end, and the turns of many fetches.

#include "embeds_fixture.h"
#include "test_names.h"

#include <QNetworkInterface>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velan;
using namespace velan::test;

namespace {

class LinkFetchTest : public EmbedsFixture {};

TEST_F(LinkFetchTest, ASiteSeesAPlainGetFromItsOwnNameAndNothingAboutTheUser)
{
    plain.serve(QStringLiteral("/page"), 200, page("<title>Hello</title>"));
    const Fetched answer = fetch(QStringLiteral("http://someone:secret@site.test/page?q=1#part"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.contains("<title>Hello</title>"));
    EXPECT_FALSE(answer.cut);

    ASSERT_EQ(plain.exchanges().size(), 1);
    const auto& seen = *plain.exchanges().front();
    EXPECT_EQ(seen.method(), "GET");
    EXPECT_EQ(seen.target(), "/page?q=1");
    EXPECT_EQ(seen.header("host"), "site.test");
    EXPECT_EQ(seen.header("user-agent"), "Mozilla/5.0 (Linux; Android 16) VelanDovadarev LinkPreview");
    EXPECT_EQ(seen.header("accept"), "text/html,application/json;q=0.9,*/*;q=0.5");
    EXPECT_FALSE(seen.headers().contains("authorization"));
    EXPECT_FALSE(seen.headers().contains("cookie"));
}

TEST_F(LinkFetchTest, ASecureSiteIsCheckedUnderItsOwnNameWhileTheConnectionGoesToTheCheckedAddress)
{
    secure.serve(QStringLiteral("/page"), 200, "secure page");
    const Fetched answer = fetch(QStringLiteral("https://secure.test/page"));
    EXPECT_EQ(answer.body, "secure page");
    ASSERT_EQ(secure.exchanges().size(), 1);
    EXPECT_EQ(secure.exchanges().front()->header("host"), "secure.test");

    // The same server under a name its certificate does not carry.
    EXPECT_FALSE(failure(QStringLiteral("https://stranger.test/page")).isEmpty());
    EXPECT_EQ(secure.count(QStringLiteral("/page")), 1);
}

TEST_F(LinkFetchTest, AnAddressThatRefusesTheConnectionGivesWayToTheNextCheckedOne)
{
    // Nothing listens on 127.0.0.2.
    seam.hosts.insert(QStringLiteral("two.test"),
                      {QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QHostAddress::LocalHost)});
    installLinkFetchSeam(seam);
    plain.serve(QStringLiteral("/page"), 200, "second address");
    EXPECT_EQ(fetch(QStringLiteral("http://two.test/page")).body, "second address");
    EXPECT_EQ(plain.count(QStringLiteral("/page")), 1);
}

struct RefusedCase {
    const char* name;
    const char* address;
    const char* why;
};

class LinkFetchRefusalTest : public LinkFetchTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LinkFetchRefusalTest, IsRefusedBeforeAnyConnection)
{
    plain.serve(QStringLiteral("/"), 200, "reached");
    EXPECT_TRUE(failure(QString::fromUtf8(GetParam().address)).contains(QString::fromUtf8(GetParam().why)))
        << failure(QString::fromUtf8(GetParam().address)).toStdString();
    EXPECT_TRUE(plain.targets().isEmpty());
    EXPECT_TRUE(secure.targets().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkFetchRefusalTest,
    ::testing::Values(RefusedCase{"localhost", "http://localhost/", "this computer"},
                      RefusedCase{"localhost_subdomain", "http://app.localhost/", "this computer"},
                      RefusedCase{"local_name", "http://printer.local/", "local network"},
                      RefusedCase{"single_label", "http://intranet/", "single name"},
                      RefusedCase{"loopback_v4", "http://127.0.0.1/", "loopback"},
                      RefusedCase{"loopback_v4_other", "http://127.8.9.10/", "loopback"},
                      RefusedCase{"loopback_v6", "http://[::1]/", "loopback"},
                      RefusedCase{"private_10", "http://10.1.2.3/", "private"},
                      RefusedCase{"private_172", "http://172.16.0.1/", "private"},
                      RefusedCase{"private_192", "http://192.168.1.1/", "private"},
                      RefusedCase{"private_mapped_v6", "http://[::ffff:10.0.0.1]/", "private"},
                      RefusedCase{"link_local_v4", "http://169.254.169.254/", "link-local"},
                      RefusedCase{"link_local_v6", "http://[fe80::1]/", "link-local"},
                      RefusedCase{"cgnat", "http://100.64.0.1/", "CGNAT"},
                      RefusedCase{"unique_local", "http://[fd00::1]/", "unique-local"},
                      RefusedCase{"multicast_v4", "http://224.0.0.1/", "multicast"},
                      RefusedCase{"multicast_v6", "http://[ff02::1]/", "multicast"},
                      RefusedCase{"unspecified_v4", "http://0.0.0.0/", "unspecified"},
                      RefusedCase{"unspecified_v6", "http://[::]/", "unspecified"},
                      RefusedCase{"broadcast", "http://255.255.255.255/", "broadcast"},
                      RefusedCase{"benchmarking", "http://198.18.0.1/", "reserved"},
                      RefusedCase{"nat64_of_private", "http://[64:ff9b::a00:1]/", "NAT64"},
                      RefusedCase{"six_to_four_of_loopback", "http://[2002:7f00:1::1]/", "loopback"},
                      RefusedCase{"name_of_a_private_address", "http://intranet.test/", "private"},
                      RefusedCase{"name_with_one_private_address", "http://mixed.test/", "private"},
                      RefusedCase{"name_of_a_unique_local_address", "http://inside.test/", "unique-local"},
                      RefusedCase{"other_port", "http://site.test:8080/", "ports 80 and 443"},
                      RefusedCase{"other_scheme", "ftp://site.test/", "web addresses"},
                      RefusedCase{"file", "file:///etc/passwd", "web addresses"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Addresses a site may hand out that lead back inside: the computer's own, its
// networks', and forms that carry or translate to an IPv4 address inside. This
// computer is given as 203.0.113.7 and 2001:db8:1:2::7 on the network 2001:db8:1:2::/64.
struct AddressRule {
    const char* name;
    const char* address;
    const char* why;  // nullptr: allowed
};

class AddressRules : public ::testing::TestWithParam<AddressRule> {};

TEST_P(AddressRules, RefuseWhatLeadsInside)
{
    OwnAddresses own;
    own.addresses = {QHostAddress(QStringLiteral("203.0.113.7")), QHostAddress(QStringLiteral("2001:db8:1:2::7"))};
    own.prefixes = {{QHostAddress(QStringLiteral("2001:db8:1:2::7")), 64}};
    const std::optional<QString> why = refusedAddress(QHostAddress(QString::fromLatin1(GetParam().address)), own);
    if (!GetParam().why) {
        EXPECT_EQ(why, std::nullopt);
    } else {
        ASSERT_TRUE(why.has_value());
        EXPECT_TRUE(why->contains(QString::fromLatin1(GetParam().why))) << why->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressRules,
    ::testing::Values(AddressRule{"this computer", "203.0.113.7", "this computer"},
                      AddressRule{"this computer mapped to IPv6", "::ffff:203.0.113.7", "this computer"},
                      AddressRule{"this computer by IPv6", "2001:db8:1:2::7", "this computer"},
                      AddressRule{"a neighbour on the computer's IPv6 network", "2001:db8:1:2::99", "local network"},
                      AddressRule{"the next IPv6 network", "2001:db8:1:3::1", nullptr},
                      AddressRule{"a neighbour by IPv4", "203.0.113.8", nullptr},
                      AddressRule{"NAT64", "64:ff9b::808:808", "NAT64"},
                      AddressRule{"NAT64 of a private address", "64:ff9b::c0a8:101", "NAT64"},
                      AddressRule{"local NAT64", "64:ff9b:1::1", "NAT64"},
                      AddressRule{"beside the local NAT64", "64:ff9b:2::1", nullptr},
                      AddressRule{"6to4 of a private address", "2002:a00:1::1", "private, by 6to4"},
                      AddressRule{"6to4 of loopback", "2002:7f00:1::", "(loopback), by 6to4"},
                      AddressRule{"6to4 of this computer", "2002:cb00:7107::1", "this computer, by 6to4"},
                      AddressRule{"6to4 of a public address", "2002:808:808::1", nullptr},
                      AddressRule{"IPv4 compatible", "::808:808", "IPv4-compatible"},
                      AddressRule{"IPv4 compatible private", "::10.0.0.1", "IPv4-compatible"},
                      AddressRule{"protocol assignments", "192.0.0.8", "reserved"},
                      AddressRule{"beside protocol assignments", "192.0.1.1", nullptr},
                      AddressRule{"benchmarking", "198.18.0.1", "reserved"},
                      AddressRule{"benchmarking end", "198.19.255.254", "reserved"},
                      AddressRule{"beside benchmarking", "198.20.0.1", nullptr},
                      AddressRule{"reserved block", "240.0.0.1", "reserved"},
                      AddressRule{"reserved block end", "255.255.255.254", "reserved"},
                      AddressRule{"broadcast", "255.255.255.255", "broadcast"},
                      AddressRule{"IPv4 translated", "::ffff:0:a00:1", "IPv4-translated"},
                      AddressRule{"IPv4 translated public", "::ffff:0:808:808", "IPv4-translated"},
                      AddressRule{"Teredo", "2001:0:4136:e378:8000:63bf:3fff:fdd2", "Teredo"},
                      AddressRule{"beside Teredo", "2001:1::1", nullptr},
                      AddressRule{"site local", "fec0::1", "site-local"},
                      AddressRule{"site local end", "feff:ffff::1", "site-local"},
                      AddressRule{"public IPv6", "2606:4700::1111", nullptr}),
    NamedBy<&AddressRule::name>());

TEST(LinkFetchRules, EveryAddressOfThisComputerIsRefused)
{
    const OwnAddresses own = OwnAddresses::ofThisComputer();
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        EXPECT_NE(refusedAddress(address, own), std::nullopt) << address.toString().toStdString();
}

TEST(LinkFetchRules, PublicAddressesAndNamesPass)
{
    for (const char* address : {"93.184.216.34", "8.8.8.8", "172.32.0.1", "100.128.0.1", "2606:4700::1111"})
        EXPECT_EQ(refusedAddress(QHostAddress(QString::fromLatin1(address))), std::nullopt) << address;
    for (const char* host : {"example.com", "www.example.com", "example.com.", "[2606:4700::1111]"})
        EXPECT_EQ(refusedHostName(QString::fromLatin1(host)), std::nullopt) << host;
}

TEST_F(LinkFetchTest, RedirectsAreFollowedFourTimesAndCheckedEveryTime)
{
    for (int i = 1; i <= 5; ++i) {
        plain.route(QStringLiteral("/hop%1").arg(i), [i](auto ex) {
            ex->reply(302, {}, {"Location: /hop" + QByteArray::number(i + 1), "Set-Cookie: seen=" + QByteArray::number(i)});
        });
    }
    plain.serve(QStringLiteral("/hop6"), 200, "arrived");

    EXPECT_EQ(fetch(QStringLiteral("http://site.test/hop2")).body, "arrived");  // four redirects
    for (const auto& seen : plain.exchanges()) EXPECT_FALSE(seen->headers().contains("cookie"));
    EXPECT_TRUE(failure(QStringLiteral("http://site.test/hop1")).contains(QStringLiteral("more than 4")));

    plain.route(QStringLiteral("/inward"), [](auto ex) { ex->reply(301, {}, {"Location: http://10.0.0.1/admin"}); });
    EXPECT_TRUE(failure(QStringLiteral("http://site.test/inward")).contains(QStringLiteral("private")));
    plain.route(QStringLiteral("/named"), [](auto ex) { ex->reply(307, {}, {"Location: http://intranet.test/"}); });
    EXPECT_TRUE(failure(QStringLiteral("http://site.test/named")).contains(QStringLiteral("private")));
    plain.route(QStringLiteral("/port"), [](auto ex) { ex->reply(308, {}, {"Location: http://site.test:22/"}); });
    EXPECT_TRUE(failure(QStringLiteral("http://site.test/port")).contains(QStringLiteral("ports 80 and 443")));
}

TEST_F(LinkFetchTest, ARedirectMayMakeAFetchSecureButNeverPlain)
{
    plain.route(QStringLiteral("/up"), [](auto ex) { ex->reply(301, {}, {"Location: https://secure.test/top"}); });
    secure.serve(QStringLiteral("/top"), 200, "secure");
    EXPECT_EQ(fetch(QStringLiteral("http://site.test/up")).body, "secure");

    secure.route(QStringLiteral("/down"), [](auto ex) { ex->reply(302, {}, {"Location: http://site.test/plain"}); });
    plain.serve(QStringLiteral("/plain"), 200, "plain");
    EXPECT_TRUE(failure(QStringLiteral("https://secure.test/down")).contains(QStringLiteral("https to http")));
    EXPECT_EQ(plain.count(QStringLiteral("/plain")), 0);
}

TEST_F(LinkFetchTest, AnAnswerThatAsksForCredentialsIsAnAnswerWithoutAny)
{
    plain.route(QStringLiteral("/private"), [](auto ex) {
        ex->reply(401, "who are you", {"WWW-Authenticate: Basic realm=\"x\""});
    });
    EXPECT_EQ(fetch(QStringLiteral("http://user:pass@site.test/private")).status, 401);
    ASSERT_EQ(plain.exchanges().size(), 1);
    EXPECT_FALSE(plain.exchanges().front()->headers().contains("authorization"));
}

TEST_F(LinkFetchTest, ALongBodyIsReadUpToTheCapAndTheRestIsCancelled)
{
    const QByteArray head = "<title>Long</title>";
    std::shared_ptr<TestHttp::Exchange> held;
    plain.route(QStringLiteral("/long"), [&](auto ex) {
        ex->head(200, 4 * LinkFetch::kPageBytes, {"Content-Type: text/html"});
        ex->write(head + QByteArray(2 * LinkFetch::kPageBytes, 'a'));
        held = ex;  // the second half never comes
    });
    const Fetched answer = fetch(QStringLiteral("http://site.test/long"));
    EXPECT_TRUE(answer.cut);
    EXPECT_GT(answer.body.size(), LinkFetch::kPageBytes);
    EXPECT_LE(answer.body.size(), LinkFetch::kPageBytes + 64 * 1024);
    EXPECT_TRUE(answer.body.startsWith(head));
    waitUntil([&] { return !held->open(); }, 10000, "the connection to close");

    // Where the cap is a limit (pictures), going past it fails.
    FetchLimits strict = pageLimits();
    strict.maxBytes = 1000;
    strict.overflowFails = true;
    plain.serve(QStringLiteral("/big"), 200, QByteArray(5000, 'b'));
    EXPECT_TRUE(failure(QStringLiteral("http://site.test/big"), strict).contains(QStringLiteral("longer than 1000")));
}

struct FramingCase {
    const char* name;
    QByteArray answer;       // everything the server sends, head and body
    bool closes;             // the server closes the connection after it
    const char* body;        // what the fetch reads, or
    const char* why;         // why it fails
};

class LinkFetchFramingTest : public LinkFetchTest, public ::testing::WithParamInterface<FramingCase> {};

// The fetch reads the answer itself: a body by its length, in chunks or up to the connection's end, and
// an answer cut short or out of form is a failure.
TEST_P(LinkFetchFramingTest, ReadsTheBodyAsTheAnswerFramesIt)
{
    std::shared_ptr<TestHttp::Exchange> held;
    plain.route(QStringLiteral("/framed"), [&](auto ex) {
        ex->write(GetParam().answer);
        if (GetParam().closes) ex->finish();
        held = ex;
    });
    if (*GetParam().why) {
        EXPECT_EQ(failure(QStringLiteral("http://site.test/framed")), QString::fromUtf8(GetParam().why));
    } else {
        const Fetched answer = fetch(QStringLiteral("http://site.test/framed"));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.contentType, "text/plain");
        EXPECT_EQ(answer.body, GetParam().body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LinkFetchFramingTest,
    ::testing::Values(
        FramingCase{"by_length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nHello, and more",
                    false, "Hello", ""},
        FramingCase{"in_chunks",
                    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n5;name=value\r\nHello\r\n8\r\n, chunks\r\n0\r\nTrailer: x\r\n\r\n",
                    false, "Hello, chunks", ""},
        FramingCase{"to_the_end", "HTTP/1.0 200 OK\nContent-Type: text/plain\n\nHello, until the end", true,
                    "Hello, until the end", ""},
        FramingCase{"cut_short", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 50\r\n\r\nHello", true,
                    "", "the connection closed before the answer ended"},
        FramingCase{"bad_chunk", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                    false, "", "a chunk of the answer has no size"},
        FramingCase{"not_http", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, "", "the answer is not HTTP"},
        FramingCase{"blank_name", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r: 20\r\n\r\nHello", true, "",
                    "a header of the answer has no name"},
        FramingCase{"no_answer", "", true, "", "the connection closed before an answer came"}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

TEST_F(LinkFetchTest, TheCapCountsDecompressedBytes)
{
    // Twice the cap of text, compressed to a few kilobytes.
    QByteArray text = "<title>Packed</title>";
    while (text.size() < 2 * LinkFetch::kPageBytes) text += "<p>The same paragraph again and again.</p>\n";
    const QByteArray packed = qCompress(text, 9).mid(4);
    ASSERT_LT(packed.size(), LinkFetch::kPageBytes / 10);
    plain.route(QStringLiteral("/packed"), [packed](auto ex) {
        ex->reply(200, packed, {"Content-Type: text/html", "Content-Encoding: deflate"});
    });
    const Fetched answer = fetch(QStringLiteral("http://site.test/packed"));
    EXPECT_TRUE(answer.cut);
    EXPECT_GT(answer.body.size(), LinkFetch::kPageBytes);
    EXPECT_LE(answer.body.size(), LinkFetch::kPageBytes + 64 * 1024);
    EXPECT_TRUE(text.startsWith(answer.body));
}

// A small body that unpacks to far more than the cap is cut by what it unpacks to, in either encoding, and the
// fetch ends with what fits; where the cap is a limit, it fails.
TEST_F(LinkFetchTest, ACompressedBombIsCutByItsDecodedSize)
{
    // 32 MiB of zeros in about 32 KiB, as zlib's stream and in gzip's wrapper around the same deflate data
    // (its trailer, past any cut, is never reached).
    static const QByteArray zlib = qCompress(QByteArray(32 * 1024 * 1024, '\0'), 9).mid(4);
    ASSERT_LT(zlib.size(), 64 * 1024);
    static const QByteArray gzip = QByteArray::fromHex("1f8b0800000000000003") + zlib.mid(2, zlib.size() - 6)
                                   + QByteArray(8, '\0');
    for (const auto& [name, bytes, encoding] : {std::tuple{"deflate", zlib, "Content-Encoding: deflate"},
                                                std::tuple{"gzip", gzip, "Content-Encoding: gzip"}}) {
        SCOPED_TRACE(name);
        const QString path = QStringLiteral("/bomb-") + QString::fromLatin1(name);
        plain.route(path, [bytes = bytes, encoding = encoding](auto ex) {
            ex->reply(200, bytes, {"Content-Type: text/html", encoding});
        });
        const Fetched answer = fetch(QStringLiteral("http://site.test") + path);
        EXPECT_TRUE(answer.cut);
        EXPECT_GT(answer.body.size(), LinkFetch::kPageBytes);
        EXPECT_LE(answer.body.size(), LinkFetch::kPageBytes + 64 * 1024);
        EXPECT_EQ(answer.body.count('\0'), answer.body.size());
        FetchLimits strict = pageLimits();
        strict.overflowFails = true;
        EXPECT_TRUE(failure(QStringLiteral("http://site.test") + path, strict).contains(QStringLiteral("longer than")));
    }
    EXPECT_EQ(plain.exchanges().front()->header("accept-encoding"), "gzip, deflate");
}

TEST_F(LinkFetchTest, ASlowlyDrippedBodyEndsAtTheWholeFetchsDeadline)
{
    std::shared_ptr<TestHttp::Exchange> held;
    plain.route(QStringLiteral("/drip"), [&](auto ex) {
        ex->head(200, std::nullopt, {"Content-Type: text/html"});
        ex->write("<");
        held = ex;
    });
    const Future<Fetched> answer = share(LinkFetch::get(at(QStringLiteral("http://site.test/drip")), pageLimits()));
    waitUntil([&] { return bool(held); });
    drainEvents();
    // A byte every second, each read before the clock moves on: no wait between two
    // pieces comes near 8 s.
    for (int second = 0; second < 25 && !answer.isReady(); ++second) {
        const int armed = clock.scheduled();
        held->write("x");
        waitUntil([&] { return clock.scheduled() > armed || answer.isReady(); });
        clock.advance(1000);
    }
    waitUntil([&] { return answer.isReady(); });
    ASSERT_TRUE(answer.hasFailed());
    EXPECT_EQ(errorText(answer.error()), QStringLiteral("the fetch took longer than 20 s"));
}

struct StallCase {
    const char* name;
    bool sendHead;
    int arms;  // the timer is started on connecting, with the request out, at the head and after each piece
    const char* why;
};

class LinkFetchStallTest : public LinkFetchTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(LinkFetchStallTest, EachStepHasItsOwnTimeOut)
{
    std::shared_ptr<TestHttp::Exchange> held;
    plain.route(QStringLiteral("/stall"), [&](auto ex) {
        if (GetParam().sendHead) {
            ex->head(200, 100);
            ex->write("part");
        }
        held = ex;
    });
    const int before = clock.scheduled();
    const Future<Fetched> answer = share(LinkFetch::get(at(QStringLiteral("http://site.test/stall")), pageLimits()));
    waitUntil([&] { return clock.scheduled() - before == GetParam().arms; });
    clock.advance(LinkFetch::kHeadMs - 1);
    EXPECT_FALSE(answer.isReady());
    clock.advance(1);
    waitUntil([&] { return answer.isReady(); });
    ASSERT_TRUE(answer.hasFailed());
    EXPECT_EQ(errorText(answer.error()), QString::fromUtf8(GetParam().why));
}

TEST_F(LinkFetchTest, AConnectionThatNeverOpensEndsAfterSixSeconds)
{
    // A server that takes the connection and never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    seam.securePort = silent.serverPort();
    installLinkFetchSeam(seam);
    const int before = clock.scheduled();
    const Future<Fetched> answer = share(LinkFetch::get(at(QStringLiteral("https://secure.test/")), pageLimits()));
    waitUntil([&] { return clock.scheduled() > before && silent.hasPendingConnections(); });
    clock.advance(LinkFetch::kConnectMs - 1);
    EXPECT_FALSE(answer.isReady());
    clock.advance(1);
    waitUntil([&] { return answer.isReady(); });
    ASSERT_TRUE(answer.hasFailed());
    EXPECT_EQ(errorText(answer.error()), QStringLiteral("no connection within 6 s"));
}

// A server on a thread of its own that answers one request with a head that never ends: header lines as
// fast as the connection takes them, or one byte every two milliseconds. It writes until the fetch lets
// the connection go.
class EndlessHead {
public:
    explicit EndlessHead(bool drip) : m_drip(drip)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool listening = m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0
                               && ::listen(m_listener, 4) == 0
                               && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        m_port = listening ? ntohs(address.sin_port) : 0;
        if (listening) m_thread = std::thread([this] { serve(); });
    }
    ~EndlessHead()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    qint64 sent() const { return m_sent; }
    bool letGo() const { return m_letGo; }  // the fetch closed the connection

private:
    bool ready(int fd, short events)
    {
        pollfd one{fd, events, 0};
        return ::poll(&one, 1, 50) > 0;
    }

    void serve()
    {
        int connection = -1;
        while (!m_stop && connection < 0) {
            if (ready(m_listener, POLLIN)) connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        QByteArray request;
        char buffer[4096];
        while (!m_stop && connection >= 0 && !request.contains("\r\n\r\n")) {
            if (!ready(connection, POLLIN)) continue;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, n);
        }
        QByteArray next = "HTTP/1.1 200 OK\r\n";
        const QByteArray line = "X-More: " + QByteArray(1000, 'a') + "\r\n";
        while (!m_stop && connection >= 0) {
            if (next.isEmpty()) next = m_drip ? QByteArray("a") : line;
            if (m_drip) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!ready(connection, POLLOUT)) continue;
            const ssize_t n = ::send(connection, next.constData(), size_t(next.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                m_letGo = true;
                break;
            }
            m_sent += n;
            next.remove(0, qsizetype(n));
        }
        if (connection >= 0) ::close(connection);
    }

    bool m_drip;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_letGo = false;
    std::atomic<qint64> m_sent = 0;
};

struct EndlessHeadCase {
    const char* name;
    bool drip;
    bool timeRunsOut;  // the head's time runs out once the server has sent a little
    const char* why;
};

class LinkFetchEndlessHeadTest : public LinkFetchTest, public ::testing::WithParamInterface<EndlessHeadCase> {};

// A head that never ends holds the fetch no longer than the head's own limits: flooded, it is cut by its
// size, however fast the server goes on writing; dripped, by its time. Either way the fetch lets the
// connection go.
TEST_P(LinkFetchEndlessHeadTest, EndsWithinTheHeadsLimitsAndLetsTheConnectionGo)
{
    EndlessHead server(GetParam().drip);
    ASSERT_NE(server.port(), 0);
    seam.plainPort = server.port();
    installLinkFetchSeam(seam);
    const Future<Fetched> answer = share(LinkFetch::get(at(QStringLiteral("http://site.test/head")), pageLimits()));
    if (GetParam().timeRunsOut) {
        waitUntil([&] { return server.sent() >= 100 || answer.isReady(); }, 10000, "the server's head");
        clock.advance(LinkFetch::kHeadMs);
    }
    waitUntil([&] { return answer.isReady(); }, 10000, "the fetch's end");
    ASSERT_TRUE(answer.hasFailed());
    EXPECT_EQ(errorText(answer.error()), QString::fromUtf8(GetParam().why));
    waitUntil([&] { return server.letGo(); }, 10000, "the connection to close");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LinkFetchEndlessHeadTest,
    ::testing::Values(EndlessHeadCase{"flood", false, false, "the answer's head is longer than 65536 bytes"},
                      EndlessHeadCase{"drip", true, true, "no answer came within 8 s"}),
    [](const ::testing::TestParamInfo<EndlessHeadCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Steps, LinkFetchStallTest,
                         ::testing::Values(StallCase{"no_head", false, 2, "no answer came within 8 s"},
                                           StallCase{"no_more_body", true, 4, "nothing arrived for 8 s"}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST_F(LinkFetchTest, AtMostFourFetchesRunAtOnceAndTheRestWaitInOrder)
{
    QList<std::shared_ptr<TestHttp::Exchange>> held;
    plain.route(QStringLiteral("/slow"), [&](auto ex) { held.append(ex); });
    QList<Future<Fetched>> answers;
    for (int i = 0; i < 20; ++i)
        answers.append(share(LinkFetch::get(at(QStringLiteral("http://site.test/slow?%1").arg(i)), pageLimits())));

    waitUntil([&] { return held.size() == 4; });
    drainEvents();
    EXPECT_EQ(held.size(), 4);
    EXPECT_EQ(LinkFetch::running(), 4);
    EXPECT_EQ(LinkFetch::waiting(), 16);
    QSet<QByteArray> first;
    for (const auto& ex : held) first.insert(ex->target());
    EXPECT_EQ(first, (QSet<QByteArray>{"/slow?0", "/slow?1", "/slow?2", "/slow?3"}));

    // Each answer lets the next fetch in the order they were asked for.
    for (int answered = 0; answered < 20; ++answered) {
        held[answered]->reply(200, held[answered]->target());
        if (answered + 4 < 20) {
            waitUntil([&] { return held.size() == answered + 5; });
            EXPECT_EQ(held.back()->target(), "/slow?" + QByteArray::number(answered + 4));
        }
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(await(answers[i]).body, "/slow?" + QByteArray::number(i));
    EXPECT_EQ(held.size(), 20);
    EXPECT_EQ(LinkFetch::running(), 0);
}

}  // namespace
