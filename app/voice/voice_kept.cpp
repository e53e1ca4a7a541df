/*
 * Reads stored preferences from JSON text into typed values. Each reader parses through
 * voice_json::read, gives nothing when the top level is not the list or map it expects, and then
 * walks the entries, dropping unfit ones without failing the rest. An empty list or map therefore
 * gives an empty result, which is not the same as nothing.
 */
#include "voice/voice_kept.h"

#include "core/plain.h"
#include "voice/voice_json.h"

#include <cmath>

namespace velan::voice_kept {

std::optional<QList<VoiceChannel>> channels(const QByteArray& json)
{
    const auto value = voice_json::read(json, maxBytes);
    if (!value || !plain::isList(*value)) return std::nullopt;
    QList<VoiceChannel> out;
    for (const QVariant& item : value->toList()) {
        if (auto c = VoiceChannel::fromJson(item)) out.append(*c);
    }
    return out;
}

std::optional<QHash<QString, qint64>> seen(const QByteArray& json)
{
    const auto value = voice_json::read(json, maxBytes);
    if (!value || !plain::isMap(*value)) return std::nullopt;
    QHash<QString, qint64> out;
    const QVariantMap map = value->toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A time past the range of times is its nearest end.
        if (plain::isNumber(it.value()) && std::isfinite(it.value().toDouble()))
            out.insert(it.key(), plain::toInt(it.value(), K("a seen time")));
    }
    return out;
}

std::optional<QStringList> gone(const QByteArray& json)
{
    const auto value = voice_json::read(json, maxBytes);
    if (!value || !plain::isList(*value)) return std::nullopt;
    QStringList out;
    for (const QVariant& item : value->toList()) {
        if (plain::isText(item) && VoiceChannel::isSeed(item.toString())) {
            // Taking out the earlier copy before appending leaves a repeated seed at its last
            // place: A, B, A becomes B, A.
            out.removeAll(item.toString());
            out.append(item.toString());
        }
    }
    return out;
}

std::optional<People> people(const QByteArray& json)
{
    const auto value = voice_json::read(json, maxBytes);
    if (!value || !plain::isMap(*value)) return std::nullopt;
    People out;
    const QVariantMap map = value->toMap();
    // A missing key gives an invalid QVariant, so a map with only "m" still yields the silenced
    // ids, with no volumes.
    const QVariant volumes = map.value(QStringLiteral("v"));
    if (plain::isMap(volumes)) {
        const QVariantMap v = volumes.toMap();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (plain::isNumber(it.value())) out.volumes.insert(it.key(), it.value().toDouble());
        }
    }
    const QVariant muted = map.value(QStringLiteral("m"));
    if (plain::isList(muted)) {
        for (const QVariant& id : muted.toList()) {
            if (plain::isText(id)) out.silenced.insert(id.toString());
        }
    }
    return out;
}

}  // namespace velan::voice_kept
