#pragma once
// Puts the contacts screen in the shell's registry of screens.

namespace velan {

void registerPeopleScreens();

}  // namespace velan
