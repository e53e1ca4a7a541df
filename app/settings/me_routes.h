#pragma once
// The phone build's profile and buddies screens, which the Me pane's "Profile"
// group opens. Another part of the settings builds them; until it does these
// stand-ins open nothing.

class QWidget;

namespace velan {

void openProfileScreen(QWidget* from);
void openBuddiesScreen(QWidget* from);

}  // namespace velan
