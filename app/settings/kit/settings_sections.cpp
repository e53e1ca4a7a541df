#include "settings/kit/settings_sections.h"

#include "core/app_state.h"
#include "core/sms.h"

#include <QHash>
#include <QMetaMethod>
#include <QSet>
#include <utility>

namespace velan {

namespace {

struct SettingsSourceRegistry {
    QList<SettingsSource> first;
    QList<SettingsSource> after;
    // Insertion-ordered, as the watch lists are read in registration order.
    QList<QPair<SettingsSource, QList<QPointer<QObject>>>> watch;
};

SettingsSourceRegistry& settingsSourceRegistry()
{
    static SettingsSourceRegistry registry;
    return registry;
}

void dropSettingsSource(QList<SettingsSource>& list, const SettingsSource& source)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].sameAs(source)) {
            list.removeAt(i);
            return;
        }
    }
}

}  // namespace

SettingsModel::SettingsModel(AppState& state, QObject* parent) : QObject(parent), m_state(&state)
{
    connect(&state, &AppState::changed, this, [this]() {
        if (!m_disposed) Q_EMIT changed();
    });
    // The watch lists as they stand now; an object listed twice is heard once.
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("watchedChanged()"));
    QSet<QObject*> heard;
    for (QObject* object : SettingsSources::watched()) {
        if (heard.contains(object)) continue;
        heard.insert(object);
        const int signal = object->metaObject()->indexOfSignal("changed()");
        if (signal >= 0) connect(object, object->metaObject()->method(signal), this, slot);
    }
}

void SettingsModel::watchedChanged()
{
    if (!m_disposed) Q_EMIT changed();
}

SettingsModel::~SettingsModel() = default;

AppState& SettingsModel::state() const { return *m_state; }

void SettingsModel::dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
}

void SettingsSources::add(SettingsSource source, bool first, QList<QObject*> watch)
{
    remove(source);
    SettingsSourceRegistry& registry = settingsSourceRegistry();
    (first ? registry.first : registry.after).append(source);
    if (watch.isEmpty()) return;
    QList<QPointer<QObject>> kept;
    for (QObject* object : std::as_const(watch)) kept.append(object);
    registry.watch.append({std::move(source), std::move(kept)});
}

void SettingsSources::remove(const SettingsSource& source)
{
    SettingsSourceRegistry& registry = settingsSourceRegistry();
    dropSettingsSource(registry.first, source);
    dropSettingsSource(registry.after, source);
    for (qsizetype i = 0; i < registry.watch.size(); ++i) {
        if (registry.watch[i].first.sameAs(source)) {
            registry.watch.removeAt(i);
            break;
        }
    }
}

QList<SettingsSection> SettingsSources::around(const QList<SettingsSection>& own)
{
    const SettingsWhere here = Sms::onPhone() ? SettingsWhere::phone : SettingsWhere::computer;
    // Copies: a source must not change the registry, but a copy keeps a walk safe if one does.
    const SettingsSourceRegistry registry = settingsSourceRegistry();
    QList<SettingsSection> all;
    for (const SettingsSource& source : registry.first) {
        if (source.sections) all += source.sections();
    }
    all += own;
    for (const SettingsSource& source : registry.after) {
        if (source.sections) all += source.sections();
    }
    QList<SettingsSection> kept;
    for (const SettingsSection& section : std::as_const(all)) {
        if (section.where == SettingsWhere::everywhere || section.where == here) kept.append(section);
    }
    return kept;
}

QList<QObject*> SettingsSources::watched()
{
    QList<QObject*> out;
    for (const auto& entry : std::as_const(settingsSourceRegistry().watch)) {
        for (const QPointer<QObject>& object : entry.second) {
            if (object) out.append(object);
        }
    }
    return out;
}

QList<SettingsSection> ownSettingsSections()
{
    return {};
}

QList<SettingsSection> settingsSections()
{
    return SettingsSources::around(ownSettingsSections());
}

QString settingsGroupLabel(const QString& group)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("computer"), QStringLiteral("Phone")},
        {QStringLiteral("me"), QStringLiteral("You")},
        {QStringLiteral("look"), QStringLiteral("Look")},
        {QStringLiteral("messages"), QStringLiteral("Conversations")},
        {QStringLiteral("plugins"), QStringLiteral("Extras")},
        {QStringLiteral("privacy"), QStringLiteral("Privacy")},
        {QStringLiteral("phone"), QStringLiteral("This phone")},
    };
    if (group == QLatin1String("app")) return Sms::onPhone() ? QStringLiteral("App") : QStringLiteral("This computer");
    return labels.value(group, group);
}

}  // namespace velan
