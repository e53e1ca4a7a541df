#pragma once
// Puts the contacts and new-group screens in the shell's registry of screens.

namespace velan {

void registerPeopleScreens();

}  // namespace velan
