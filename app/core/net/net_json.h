#pragma once
// Between the friend network's JSON and the App's plain values.

#include "velan/json_bounds.h"

#include <QVariant>

#include <nlohmann/json.hpp>

namespace velan::net {

// The JSON of the friend network: envelopes, hub messages and the phone's group records.
inline constexpr json::Bounds kBounds{1 << 20};

nlohmann::ordered_json toJson(const QVariant& value);
QVariant fromJson(const nlohmann::ordered_json& json);

}  // namespace velan::net
