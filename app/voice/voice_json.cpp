#include "voice/voice_json.h"

#include <QVariantList>
#include <QVariantMap>

namespace velan::voice_json {
namespace {

// Counted before parsing, so nothing below recurses deeper than the limit.
bool voiceJsonShallow(const QByteArray& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

QVariant voiceJsonPlain(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return qint64(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto v = j.get<std::uint64_t>();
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
        for (auto it = j.begin(); it != j.end(); ++it) out.insert(QString::fromStdString(it.key()), voiceJsonPlain(it.value()));
        return out;
    }
    default: return {};
    }
}

}  // namespace

std::optional<QVariant> read(const QByteArray& utf8, qsizetype maxBytes)
{
    if (utf8.size() > maxBytes || !voiceJsonShallow(utf8)) return std::nullopt;
    const Json j = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return voiceJsonPlain(j);
}

QByteArray write(const Json& json)
{
    const std::string s = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

}  // namespace velan::voice_json
