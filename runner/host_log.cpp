/*
 * Defines the host's logging categories, one name per area, for other host code to log under.
 */
#include "host_log.h"

namespace velan::host {

Q_LOGGING_CATEGORY(lcDnsSd, "velan.host.dnssd")
Q_LOGGING_CATEGORY(lcHostCalls, "velan.host.calls")
Q_LOGGING_CATEGORY(lcHostMedia, "velan.host.media")
Q_LOGGING_CATEGORY(lcHostUpdate, "velan.host.update")
Q_LOGGING_CATEGORY(lcHostStart, "velan.host.start")

}  // namespace velan::host
