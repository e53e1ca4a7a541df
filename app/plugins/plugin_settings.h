#pragma once
// The plugins in Settings: one "Plugins" section listing every plugin with its
// switch, and one page per plugin with its switch, its blurb and its own
// settings. Everything is read from the plugins' declarations and written to
// the preferences at once.

#include "settings/kit/settings_sections.h"

#include <QList>

namespace velan {

class AppState;
class PluginRegistry;

// Nothing when the registry has no plugin; else the "Plugins" section and one page per plugin.
QList<SettingsSection> pluginsSettings(const PluginRegistry& registry);
QList<SettingsSection> pluginsSettings();
SettingsSection pluginsSection(const PluginRegistry& registry);
QList<SettingsSection> pluginPages(const PluginRegistry& registry);
SettingsPane pluginsPane(AppState& state, const PluginRegistry& registry);

}  // namespace velan
