#pragma once
// Where the plugins note what they caught and did not show: a hook that threw,
// an action that failed, a reporter that failed in turn.

#include <QLoggingCategory>

namespace velan {

Q_DECLARE_LOGGING_CATEGORY(lcPlugins)

}  // namespace velan
