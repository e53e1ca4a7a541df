#pragma once
// The log of the remote calls: what the phone's operations fail with and App is not shown.

#include <QLoggingCategory>

namespace velan {

Q_DECLARE_LOGGING_CATEGORY(lcCalls)

}  // namespace velan
