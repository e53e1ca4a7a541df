#pragma once
// Plain values to and from the JSON of link messages. Bytes travel as
// standard base64 text; whole numbers come back as qint64, others as double,
// null as an invalid QVariant.

#include "velan/json_bounds.h"

#include <QVariant>
#include <nlohmann/json.hpp>

namespace velan::link_json {

using Json = nlohmann::ordered_json;

Json fromVariant(const QVariant& value);
QVariant toVariant(const Json& json);

// The JSON text of an object as UTF-8 bytes.
QByteArray dump(const Json& json);
// The bounds of one message of the link: no frame is longer.
inline constexpr json::Bounds kMessageBounds{0x100000};

// An object parsed from UTF-8 text; none when the text is not a JSON object or is past the bounds.
std::optional<Json> parseObject(const QByteArray& utf8, const json::Bounds& bounds = kMessageBounds);

// How a JSON value reads as text: strings as they are, everything else as compact JSON.
QString textOf(const Json& json);

}  // namespace velan::link_json
