#pragma once
// Texts from strangers sorted into nine kinds, each shown or hidden through the list's filter.

#include "plugins/velan_plugin.h"

namespace velan {

class TextKind;

class KindsPlugin final : public NamedPlugin {
public:
    KindsPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    QList<ListSection> sections() const override;
    QList<Classifier> classifiers() const override;
    SlotFills fills() const override;

    // "Not " and the kind's noun: the conversation goes back to Messages for good.
    static PluginAction notAction(const TextKind& kind, qint64 thread);
};

// Files the thread in Messages for good and says so: the run of every "Not …" action.
PluginAction::Run moveToMessages(qint64 thread);

}  // namespace velan
