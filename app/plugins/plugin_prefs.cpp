/*
 * Reads and writes preferences as text, with each plugin's keys set apart by a prefix made from
 * its id.
 */
#include "plugins/plugin_prefs.h"

namespace velan {

std::optional<QString> AppStore::read(const QString& key) const
{
    const auto& values = m_state->values();
    const auto it = values.constFind(key);
    // A stored empty text counts as unset, so writing one brings the fallback back.
    if (it == values.constEnd() || it->isEmpty()) return std::nullopt;
    return *it;
}

void AppStore::write(const QString& key, const QString& value) const
{
    m_state->set(key, value);
}

// For the id "abc" and the key "x" the stored key is "plugin_abc_x". The closing underscore keeps
// "plugin_a_" from being the start of "plugin_ab_".
PluginPrefs::PluginPrefs(AppStore store, const QString& pluginId)
    : m_store(store), m_prefix(QStringLiteral("plugin_") + pluginId + QLatin1Char('_'))
{
}

bool PluginPrefs::flag(const QString& key, bool fallback) const
{
    const std::optional<QString> stored = get(key);
    // The fallback counts only while nothing is stored; any stored text other than "on" reads as
    // false.
    return stored ? *stored == QLatin1String("on") : fallback;
}

std::optional<QString> PluginPrefs::get(const QString& key) const
{
    return m_store.read(m_prefix + key);
}

void PluginPrefs::set(const QString& key, const QString& value) const
{
    m_store.write(m_prefix + key, value);
}

void PluginPrefs::setFlag(const QString& key, bool on) const
{
    set(key, on ? QStringLiteral("on") : QStringLiteral("off"));
}

}  // namespace velan
