#pragma once
// One line in an area's log category. A function rather than qCDebug / qCWarning in coroutines:
// those macros keep a value of a type from Qt's anonymous namespace, which a coroutine frame may
// not hold (-Wsubobject-linkage).

#include <QLoggingCategory>
#include <QString>

namespace velan {

void logLine(const QLoggingCategory& category, QtMsgType type, const QString& line);

}  // namespace velan
