/*
 * Keeps three registries of functions under string keys, for panes, pages and summaries, in one
 * table shared by the whole process. The setters add, replace or remove an entry, and the getters
 * return a copy.
 */
#include "settings/kit/settings_panes.h"

#include <QHash>

namespace velan {

namespace {

struct SettingsPanesTable {
    QHash<QString, SettingsPanes::Pane> panes;
    QHash<QString, SettingsPanes::Page> pages;
    QHash<QString, SettingsPanes::Summary> summaries;
};

// Created on first use, so the table is ready even when a static initialiser elsewhere registers
// something.
SettingsPanesTable& settingsPanesTable()
{
    static SettingsPanesTable table;
    return table;
}

// An empty function removes the key instead of being stored.
template <typename Fn>
void settingsPanesPut(QHash<QString, Fn>& table, const QString& key, Fn fn)
{
    if (fn)
        table.insert(key, std::move(fn));
    else
        table.remove(key);
}

}  // namespace

void SettingsPanes::setPane(const QString& key, Pane pane) { settingsPanesPut(settingsPanesTable().panes, key, std::move(pane)); }

void SettingsPanes::setPage(const QString& key, Page page) { settingsPanesPut(settingsPanesTable().pages, key, std::move(page)); }

void SettingsPanes::setSummary(const QString& key, Summary summary)
{
    settingsPanesPut(settingsPanesTable().summaries, key, std::move(summary));
}

// An unknown key gives a default-constructed Pane.
SettingsPanes::Pane SettingsPanes::pane(const QString& key) { return settingsPanesTable().panes.value(key); }

SettingsPanes::Page SettingsPanes::page(const QString& key) { return settingsPanesTable().pages.value(key); }

SettingsPanes::Summary SettingsPanes::summary(const QString& key) { return settingsPanesTable().summaries.value(key); }

}  // namespace velan
