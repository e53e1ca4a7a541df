#pragma once
// DNS-SD browsing as the bonjour channel uses it: one search for one service
// type, found services named by a key, resolution on demand.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace velan::host {

class ServiceBrowser {
public:
    // Calls from the browser, on the main thread.
    struct Listener {
        virtual ~Listener() = default;
        virtual void serviceFound(const QString& key) = 0;
        virtual void serviceRemoved(const QString& key) = 0;
        virtual void serviceResolved(const QString& key) = 0;
        virtual void serviceNotResolved(const QString& key) = 0;
    };

    // What is known of a found service.
    struct Facts {
        QString name;
        int port = -1;                // not greater than 0 until resolved
        QList<QByteArray> addresses;  // socket address structures, in order of resolution
        QString hostName;             // empty until resolved
    };

    virtual ~ServiceBrowser() = default;
    // Starts the search; its own failures are not reported.
    virtual void start(const QString& type, const QString& domain, Listener* listener) = 0;
    // Answers serviceResolved, or serviceNotResolved after at most `timeoutMs`.
    virtual void resolve(const QString& key, int timeoutMs) = 0;
    virtual Facts facts(const QString& key) const = 0;
};

using ServiceBrowserFactory = std::function<std::unique_ptr<ServiceBrowser>()>;

// The system's browser: Avahi over the system bus.
std::unique_ptr<ServiceBrowser> makeAvahiBrowser();

}  // namespace velan::host
