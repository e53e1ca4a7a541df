#pragma once
// The one way the app reaches its plugins. The registry checks their ids once,
// reads each plugin's hook lists once, and runs every hook through one guard:
// a hook that throws costs its own plugin's contribution and nothing else.
// Every order the plugins produce (sections, tabs, kinds, slot contributions,
// incoming actions, Settings) is the registry's order.

#include "core/model.h"
#include "plugins/filing.h"
#include "plugins/plugin_prefs.h"
#include "plugins/velan_plugin.h"
#include "velan/error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace velan {

// A plugin list that cannot be registered: a bad or repeated plugin or section id.
class PluginArgumentError : public Error {
public:
    using Error::Error;
};

// A list section bound to the plugin that offers it; valid as long as its registry.
struct PluginSection {
    const VelanPlugin* plugin = nullptr;
    const ListSection* section = nullptr;

    const QString& id() const { return section->id; }
    bool operator==(const PluginSection& other) const { return section == other.section; }
};

struct BoundAction {
    const VelanPlugin* plugin = nullptr;
    PluginAction action;
};

struct BoundIncoming {
    const VelanPlugin* plugin = nullptr;
    IncomingAction action;
};

// The classifiers of the plugins that were on, taken out of the registry and the preferences: a
// copy classifies on any thread (the hooks are stateless), and what a hook threw comes back
// with its plugin, to be reported on the registry's thread (`PluginRegistry::reportAll`).
class Classifying {
public:
    using Failure = std::pair<std::shared_ptr<const VelanPlugin>, std::exception_ptr>;
    struct Found {
        TagSet tags;
        QList<Failure> failures;
    };

    // The same tags as `PluginRegistry::classify` with the switches it was made with.
    Found run(const MessageFacts& facts) const;

private:
    friend class PluginRegistry;
    std::vector<std::pair<std::shared_ptr<const VelanPlugin>, Classifier>> m_hooks;
};

class PluginRegistry {
public:
    using Plugins = QList<std::shared_ptr<const VelanPlugin>>;
    // Told of every hook that threw: the plugin and what it threw.
    using ErrorReporter = std::function<void(const VelanPlugin& plugin, std::exception_ptr error)>;

    // Fails with PluginArgumentError naming the first bad or repeated id.
    explicit PluginRegistry(Plugins plugins);
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The one registry of the program, with the built-in plugins; made on first use.
    static PluginRegistry& instance();
    // The nine built-in plugins, in registry order.
    static Plugins builtIns();

    // Every plugin, on or off, in registry order.
    QList<const VelanPlugin*> plugins() const;
    bool isEmpty() const { return m_entries.empty(); }

    // The first error reporter stays; later ones are refused (false).
    bool setOnError(ErrorReporter reporter);
    bool hasErrorReporter() const { return bool(m_onError); }

    // "plugin_" + the plugin's id.
    static QString switchKey(const VelanPlugin& plugin);
    // On unless something other than "on" is stored.
    bool isOn(const VelanPlugin& plugin, const AppStore& store) const;
    void setOn(const VelanPlugin& plugin, const AppStore& store, bool on) const;
    // One character per plugin in registry order, "1" on and "0" off.
    QString switches(const AppStore& store) const;
    PluginPrefs prefsOf(const VelanPlugin& plugin, const AppStore& store) const;
    // The settings read when the plugin was registered.
    QList<PluginSetting> settingsOf(const VelanPlugin& plugin) const;

    // The sections of the plugins that are on, in registry order.
    QList<PluginSection> sections(const AppStore& store) const;
    // The tags of a text from the classifiers of the plugins that are on.
    TagSet classify(const MessageFacts& facts, const AppStore& store) const;
    // The classifiers of the plugins on now, for classifying away from the preferences.
    Classifying classifying(const AppStore& store) const;
    // Reports the failures of a `Classifying` run, as `classify` reports its own.
    void reportAll(const QList<Classifying::Failure>& failures) const;
    // The user's filing first, then the first section that takes the conversation.
    // `among` (by default the sections that are on) is given by callers that resolve many at once.
    std::optional<PluginSection> sectionOf(const MessageFacts& facts, const TagSet& tags, const AppStore& store,
                                           const QList<PluginSection>* among = nullptr) const;
    // The parsed "plugins_filed"; parsed again only when its text changed.
    const Filing& filing(const AppStore& store) const;
    // Files a conversation under `sectionId`, or with none in Messages; an entry is kept
    // only while the choice differs from the plugins' own.
    void move(const MessageFacts& facts, const TagSet& tags, const std::optional<QString>& sectionId,
              const AppStore& store) const;
    // Drops the filing of every thread not in `existing` (every thread the phone still
    // has, archived ones too); writes only when something was dropped.
    void keepFilingOf(const QSet<qint64>& existing, const AppStore& store) const;

    // What the plugins that are on (or `only`, when on) put in a widget slot.
    template <typename Place>
    QList<QWidget*> widgets(const WidgetSlot<Place>& slot, QWidget* context, const Place& place,
                            const AppStore& store, const VelanPlugin* only = nullptr) const;
    // Whether `plugin` puts anything in the widget slot, without building it.
    template <typename Place>
    bool fills(const VelanPlugin& plugin, const WidgetSlot<Place>& slot) const;
    // What the plugins that are on put in an action slot.
    template <typename Place>
    QList<BoundAction> actions(const ActionSlot<Place>& slot, const Place& place, const AppStore& store) const;
    // What the plugins that are on ask for when a message arrives.
    QList<BoundIncoming> incoming(const MessageFacts& facts, const TagSet& tags, const AppStore& store) const;
    // The section's look of a member row; none without one.
    std::optional<RowLook> look(const PluginSection& section, const MessageFacts& facts, const TagSet& tags,
                                const AppStore& store) const;

    // "<plugin id>: " and the first line of the error's text: how a failed hook is reported.
    static QString failureLine(const VelanPlugin& plugin, std::exception_ptr error);

    // Runs a hook: what it throws is reported and answered by `fallback`.
    template <typename T, typename Hook>
    T ask(const VelanPlugin& plugin, T fallback, Hook&& hook) const;

private:
    struct Entry {
        std::shared_ptr<const VelanPlugin> plugin;
        QString id;
        QString switchKey;
        QList<Classifier> classifiers;
        std::vector<ListSection> sections;
        SlotFills fills;
        QList<Incoming> incoming;
        QList<PluginSetting> settings;
    };

    void report(const VelanPlugin& plugin, std::exception_ptr error) const;
    static qsizetype childCount(const QWidget* context);
    // Deletes the widgets made under `context` since it had `before` children.
    static void dropNewChildren(QWidget* context, qsizetype before);
    const Entry* entryOf(const VelanPlugin& plugin) const;
    bool on(const Entry& entry, const AppStore& store) const;
    std::optional<PluginSection> automatic(const MessageFacts& facts, const TagSet& tags, const AppStore& store,
                                           const QList<PluginSection>& among) const;
    void writeFiling(const Filing& filing, const AppStore& store) const;

    std::vector<Entry> m_entries;
    ErrorReporter m_onError;
    mutable std::optional<QString> m_filedText;
    mutable Filing m_filing;
    // Each plugin's preferences, made once per store: sorting asks for them per conversation.
    mutable QHash<const VelanPlugin*, PluginPrefs> m_prefs;
    mutable std::optional<AppStore> m_prefsStore;
};

template <typename T, typename Hook>
T PluginRegistry::ask(const VelanPlugin& plugin, T fallback, Hook&& hook) const
{
    try {
        return hook();
    } catch (...) {
        report(plugin, std::current_exception());
        return fallback;
    }
}

template <typename Place>
QList<QWidget*> PluginRegistry::widgets(const WidgetSlot<Place>& slot, QWidget* context, const Place& place,
                                        const AppStore& store, const VelanPlugin* only) const
{
    QList<QWidget*> out;
    for (const Entry& entry : m_entries) {
        if (only && entry.plugin.get() != only) continue;
        if (!on(entry, store)) continue;
        const PluginPrefs prefs = prefsOf(*entry.plugin, store);
        for (const auto& fill : entry.fills) {
            const auto* build = slot.builderOf(*fill);
            if (!build || !*build) continue;
            const QList<QWidget*> made = ask(*entry.plugin, QList<QWidget*>(), [&] {
                const qsizetype before = childCount(context);
                try {
                    return (*build)(context, place, prefs);
                } catch (...) {
                    dropNewChildren(context, before);  // nothing half-built stays behind
                    throw;
                }
            });
            for (QWidget* widget : made) {
                if (widget) out.append(widget);
            }
        }
    }
    return out;
}

template <typename Place>
bool PluginRegistry::fills(const VelanPlugin& plugin, const WidgetSlot<Place>& slot) const
{
    const Entry* entry = entryOf(plugin);
    if (!entry) return false;
    for (const auto& fill : entry->fills) {
        const auto* build = slot.builderOf(*fill);
        if (build && *build) return true;
    }
    return false;
}

template <typename Place>
QList<BoundAction> PluginRegistry::actions(const ActionSlot<Place>& slot, const Place& place,
                                           const AppStore& store) const
{
    QList<BoundAction> out;
    for (const Entry& entry : m_entries) {
        if (!on(entry, store)) continue;
        const PluginPrefs prefs = prefsOf(*entry.plugin, store);
        for (const auto& fill : entry.fills) {
            const auto* build = slot.builderOf(*fill);
            if (!build || !*build) continue;
            const QList<PluginAction> given =
                ask(*entry.plugin, QList<PluginAction>(), [&] { return (*build)(place, prefs); });
            for (const PluginAction& action : given) out.append(BoundAction{entry.plugin.get(), action});
        }
    }
    return out;
}

}  // namespace velan
