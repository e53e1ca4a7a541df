#pragma once
// The phone facade: every phone operation by name, the streams on which the
// phone's changes are announced, and the small caches of fetched media.
//
// Each wrapper reads the installed calls object at the moment of the call,
// sends the operation with its argument map and turns the answer into its
// result (one `sms_answer::forward` each, core/sms_answer.h). Failures of the calls object reach the caller unchanged;
// an answer of the wrong kind fails with `TypeError`.

#include "core/model.h"
#include "core/sms_calls.h"

#include "velan/broadcast.h"
#include "velan/future.h"

#include <QMap>
#include <QStringList>
#include <memory>

namespace velan {

namespace test {
class SmsTestPeer;
}

// The friend network's identity kept on the phone.
struct NetIdentity {
    QString id;
    QByteArray key;
};

// A friend-network peer kept on the phone.
struct NetPeerRow {
    QString address;
    QString id;
    QByteArray key;
};

// The answer of scanning a pairing code on the phone.
struct PairingScan {
    bool denied = false;
    std::optional<QString> text;
};

struct DevLog {
    QStringList lines;
    QString report;
};

// A contact search hit: text keys to texts or nothing.
using ContactFields = QMap<QString, std::optional<QString>>;

class Sms {
public:
    static Sms& instance();

    // The installed calls object: the phone channel until the desktop start-up installs its own.
    static std::shared_ptr<SmsCalls> calls();
    static void setCalls(std::shared_ptr<SmsCalls> calls);
    // The phone build's calls object over the channel "velan_dovadarev/sms".
    static std::shared_ptr<SmsCalls> phoneChannel();
    // True when the installed calls object is the phone channel (the phone build).
    static bool onPhone();

    // Whether the phone can do `name` (a capability name).
    static bool can(const QString& name);

    // Streams.
    Broadcast<qint64>& changes() { return m_changes; }  // a thread id, or -1 for everything
    Broadcast<UpdateState>& updates() { return m_updates; }
    Broadcast<Nothing>& pairingChanges() { return m_pairingChanges; }
    Broadcast<VoicePlayback>& playback() { return m_playback; }
    Broadcast<Nothing>& recordingFull() { return m_recordingFull; }
    Broadcast<Nothing>& recordingDropped() { return m_recordingDropped; }

    // --- Conversations, messages and contacts ---
    QCoro::Task<ConversationPage> conversationsPage(qint64 limit = 0, qint64 offset = 0, bool pinned = false,
                                                    bool archived = false);
    QCoro::Task<std::optional<Conversation>> conversation(qint64 thread);
    QCoro::Task<QList<Message>> messages(qint64 thread, qint64 limit);
    QCoro::Task<QList<Person>> people(qint64 thread);
    QCoro::Task<std::optional<QString>> draft(qint64 thread);
    QCoro::Task<qint64> archivedCount();
    QCoro::Task<MmsStatus> mmsStatus();

    QCoro::Task<> markRead(qint64 thread);
    QCoro::Task<> setDraft(qint64 thread, QString text);
    QCoro::Task<> setOpenThread(std::optional<qint64> thread);
    QCoro::Task<qint64> send(QStringList addresses, QString body, QStringList attachments = {});
    QCoro::Task<qint64> sendSticker(QStringList addresses, QByteArray picture, QString name);
    QCoro::Task<qint64> threadFor(QStringList addresses);
    QCoro::Task<> threadFlag(QString name, qint64 thread, bool on);
    QCoro::Task<> setThreadName(qint64 thread, QString name);
    QCoro::Task<> archive(qint64 thread, bool archived);
    QCoro::Task<> deleteThread(qint64 thread);
    QCoro::Task<> deleteThreads(QList<qint64> threads);
    QCoro::Task<> deleteMessage(Message message);
    QCoro::Task<> editMessage(Message message, QString body);
    QCoro::Task<> resendMms(qint64 id, std::optional<QString> body);
    QCoro::Task<> retryDownload(Message message);
    QCoro::Task<qint64> mmsRetry();

    // Cached, the most recent within `kRecentLimit` and `kRecentBytes`: later and concurrent
    // requests for the same key share one answer.
    Future<std::optional<QByteArray>> part(qint64 id);
    Future<std::optional<QByteArray>> photo(QString uri);
    QCoro::Task<QStringList> pickImages();

    QCoro::Task<Person> contact(QString address);
    QCoro::Task<QList<ContactFields>> searchContacts(QString query);
    QCoro::Task<QList<Person>> blockedNumbers();
    QCoro::Task<> setBlocked(QString address, bool blocked);

    QCoro::Task<bool> velanPeers(QStringList addresses);
    QCoro::Task<> shareBackground(QStringList addresses, qint64 thread, QString raw);
    QCoro::Task<std::optional<QString>> importBackground(QString uri, QString name);
    QCoro::Task<> deleteBackground(QString name);

    QCoro::Task<std::optional<QString>> summarize(QString text);  // the phone build only

    // --- Voice, video, encryption and the friend network ---
    QCoro::Task<std::optional<qint64>> startVoice();  // the limit in seconds; nothing: not allowed
    QCoro::Task<double> voiceLevel();
    QCoro::Task<> cancelVoice();
    QCoro::Task<qint64> sendVoice(QStringList addresses);
    QCoro::Task<> playVoice(qint64 part);
    QCoro::Task<> pauseVoice();
    QCoro::Task<> stopVoice();
    Future<Millis> voiceLength(qint64 part);  // any failure answers zero
    Future<VideoPreview> videoPreview(Attachment attachment);  // any failure answers the empty preview
    QCoro::Task<> playVideo(Attachment attachment);
    // False when this system has no palette of its own to open.
    QCoro::Task<bool> emojiPanel();

    QCoro::Task<QVariantMap> voiceSync(QVariantMap what);

    QCoro::Task<E2eState> e2e(QString address);
    QCoro::Task<QList<E2eState>> e2eList();
    QCoro::Task<std::optional<QString>> e2eMine();
    QCoro::Task<E2eState> e2eOffer(QString address);
    QCoro::Task<> e2eOff(QString address);
    QCoro::Task<> e2eVerify(QString address, bool verified);
    QCoro::Task<> e2ePlainSeen(QString address);
    QCoro::Task<> e2eReset();
    QCoro::Task<> friendSet(QString address, QString state);

    QCoro::Task<NetIdentity> netIdentity();
    QCoro::Task<QList<NetPeerRow>> netPeers();
    QCoro::Task<qint64> netTextOut(QString address, QString body);
    QCoro::Task<> netTextState(qint64 id, QString state);
    QCoro::Task<> netTextDrop(qint64 id);
    QCoro::Task<QString> groupDraft(QString id, QString name, QStringList addresses);
    QCoro::Task<QString> groupMember(QString address);
    QCoro::Task<> groupNote(QString id, QString body);
    QCoro::Task<QVariantMap> groupSave(QString state);
    QCoro::Task<qint64> groupTextOut(QString id, QString body);
    QCoro::Task<> groupTextState(qint64 row, QString state);
    QCoro::Task<> buddiesKeep(QString json);  // the phone build only
    QCoro::Task<QVariantMap> me(QVariantMap what);

    // --- The phone, pairing, preferences, updates and the developer log ---
    QCoro::Task<SmsStatus> status();
    QCoro::Task<SmsStatus> requestPermissions();
    QCoro::Task<bool> requestDefault();
    QCoro::Task<Arriving> arriving();
    QCoro::Task<bool> keyboardHere();
    QCoro::Task<std::optional<QString>> ownNumber();
    QCoro::Task<> setOwnNumber(QString number);
    QCoro::Task<> notificationSettings();
    QCoro::Task<> openAppInfo();
    QCoro::Task<> openDefaultApps();
    QCoro::Task<> openRcsOff();
    QCoro::Task<std::optional<bool>> openBridgeAccess();
    QCoro::Task<bool> openLink(QString url);
    QCoro::Task<> shareText(QString text);

    // The phone build only; here they answer at once without a call.
    QCoro::Task<bool> addEvent(QString title, QDateTime begin, bool allDay, QString notes);
    QCoro::Task<bool> remind(qint64 thread, QString title, QString body, QDateTime at);
    QCoro::Task<bool> openMap(QString place);
    QCoro::Task<bool> addContact(QString address);
    QCoro::Task<> dial(QString address);

    QCoro::Task<PairingState> pairing();
    QCoro::Task<QString> pairingCodeName(QString code);
    QCoro::Task<PairingState> beginPairing(QString code);
    QCoro::Task<PairingState> setPairingMode(QString mode);
    QCoro::Task<PairingScan> scanPairingCode();
    QCoro::Task<> confirmPairing();
    QCoro::Task<> cancelPairing();
    QCoro::Task<> pairingShown();
    QCoro::Task<QList<Computer>> computers();
    QCoro::Task<> unpairComputer(QString id);
    QCoro::Task<> setComputerMode(QString id, QString mode);
    QCoro::Task<QStringList> phoneAddresses();
    QCoro::Task<bool> unrestrictedBattery();
    QCoro::Task<> deskNotificationSettings();

    QCoro::Task<QMap<QString, QString>> prefs();
    QCoro::Task<> setPref(QString key, QString value);

    QCoro::Task<UpdateState> update();
    QCoro::Task<> updateCheck(bool install = false);
    QCoro::Task<> updateInstall();
    QCoro::Task<> updateOnPage();
    QCoro::Task<> allowInstalls();
    QCoro::Task<> setAutoUpdate(bool on);

    // Sends and returns at once; a failure is dropped.
    void devLog(QString line);
    QCoro::Task<DevLog> devLogRead();
    QCoro::Task<> devLogClear();

    // Capacity of the recency caches of parts, photos and video previews.
    static constexpr int kRecentLimit = 40;
    // The bytes of the parts, and of the photos, that came which each keeps, the newest always: a
    // screenful of pictures decoded again at another size is not asked again, and what the views
    // decoded is not held a second time as the phone sent it.
    static constexpr qint64 kRecentBytes = 512 * 1024;

private:
    Sms();
    friend class test::SmsTestPeer;
    // A fresh instance in place of the current one (tests only).
    static void renew();

    struct Caches;
    std::shared_ptr<Caches> m_caches;

    Broadcast<qint64> m_changes;
    Broadcast<UpdateState> m_updates;
    Broadcast<Nothing> m_pairingChanges;
    Broadcast<VoicePlayback> m_playback;
    Broadcast<Nothing> m_recordingFull;
    Broadcast<Nothing> m_recordingDropped;
};

}  // namespace velan
