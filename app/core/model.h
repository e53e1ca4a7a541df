#pragma once
// The records in which the phone's data reaches the screens. Each is read-only
// once built; `from(map)` reads the phone's map with defaults for missing keys
// and fails with `TypeError` when a key holds a value of the wrong kind.

#include "core/plain.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

namespace velan {

using Millis = std::chrono::milliseconds;

class Person {
public:
    explicit Person(QString address = {}, std::optional<QString> name = std::nullopt,
                    std::optional<QString> photo = std::nullopt);
    static Person from(const QVariantMap& map);

    const QString& address() const { return m_address; }
    const std::optional<QString>& name() const { return m_name; }
    const std::optional<QString>& photo() const { return m_photo; }  // a uri for the operation "photo"

    // The name when there is one, else the address.
    QString label() const;

private:
    QString m_address;
    std::optional<QString> m_name;
    std::optional<QString> m_photo;
};

class Conversation {
public:
    static Conversation from(const QVariantMap& map);

    qint64 id() const { return m_id; }
    // Kept as milliseconds since the epoch; turned into local time only when asked.
    QDateTime date() const { return plain::localTime(m_date); }
    qint64 ms() const { return m_date; }
    const QList<Person>& people() const { return m_texts->people; }
    const QString& snippet() const { return m_texts->snippet; }
    bool unread() const { return m_unread; }
    bool error() const { return m_error; }  // the latest message was not sent
    bool archived() const { return m_archived; }
    bool pinned() const { return m_pinned; }
    bool muted() const { return m_muted; }
    const std::optional<QString>& heard() const { return rare().heard; }
    bool blocked() const { return m_blocked; }
    const std::optional<QString>& draft() const { return rare().draft; }
    bool encrypted() const { return m_encrypted; }
    const std::optional<QString>& name() const { return rare().name; }
    const std::optional<QString>& group() const { return rare().group; }
    // Tells this record's texts (snippet, draft, people) apart from those of every other record
    // read: what is made from them can be kept under it. A copy with other flags keeps it.
    quint64 textVersion() const { return m_texts->version; }
    // Whether the two share their texts: a copy of the other, with its flags or not.
    bool sharesTexts(const Conversation& other) const { return m_texts == other.m_texts; }
    // This record, holding the texts of `older` when both say the same: a list read again that
    // changed no text keeps one copy of each, whoever holds the older record.
    Conversation withTextsOf(const Conversation& older) const;

    QString title() const;
    static QString peopleTitle(const QList<Person>& people);

    Conversation copyWith(std::optional<bool> archived = std::nullopt, std::optional<bool> pinned = std::nullopt,
                          std::optional<bool> unread = std::nullopt) const;

private:
    // What a record says beside its id, date and flags, made once when it is read and shared by
    // every copy: the list's state, its shown rows and its painted rows each hold one, for a few words.
    // Texts most conversations have none of: apart, and made only for those that have one.
    struct RareTexts {
        std::optional<QString> heard;
        std::optional<QString> draft;
        std::optional<QString> name;
        std::optional<QString> group;

        bool operator==(const RareTexts&) const = default;
    };
    struct Texts {
        QList<Person> people;
        QString snippet;
        std::unique_ptr<const RareTexts> rare;  // none when it would hold nothing
        quint64 version = 0;
    };
    const RareTexts& rare() const;

    Conversation() = default;
    qint64 m_id = 0;
    qint64 m_date = 0;
    std::shared_ptr<const Texts> m_texts;
    bool m_unread = false;
    bool m_error = false;
    bool m_archived = false;
    bool m_pinned = false;
    bool m_muted = false;
    bool m_blocked = false;
    bool m_encrypted = false;
};

class Attachment {
public:
    explicit Attachment(qint64 id, QString type = {}, std::optional<QString> name = std::nullopt)
        : m_id(id), m_type(std::move(type)), m_name(std::move(name))
    {
    }

    qint64 id() const { return m_id; }
    const QString& type() const { return m_type; }  // a MIME type
    const std::optional<QString>& name() const { return m_name; }

    // The file ending used when the part is written to a file.
    QString ending() const;

private:
    qint64 m_id;
    QString m_type;
    std::optional<QString> m_name;
};

class Message {
public:
    static Message from(const QVariantMap& map);

    qint64 id() const { return m_id; }
    const QString& kind() const { return m_kind; }  // "mms" marks a picture message
    const QString& address() const { return m_address; }
    const QString& body() const { return m_body; }
    QDateTime date() const { return plain::localTime(m_date); }
    // The same time as milliseconds since the epoch, as the phone sent it.
    qint64 ms() const { return m_date; }
    bool outgoing() const { return m_outgoing; }
    const QString& state() const { return m_state; }
    const QList<Attachment>& parts() const { return m_parts; }
    bool edited() const { return m_edited; }
    const std::optional<QString>& original() const { return m_original; }
    bool encrypted() const { return m_encrypted; }
    const std::optional<QString>& notice() const { return m_notice; }
    const std::optional<QString>& why() const { return m_why; }
    const std::optional<QString>& via() const { return m_via; }

    // The message's identity: kind, ":" and id ("mms:42").
    QString key() const;

private:
    Message() = default;
    qint64 m_id = 0;
    QString m_kind;
    QString m_address;
    QString m_body;
    qint64 m_date = 0;
    bool m_outgoing = false;
    QString m_state;
    QList<Attachment> m_parts;
    bool m_edited = false;
    std::optional<QString> m_original;
    bool m_encrypted = false;
    std::optional<QString> m_notice;
    std::optional<QString> m_why;
    std::optional<QString> m_via;
};

class E2eState {
public:
    static E2eState from(const QVariantMap& map);

    const QString& address() const { return m_address; }
    const QString& state() const { return m_state; }
    bool verified() const { return m_verified; }
    bool changed() const { return m_changed; }
    const std::optional<QString>& safety() const { return m_safety; }
    const std::optional<Person>& person() const { return m_person; }
    bool hasVelan() const { return m_hasVelan; }
    bool declined() const { return m_declined; }
    qint64 plain() const { return m_plain; }
    const QString& friendState() const { return m_friend; }

    bool on() const;
    bool offerable() const;
    bool isFriend() const;
    bool plainWarning() const;

private:
    E2eState() = default;
    QString m_address;
    QString m_state;
    bool m_verified = false;
    bool m_changed = false;
    std::optional<QString> m_safety;
    std::optional<Person> m_person;
    bool m_hasVelan = false;
    bool m_declined = false;
    qint64 m_plain = 0;
    QString m_friend;
};

class SmsStatus {
public:
    static SmsStatus from(const QVariantMap& map);

    bool isDefault() const { return m_isDefault; }
    bool contacts() const { return m_contacts; }
    bool notifications() const { return m_notifications; }
    bool phone() const { return m_phone; }
    bool gmInstalled() const { return m_gmInstalled; }
    bool bridge() const { return m_bridge; }
    bool sms() const { return m_sms; }

private:
    SmsStatus() = default;
    bool m_isDefault = false;
    bool m_contacts = false;
    bool m_notifications = false;
    bool m_phone = false;
    bool m_gmInstalled = false;
    bool m_bridge = false;
    bool m_sms = false;
};

class MmsAttempt {
public:
    static MmsAttempt from(const QVariantMap& map);

    const QDateTime& at() const { return m_at; }
    bool ok() const { return m_ok; }
    const QString& detail() const { return m_detail; }

    // "worked: detail (2024-05-01 14:03)"
    QString line() const;

private:
    MmsAttempt() = default;
    QDateTime m_at;
    bool m_ok = false;
    QString m_detail;
};

class MmsStatus {
public:
    static MmsStatus from(const QVariantMap& map);

    const std::optional<bool>& dataOn() const { return m_dataOn; }
    const std::optional<QString>& carrier() const { return m_carrier; }
    bool sim() const { return m_sim; }
    const std::optional<bool>& allowed() const { return m_allowed; }
    const std::optional<qint64>& maxBytes() const { return m_maxBytes; }
    const std::optional<MmsAttempt>& lastSend() const { return m_lastSend; }
    const std::optional<MmsAttempt>& lastDownload() const { return m_lastDownload; }
    qint64 waiting() const { return m_waiting; }

    // The diagnostic report, nine lines.
    QString report() const;

private:
    MmsStatus() = default;
    std::optional<bool> m_dataOn;
    std::optional<QString> m_carrier;
    bool m_sim = true;
    std::optional<bool> m_allowed;
    std::optional<qint64> m_maxBytes;
    std::optional<MmsAttempt> m_lastSend;
    std::optional<MmsAttempt> m_lastDownload;
    qint64 m_waiting = 0;
};

// Facts about the messaging app the user used before.
class Arriving {
public:
    Arriving() = default;  // every flag false, every other field nothing
    static Arriving from(const QVariantMap& map);

    const std::optional<QString>& old() const { return m_old; }
    const std::optional<QString>& oldLabel() const { return m_oldLabel; }
    bool oldInstalled() const { return m_oldInstalled; }
    bool oldHasRcs() const { return m_oldHasRcs; }
    const std::optional<qint64>& texts() const { return m_texts; }
    const std::optional<qint64>& recentTexts() const { return m_recentTexts; }
    const std::optional<qint64>& pictures() const { return m_pictures; }
    const std::optional<QDateTime>& lastReceived() const { return m_lastReceived; }
    const std::optional<qint64>& samsungChats() const { return m_samsungChats; }
    bool sideloaded() const { return m_sideloaded; }

private:
    std::optional<QString> m_old;
    std::optional<QString> m_oldLabel;
    bool m_oldInstalled = false;
    bool m_oldHasRcs = false;
    std::optional<qint64> m_texts;
    std::optional<qint64> m_recentTexts;
    std::optional<qint64> m_pictures;
    std::optional<QDateTime> m_lastReceived;
    std::optional<qint64> m_samsungChats;
    bool m_sideloaded = false;
};

// The phone side of pairing a computer.
class PairingState {
public:
    static PairingState from(const QVariantMap& map);

    const QString& phase() const { return m_phase; }
    const QString& name() const { return m_name; }
    const QString& mode() const { return m_mode; }
    const QString& offered() const { return m_offered; }
    const QString& relay() const { return m_relay; }
    const std::optional<QString>& code() const { return m_code; }
    bool mine() const { return m_mine; }
    bool theirs() const { return m_theirs; }
    const std::optional<QString>& error() const { return m_error; }

private:
    PairingState() = default;
    QString m_phase;
    QString m_name;
    QString m_mode;
    QString m_offered;
    QString m_relay;
    std::optional<QString> m_code;
    bool m_mine = false;
    bool m_theirs = false;
    std::optional<QString> m_error;
};

// A computer paired with the phone, as the phone lists it.
class Computer {
public:
    static Computer from(const QVariantMap& map);

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QString& mode() const { return m_mode; }
    const QString& relay() const { return m_relay; }
    const std::optional<QDateTime>& since() const { return m_since; }
    const std::optional<QDateTime>& seen() const { return m_seen; }
    const std::optional<QString>& via() const { return m_via; }

private:
    Computer() = default;
    QString m_id;
    QString m_name;
    QString m_mode;
    QString m_relay;
    std::optional<QDateTime> m_since;
    std::optional<QDateTime> m_seen;
    std::optional<QString> m_via;
};

class UpdateState {
public:
    static UpdateState from(const QVariantMap& map);

    const QString& phase() const { return m_phase; }
    const QString& current() const { return m_current; }
    const std::optional<QString>& available() const { return m_available; }
    const std::optional<double>& progress() const { return m_progress; }
    const std::optional<QString>& error() const { return m_error; }
    bool isAuto() const { return m_auto; }  // "auto"
    bool canInstall() const { return m_canInstall; }
    const QString& source() const { return m_source; }

private:
    UpdateState() = default;
    QString m_phase;
    QString m_current;
    std::optional<QString> m_available;
    std::optional<double> m_progress;
    std::optional<QString> m_error;
    bool m_auto = true;
    bool m_canInstall = true;
    QString m_source;
};

class VideoPreview {
public:
    VideoPreview() = default;  // the empty preview, which failures answer
    static VideoPreview from(const QVariantMap& map);
    // Nothing gives the empty preview; another kind than a map fails.
    static VideoPreview from(const QVariant& value);

    const std::optional<QByteArray>& picture() const { return m_picture; }
    Millis length() const { return m_length; }
    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }
    qint64 videoWidth() const { return m_videoWidth; }
    qint64 videoHeight() const { return m_videoHeight; }
    qint64 bytes() const { return m_bytes; }

    bool empty() const { return !m_picture && m_length.count() == 0; }
    // "1920 × 1080 · 2.5 MB", or nothing.
    std::optional<QString> facts() const;

private:
    std::optional<QByteArray> m_picture;
    Millis m_length{0};
    qint64 m_width = 0;
    qint64 m_height = 0;
    qint64 m_videoWidth = 0;
    qint64 m_videoHeight = 0;
    qint64 m_bytes = 0;
};

// Playback progress of one voice-message part, from the host.
class VoicePlayback {
public:
    static VoicePlayback from(const QVariantMap& map);

    qint64 part() const { return m_part; }  // -1: no part
    Millis position() const { return m_position; }
    Millis duration() const { return m_duration; }
    bool playing() const { return m_playing; }

private:
    VoicePlayback() = default;
    qint64 m_part = -1;
    Millis m_position{0};
    Millis m_duration{0};
    bool m_playing = false;
};

// One page of the conversation list.
class ConversationPage {
public:
    ConversationPage(QList<Conversation> items, std::optional<qint64> next) : m_items(std::move(items)), m_next(next) {}
    const QList<Conversation>& items() const { return m_items; }
    QList<Conversation> takeItems() { return std::move(m_items); }
    const std::optional<qint64>& next() const { return m_next; }  // nothing after the last page

private:
    QList<Conversation> m_items;
    std::optional<qint64> m_next;
};

// The conversations of both lists, newer ones replacing older ones of the same
// id, limited to `only` when given, newest first (equal dates: larger id first).
QList<Conversation> mergeConversations(std::optional<QList<Conversation>> older,
                                       const QList<Conversation>& newer,
                                       const std::optional<QSet<qint64>>& only = std::nullopt);
// The same merge when `newer` holds no id of `list` and none twice (the next page of a list
// read in order): the conversations are added at the end and the order kept.
void appendConversations(QList<Conversation>& list, QList<Conversation> newer);

}  // namespace velan

// Records hold only Qt's implicitly shared values and plain fields, so a list may move them
// as bytes when it grows.
Q_DECLARE_TYPEINFO(velan::Person, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(velan::Conversation, Q_RELOCATABLE_TYPE);
