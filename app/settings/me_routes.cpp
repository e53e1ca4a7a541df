/*
 * Pushes the profile or buddies screen over the navigator reached from the calling widget, handing
 * it the shared Me and Buddies instances and its host.
 */
#include "settings/me_routes.h"

#include "core/friends/buddies.h"
#include "core/me/me.h"
#include "settings/profile_screens.h"
#include "shell/ui/common/navigation.h"

namespace velan {

void openProfileScreen(QWidget* from)
{
    push(from, [](QWidget* host) -> QWidget* { return new ProfileScreen(Me::instance(), Buddies::instance(), host); });
}

void openBuddiesScreen(QWidget* from)
{
    push(from, [](QWidget* host) -> QWidget* { return new BuddiesScreen(Buddies::instance(), Me::instance(), host); });
}

}  // namespace velan
