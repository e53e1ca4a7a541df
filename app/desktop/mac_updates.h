#pragma once
// The self-updater: reads the release feed, compares the release with the
// version the host reports as installed, downloads a newer one into the
// host's folder and hands it to the host's stager over "velan_desktop/updates";
// restarting into it is the host's job too. The desktop screens read its state
// and call `check` and `restart`; the update state map goes to `Sms.updates`.

#include "desktop/mac_release.h"
#include "velan/error.h"

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class BinaryMessenger;
class Timer;

enum class MacUpdatePhase { idle, checking, downloading, ready, restarting, manual, failed };

// What the host reports about the running copy.
struct InstalledMac {
    QString version;
    qint64 versionCode = 0;
    QString dir;  // where downloads go
};

// A failure with a text for the user.
class UpdateProblem : public Error {
public:
    using Error::Error;
};

// The host's stager.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    virtual QCoro::Task<std::optional<InstalledMac>> installed() = 0;
    // "ready", "manual: " and a reason, or why it was refused.
    virtual QCoro::Task<QString> install(QString path, qint64 bytes, QString sha256) = 0;
    // "restarting", or why not.
    virtual QCoro::Task<QString> restart() = 0;
};

// The stager over the host channel "velan_desktop/updates".
class ChannelUpdateHost : public UpdateHost {
public:
    static const QString channelName;

    // Without a messenger it uses App's host messenger.
    explicit ChannelUpdateHost(BinaryMessenger* messenger = nullptr) : m_messenger(messenger) {}

    // Nothing when the host does not serve the channel, answers nothing or fails.
    QCoro::Task<std::optional<InstalledMac>> installed() override;
    // "no answer" for nothing, "no installer" without a handler.
    QCoro::Task<QString> install(QString path, qint64 bytes, QString sha256) override;
    QCoro::Task<QString> restart() override;

private:
    BinaryMessenger* m_messenger;
};

class MacUpdates : public QObject {
    Q_OBJECT
public:
    // The product's feed.
    static const QUrl defaultFeed;
    static constexpr qint64 kPeriodMs = 21'600'000;
    static constexpr qint64 kConnectMs = 15'000;
    static constexpr qint64 kHeadMs = 20'000;
    static constexpr qint64 kFeedIdleMs = 20'000;
    static constexpr qint64 kDownloadIdleMs = 60'000;
    static constexpr qint64 kMostFeedBytes = MacRelease::kMostFeedBytes;

    // From "VELAN_DESK_UPDATES" and "VELAN_DESK_UPDATE_RESTART"; nothing when updates are off.
    static std::unique_ptr<MacUpdates> fromEnvironment(const QProcessEnvironment& environment,
                                                       std::shared_ptr<UpdateHost> host = nullptr);

    // No feed: the product's own; no host: the host channel.
    explicit MacUpdates(std::optional<QUrl> feed = std::nullopt, std::shared_ptr<UpdateHost> host = nullptr,
                        bool restartNow = false, QObject* parent = nullptr);
    ~MacUpdates() override;

    // Learns the installed version, then checks at once and every six hours.
    QCoro::Task<> start();
    // One check; never fails.
    QCoro::Task<> check();
    // Only when ready: asks the host to restart into the update.
    QCoro::Task<> restart();

    const QUrl& feed() const { return m_feed; }
    bool restartNow() const { return m_restartNow; }
    MacUpdatePhase phase() const { return m_phase; }
    const std::optional<InstalledMac>& installed() const { return m_installed; }
    const std::optional<MacRelease>& available() const { return m_available; }
    double progress() const { return m_progress; }
    const std::optional<QString>& problem() const { return m_problem; }
    const std::optional<QDateTime>& checkedAt() const { return m_checkedAt; }
    bool busy() const { return m_busy; }

    // What reading the feed came to: its release (nothing when none is published), or why the feed
    // could not be reached. An unreachable feed is the usual answer off line, so it is an answer and
    // not a thrown failure; a feed that answers wrongly fails with UpdateProblem.
    struct FeedRead {
        std::optional<MacRelease> release;
        std::optional<QString> unreachable;
    };
    QCoro::Task<FeedRead> read();
    // Downloads the release into the installed copy's folder: the file's path.
    QCoro::Task<QString> fetch(MacRelease release, InstalledMac installed);

    // The name a release's download is saved under.
    static QString fileName(qint64 versionCode);

Q_SIGNALS:
    // After every change of the phase, of `installed`, and every 1% of download progress.
    void changed();

private:
    void set(MacUpdatePhase phase, std::optional<QString> problem = std::nullopt);

    QUrl m_feed;
    std::shared_ptr<UpdateHost> m_host;
    bool m_restartNow;
    MacUpdatePhase m_phase = MacUpdatePhase::idle;
    std::optional<InstalledMac> m_installed;
    std::optional<MacRelease> m_available;
    double m_progress = 0;
    double m_toldProgress = 0;
    std::optional<QString> m_problem;
    std::optional<QDateTime> m_checkedAt;
    bool m_busy = false;
    Timer* m_period = nullptr;
};

// The phase as the update state names it ("installing" for restarting, "available" for manual).
QString phaseText(MacUpdatePhase phase);

// The update state map that the remote calls answer for "update": "disabled"
// without an updater or before the installed version is known.
QVariantMap macUpdateState(const MacUpdates* updates);

// Puts the update state on `Sms.updates` after every change of `updates`.
void publishUpdates(MacUpdates* updates);

}  // namespace velan
