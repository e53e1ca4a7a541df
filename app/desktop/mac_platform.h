#pragma once
// App's side of the host's system channel and of its DNS-SD event channel.
// Each wrapper decides what its caller gets when the host answers nothing,
// has no handler, or fails, so that callers do not see the channel's own
// failures except where a wrapper says so.

#include "desktop/link/paired_phone.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class EventSubscription;

class MacPlatform {
public:
    static const QString channelName;  // "velan_desktop/system"
    static const QString keyAccount;    // "pairing-key"

    // The host's name for this computer, else the system's host name made readable.
    static QCoro::Task<QString> computerName();
    // `computerName`'s fallback from a host name: ".local" dropped, hyphens as blanks.
    static QString readableHostName(const QString& hostName);

    // The keychain item of `account` (the pairing key's unless said).
    static QCoro::Task<std::optional<QString>> keyRead(QString account = keyAccount);
    // False when the host did not store it; the old item, if any, then stays as it was.
    static QCoro::Task<bool> keyWrite(QString value, QString account = keyAccount);
    static QCoro::Task<> keyDelete();

    static QCoro::Task<QStringList> pickPictures();
    // Opens the system's emoji palette; false when the host says this system has none.
    static QCoro::Task<bool> emoji();

    // The recorder's status map. An absent recorder gives {"ok": false, "error": ...};
    // other failures of the call are thrown.
    static QCoro::Task<QVariantMap> voiceStart(qint64 byteLimit);
    static QCoro::Task<QVariantMap> voiceLevel();
    static QCoro::Task<> voiceCancel();
    static QCoro::Task<std::optional<QByteArray>> voiceStop();
    static QCoro::Task<> voiceHalt();
    // Nothing while playing, else the host's refusal; other failures of the call are thrown.
    static QCoro::Task<std::optional<QString>> voicePlay(qint64 part, QByteArray bytes);
    static QCoro::Task<> voicePause();
    static QCoro::Task<qint64> voiceLength(QByteArray bytes);

    static QCoro::Task<std::optional<QVariantMap>> videoPreview(qint64 part, QByteArray bytes, QString ext);
    // Nothing when the player opened, else the host's refusal; other failures of the call are thrown.
    static QCoro::Task<std::optional<QString>> videoPlay(qint64 part, QByteArray bytes, QString ext);

    // The host's "voice" calls (playback progress) go to `onVoice`; installing again replaces it.
    static void listenToVoice(std::function<void(const QVariantMap&)> onVoice);

    // Asks the host to browse for phones; failures are ignored.
    static QCoro::Task<> browse();
};

// The phones that the host's DNS-SD browsing finds, as link addresses.
class BonjourFinder {
public:
    static const QString channelName;  // "velan_desktop/bonjour"

    BonjourFinder();
    ~BonjourFinder();
    BonjourFinder(const BonjourFinder&) = delete;
    BonjourFinder& operator=(const BonjourFinder&) = delete;

    // The current addresses, replaced whole on every event.
    const QList<Peer>& peers() const { return m_peers; }
    // Runs after every event; the phone link looks for the phone from it.
    std::function<void()> onChange;

    // Listens to the host's events (once) and asks it to browse.
    void start();

    // The peers of one event: the host's whole list of resolved services.
    static QList<Peer> peersOf(const QVariant& event);

private:
    void onEvent(const QVariant& event);

    QList<Peer> m_peers;
    std::shared_ptr<EventSubscription> m_subscription;
    std::shared_ptr<bool> m_alive;
};

}  // namespace velan
