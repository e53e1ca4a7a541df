#pragma once
// The host's logs: failures it meets and answers App without, one category per area.
// Turned on with QT_LOGGING_RULES (see README).

#include <QLoggingCategory>

namespace velan::host {

Q_DECLARE_LOGGING_CATEGORY(lcDnsSd)
Q_DECLARE_LOGGING_CATEGORY(lcHostCalls)
Q_DECLARE_LOGGING_CATEGORY(lcHostMedia)
Q_DECLARE_LOGGING_CATEGORY(lcHostUpdate)
Q_DECLARE_LOGGING_CATEGORY(lcHostStart)

}  // namespace velan::host
