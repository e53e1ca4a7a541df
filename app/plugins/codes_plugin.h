#pragma once
// Sign-in codes in texts from strangers: a tab of their own, a copy action in the list and in the thread.

#include "plugins/velan_plugin.h"

namespace velan {

class CodesPlugin final : public NamedPlugin {
public:
    CodesPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    QList<ListSection> sections() const override;
    QList<Classifier> classifiers() const override;
    SlotFills fills() const override;

    // "Copy " and the code: the code goes to the clipboard, kept from clipboard
    // managers' histories, and with "read" on the conversation is marked read.
    static PluginAction copyAction(const QString& code, qint64 thread);
    // The row of a conversation in Codes; none without a code.
    static std::optional<RowLook> codeLook(const MessageFacts& facts, const TagSet& tags, const PluginPrefs& prefs);
};

}  // namespace velan
