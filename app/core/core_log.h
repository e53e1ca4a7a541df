#pragma once
// The logs of the core: failures it catches and does not show, one category per area.
// Turned on with QT_LOGGING_RULES (see README); never keys, secrets, offers, tokens or message text.

#include <QLoggingCategory>

namespace velan {

// The phone facade: its operations, caches and preferences.
Q_DECLARE_LOGGING_CATEGORY(lcPhone)
// The friend network: peers, the switchboard, hubs, friends and groups.
Q_DECLARE_LOGGING_CATEGORY(lcFriendNet)
// The updater, as App sees it (the banner and the computer's updater).
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

}  // namespace velan
