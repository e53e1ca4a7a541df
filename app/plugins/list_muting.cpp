// Automatic muting, on the phone build only: a plugin may ask to mute a
// conversation when a text arrives, and the list records what plugins muted in
// "plugins_muted" so that it can un-mute once the plugin is off or the
// conversation left the section it was muted in. The steps run one after another,
// so each sees what the one before it wrote. On this computer none of it runs.

#include "plugins/list_plugins.h"

#include "core/sms.h"
#include "plugins/plugins_log.h"

#include <QStringView>

namespace velan {

namespace {

const QString& mutingKey()
{
    static const QString key = QStringLiteral("plugins_muted");
    return key;
}

// No list of muted conversations comes near it.
constexpr qsizetype kMutingMaxEntries = 100'000;

QCoro::Task<> mutingStep(Future<void> previous, std::function<QCoro::Task<>()> step)
{
    co_await previous;  // a step never fails: it logs what went wrong
    try {
        auto task = step();
        co_await std::move(task);
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "an automatic muting step failed:" << errorText(std::current_exception());
    }
}

}  // namespace

void ListPlugins::setPhoneTest(std::function<bool()> onPhone)
{
    m_onPhone = std::move(onPhone);
}

bool ListPlugins::onPhone() const
{
    return m_onPhone ? m_onPhone() : Sms::onPhone();
}

void ListPlugins::enqueue(std::function<QCoro::Task<>()> step)
{
    m_chain = share(mutingStep(m_chain, std::move(step)));
}

QList<ListPlugins::Muted> ListPlugins::readMuted(const AppStore& store)
{
    QList<Muted> out;
    const std::optional<QString> text = store.read(mutingKey());
    if (!text) return out;
    for (const QStringView piece : QStringView(*text).split(QLatin1Char(','))) {
        const QList<QStringView> parts = piece.split(QLatin1Char(':'));
        if (parts.size() != 3) continue;
        bool ok = false;
        const qint64 thread = parts[0].toLongLong(&ok);
        if (!ok) continue;
        if (out.size() >= kMutingMaxEntries) {
            qCWarning(lcPlugins) << "the muted list holds more than" << kMutingMaxEntries << "entries; the rest is not read";
            break;
        }
        out.append(Muted{thread, parts[1].toString(), parts[2].toString()});
    }
    return out;
}

void ListPlugins::writeMuted(const AppStore& store, const QList<Muted>& entries)
{
    QStringList pieces;
    pieces.reserve(entries.size());
    for (const Muted& entry : entries)
        pieces.append(QString::number(entry.thread) + QLatin1Char(':') + entry.plugin + QLatin1Char(':') + entry.section);
    store.write(mutingKey(), pieces.join(QLatin1Char(',')));
}

void ListPlugins::arrived(const MessageFacts& facts, const TagSet& tags)
{
    if (!facts.unread || !m_store || !onPhone()) return;
    QList<BoundIncoming> actions = m_registry.incoming(facts, tags, *m_store);
    if (actions.isEmpty()) return;
    const QPointer<ListPlugins> self(this);
    const PluginRegistry* registry = &m_registry;
    const AppStore store = *m_store;
    enqueue([self, registry, facts, tags, actions = std::move(actions), store] {
        return apply(self, registry, facts, tags, actions, store);
    });
}

QCoro::Task<> ListPlugins::apply(QPointer<ListPlugins> list, const PluginRegistry* registry, MessageFacts facts,
                                 TagSet tags, QList<BoundIncoming> actions, AppStore store)
{
    if (!list || list->m_disposed) co_return;
    bool mutedAny = false;
    for (const BoundIncoming& action : actions) {
        // Every incoming action mutes; one record per conversation, by the first plugin that asked.
        if (facts.muted) continue;
        QList<Muted> recorded = readMuted(store);
        if (std::any_of(recorded.cbegin(), recorded.cend(), [&](const Muted& m) { return m.thread == facts.thread; }))
            continue;
        auto muting = Sms::instance().threadFlag(QStringLiteral("muted"), facts.thread, true);
        co_await std::move(muting);
        // Muted on the phone: recorded even when the list has gone meanwhile, or it would stay muted for good.
        const std::optional<PluginSection> section = registry->sectionOf(facts, tags, store);
        recorded = readMuted(store);
        recorded.append(Muted{facts.thread, action.plugin->id(), section ? section->id() : QString()});
        writeMuted(store, recorded);
        mutedAny = true;
    }
    if (!mutedAny) co_return;
    auto reloading = reloadList(list);
    co_await std::move(reloading);
}

void ListPlugins::settle(const QHash<qint64, PluginSection>& sectionOf, const QSet<qint64>& known)
{
    if (!m_store || !onPhone()) return;
    const AppStore store = *m_store;
    const QList<Muted> recorded = readMuted(store);
    if (recorded.isEmpty()) return;
    QHash<QString, const VelanPlugin*> plugins;
    for (const VelanPlugin* plugin : m_registry.plugins()) plugins.insert(plugin->id(), plugin);
    QList<Muted> stale;
    for (const Muted& entry : recorded) {
        // A thread the tags have not met yet keeps its record.
        if (!known.contains(entry.thread)) continue;
        const VelanPlugin* plugin = plugins.value(entry.plugin);
        const bool off = !plugin || !m_registry.isOn(*plugin, store);
        const auto found = sectionOf.constFind(entry.thread);
        const QString now = found == sectionOf.constEnd() ? QString() : found->id();
        if (off || now != entry.section) stale.append(entry);
    }
    if (stale.isEmpty()) return;
    const QPointer<ListPlugins> self(this);
    enqueue([self, stale, store] { return unmute(self, stale, store); });
}

QCoro::Task<> ListPlugins::unmute(QPointer<ListPlugins> list, QList<Muted> stale, AppStore store)
{
    if (!list || list->m_disposed) co_return;
    QList<Muted> recorded = readMuted(store);
    // Only what is still recorded: an earlier step may have un-muted it, or muted it anew under another section.
    QList<Muted> removed;
    for (const Muted& entry : stale) {
        if (recorded.removeAll(entry) > 0) removed.append(entry);
    }
    if (removed.isEmpty()) co_return;
    writeMuted(store, recorded);
    for (const Muted& entry : removed) {
        auto unmuting = Sms::instance().threadFlag(QStringLiteral("muted"), entry.thread, false);
        co_await std::move(unmuting);
    }
    auto reloading = reloadList(list);
    co_await std::move(reloading);
}

}  // namespace velan
