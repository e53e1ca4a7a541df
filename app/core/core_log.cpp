/*
 * Defines the core's log categories, each under its own filterable name.
 */
#include "core/core_log.h"

namespace velan {

Q_LOGGING_CATEGORY(lcPhone, "velan.phone")
Q_LOGGING_CATEGORY(lcFriendNet, "velan.friends")
Q_LOGGING_CATEGORY(lcUpdate, "velan.update")

}  // namespace velan
