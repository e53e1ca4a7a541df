/*
 * Defines the logging category velan.link that the link_log.h header declares.
 */
#include "desktop/link/link_log.h"

namespace velan {

Q_LOGGING_CATEGORY(lcLink, "velan.link")

}  // namespace velan
