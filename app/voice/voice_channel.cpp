/*
 * Turns a channel's seed into everything else the channel needs. The constructor derives the room
 * from the seed and stores it, while the token and key are derived again at each call. A new
 * channel takes a random seed and a group's channel a hash of the group id, so both follow the
 * same derivations afterwards.
 */
#include "voice/voice_channel.h"

#include "core/net/net_crypto.h"
#include "core/plain.h"

#include <QRegularExpression>

namespace velan {

VoiceChannel::VoiceChannel(QString seed, QString name, std::optional<QString> group, bool made)
    : m_seed(std::move(seed)), m_name(std::move(name)), m_group(std::move(group)), m_made(made)
{
    // Every channel is looked at and listed by its room, so it is worked out once.
    m_room = NetCrypto::hex(NetCrypto::derive(seedBytes(), QString::fromLatin1(voice_labels::room)).left(16));
}

VoiceChannel VoiceChannel::make(const QString& name)
{
    return VoiceChannel(NetCrypto::hex(NetCrypto::randomBytes(32)), name, std::nullopt, true);
}

VoiceChannel VoiceChannel::ofGroup(const QString& groupId, const QString& name)
{
    // The name takes no part in the hash, so renaming a group leaves its room, token and key as
    // they were.
    const QByteArray seed = NetCrypto::sha256(QByteArray(voice_labels::groupSeed) + groupId.toUtf8());
    return VoiceChannel(NetCrypto::hex(seed), name, groupId, false);
}

bool VoiceChannel::isSeed(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    // The length test is needed beside the pattern because `$` also matches before a final
    // newline: 64 digits and a newline make 65 characters and are refused.
    return text.size() == 64 && pattern.match(text).hasMatch();
}

std::optional<VoiceChannel> VoiceChannel::fromJson(const QVariant& value)
{
    if (!plain::isMap(value)) return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant seed = map.value(QStringLiteral("s"));
    const QVariant name = map.value(QStringLiteral("n"));
    if (!plain::isText(seed) || !isSeed(seed.toString()) || !plain::isText(name)) return std::nullopt;
    const QVariant m = map.value(QStringLiteral("m"));
    const bool made = plain::isNumber(m) && m.toDouble() == 1.0;
    return VoiceChannel(seed.toString(), name.toString(), std::nullopt, made);
}

// The group id is not written, so a group's channel read back through fromJson has the same room
// but no group.
nlohmann::ordered_json VoiceChannel::toJson() const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["s"] = m_seed.toStdString();
    j["n"] = m_name.toStdString();
    if (m_made) j["m"] = 1;
    return j;
}

QByteArray VoiceChannel::seedBytes() const
{
    return QByteArray::fromHex(m_seed.toLatin1());
}

QString VoiceChannel::token() const
{
    return NetCrypto::hex(NetCrypto::derive(seedBytes(), QString::fromLatin1(voice_labels::token)));
}

QByteArray VoiceChannel::key() const
{
    return NetCrypto::derive(seedBytes(), QString::fromLatin1(voice_labels::key));
}

QString VoiceChannel::link() const
{
    // Base64url has no dot, and neither does the hex seed, so the first dot ends the seed whatever
    // the name holds. The name "Hi" becomes "SGk", its padding dropped.
    const QByteArray name = m_name.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(voice_labels::joinPage) + m_seed + QLatin1Char('.') + QString::fromLatin1(name);
}

}  // namespace velan
