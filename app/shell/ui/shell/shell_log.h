#pragma once
// The log of the shell: what it catches and has nowhere to show.

#include <QLoggingCategory>

namespace velan {

Q_DECLARE_LOGGING_CATEGORY(lcShell)

}  // namespace velan
