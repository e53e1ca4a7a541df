#pragma once
// The log of the phone link and the remote calls: failures they catch and do not show.

#include <QLoggingCategory>

namespace velan {

Q_DECLARE_LOGGING_CATEGORY(lcLink)

}  // namespace velan
