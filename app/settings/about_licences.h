#pragma once
// The card that credits what the program ships and draws with: the emoji sets,
// the icons, the fonts, the noise suppressor and every library. The About
// pages end with it.

#include "settings/kit/settings_sections.h"

namespace velan {

// "Licences": rows without controls, each naming what it credits and its licence; new on every call.
PaneItem aboutLicences();

}  // namespace velan
