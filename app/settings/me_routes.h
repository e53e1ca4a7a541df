#pragma once
// The phone build's profile and buddies screens, which the Me pane's "Profile"
// group opens over `from`'s navigator.

class QWidget;

namespace velan {

void openProfileScreen(QWidget* from);
void openBuddiesScreen(QWidget* from);

}  // namespace velan
