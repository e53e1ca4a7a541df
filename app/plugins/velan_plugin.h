#pragma once
// The contract between the app and a message plugin. A plugin is a constant,
// stateless object compiled into the app: everything it learns comes through a
// hook's arguments, everything it keeps lives in the preferences under its own
// prefix, and everything it does to the app goes through a `PluginHost`. The
// registry reads each hook list once, so a plugin's lists never change.

#include "plugins/plugin_facts.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_prefs.h"
#include "plugins/plugin_slots.h"
#include "shell/art/lucide_icon.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace velan {

// A company's face in place of a row's avatar.
struct RowFace {
    QString name;
    quint32 color = 0;                  // 24-bit RGB
    QString domain;
    std::optional<QString> glyph;       // SVG path data
};

// How a plugin draws a conversation's row; what is absent stays as the list draws it.
struct RowLook {
    std::optional<QString> title;
    std::optional<RowFace> face;
    std::optional<QString> headline;    // one large line, the snippet on one line under it
    std::optional<QString> note;        // a small line under the text
    std::optional<PluginAction> button; // an icon button at the row's end
    std::optional<PluginAction> link;   // an underlined small text after the note
    std::optional<PluginAction> tap;    // in place of opening the thread
};

// A section of the conversation list that a plugin offers.
struct ListSection {
    using Takes = std::function<bool(const MessageFacts&, const TagSet&, const PluginPrefs&)>;
    using Look = std::function<std::optional<RowLook>(const MessageFacts&, const TagSet&, const PluginPrefs&)>;

    bool isKind = false;            // shown and hidden through the Filter, never a tab
    bool hiddenByDefault = false;   // a kind Messages hides until the user shows it
    QString id;                     // lower-case letters and digits, unique among all sections
    QString title;
    const LucideIcon* icon = nullptr;
    Takes takes;                    // absent: takes nothing
    bool leavesMessages = false;    // a tab whose members do not show in Messages
    Look look;                      // absent: the plain row
};

// One row of a plugin's settings; without a key it is an information row.
struct PluginSetting {
    std::optional<QString> key;
    QString title;
    QString text;
    bool defaultOn = false;         // the switch while nothing is stored
    const LucideIcon* icon = nullptr;
};

// The look of a plugin's own settings page.
struct PluginSettingsPage {
    QString hue;                                            // "amber", "slate", "red", ...
    std::function<QString(const PluginPrefs&)> summary;     // under the plugin's row
    QString blurb;
};

// What a plugin asks for when a message arrives.
struct IncomingAction {
    enum class Kind { muteNotification };
    Kind kind = Kind::muteNotification;

    static IncomingAction muteNotification() { return {}; }
    bool operator==(const IncomingAction&) const = default;
};

using Classifier = std::function<QList<Tag>(const MessageFacts&)>;
using Incoming = std::function<QList<IncomingAction>(const MessageFacts&, const TagSet&,
                                                     const std::optional<QString>& sectionId, const PluginPrefs&)>;

class VelanPlugin {
public:
    virtual ~VelanPlugin() = default;

    // Lower-case letters and digits, unique among plugins.
    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    virtual const LucideIcon& icon() const = 0;

    virtual QList<PluginSetting> settings() const { return {}; }
    virtual PluginSettingsPage settingsPage() const { return {}; }
    virtual QList<ListSection> sections() const { return {}; }
    virtual QList<Classifier> classifiers() const { return {}; }
    // What the plugin puts in slots, each made by a slot's `fill`.
    virtual SlotFills fills() const { return {}; }
    virtual QList<Incoming> incoming() const { return {}; }
};

// A plugin whose id, name, description and icon are given when it is made.
class NamedPlugin : public VelanPlugin {
public:
    QString id() const final { return m_id; }
    QString name() const final { return m_name; }
    QString description() const final { return m_description; }
    const LucideIcon& icon() const final { return *m_icon; }

protected:
    NamedPlugin(QString id, QString name, QString description, const LucideIcon& icon)
        : m_id(std::move(id)), m_name(std::move(name)), m_description(std::move(description)), m_icon(&icon)
    {
    }

private:
    QString m_id;
    QString m_name;
    QString m_description;
    const LucideIcon* m_icon;
};

}  // namespace velan
