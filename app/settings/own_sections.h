#pragma once
// The app's own settings sections, in their order, with their summaries. The
// bodies other areas build come through `SettingsPanes` by key; a section whose
// body is not there yet shows a page that says so.

#include "settings/kit/settings_sections.h"

#include <QList>
#include <QString>

namespace velan {

class AppState;
class PluginRegistry;

// New on every call: entries "me" to "voice", the plugin sections, then "encryption" to "about".
QList<SettingsSection> ownSections(const PluginRegistry& registry);
QList<SettingsSection> ownSections();
// Makes the own table the one the settings list is assembled around.
void installOwnSections();

// The summaries that read more than the preferences and the model, from their parts.
QString appearanceSummary(const AppState& state, const QString& bubbleLabel);
QString voiceSummary(int kbps, bool stereo, int video);
// "1 conversation", "2 people": the singular exactly for one.
QString countedText(qint64 count, const QString& one, const QString& many);

// What a computer paired with the phone can do, as this program does it.
QString computerCanDoText();

}  // namespace velan
