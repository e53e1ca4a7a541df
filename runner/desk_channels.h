#pragma once
// The host's general service point for App: the system channel
// "velan_desktop/system" and the DNS-SD event channel "velan_desktop/bonjour".

#include "service_browser.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace velan {
class BinaryMessenger;
class EventSink;
class MethodChannel;
class EventChannel;
struct MethodCall;
class MethodResult;
}  // namespace velan

namespace velan::host {

class HostMedia;

class DeskChannels : public QObject, private ServiceBrowser::Listener {
    Q_OBJECT
public:
    // Serves both channels on `messenger`; dialogs open over `window`.
    explicit DeskChannels(BinaryMessenger* messenger, QWidget* window = nullptr,
                          ServiceBrowserFactory browsers = makeAvahiBrowser);
    ~DeskChannels() override;

    // DNS-SD.
    void browse();
    void stopBrowsing();
    void publish();
    bool browsing() const { return bool(m_browser); }

    // Delayed work (the resolution retry); tests run it on their own clock.
    using Scheduler = std::function<void(int ms, std::function<void()>)>;
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }

    // The keychain service name, computed once per process.
    static QString service();

    // The keychain (Secret Service); each answers later on the main thread.
    static void keychainRead(const QString& account, std::function<void(QVariant)> done);
    static void keychainWrite(const QString& account, const QString& value, std::function<void(bool)> done);
    static void keychainDelete(const QString& account, std::function<void(bool)> done);

    // The picture panel; answers the chosen paths, at most max(most, 1) of them, or none when cancelled.
    void pickPictures(qint64 most, std::function<void(QStringList)> done);
    static QFileDialog* makePictureDialog(QWidget* parent, qint64 most);

    // The computer's pretty name from `machineInfo`, else the host name.
    static QString computerName(const QString& machineInfo = QStringLiteral("/etc/machine-info"));

    static constexpr int kResolveTimeoutMs = 5000;
    static constexpr int kRetryMs = 3000;

private:
    class Stream;
    // Playback progress of the opened media library goes back to App from here.
    void hearMedia(HostMedia* media);
    void handle(const MethodCall& call, std::shared_ptr<MethodResult> result);
    static QVariantMap serviceMap(const ServiceBrowser::Facts& facts);

    void serviceFound(const QString& key) override;
    void serviceRemoved(const QString& key) override;
    void serviceResolved(const QString& key) override;
    void serviceNotResolved(const QString& key) override;

    std::unique_ptr<MethodChannel> m_system;
    std::unique_ptr<EventChannel> m_found;
    std::shared_ptr<EventSink> m_sink;
    std::unique_ptr<ServiceBrowser> m_browser;
    QStringList m_services;
    ServiceBrowserFactory m_browsers;
    Scheduler m_schedule;
    QPointer<QWidget> m_window;
    bool m_heard = false;  // playback progress comes here
};

}  // namespace velan::host
