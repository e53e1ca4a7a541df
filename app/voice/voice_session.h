#pragma once
// One call in one voice channel's room on the hub. The session joins the
// room, keeps who else is in it and carries the signalling that sets up one
// media connection per member: "me" (who this member is, muted, camera on),
// "offer", "answer" and "ice", each sealed with the channel's key. Only the
// member that joins offers; those already in the room answer.
//
// Signalling is taken only from members the hub reported present (in the
// join answer or as come since). When the hub connection drops, the call
// waits; once the hub is back the room is joined again and offers are made
// afresh, or the call ends (`ended`).

#include "voice/rtc_media.h"
#include "voice/voice_channel.h"

#include "velan/broadcast.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

#include <nlohmann/json.hpp>

namespace velan {

class HubVoiceRoute;
struct RoomEvent;
struct RoomPacket;

class VoiceMember {
public:
    explicit VoiceMember(QString id) : m_id(std::move(id)) {}

    const QString& id() const { return m_id; }
    // What the member calls itself; empty until its "me" arrives.
    const QString& name() const { return m_name; }
    // The username the member claims; nothing vouches for it.
    const std::optional<QString>& username() const { return m_username; }
    bool muted() const { return m_muted; }
    bool video() const { return m_video; }
    // Joined from the web through an invite link.
    bool guest() const { return m_guest; }

    // A username of none keeps the one known.
    VoiceMember copyWith(bool guest, bool muted, QString name, std::optional<QString> username, bool video) const;

private:
    QString m_id;
    QString m_name;
    std::optional<QString> m_username;
    bool m_muted = false;
    bool m_video = false;
    bool m_guest = false;
};

class VoiceSession : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        made,
        joining,
        joined,
        reconnecting,  // the hub connection dropped; the call is not live until the room is joined again
        left,
    };

    // How many may be in one room, this member included.
    static constexpr int roomSize = 50;
    // Room packets above this size are not read.
    static constexpr qsizetype maxPacket = 256 * 1024;

    VoiceSession(VoiceChannel channel, int kbps, std::shared_ptr<RtcMedia> media, QString name,
                 HubVoiceRoute* route, bool stereo, std::optional<QString> username, QObject* parent = nullptr);
    ~VoiceSession() override;

    // Starts the media, joins the room, says who this member is and offers to everyone present.
    // Fails with the media's or the hub's error. A session left meanwhile stops quietly,
    // releasing what it had taken.
    QCoro::Task<> join();
    // Leaves the room, ends every connection and stops the media.
    QCoro::Task<> leave();

    void setMuted(bool on);
    void setDeafened(bool on);
    // Fails with the camera's reason; the switch then shows what the camera is.
    QCoro::Task<> setVideo(bool on);

    const VoiceChannel& channel() const { return m_channel; }
    int kbps() const { return m_kbps; }
    bool stereo() const { return m_stereo; }
    RtcMedia* media() const { return m_media.get(); }
    const QString& name() const { return m_name; }
    const std::optional<QString>& username() const { return m_username; }

    // The others in the room, in the order the call first heard of them.
    const QList<VoiceMember>& members() const { return m_members; }
    std::optional<VoiceMember> member(const QString& id) const;

    bool muted() const { return m_muted; }
    bool deafened() const { return m_deafened; }
    bool video() const { return m_video; }
    // In the room now: the hub confirmed the join and the connection has held since.
    bool joined() const { return m_joined; }
    Stage stage() const { return m_stage; }
    // When the join was first confirmed.
    const std::optional<QDateTime>& since() const { return m_since; }

Q_SIGNALS:
    void changed();
    // The hub came back but the room could not be joined again: the call is over.
    void ended(const QString& why);

private:
    struct PeerEntry {
        std::shared_ptr<VoicePeer> peer;
        quint64 serial = 0;
    };

    QString me() const;
    int memberIndex(const QString& id) const;
    void enter(const QStringList& ids);
    void heard(const RoomPacket& packet);
    void event(const RoomEvent& event);
    void took(const QString& from, const QVariantMap& message);
    QCoro::Task<> offer(QString to);
    QCoro::Task<> answerOffer(QString from, QVariant sdp);
    QCoro::Task<> takeAnswer(QString from, QVariant sdp);
    QCoro::Task<> takeCandidate(QString from, QVariant candidate);
    std::optional<PeerEntry> peerFor(const QString& id);
    bool isCurrent(const QString& id, quint64 serial) const;
    void closePeer(const QString& id);
    void say(const nlohmann::ordered_json& message);
    void sayState();
    void hubChanged(bool up);
    QCoro::Task<> rejoin();

    VoiceChannel m_channel;
    QByteArray m_key;
    int m_kbps;
    std::shared_ptr<RtcMedia> m_media;
    QString m_name;
    QPointer<HubVoiceRoute> m_route;
    bool m_stereo;
    std::optional<QString> m_username;

    QList<VoiceMember> m_members;
    QHash<QString, PeerEntry> m_peers;
    // The media lines of the offer each connection was set up with; once it is known, a candidate must
    // name one of them.
    QHash<QString, int> m_offerLines;
    quint64 m_serials = 0;
    Subscription m_packets;
    Subscription m_events;

    bool m_muted = false;
    bool m_deafened = false;
    bool m_video = false;
    bool m_joined = false;
    bool m_left = false;
    bool m_rejoining = false;
    Stage m_stage = Stage::made;
    std::optional<QDateTime> m_since;
};

}  // namespace velan
