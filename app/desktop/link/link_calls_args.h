#pragma once
// Argument readers shared by the parts of LinkCalls.

#include "core/plain.h"
#include "desktop/link/link_session.h"

#include <QVariantMap>
#include <optional>

namespace velan::link_args {

// How long a forwarded request may wait for the phone.
inline constexpr qint64 kAsk = LinkSession::requestTimeoutMs;

inline QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// A text argument; nothing gives `fallback`.
inline QString textArg(const QVariantMap& args, const char* name, const QString& fallback = {})
{
    const QVariant v = args.value(key(name));
    return plain::isNothing(v) ? fallback : plain::textForm(v);
}

// The whole-number "id" of a record, when it has one.
inline std::optional<qint64> integerId(const QVariantMap& m)
{
    const QVariant v = m.value(key("id"));
    if (!plain::isNumber(v)) return std::nullopt;
    return plain::toInt(v, key("id"));
}

}  // namespace velan::link_args
