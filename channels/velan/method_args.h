#pragma once
// Reading a host method's arguments: a value of the wrong type counts as absent,
// so a caller that sends something odd gets the method's own default, not a
// converted guess.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace velan {

inline QString textArg(const QVariantMap& args, const char* key, const QString& fallback = {})
{
    const QVariant v = args.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

inline qint64 intArg(const QVariantMap& args, const char* key, qint64 fallback)
{
    const QVariant v = args.value(QLatin1String(key));
    return v.typeId() == QMetaType::LongLong ? v.toLongLong() : fallback;
}

// The bytes as sent, or an invalid value.
inline QVariant bytesArg(const QVariantMap& args, const char* key)
{
    const QVariant v = args.value(QLatin1String(key));
    return v.typeId() == QMetaType::QByteArray ? v : QVariant();
}

}  // namespace velan
