#include "settings/me_routes.h"

#include "core/core_log.h"

namespace velan {

void openProfileScreen(QWidget*)
{
    qCDebug(lcFriendNet) << "the profile screen is not built yet";
}

void openBuddiesScreen(QWidget*)
{
    qCDebug(lcFriendNet) << "the buddies screen is not built yet";
}

}  // namespace velan
