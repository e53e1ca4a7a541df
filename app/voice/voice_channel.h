#pragma once
// A voice channel: a secret 32-byte seed and a name. The room on the hub, the
// token that proves the seed and the key that seals the room's signalling are
// all derived from the seed, so whoever holds it reaches the same room.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

#include <nlohmann/json.hpp>

namespace velan {

namespace voice_labels {
// Shared with the phone app and the web join page; changing any of them moves every room.
inline constexpr char room[] = "voice-room";
inline constexpr char token[] = "voice-token";
inline constexpr char key[] = "voice-aes";
inline constexpr char groupSeed[] = "velan-voice-group:";
// Where invite links open for guests.
inline constexpr char joinPage[] = "https://zududaviv.net/join/#";

static_assert(sizeof(room) - 1 == 10);
static_assert(sizeof(token) - 1 == 11);
static_assert(sizeof(key) - 1 == 9);
static_assert(sizeof(groupSeed) - 1 == 18);
}  // namespace voice_labels

class VoiceChannel {
public:
    // `seed` must pass isSeed.
    VoiceChannel(QString seed, QString name, std::optional<QString> group = std::nullopt, bool made = false);

    // A new channel of this device with a random seed.
    static VoiceChannel make(const QString& name);
    // The channel every member of the group computes alike.
    static VoiceChannel ofGroup(const QString& groupId, const QString& name);
    // Nothing unless a map with a seed under "s" and a text under "n"; made only when "m" is 1.
    static std::optional<VoiceChannel> fromJson(const QVariant& value);
    // 64 lower-case hexadecimal characters.
    static bool isSeed(const QString& text);

    // {"s", "n"} and "m": 1 when made here.
    nlohmann::ordered_json toJson() const;

    const QString& seed() const { return m_seed; }
    const QString& name() const { return m_name; }
    const std::optional<QString>& group() const { return m_group; }
    bool made() const { return m_made; }

    // The hub room id, 32 hex characters.
    const QString& room() const { return m_room; }
    // Proof of the seed when looking at or joining the room, 64 hex characters.
    QString token() const;
    // The 32-byte key of the room's sealed signalling.
    QByteArray key() const;
    // The invite link; it carries the seed, so it is as secret as the channel.
    QString link() const;

private:
    QByteArray seedBytes() const;

    QString m_seed;
    QString m_name;
    std::optional<QString> m_group;
    bool m_made = false;
    QString m_room;
};

}  // namespace velan
