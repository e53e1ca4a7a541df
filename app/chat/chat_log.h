#pragma once
// The log of the chat screens: failures they catch and do not show.

#include <QLoggingCategory>

namespace velan {

Q_DECLARE_LOGGING_CATEGORY(lcChat)

}  // namespace velan
