#pragma once
// JSON that comes from outside (room packets, stored preferences) read into
// plain values, within a size and a nesting limit, and JSON written in the
// order its keys were put.

#include <QByteArray>
#include <QVariant>
#include <optional>

#include <nlohmann/json.hpp>

namespace velan::voice_json {

using Json = nlohmann::ordered_json;

inline constexpr int maxDepth = 32;

// Nothing for text that is not JSON, longer than `maxBytes` or nested deeper than `maxDepth`.
// Whole numbers read as qint64, others as double, null as an invalid QVariant.
std::optional<QVariant> read(const QByteArray& utf8, qsizetype maxBytes);

QByteArray write(const Json& json);

}  // namespace velan::voice_json
