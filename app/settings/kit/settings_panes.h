#pragma once
// The bodies of the app's own settings sections that other areas build. The
// own section table names every section, its place, icon, hue and summary; an
// area that builds a section's pane (or its own page, or a summary that needs
// what only that area knows) registers it here once at start-up, by the
// section's key. Until one is registered the section's page says plainly that
// it is not built yet.
//
//     SettingsPanes::setPane(QStringLiteral("encryption"), [](QWidget*, SettingsModel& model) {
//         return SettingsPane{PaneItem::card(QStringLiteral("Encryption"), {...})};
//     });
//
// A pane is a description (see settings_sections.h): building it makes no
// widget and starts nothing, since the search builds every pane on each key.

#include "settings/kit/settings_sections.h"

#include <QString>
#include <functional>

namespace velan {

class SettingsPanes {
public:
    using Pane = std::function<SettingsPane(QWidget* context, SettingsModel& model)>;
    using Page = std::function<QWidget*(QWidget* context, SettingsModel& model)>;
    using Summary = std::function<QString(const SettingsModel& model)>;

    // Registering again replaces; an empty function takes the registration away.
    static void setPane(const QString& key, Pane pane);
    static void setPage(const QString& key, Page page);
    static void setSummary(const QString& key, Summary summary);

    // What is registered for a key; empty when nothing is.
    static Pane pane(const QString& key);
    static Page page(const QString& key);
    static Summary summary(const QString& key);
};

}  // namespace velan
