#pragma once
// Deleting whole conversations in bulk, by the sections they are in: a brush in
// the list's header opens the cleaner's sheet.

#include "plugins/velan_plugin.h"

namespace velan {

class CleanerPlugin final : public NamedPlugin {
public:
    CleanerPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    SlotFills fills() const override;
};

}  // namespace velan
