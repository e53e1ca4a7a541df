#pragma once
// Preview cards under messages that hold web links: up to two a message, none
// in a conversation filed as spam; with the setting "others" off, only links to
// the known services get one.

#include "plugins/velan_plugin.h"

namespace velan {

class EmbedsPlugin final : public NamedPlugin {
public:
    EmbedsPlugin();

    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    SlotFills fills() const override;

    static constexpr int kMostCards = 2;
    // The links of a text that get cards: each address once, in order, the first two.
    static QStringList linksOf(const QString& text);
    // No link of the message is fetched: the user filed its conversation as spam, or
    // (unless filed elsewhere) the spam filter tags it.
    static bool inSpam(const MessagePlace& place, const PluginPrefs& prefs);
};

}  // namespace velan
