#pragma once
// The plugins' view of the preferences. Unlike `AppState::flag`, which reads a
// stored "" as off, the plugins read a missing or empty value as unset.

#include "core/app_state.h"

#include <QString>
#include <optional>

namespace velan {

class AppStore {
public:
    explicit AppStore(AppState& state) : m_state(&state) {}

    AppState& state() const { return *m_state; }
    // The stored text; none when it is missing or empty.
    std::optional<QString> read(const QString& key) const;
    // Through `AppState::set`: a key that begins with "plugin" raises the plugin-preference version.
    void write(const QString& key, const QString& value) const;
    // Goes up with every write of a key that begins with "plugin".
    int pluginVersion() const { return m_state->pluginGeneration(); }

    bool operator==(const AppStore&) const = default;

private:
    AppState* m_state;
};

// One plugin's own settings, stored under "plugin_" + its id + "_" + key.
class PluginPrefs {
public:
    PluginPrefs(AppStore store, const QString& pluginId);

    // The stored text equals "on"; `fallback` while nothing is stored.
    bool flag(const QString& key, bool fallback = true) const;
    std::optional<QString> get(const QString& key) const;
    void set(const QString& key, const QString& value) const;
    void setFlag(const QString& key, bool on) const;

    const QString& prefix() const { return m_prefix; }
    const AppStore& store() const { return m_store; }

private:
    AppStore m_store;
    QString m_prefix;
};

}  // namespace velan
