#pragma once
// The app-wide controller of voice rooms. It keeps the channels the user can
// enter (one per friend group, those the phone lists and those kept on this
// computer), watches who is in each room, keeps the list in step with the
// phone, runs one call at a time, rings groups and shares channels, and keeps
// the per-person volumes. Every change is announced with `changed()`.
//
// On this program it owns its own hub connection under the computer's voice
// identity (kept in the keychain), made only once a channel exists, and it
// asks the phone for its channels every 8 s (operation "voice"). The phone
// build uses the friend network's carrier and does not sync.

#include "core/app_state.h"
#include "core/net/hub_carrier.h"
#include "core/net/net_texts.h"
#include "voice/hub_voice_route.h"
#include "voice/rtc_media.h"
#include "voice/voice_channel.h"
#include "voice/voice_session.h"
#include "voice/voice_settings.h"
#include "voice/voice_world.h"

#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>

namespace velan {

class AppState;

// An action that cannot be done in the controller's present state.
class VoiceStateError : public Error {
public:
    using Error::Error;
};

// A join that failed after the call was already under way. The user has been
// told through `Voice::notice`; the caller shows nothing more.
class JoinFailed : public Error {
public:
    using Error::Error;
};

// The host's keychain as the voice service uses it.
class VoiceKeychain {
public:
    virtual ~VoiceKeychain() = default;
    // Nothing when there is no item (or the keychain cannot be read).
    virtual QCoro::Task<std::optional<QString>> read(QString account) = 0;
    // True when the item was written.
    virtual QCoro::Task<bool> write(QString account, QString value) = 0;
};

// What the start-up hands the voice service.
struct VoiceStart {
    // None: the voice identity lasts for this run only.
    std::shared_ptr<VoiceKeychain> keychain;
    QString hubUrl = QString::fromLatin1(net::builtInHubUrl);
    QList<IceServer> iceServers = defaultIceServers();
    // Makes each call's media; none: calls cannot start.
    MediaMaker makeMedia;
    // Lists the system's devices; none: there are none to choose.
    DeviceLister devices;
    // Whether a phone is paired to ask; none: one is taken to be.
    std::function<bool()> phonePaired;
};

// An incoming ring of a group's call.
struct VoiceRing {
    VoiceChannel channel;
    QString caller;
};

class Voice : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 syncEveryMs = 8'000;
    static constexpr qint64 syncWaitMs = 15'000;
    static constexpr int maxGone = 300;
    // The keychain account of the desktop's voice identity.
    static const QString keyAccount;  // "voice-key"

    explicit Voice(std::unique_ptr<VoiceWorld> world, QObject* parent = nullptr);
    // Whether this runs in the phone build (its calls are the phone's own channel).
    bool onPhone() const { return m_world->onPhone(); }
    ~Voice() override;
    // The controller, made on first use over the app's own services.
    static Voice& instance();

    // Once; later calls do nothing.
    QCoro::Task<> start(AppState* state, VoiceStart how = {});
    AppState* state() const { return m_state; }

    // Group channels, then the phone's, then the kept ones; no seed twice. Built anew on each call.
    QList<VoiceChannel> channels() const;
    // The member ids the last look saw in the channel's room.
    QStringList inChannel(const VoiceChannel& channel) const;
    // Someone is in the room, or the call is there and not cut off from the hub.
    bool live(const VoiceChannel& channel) const;
    std::optional<QDateTime> lastActive(const VoiceChannel& channel) const;
    // The own member id in rooms; nothing without a hub route.
    std::optional<QString> me() const;
    // "You", a stored buddy's name, what a member of the call calls itself, a group member's name, or "Someone".
    QString nameOf(const QString& id) const;
    // The buddy whose network id is this member's: the only tie between a member and a
    // username that anything vouches for (the username a member gives is its own claim).
    std::optional<Buddy> buddyOf(const QString& id) const;

    // One call at a time: a join ends the call or join under way. Fails with
    // VoiceStateError before anything changes, or with JoinFailed once the
    // call was set up (the user was told through `notice`).
    QCoro::Task<> join(VoiceChannel channel);
    QCoro::Task<> leave();
    // How many of the group's other members a route took the ring to.
    QCoro::Task<int> ring(Group group);
    // How many of them a route took the channel to.
    QCoro::Task<int> share(VoiceChannel channel, QList<Buddy> buddies);
    QCoro::Task<VoiceChannel> make(QString name);
    QCoro::Task<> forget(VoiceChannel channel);
    void dismissRing();

    VoiceSession* session() const { return m_session.get(); }
    RtcMedia* media() const { return m_media.get(); }
    const std::optional<VoiceRing>& ringing() const { return m_ringing; }
    HubCarrier* hub() const { return m_hub; }
    HubVoiceRoute* route() const { return m_route; }

    VoiceSettings settings() const;
    // The devices of one kind ("audioinput", "audiooutput", "videoinput"); empty when none can be listed.
    QCoro::Task<QList<MediaDevice>> devices(QString kind);
    QCoro::Task<> settingsChanged();
    QCoro::Task<> useInput(QString deviceId);
    QCoro::Task<> useOutput(QString deviceId);
    double volumeOf(const QString& id) const;
    bool silenced(const QString& id) const;
    void setVolume(const QString& id, double volume);
    void setSilenced(const QString& id, bool on);

    // One pass of the phone sync; while one waits, this waits for it instead.
    QCoro::Task<> syncNow();

    // Seeds of forgotten channels, oldest first.
    const QStringList& gone() const { return m_gone; }

Q_SIGNALS:
    void changed();
    // A failure the user must see wherever they are (a join that failed after it began, a call that ended).
    void notice(const QString& text);

private:
    void load();
    void follow();
    void look();
    QCoro::Task<> makeHub();
    QCoro::Task<> syncPass();
    void applySync(const QVariantMap& reply);
    void pushToPhone(QVariantMap request);
    void received(const Received& r);
    QCoro::Task<> useDevice(QString key, QString deviceId, bool input);
    void markGone(const QString& seed);
    void unmarkGone(const QString& seed);
    void keepGone();
    void keep();
    void keepChannels();
    void keepPeople();
    void saw(const QString& room);
    void store(const QString& key, const QByteArray& json);
    void callEnded(VoiceSession* session, const QString& why);

    std::unique_ptr<VoiceWorld> m_world;
    QPointer<AppState> m_state;
    bool m_started = false;
    VoiceStart m_how;

    HubCarrier* m_hub = nullptr;
    bool m_makingHub = false;
    QPointer<HubVoiceRoute> m_route;
    QList<Subscription> m_subs;
    QHash<QString, QStringList> m_present;

    std::shared_ptr<VoiceSession> m_session;
    std::shared_ptr<RtcMedia> m_media;
    quint64 m_joins = 0;
    std::optional<VoiceRing> m_ringing;

    QList<VoiceChannel> m_kept;
    QStringList m_gone;
    QHash<QString, double> m_volumes;
    QSet<QString> m_silenced;
    QHash<QString, qint64> m_seen;

    QList<VoiceChannel> m_fromPhone;
    std::optional<QString> m_phoneName;
    std::optional<QString> m_phoneUser;
    Timer m_syncTimer;
    Future<void> m_syncing;
    quint64 m_syncPasses = 0;
    QString m_syncProblem;  // the last failure logged, so a phone away fills no log
};

// Registers the controller as the shell's voice controller and starts it (not awaited).
void startVoice(AppState* state, VoiceStart how);

}  // namespace velan
