#pragma once
// The host's side of the self-updater, the channel "velan_desktop/updates":
// which version runs and where downloads go ("installed"), checking and
// staging a downloaded release ("install"), and putting it in place and
// starting it ("restart"). At creation, or at its first need when asked to wait,
// it settles the previous update; at termination it puts a staged update in
// place for the next start.

#include "update_staging.h"
#include "velan/method_channel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace velan {
class BinaryMessenger;
class MethodChannel;
struct MethodCall;
class MethodResult;
}  // namespace velan

namespace velan::host {

class UpdatesChannel : public QObject {
    Q_OBJECT
public:
    // How long the install script waits: tries and the pause between them (seconds, as sleep reads them).
    struct Waits {
        int quitTries = 300;
        QString quitPause = QStringLiteral("0.2");
        int openTries = 240;
        QString openPause = QStringLiteral("0.5");
    };

    // What a restart does outside this object; tests replace parts of it.
    struct Hooks {
        // Renames; each gives 0 or the errno of its failure.
        std::function<int(const QString& a, const QString& b)> exchange;
        std::function<int(const QString& from, const QString& to)> move;
        QString shell = QStringLiteral("/bin/sh");
        qint64 pid = 0;                          // the process the script waits for; 0: this one
        std::function<void(int ms)> quitLater;  // ends the program normally after `ms`
        Waits waits;
    };

    // When the previous update is settled: at creation, or at the first call, termination or
    // settle() (the program's window asks once its first frame is on screen).
    enum class Settling { AtOnce, AtFirstNeed };

    explicit UpdatesChannel(BinaryMessenger* messenger, update::Places places = update::Places::ofThisProcess(),
                            QObject* parent = nullptr, Settling settling = Settling::AtOnce);
    ~UpdatesChannel() override;

    void setHooks(Hooks hooks);
    const update::Places& places() const { return m_places; }
    bool justUpdated()
    {
        settle();
        return m_justUpdated;
    }
    // Settles the previous update once; later calls do nothing. Waits for a settling already on a worker.
    void settle();
    // Settles it on a worker, its disk writes away from the window; calls wait for it, in order.
    void settleAway();
    const std::optional<update::Staged>& staged() const { return m_staged; }

    // Writes this start's marker and reads the pending record; true when this is the build it put in place.
    static bool settle(const update::Places& places);

    // Puts the staged update in place: the location of the old copy, or a refusal.
    struct Swapped {
        std::optional<QString> old;
        QString refusal;
    };
    Swapped swap();
    // "restarting", or why not.
    QString restart();
    // The termination handler: a staged update is put in place for the next start.
    void quitting();

    // The install script with its waits.
    static QString helper(const Waits& waits);
    static QString helper();

private:
    struct Waiting {
        MethodCall call;
        std::shared_ptr<MethodResult> result;
    };
    void asked(const MethodCall& call, std::shared_ptr<MethodResult> result);
    void answer(const MethodCall& call, std::shared_ptr<MethodResult> result);
    QVariant installed() const;
    void install(const QString& path, const QString& sha256, qint64 bytes, std::shared_ptr<MethodResult> result);

    update::Places m_places;
    std::unique_ptr<MethodChannel> m_channel;
    std::optional<update::Staged> m_staged;
    bool m_justUpdated = false;
    bool m_settled = false;
    std::shared_future<bool> m_settling;  // valid once a worker settles
    QList<Waiting> m_waiting;             // calls that came while it did
    Hooks m_hooks;
};

}  // namespace velan::host
