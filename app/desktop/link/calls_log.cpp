/*
 * Defines the logging category that lcCalls names, under "velan.calls".
 */
#include "desktop/link/calls_log.h"

namespace velan {

Q_LOGGING_CATEGORY(lcCalls, "velan.calls")

}  // namespace velan
