#pragma once
// When texts may make a sound. Conversations sorted into spam, political texts,
// debt collectors or sales are muted as their texts arrive (the list applies that
// on the phone only); the night-time switches are stored for the phone to apply.

#include "plugins/velan_plugin.h"

namespace velan {

class QuietPlugin final : public NamedPlugin {
public:
    QuietPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    QList<Incoming> incoming() const override;

    // The line under the plugin's row in Settings.
    static QString summary(const PluginPrefs& prefs);
};

}  // namespace velan
