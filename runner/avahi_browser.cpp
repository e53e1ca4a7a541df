// DNS-SD through the Avahi daemon, driven from Qt's event loop.

#include "avahi_address.h"
#include "service_browser.h"
#include "host_log.h"

#include <algorithm>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/watch.h>
#include <sys/time.h>
#include <algorithm>
#include <map>
#include <vector>

// Avahi's poll interface in the global namespace, as its header declares them.
struct AvahiWatch : QObject {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    // What watchGetEvents reports: the event being delivered while the callback runs, and 0 again
    // once it returns.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    QSocketNotifier* in = nullptr;
    QSocketNotifier* out = nullptr;
    // Set by watchFree. The object lives on until the loop deletes it, so late calls must check
    // this first.
    bool dead = false;

    // Enables exactly the asked directions. A socket is writable nearly all the time, so a write
    // notifier left on without need would keep the loop spinning.
    void setEvents(AvahiWatchEvent events)
    {
        in->setEnabled(events & AVAHI_WATCH_IN);
        out->setEnabled(events & AVAHI_WATCH_OUT);
    }
    void fire(AvahiWatchEvent event)
    {
        if (dead) return;
        happened = event;
        callback(this, fd, event, userdata);
        // The callback may have freed this watch; deleteLater keeps the memory valid long enough
        // for this check.
        if (!dead) happened = AvahiWatchEvent(0);
    }
};

// Avahi gives a timeout as an absolute wall-clock time, while QTimer wants a delay from now; arm()
// converts, and a null time disarms.
struct AvahiTimeout : QObject {
    QTimer timer;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;

    void arm(const struct timeval* tv)
    {
        timer.stop();
        if (!tv) return;
        struct timeval now;
        gettimeofday(&now, nullptr);
        // For a deadline at 10 s 200000 us and a clock at 9 s 700000 us this is 1000 + (-500000 /
        // 1000) = 500 ms.
        const qint64 ms = (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec) / 1000;
        // A deadline already past becomes 0 and fires on the next turn of the loop; the cap of one
        // day keeps the value within an int.
        timer.start(int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
    }
};

namespace velan::host {

namespace {

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->in = new QSocketNotifier(fd, QSocketNotifier::Read, w);
    w->out = new QSocketNotifier(fd, QSocketNotifier::Write, w);
    QObject::connect(w->in, &QSocketNotifier::activated, w, [w] { w->fire(AVAHI_WATCH_IN); });
    QObject::connect(w->out, &QSocketNotifier::activated, w, [w] { w->fire(AVAHI_WATCH_OUT); });
    // A new QSocketNotifier starts enabled, so the mask has to be applied before the loop runs
    // again.
    w->setEvents(events);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events)
{
    if (!w->dead) w->setEvents(events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w)
{
    // It may be freed from inside its own callback: let the loop delete it.
    w->dead = true;
    w->in->setEnabled(false);
    w->out->setEnabled(false);
    w->deleteLater();
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer.setSingleShot(true);
    // The callback is read from `t` when the timer fires, not captured here, which lets
    // timeoutFree replace it.
    QObject::connect(&t->timer, &QTimer::timeout, t, [t] { t->callback(t, t->userdata); });
    t->arm(tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { t->arm(tv); }

void timeoutFree(AvahiTimeout* t)
{
    t->timer.stop();
    // Deletion waits for the loop, and `userdata` may be gone before that, so nothing may reach
    // the old callback any more.
    t->callback = [](AvahiTimeout*, void*) {};
    t->deleteLater();
}

// The order is that of AvahiPoll's members, the unused userdata first. The client keeps a pointer
// to this table, so it must outlive every client.
const AvahiPoll kQtPoll = {nullptr, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree};

// "_velanmsg._tcp." becomes "_velanmsg._tcp", and "local." becomes "local".
QString dropFinalDot(QString s)
{
    while (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

// Sightings from onBrowse are grouped into services by key. The listener hears of a new service
// and asks for resolve(), whose resolvers answer in onResolve; it then reads the result through
// facts(). Everything runs in callbacks from the Qt loop, so there are no locks, but a listener
// call may come straight back into this object.
class AvahiBrowser : public ServiceBrowser {
public:
    ~AvahiBrowser() override { closeClient(); }

    void start(const QString& type, const QString& domain, Listener* listener) override
    {
        // These are set before the client opens, because onClient can run inside avahi_client_new
        // and reads them. They are kept for browsing again after a reconnect.
        m_type = dropFinalDot(type).toUtf8();
        m_domain = dropFinalDot(domain).toUtf8();
        m_listener = listener;
        openClient();
    }

    void resolve(const QString& key, int timeoutMs) override
    {
        auto it = m_services.find(key);
        if (it == m_services.end()) return;
        Service& s = it->second;
        s.wanted = true;
        // Starts a new round: an earlier success does not count for it. A resolver still running
        // is kept by startResolver, and the deadline starts over.
        s.foundThisRound = false;
        for (Instance& i : s.instances) startResolver(s, i);
        if (!s.deadline) {
            s.deadline = std::make_shared<QTimer>();
            s.deadline->setSingleShot(true);
            QObject::connect(s.deadline.get(), &QTimer::timeout, [this, key] { roundEnded(key); });
        }
        s.deadline->start(timeoutMs);
    }

    Facts facts(const QString& key) const override
    {
        Facts f;
        auto it = m_services.find(key);
        if (it == m_services.end()) return f;
        const Service& s = it->second;
        f.name = s.name;
        f.port = s.port;
        f.hostName = s.hostName;
        std::vector<const Instance*> resolved;
        for (const Instance& i : s.instances)
            if (!i.address.isEmpty()) resolved.push_back(&i);
        // Addresses come in the order they were last learned or changed, not in the order of the
        // sightings.
        std::sort(resolved.begin(), resolved.end(), [](auto a, auto b) { return a->order < b->order; });
        for (const Instance* i : resolved) f.addresses << i->address;
        return f;
    }

private:
    // One sighting of a service, on one pair of interface and protocol. `resolver` is set only
    // while a lookup runs; `address` outlasts a later failed round.
    struct Instance {
        AvahiIfIndex interface;
        AvahiProtocol protocol;
        AvahiServiceResolver* resolver = nullptr;
        QByteArray address;
        quint64 order = 0;
    };
    struct Service {
        QString name;
        // The bytes as Avahi reported them, handed back unchanged when resolving.
        QByteArray rawName, rawType, rawDomain;
        std::vector<Instance> instances;
        int port = -1;
        QString hostName;
        bool wanted = false;          // resolution was asked for
        bool foundThisRound = false;  // the current round resolved something
        std::shared_ptr<QTimer> deadline;
    };

    // Interface and protocol are left out on purpose, so that sightings of one service on several
    // networks share an entry.
    static QString keyOf(const char* name, const char* type, const char* domain)
    {
        return QString::fromUtf8(name) + QLatin1Char('\n') + QString::fromUtf8(type) + QLatin1Char('\n') +
               QString::fromUtf8(domain);
    }

    void openClient()
    {
        int error = 0;
        // No-fail: the client waits for the daemon and comes back when it restarts.
        m_client = avahi_client_new(&kQtPoll, AVAHI_CLIENT_NO_FAIL, &AvahiBrowser::onClient, this, &error);
        if (!m_client) qCWarning(lcDnsSd) << "the DNS-SD client could not start:" << avahi_strerror(error);
    }

    void closeClient()
    {
        // avahi_client_free also frees the client's browsers and resolvers, so freeing them here
        // as well would be a double free.
        for (auto& [key, s] : m_services) {
            if (s.deadline) s.deadline->stop();
            for (Instance& i : s.instances) i.resolver = nullptr;  // freed with the client
        }
        if (m_client) avahi_client_free(m_client);
        m_client = nullptr;
        m_browser = nullptr;
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<AvahiBrowser*>(userdata);
        if (!self->m_client) self->m_client = client;  // the first call comes from inside avahi_client_new
        // One browser per connection: forgetAll clears `m_browser` when the daemon goes, and the
        // next running state makes a new one.
        if (state == AVAHI_CLIENT_S_RUNNING && !self->m_browser) {
            self->m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                        self->m_type.constData(), self->m_domain.constData(),
                                                        AvahiLookupFlags(0), &AvahiBrowser::onBrowse, self);
        } else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
            // The daemon went away: what it reported is no longer known.
            self->forgetAll();
            if (state == AVAHI_CLIENT_FAILURE) {
                qCWarning(lcDnsSd) << "the DNS-SD daemon failed:" << avahi_strerror(avahi_client_errno(client));
                // A failed client cannot be used again, but it must not be freed inside its own
                // callback, so replacing it waits for the loop.
                QTimer::singleShot(0, &self->m_guard, [self] {
                    self->closeClient();
                    self->openClient();
                });
            }
        }
    }

    void forgetAll()
    {
        if (m_browser) avahi_service_browser_free(m_browser);
        m_browser = nullptr;
        // The keys are copied so that the listener is called after the map is empty: if it asks
        // for facts() then, it finds nothing stale.
        std::vector<QString> keys;
        for (auto& [key, s] : m_services) {
            if (s.deadline) s.deadline->stop();
            for (Instance& i : s.instances)
                if (i.resolver) avahi_service_resolver_free(i.resolver);
            keys.push_back(key);
        }
        m_services.clear();
        for (const QString& key : keys) m_listener->serviceRemoved(key);
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<AvahiBrowser*>(userdata);
        // Events that only report progress fall through; they carry no name to build a key from.
        if (event == AVAHI_BROWSER_NEW)
            self->instanceFound(interface, protocol, name, type, domain);
        else if (event == AVAHI_BROWSER_REMOVE)
            self->instanceRemoved(interface, protocol, name, type, domain);
        else if (event == AVAHI_BROWSER_FAILURE && self->m_client)
            qCWarning(lcDnsSd) << "browsing for phones failed:" << avahi_strerror(avahi_client_errno(self->m_client));
    }

    void instanceFound(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                       const char* domain)
    {
        const QString key = keyOf(name, type, domain);
        // Must be read before operator[] below, which inserts a missing key.
        const bool known = m_services.count(key) > 0;
        Service& s = m_services[key];
        for (const Instance& i : s.instances)
            if (i.interface == interface && i.protocol == protocol) return;
        if (!known) {
            s.name = QString::fromUtf8(name);
            s.rawName = name;
            s.rawType = type;
            s.rawDomain = domain;
        }
        // A first sighting is only announced, and the listener decides whether to resolve it. A
        // later one, say IPv6 after IPv4, starts its own resolver if resolution was already asked
        // for.
        Instance added;
        added.interface = interface;
        added.protocol = protocol;
        s.instances.push_back(added);
        // One service on several interfaces or protocols is one phone with several addresses.
        if (!known)
            m_listener->serviceFound(key);
        else if (s.wanted)
            startResolver(s, s.instances.back());
    }

    void instanceRemoved(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                         const char* domain)
    {
        const QString key = keyOf(name, type, domain);
        auto it = m_services.find(key);
        if (it == m_services.end()) return;
        Service& s = it->second;
        for (auto i = s.instances.begin(); i != s.instances.end(); ++i) {
            if (i->interface != interface || i->protocol != protocol) continue;
            if (i->resolver) avahi_service_resolver_free(i->resolver);
            s.instances.erase(i);
            break;
        }
        if (!s.instances.empty()) {
            if (s.port > 0) m_listener->serviceResolved(key);  // its address list changed
            return;
        }
        if (s.deadline) s.deadline->stop();
        // Erased before the listener is told, so that its look at the remaining services no longer
        // finds this one.
        m_services.erase(it);
        m_listener->serviceRemoved(key);
    }

    void startResolver(Service& s, Instance& i)
    {
        if (i.resolver || !m_client) return;
        // The protocol is passed twice: as the one to ask over and as the address family wanted,
        // so an IPv6 sighting yields an IPv6 address. If no resolver can be made, the deadline
        // still ends the round.
        i.resolver = avahi_service_resolver_new(m_client, i.interface, i.protocol, s.rawName.constData(),
                                                s.rawType.constData(), s.rawDomain.constData(), i.protocol,
                                                AvahiLookupFlags(0), &AvahiBrowser::onResolve, this);
    }

    static void onResolve(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                          const char* hostName, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                          AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<AvahiBrowser*>(userdata);
        const QString key = keyOf(name, type, domain);
        auto it = self->m_services.find(key);
        if (it == self->m_services.end()) {
            avahi_service_resolver_free(r);
            return;
        }
        Service& s = it->second;
        Instance* inst = nullptr;
        for (Instance& i : s.instances)
            if (i.resolver == r) inst = &i;
        // A resolver is used for one answer and then freed, whether it succeeded or not.
        avahi_service_resolver_free(r);
        if (!inst) return;
        inst->resolver = nullptr;
        if (event == AVAHI_RESOLVER_FOUND && address && port > 0) {
            s.port = port;
            s.hostName = QString::fromUtf8(hostName);
            const QByteArray sa = avahiSocketAddress(*address, interface, port);
            // With A at order 1 and B at 2, resolving A again unchanged keeps it first; if it
            // changed, it gets 3 and moves behind B.
            if (inst->address != sa) {
                inst->address = sa;
                inst->order = ++self->m_order;
            }
            s.foundThisRound = true;
            self->m_listener->serviceResolved(key);
            return;
        }
        // A round fails early once every resolver has failed.
        for (const Instance& i : s.instances)
            if (i.resolver) return;
        // With two resolvers, the first failure returns above because the other still runs; the
        // second gets here and reports without waiting for the deadline.
        if (!s.foundThisRound) self->roundEnded(key);
    }

    // Reached from the deadline or from the last failure. Freeing the leftover resolvers lets the
    // next round start new ones.
    void roundEnded(const QString& key)
    {
        auto it = m_services.find(key);
        if (it == m_services.end()) return;
        Service& s = it->second;
        if (s.deadline) s.deadline->stop();
        for (Instance& i : s.instances) {
            if (i.resolver) avahi_service_resolver_free(i.resolver);
            i.resolver = nullptr;
        }
        if (!s.foundThisRound) m_listener->serviceNotResolved(key);
    }

    QByteArray m_type;
    QByteArray m_domain;
    Listener* m_listener = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    // References into a std::map survive other insertions, which the listener's calls back into
    // this object rely on.
    std::map<QString, Service> m_services;
    quint64 m_order = 0;
    QObject m_guard;  // context of deferred work, gone with the browser
};

}  // namespace

std::unique_ptr<ServiceBrowser> makeAvahiBrowser()
{
    return std::make_unique<AvahiBrowser>();
}

}  // namespace velan::host
