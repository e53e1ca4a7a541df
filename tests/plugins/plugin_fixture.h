#pragma once
// Plugins the tests make from parts, preferences kept in memory, and the records
// the phone would send.

#include "core/app_state.h"
#include "core/model.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_registry.h"
#include "shell/art/icons.h"

#include <QVariantMap>
#include <memory>

namespace velan::test {

// Preferences that live in memory; every write is kept.
class MemoryPrefs : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>(); }
    void store(const QString& key, const QString& value) override { writes.append({key, value}); }

    QList<QPair<QString, QString>> writes;
};

// A plugin made of whatever the test gives it.
class PartsPlugin : public VelanPlugin {
public:
    explicit PartsPlugin(QString id) : m_id(std::move(id)) {}

    QString id() const override { return m_id; }
    QString name() const override { return QStringLiteral("Plugin ") + m_id; }
    QString description() const override { return QStringLiteral("For the tests"); }
    const LucideIcon& icon() const override { return icons::puzzle; }
    QList<PluginSetting> settings() const override { return settingRows; }
    QList<ListSection> sections() const override { return sectionList; }
    QList<Classifier> classifiers() const override { return classifierList; }
    SlotFills fills() const override { return fillList; }
    QList<Incoming> incoming() const override { return incomingList; }

    QList<PluginSetting> settingRows;
    QList<ListSection> sectionList;
    QList<Classifier> classifierList;
    SlotFills fillList;
    QList<Incoming> incomingList;

private:
    QString m_id;
};

// A section that takes the conversations whose tags hold `kind`.
inline ListSection sectionTaking(const QString& id, const QString& kind, bool isKind = false)
{
    ListSection section;
    section.id = id;
    section.title = id.toUpper();
    section.icon = &icons::puzzle;
    section.isKind = isKind;
    section.takes = [kind](const MessageFacts&, const TagSet& tags, const PluginPrefs&) { return tags.has(kind); };
    return section;
}

// Tags `kind` on every text that holds `word`.
inline Classifier tagging(const QString& word, const QString& kind)
{
    return [word, kind](const MessageFacts& facts) {
        return facts.text.contains(word) ? QList<Tag>{Tag{kind, std::nullopt}} : QList<Tag>();
    };
}

inline QVariantMap personMap(const QString& address, const QString& name = {})
{
    QVariantMap map{{"address", address}};
    if (!name.isEmpty()) map.insert("name", name);
    return map;
}

// A conversation as the phone sends it.
inline Conversation conversation(qint64 id, const QString& text, qint64 date = 1'700'000'000'000,
                                 QVariantList people = {}, QVariantMap more = {})
{
    QVariantMap map{{"id", id}, {"date", date}, {"snippet", text}};
    if (people.isEmpty()) people = {personMap(QStringLiteral("+1555%1").arg(id, 7, 10, QLatin1Char('0')))};
    map.insert("people", people);
    for (auto it = more.constBegin(); it != more.constEnd(); ++it) map.insert(it.key(), it.value());
    return Conversation::from(map);
}

inline Message message(qint64 id, const QString& body, const QString& address, bool outgoing,
                       qint64 date = 1'700'000'000'000)
{
    return Message::from(QVariantMap{{"id", id},
                                     {"kind", QStringLiteral("sms")},
                                     {"address", address},
                                     {"body", body},
                                     {"date", date},
                                     {"outgoing", outgoing}});
}

// Actions that note the host they run with, then do what the test sets in `run`.
struct RecordedActions {
    PluginAction action(const QString& label)
    {
        return PluginAction{label, &icons::check,
                            [this](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
                                hosts << host;
                                if (run) run(*host);
                                co_return;
                            },
                            false};
    }

    QList<std::shared_ptr<PluginHost>> hosts;
    std::function<void(PluginHost&)> run;
};

// An action that copies a text and says so.
inline PluginAction copyingAction(const QString& label, const QString& copies)
{
    PluginAction action;
    action.label = label;
    action.icon = &icons::copy;
    action.run = [copies](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
        host->copy(copies, QStringLiteral("Copied ") + copies);
        co_return;
    };
    return action;
}

}  // namespace velan::test
