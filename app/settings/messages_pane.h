#pragma once
// The body of the "Messages" section: what Enter does in the composer, whether
// unread conversations are summed up in the list, and whether reaction texts
// are folded onto the message they name. Every switch writes its flag at once.

#include "settings/kit/settings_sections.h"

#include <QString>

namespace velan {

// "Writing", "Summaries", "Reactions". `summaryState` is the summary maker's model state;
// `onPhone` picks the phone build's wording.
SettingsPane messagesPane(SettingsModel& model, const QString& summaryState, bool onPhone);

}  // namespace velan
