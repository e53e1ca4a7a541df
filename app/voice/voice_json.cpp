/*
 * Turns bounded JSON text into nested QVariants, and JSON values back into compact bytes. Parsing
 * applies the size and nesting limits first, so the recursive conversion only meets documents that
 * passed them.
 */
#include "voice/voice_json.h"

#include "velan/json_bounds.h"

#include <QVariantList>
#include <QVariantMap>

namespace velan::voice_json {
namespace {

QVariant voiceJsonPlain(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return qint64(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto v = j.get<std::uint64_t>();
        // An unsigned value above 9223372036854775807 does not fit a qint64 and becomes a double,
        // which may round it: 18446744073709551615 reads as 18446744073709551616.0.
        if (v <= std::uint64_t(std::numeric_limits<qint64>::max())) return qint64(v);
        return double(v);
    }
    case Json::value_t::number_float: return j.get<double>();
    case Json::value_t::string: return QString::fromStdString(j.get<std::string>());
    case Json::value_t::array: {
        QVariantList out;
        out.reserve(qsizetype(j.size()));
        for (const Json& item : j) out.append(voiceJsonPlain(item));
        return out;
    }
    case Json::value_t::object: {
        QVariantMap out;
        // QVariantMap sorts by key, so the order the document gave its keys is lost here.
        for (auto it = j.begin(); it != j.end(); ++it) out.insert(QString::fromStdString(it.key()), voiceJsonPlain(it.value()));
        return out;
    }
    default: return {};
    }
}

}  // namespace

std::optional<QVariant> read(const QByteArray& utf8, qsizetype maxBytes)
{
    // The nesting is counted before parsing, so nothing below recurses deeper than the limit.
    const std::optional<Json> parsed = json::parse(utf8, json::Bounds{maxBytes, maxDepth});
    if (!parsed) return std::nullopt;
    return voiceJsonPlain(*parsed);
}

QByteArray write(const Json& json)
{
    // An indent of -1 keeps everything on one line, and invalid UTF-8 is replaced instead of
    // making dump throw.
    const std::string s = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

}  // namespace velan::voice_json
