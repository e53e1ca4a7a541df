/*
 * Builds the settings sections for the plugins from what each plugin declares: one section that
 * lists them all with their switches, and a page for each. Sections are made once from the
 * registry, while their summary and pane callbacks read the preferences each time they run, so
 * they show the state of that moment. Switches write straight back through an AppStore made on the
 * spot. The callbacks hold plain pointers to the registry, the plugins and the app state, so these
 * must outlive the sections and panes.
 */
#include "plugins/plugin_settings.h"

#include "core/app_state.h"
#include "core/sms.h"
#include "plugins/plugin_registry.h"
#include "plugins/plugin_slots.h"
#include "shell/art/icons.h"

namespace velan {

namespace {

// A hue, a blurb or a summary is enough to count. This decides just the caption of the "Plugins"
// pane; pluginPages makes a page for a plugin either way.
bool pluginHasPage(const VelanPlugin& plugin)
{
    const PluginSettingsPage page = plugin.settingsPage();
    return !page.hue.isEmpty() || !page.blurb.isEmpty() || bool(page.summary);
}

PaneItem pluginSwitchRow(const PluginRegistry& registry, const VelanPlugin& plugin, AppState& state, QString subtitle)
{
    const AppStore store(state);
    const PluginRegistry* held = &registry;
    const VelanPlugin* which = &plugin;
    AppState* prefs = &state;
    // The on value is read once, when the row is built. The callback runs later, so it captures
    // pointers and makes its own AppStore instead of holding the local one.
    return PaneItem::toggle(&plugin.icon(), plugin.name(), std::move(subtitle), registry.isOn(plugin, store),
                            [held, which, prefs](bool on) { held->setOn(*which, AppStore(*prefs), on); });
}

// The plugin's own settings, and what it alone puts in its page's slot.
SettingsPane pluginOwn(const PluginRegistry& registry, const VelanPlugin& plugin, AppState& state)
{
    const AppStore store(state);
    QList<PaneItem> rows;
    for (const PluginSetting& setting : registry.settingsOf(plugin)) {
        // A setting without a key has nothing to store, so it becomes a plain row of text with no
        // switch.
        if (!setting.key) {
            rows.append(PaneItem::row(setting.icon, setting.title, setting.text));
            continue;
        }
        // The plugin's switch key is the prefix, so two plugins can use the same setting key
        // without sharing a value: "sound" is stored under the switch key followed by "_sound".
        // Changing this form would lose the choices already stored.
        const QString key = PluginRegistry::switchKey(plugin) + QLatin1Char('_') + *setting.key;
        const std::optional<QString> stored = store.read(key);
        // The default counts just while nothing is stored. Once a value is there, "on" means on
        // and anything else means off, even for a setting that is on by default.
        const bool on = stored ? *stored == QLatin1String("on") : setting.defaultOn;
        AppState* prefs = &state;
        // The key is captured by value because the loop's own copy is gone by the time the switch
        // is used.
        rows.append(PaneItem::toggle(setting.icon, setting.title, setting.text, on, [prefs, key](bool value) {
            AppStore(*prefs).write(key, value ? QStringLiteral("on") : QStringLiteral("off"));
        }));
    }
    // Neither rows nor anything in the slot: no card at all.
    if (rows.isEmpty() && !registry.fills(plugin, slot::settingsPlugin)) return {};
    const PluginRegistry* held = &registry;
    const VelanPlugin* which = &plugin;
    AppState* prefs = &state;
    // Added after the settings, so the plugin's elements come last in the card. Passing the plugin
    // limits the slot to its own fills, where other plugins may fill the same slot.
    rows.append(PaneItem::views(QStringLiteral("plugin slot ") + plugin.id(), [held, which, prefs](QWidget* context) {
        return held->widgets(slot::settingsPlugin, context, SettingsPlace{}, AppStore(*prefs), which);
    }));
    return {PaneItem::card(QString(), rows)};
}

}  // namespace

QList<SettingsSection> pluginsSettings(const PluginRegistry& registry)
{
    // With no plugins there is no section at all, rather than an empty "Plugins" pane.
    if (registry.isEmpty()) return {};
    return QList<SettingsSection>{pluginsSection(registry)} + pluginPages(registry);
}

QList<SettingsSection> pluginsSettings() { return pluginsSettings(PluginRegistry::instance()); }

SettingsPane pluginsPane(AppState& state, const PluginRegistry& registry)
{
    QString header = QStringLiteral("Extra things the app can do with your messages. Each one works on this computer "
                                    "alone, and does nothing while it is off.");
    // Swaps the word inside the finished sentence, so the header text above has to keep "computer"
    // for the phone wording to work.
    if (Sms::onPhone()) header.replace(QStringLiteral("computer"), QStringLiteral("phone"));
    QList<PaneItem> rows;
    bool pages = false;
    for (const VelanPlugin* plugin : registry.plugins()) {
        rows.append(pluginSwitchRow(registry, *plugin, state, plugin->description()));
        // One plugin with page details is enough to show the caption for the whole card.
        pages = pages || pluginHasPage(*plugin);
    }
    const QString caption = pages ? QStringLiteral("A plugin with settings of its own has a section of its own in "
                                                   "Settings, with its switch at the top.")
                                  : QString();
    return {PaneItem::card(QStringLiteral("Plugins"), rows, header, caption)};
}

SettingsSection pluginsSection(const PluginRegistry& registry)
{
    const PluginRegistry* held = &registry;
    SettingsSection section;
    section.where = SettingsWhere::everywhere;
    section.key = QStringLiteral("plugins");
    section.title = QStringLiteral("Plugins");
    section.icon = &icons::puzzle;
    section.hue = QStringLiteral("rose");
    section.group = QStringLiteral("plugins");
    // Names the plugins that are on, in registry order: two of them read as "Codes · Parcels", and
    // none as "None on".
    section.summary = [held](const SettingsModel& model) {
        const AppStore store(model.state());
        QStringList on;
        for (const VelanPlugin* plugin : held->plugins()) {
            if (held->isOn(*plugin, store)) on << plugin->name();
        }
        return on.isEmpty() ? QStringLiteral("None on") : on.join(QStringLiteral(" · "));
    };
    section.pane = [held](QWidget*, SettingsModel& model) { return pluginsPane(model.state(), *held); };
    return section;
}

QList<SettingsSection> pluginPages(const PluginRegistry& registry)
{
    QList<SettingsSection> out;
    const PluginRegistry* held = &registry;
    // The loop variable is a pointer and the lambdas below copy it, so each page keeps its own
    // plugin after the loop moves on.
    for (const VelanPlugin* plugin : registry.plugins()) {
        SettingsSection section;
        section.where = SettingsWhere::everywhere;
        section.key = QStringLiteral("plugin-") + plugin->id();
        section.title = plugin->name();
        section.icon = &plugin->icon();
        // Hue, title and icon are fixed when the section is made, while the summary and the blurb
        // are asked for again whenever their callbacks run.
        section.hue = plugin->settingsPage().hue;
        section.group = QStringLiteral("plugins");
        section.summary = [held, plugin](const SettingsModel& model) {
            const AppStore store(model.state());
            // Checked first, so a plugin that is off is not asked for a summary and its
            // preferences are not read for one.
            if (!held->isOn(*plugin, store)) return QStringLiteral("Off");
            const PluginSettingsPage page = plugin->settingsPage();
            return page.summary ? page.summary(held->prefsOf(*plugin, store)) : QString();
        };
        section.pane = [held, plugin](QWidget*, SettingsModel& model) {
            AppState& state = model.state();
            // One reading serves both the subtitle and the choice of cards, so the two agree
            // within a pane.
            const bool on = held->isOn(*plugin, AppStore(state));
            const QString subtitle = on ? plugin->description() : QStringLiteral("Off. ") + plugin->description();
            SettingsPane pane{PaneItem::card(QString(), {pluginSwitchRow(*held, *plugin, state, subtitle)},
                                             plugin->settingsPage().blurb)};
            // While the plugin is off the page is just its switch card, with "Off. " before the
            // description. When it is on, its own card follows, unless it has neither settings nor
            // a slot fill.
            if (on) pane += pluginOwn(*held, *plugin, state);
            return pane;
        };
        out.append(section);
    }
    return out;
}

}  // namespace velan
