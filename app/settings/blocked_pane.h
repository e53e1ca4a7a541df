#pragma once
// The body of the "Blocked numbers" section: the numbers the phone blocks, one
// row each, and the sheet that unblocks one. Blocking itself starts from a
// conversation's menu; the list is the phone's own.

#include "settings/kit/settings_sections.h"

namespace velan {

// The one section "Blocked". Sheets and toasts stand over `context` (the section page) and
// only while it is shown; `onPhone` picks the phone build's wording.
SettingsPane blockedPane(QWidget* context, SettingsModel& model, bool onPhone);

}  // namespace velan
