/*
 * Defines the logging category under which plugin code writes its warnings.
 */
#include "plugins/plugins_log.h"

namespace velan {

Q_LOGGING_CATEGORY(lcPlugins, "velan.plugins")

}  // namespace velan
