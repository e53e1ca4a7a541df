/*
 * Defines the logging category that the shell's warnings and debug lines go through.
 */
#include "shell/ui/shell/shell_log.h"

namespace velan {

Q_LOGGING_CATEGORY(lcShell, "velan.shell")

}  // namespace velan
