#include "desktop/link/link_json.h"

#include <QStringList>
#include <cmath>

namespace velan::link_json {

Json fromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        // A null QString or QByteArray is still a value of its type.
        if (value.typeId() == QMetaType::QString) return "";
        if (value.typeId() != QMetaType::QByteArray) return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return value.toByteArray().toBase64().toStdString();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Json a = Json::array();
        for (const QVariant& v : value.toList()) a.push_back(fromVariant(v));
        return a;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Json o = Json::object();
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) o[it.key().toStdString()] = fromVariant(it.value());
        return o;
    }
    default:
        if (value.canConvert<QString>()) return value.toString().toStdString();
        return nullptr;
    }
}

QVariant toVariant(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return qint64(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const std::uint64_t u = json.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max())) return qint64(u);
        return double(u);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(json.get<std::string>());
    case Json::value_t::array: {
        QVariantList list;
        list.reserve(qsizetype(json.size()));
        for (const auto& v : json) list.append(toVariant(v));
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    case Json::value_t::binary:
        return {};
    }
    return {};
}

QByteArray dump(const Json& json)
{
    const std::string s = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::optional<Json> parseObject(const QByteArray& utf8, const json::Bounds& bounds)
{
    return json::parseObject(utf8, bounds);
}

QString textOf(const Json& json)
{
    if (json.is_string()) return QString::fromStdString(json.get<std::string>());
    return QString::fromUtf8(dump(json));
}

}  // namespace velan::link_json
