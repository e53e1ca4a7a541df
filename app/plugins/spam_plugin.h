#pragma once
// Spam from strangers: a kind of its own, hidden from Messages until shown.

#include "plugins/velan_plugin.h"

namespace velan {

class SpamPlugin final : public NamedPlugin {
public:
    SpamPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    QList<ListSection> sections() const override;
    QList<Classifier> classifiers() const override;
    SlotFills fills() const override;
    QList<Incoming> incoming() const override;

    // "Not spam": the conversation goes back to Messages for good.
    static PluginAction notSpam(qint64 thread);
};

}  // namespace velan
