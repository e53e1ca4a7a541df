#pragma once
// Between the friend network's JSON and the App's plain values.

#include <QVariant>

#include <nlohmann/json.hpp>

namespace velan::net {

nlohmann::ordered_json toJson(const QVariant& value);
QVariant fromJson(const nlohmann::ordered_json& json);

}  // namespace velan::net
