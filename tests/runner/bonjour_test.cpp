// DNS-SD browsing and the bonjour event channel: the channel logic against a
// fake browser, and the whole path against a real Avahi daemon on loopback.

#include "avahi_address.h"
#include "desk_channels.h"
#include "run_task.h"
#include "test_services.h"

#include "velan/app_entry.h"
#include "velan/event_channel.h"
#include "velan/method_channel.h"

#include <QHostAddress>
#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

using velan::host::DeskChannels;
using velan::host::ServiceBrowser;
using namespace velan;

namespace {

// Packs an address and port into the raw bytes of a sockaddr_in, the form in which a browser hands
// addresses to the channel. The port is stored in network byte order; the channel later turns the
// bytes back into text such as 192.168.1.20.
QByteArray ipv4(const char* text, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, text, &sa.sin_addr);
    return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
}

// The IPv6 form of the same packing. The scope is an interface index in host byte order, and 0
// means no interface: fe80::1 with the index of lo is shown as fe80::1%lo.
QByteArray ipv6(const char* text, int port, uint32_t scope = 0)
{
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(uint16_t(port));
    sa.sin6_scope_id = scope;
    inet_pton(AF_INET6, text, &sa.sin6_addr);
    return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
}

// Stands in for the network. It records what the channel asks for and reports nothing by itself: a
// test first puts facts in known, then calls the listener, and the channel comes back to read
// those facts by key.
class FakeBrowser : public ServiceBrowser {
public:
    void start(const QString& t, const QString& d, Listener* l) override
    {
        type = t;
        domain = d;
        listener = l;
    }
    void resolve(const QString& key, int timeoutMs) override { resolves << qMakePair(key, timeoutMs); }
    // A key without an entry gives default facts, not an error.
    Facts facts(const QString& key) const override { return known.value(key); }

    QString type, domain;
    Listener* listener = nullptr;
    QList<QPair<QString, int>> resolves;
    QHash<QString, Facts> known;
};

// Builds the facts of one service. The tests use a port of -1 or 0 with no addresses for a service
// that is found but not yet resolved.
ServiceBrowser::Facts phone(const QString& name, int port, QList<QByteArray> addresses, const QString& host = {})
{
    ServiceBrowser::Facts f;
    f.name = name;
    f.port = port;
    f.addresses = std::move(addresses);
    f.hostName = host;
    return f;
}

// App's side of the two channels, listening to the bonjour stream.
class Bonjour : public ::testing::Test {
protected:
    // The desk gets a factory, not a browser, so browser stays null until the first browse call.
    // The desk owns what the factory returns; the fixture keeps a borrowed pointer to the newest
    // one.
    void SetUp() override
    {
        desk = std::make_unique<DeskChannels>(messenger.hostSide(), nullptr, [this] {
            auto b = std::make_unique<FakeBrowser>();
            browser = b.get();
            ++browsersMade;
            return b;
        });
        // Delayed work is stored instead of timed, so a test runs a retry by hand without waiting
        // for it.
        desk->setScheduler([this](int ms, std::function<void()> fn) { scheduled.push_back({ms, std::move(fn)}); });
    }
    void listen()
    {
        // The channel object is a temporary; the returned subscription is what keeps the events
        // coming and has to be stored.
        subscription = EventChannel(channel_names::kBonjour, messenger.appSide())
                           .listen([this](const QVariant& e) { events << e.toList(); });
        // Subscribing travels through the messenger, so pending messages are delivered before the
        // test goes on.
        test::drainEvents();
    }
    void call(const QString& method) { test::runTask(system.invoke(method)); }
    // The listener as the browser sees it, that is, the channel object.
    ServiceBrowser::Listener* channel() { return browser->listener; }

    // Declared first and so destroyed last, because the desk and the system channel are both built
    // on its two sides.
    Messenger messenger;
    MethodChannel system{channel_names::kSystem, messenger.appSide()};
    std::unique_ptr<DeskChannels> desk;
    FakeBrowser* browser = nullptr;
    int browsersMade = 0;
    // Entries stay after they are run, so index 0, 1, 2 is the order in which the delays were
    // requested.
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    std::shared_ptr<EventSubscription> subscription;
    QList<QVariantList> events;
};

TEST_F(Bonjour, BrowsesForThePhoneServiceAndResolvesWhatItFinds)
{
    listen();
    call("browse");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->type, "_velanmsg._tcp.");
    EXPECT_EQ(browser->domain, "local.");

    // Drops whatever subscribing and starting the search sent, so that the emptiness check below
    // speaks for serviceFound alone.
    events.clear();
    browser->known["a"] = phone("Ada's phone", -1, {});
    channel()->serviceFound("a");
    test::drainEvents();
    ASSERT_EQ(browser->resolves.size(), 1);
    EXPECT_EQ(browser->resolves[0], qMakePair(QString("a"), 5000));
    EXPECT_TRUE(events.isEmpty()) << "a service is first reported once resolved";

    // The facts must change before serviceResolved is called, since that call carries only the key
    // and the channel looks the rest up.
    browser->known["a"] = phone("Ada's phone", 5050, {ipv4("192.168.1.20", 5050), ipv6("fd00::20", 5050)});
    channel()->serviceResolved("a");
    test::drainEvents();
    ASSERT_EQ(events.size(), 1);
    // The event holds addresses as plain text in the order the browser gave them; the port is its
    // own entry, a qint64.
    const QVariantList expected{QVariantMap{{"name", "Ada's phone"},
                                            {"port", qint64(5050)},
                                            {"addresses", QVariantList{"192.168.1.20", "fd00::20"}}}};
    EXPECT_EQ(events.last(), expected);
}

TEST_F(Bonjour, EventsCarryTheWholeListAndSkipWhatCannotBeReached)
{
    listen();
    call("browse");
    const uint32_t lo = if_nametoindex("lo");
    // Four services, two of them unreachable: one has no port or address yet, the other has a port
    // but neither an address nor a host name.
    browser->known["unresolved"] = phone("Still resolving", 0, {});
    browser->known["scoped"] = phone("Scoped", 7000, {ipv6("fe80::1", 7000, lo)});
    browser->known["named"] = phone("Named only", 7001, {QByteArray("not an address")}, "phone.local");
    browser->known["nothing"] = phone("Nowhere", 7002, {});
    for (const char* key : {"unresolved", "scoped", "named", "nothing"}) channel()->serviceFound(key);
    // Only one key is announced as resolved, yet the event also lists the named one, because an
    // event is built from the current facts of the services found so far.
    channel()->serviceResolved("scoped");
    test::drainEvents();

    ASSERT_FALSE(events.isEmpty());
    const QVariantList list = events.last();
    // The two reachable services keep the order in which they were found.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap()["addresses"], QVariantList{"fe80::1%lo"});
    EXPECT_EQ(list[1].toMap()["name"], "Named only");
    // Bytes that are no socket address are passed over, and the host name takes their place.
    EXPECT_EQ(list[1].toMap()["addresses"], QVariantList{"phone.local"});

    channel()->serviceRemoved("scoped");
    channel()->serviceRemoved("named");
    // The two unreachable services are still known to the channel at this point, but they do not
    // count for the list.
    test::drainEvents();
    EXPECT_EQ(events.last(), QVariantList()) << "removing the last reachable phone sends an empty list";
}

// What Avahi resolved, as the phone list names it: only a link-local IPv6 address keeps its interface.
TEST_F(Bonjour, OnlyALinkLocalAddressCarriesItsInterface)
{
    struct Case {
        const char* address;
        AvahiIfIndex interface;
        QString shown;
    };
    const AvahiIfIndex lo = AvahiIfIndex(if_nametoindex("lo"));
    // if_nametoindex answers 0 when there is no such interface, and the cases that expect %lo
    // would then mean nothing.
    ASSERT_GT(lo, 0);
    const QList<Case> cases{
        {"192.168.1.20", lo, "192.168.1.20"},
        {"fe80::20", lo, "fe80::20%lo"},
        {"fe80::21", AVAHI_IF_UNSPEC, "fe80::21"},
        {"2001:db8::20", lo, "2001:db8::20"},
        {"fd00::20", lo, "fd00::20"},
        {"::1", lo, "::1"},
    };
    listen();
    call("browse");
    for (int i = 0; i < cases.size(); ++i) {
        AvahiAddress parsed{};
        ASSERT_NE(avahi_address_parse(cases[i].address, AVAHI_PROTO_UNSPEC, &parsed), nullptr) << cases[i].address;
        // The key is also the service's name, so the check below gets from a listed name back to
        // its case, whatever the order of the list.
        const QString key = QString::number(i);
        browser->known[key] = phone(key, 7000, {velan::host::avahiSocketAddress(parsed, cases[i].interface, 7000)});
        channel()->serviceFound(key);
    }
    // One announcement is enough for the six cases, as the event carries the whole list.
    channel()->serviceResolved("0");
    test::drainEvents();

    ASSERT_FALSE(events.isEmpty());
    const QVariantList list = events.last();
    ASSERT_EQ(list.size(), cases.size());
    for (const QVariant& item : list) {
        const QVariantMap service = item.toMap();
        const Case& c = cases[service["name"].toString().toInt()];
        EXPECT_EQ(service["addresses"], QVariantList{c.shown}) << c.address;
    }

    // A routable address found on two interfaces is one address.
    AvahiAddress global{};
    ASSERT_NE(avahi_address_parse("2001:db8::20", AVAHI_PROTO_UNSPEC, &global), nullptr);
    // Equality is on the raw bytes, so it holds only if the interface number is left out of them.
    // The numbers 2 and 3 need not exist on the machine.
    EXPECT_EQ(velan::host::avahiSocketAddress(global, 2, 7000), velan::host::avahiSocketAddress(global, 3, 7000));
}

// Nobody listens to the stream here: resolving and retrying go on without a subscriber.
TEST_F(Bonjour, AFailedResolutionIsRetriedThreeSecondsLaterWhileListed)
{
    call("browse");
    browser->known["a"] = phone("A", -1, {});
    channel()->serviceFound("a");
    channel()->serviceNotResolved("a");
    // The failure does not resolve again at once. The first request came from serviceFound, and
    // the second appears only when the stored callback is run, again with a limit of 5000 ms.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, 3000);
    scheduled[0].second();
    ASSERT_EQ(browser->resolves.size(), 2);
    EXPECT_EQ(browser->resolves[1].second, 5000);

    // Gone from the list by the time the retry comes: nothing happens.
    channel()->serviceNotResolved("a");
    channel()->serviceRemoved("a");
    // The callback looks at the list when it runs, not when it was scheduled, so the count stays
    // at 2.
    scheduled[1].second();
    EXPECT_EQ(browser->resolves.size(), 2);

    // Nor after browsing stopped.
    channel()->serviceFound("a");
    channel()->serviceNotResolved("a");
    call("stopBrowsing");
    // The desk owns the fake and may have let it go on stopBrowsing, so the test does not read
    // resolves again; it passes if the late callback runs without crashing.
    scheduled[2].second();
    SUCCEED();
}

TEST_F(Bonjour, ANewListenerHearsTheCurrentListAtOnce)
{
    // Browsing starts before anyone listens, so the later listener can only learn of the phone
    // from the list the desk keeps.
    call("browse");
    browser->known["a"] = phone("A", 5050, {ipv4("10.0.0.2", 5050)});
    channel()->serviceFound("a");
    channel()->serviceResolved("a");
    listen();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].size(), 1);

    subscription.reset();  // cancel
    // The cancellation has to reach the desk before the next announcement, or that event might
    // still count as heard.
    test::drainEvents();
    channel()->serviceResolved("a");
    test::drainEvents();
    EXPECT_EQ(events.size(), 1) << "without a listener events are dropped";

    listen();
    // Exactly one more event: the new listener gets the current list once, and the announcement
    // made while nobody listened is not replayed.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].size(), 1);
}

TEST_F(Bonjour, BrowseTwiceSearchesOnceAndStopThenBrowseStartsAfresh)
{
    listen();
    call("browse");
    call("browse");
    // A second browse during a running search leaves it in place and does not call the factory.
    EXPECT_EQ(browsersMade, 1);
    browser->known["a"] = phone("A", 5050, {ipv4("10.0.0.2", 5050)});
    channel()->serviceFound("a");
    channel()->serviceResolved("a");
    test::drainEvents();
    // The count is taken with the phone already listed, so an empty list sent by the stop or the
    // restart would show as one more event.
    const qsizetype before = events.size();

    call("stopBrowsing");
    EXPECT_FALSE(desk->browsing());
    call("browse");
    test::drainEvents();
    EXPECT_EQ(browsersMade, 2);
    EXPECT_EQ(events.size(), before) << "no empty event between stop and a new search";
    // Sends the current list on demand, which shows that the phone of the earlier search was not
    // carried over.
    desk->publish();
    test::drainEvents();
    EXPECT_EQ(events.last(), QVariantList()) << "the new search starts with an empty list";
}

// ---- through a real Avahi daemon

// Publishes one phone service on the loopback interface, from its own Avahi client.
class LoopbackPhone {
public:
    // Sets up the client and the service before the poll thread starts. With no daemon to talk to,
    // the client is null and the constructor returns early, leaving ok() false.
    LoopbackPhone(const QByteArray& name, uint16_t port) : m_name(name), m_port(port)
    {
        m_poll = avahi_threaded_poll_new();
        int error = 0;
        m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), nullptr, nullptr, &error);
        if (!m_client) return;
        avahi_threaded_poll_lock(m_poll);
        m_group = avahi_entry_group_new(m_client, nullptr, nullptr);
        const int lo = int(if_nametoindex("lo"));
        // Each step runs only if the one before it worked. Publishing on the loopback interface
        // over IPv4 alone keeps the phone off the real network and is why the test expects
        // 127.0.0.1.
        m_ok = m_group &&
               avahi_entry_group_add_service(m_group, lo, AVAHI_PROTO_INET, AvahiPublishFlags(0), m_name.constData(),
                                             "_velanmsg._tcp", nullptr, nullptr, m_port, nullptr) == 0 &&
               avahi_entry_group_commit(m_group) == 0;
        avahi_threaded_poll_unlock(m_poll);
        avahi_threaded_poll_start(m_poll);
    }
    // The order matters: the thread is stopped first so nothing runs during the teardown, then the
    // client is freed together with its entry group, and last the poll object that the client was
    // using.
    ~LoopbackPhone()
    {
        if (m_poll) avahi_threaded_poll_stop(m_poll);
        if (m_client) avahi_client_free(m_client);
        if (m_poll) avahi_threaded_poll_free(m_poll);
    }
    bool ok() const { return m_ok; }
    // The poll thread is running by now, so its lock must be held around the change. A reset takes
    // the service back but keeps the group for the destructor of the client.
    void withdraw()
    {
        avahi_threaded_poll_lock(m_poll);
        avahi_entry_group_reset(m_group);
        avahi_threaded_poll_unlock(m_poll);
    }

private:
    QByteArray m_name;
    uint16_t m_port;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    bool m_ok = false;
};

TEST(BonjourAvahi, APhonePublishedOnLoopbackIsFoundResolvedAndRemoved)
{
    const QString why = test::useTestAvahi();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();

    // The process id sets this phone apart from those of other test runs that share the daemon.
    const QByteArray name = "Velan test phone " + QByteArray::number(getpid());
    Messenger messenger;
    // No factory is passed, so the desk uses its own browser and the whole path to Avahi is
    // exercised.
    DeskChannels desk(messenger.hostSide());
    QList<QVariantList> events;
    auto sub = EventChannel(channel_names::kBonjour, messenger.appSide()).listen([&](const QVariant& e) {
        events << e.toList();
    });
    MethodChannel system(channel_names::kSystem, messenger.appSide());
    test::runTask(system.invoke("browse"));

    // Published after the search began, so the phone has to be noticed as a new arrival.
    LoopbackPhone published(name, 5050);
    ASSERT_TRUE(published.ok());
    // Picks this test's phone out of the list by name and gives an empty map if it is not there,
    // so other services on the machine do no harm.
    auto ours = [&](const QVariantList& list) {
        for (const QVariant& v : list)
            if (v.toMap()["name"].toString() == QString::fromUtf8(name)) return v.toMap();
        return QVariantMap();
    };
    test::waitUntil([&] { return !events.isEmpty() && !ours(events.last()).isEmpty(); }, 20000, "the phone's event");
    const QVariantMap found = ours(events.last());
    EXPECT_EQ(found["port"], qint64(5050));
    EXPECT_TRUE(found["addresses"].toList().contains("127.0.0.1")) << found["addresses"].toStringList().join(',').toStdString();

    published.withdraw();
    // Other phones may remain, so the wait is for this name to vanish and not for an empty list.
    test::waitUntil([&] { return ours(events.last()).isEmpty(); }, 20000, "the phone's removal");
}

}  // namespace
