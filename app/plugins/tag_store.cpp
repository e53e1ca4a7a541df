#include "plugins/tag_store.h"

#include "plugins/plugin_registry.h"
#include "plugins/plugins_log.h"
#include "velan/clock.h"

#include <algorithm>

namespace velan {

TagStore::TagStore(PluginRegistry& registry, Arrived arrived, QObject* parent)
    : QObject(parent), m_registry(registry), m_arrived(std::move(arrived)), m_timer(new Timer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &Timer::timeout, this, [this] { work(false); });
}

TagStore::~TagStore() = default;

TagStore::Key TagStore::keyOf(const MessageFacts& facts)
{
    return Key{facts.date, facts.contact, facts.text};
}

void TagStore::take(const QList<Conversation>& conversations)
{
    // A whole list at once (the kept one at start) grows the queue once rather than step by step.
    if (conversations.size() > 1) m_pending.reserve(m_pending.size() + conversations.size());
    for (const Conversation& conversation : conversations) {
        MessageFacts facts = MessageFacts::conversation(conversation);
        const qint64 thread = facts.thread;
        const bool pending = m_pending.contains(thread);
        const auto held = m_held.find(thread);
        if (!pending && held != m_held.end() && keyOf(held->facts) == keyOf(facts)) {
            // Read, muted or new people: the facts change, the tags stand.
            if (held->facts == facts) continue;
            held->facts = std::move(facts);
            held->stamp = ++m_stamps;
            continue;
        }
        TagSet before = pending ? m_pending.value(thread).tags
                                : (held != m_held.end() ? held->tags : TagSet::empty());
        queue(thread, Held{std::move(facts), std::move(before)});
    }
    work(true);
}

void TagStore::queue(qint64 thread, Held entry)
{
    if (!m_pending.contains(thread)) m_queue.push_back(thread);  // a queued thread keeps its place
    entry.stamp = ++m_stamps;
    m_pending.insert(thread, std::move(entry));
}

void TagStore::bind(const AppStore& store)
{
    const bool rebinding = m_store.has_value();
    m_store = store;
    const QString switches = m_registry.switches(store);
    if (switches == m_switches) return;
    m_switches = switches;
    if (rebinding) {
        for (const qint64 thread : m_heldOrder) {
            if (!m_pending.contains(thread)) queue(thread, m_held.value(thread));
        }
    }
    work(true);
}

std::optional<MessageFacts> TagStore::facts(qint64 thread) const
{
    if (const auto it = m_pending.constFind(thread); it != m_pending.constEnd()) return it->facts;
    if (const auto it = m_held.constFind(thread); it != m_held.constEnd()) return it->facts;
    return std::nullopt;
}

qint64 TagStore::stampOf(qint64 thread) const
{
    if (const auto it = m_pending.constFind(thread); it != m_pending.constEnd()) return it->stamp;
    if (const auto it = m_held.constFind(thread); it != m_held.constEnd()) return it->stamp;
    return -1;
}

TagSet TagStore::of(qint64 thread) const
{
    const auto it = m_held.constFind(thread);
    return it == m_held.constEnd() ? TagSet::empty() : it->tags;
}

void TagStore::work(bool first)
{
    if (!m_store || m_disposed) return;
    Clock& clock = Clock::current();
    const qint64 start = clock.elapsedUs();
    const int minimum = first ? kFirstSlice : 1;
    int done = 0;
    bool anyChanged = false;
    while (!m_queue.empty() && (done < minimum || clock.elapsedUs() - start < kBudgetUs)) {
        const qint64 thread = m_queue.front();
        m_queue.pop_front();
        Held entry = m_pending.take(thread);
        const TagSet tags = m_registry.classify(entry.facts, *m_store);
        if (!tags.same(entry.tags)) anyChanged = true;
        entry.tags = tags;
        entry.stamp = ++m_stamps;
        if (!m_held.contains(thread)) m_heldOrder.append(thread);
        const MessageFacts facts = entry.facts;
        m_held.insert(thread, std::move(entry));
        ++done;
        if (m_arrived) {
            try {
                m_arrived(facts, tags);
            } catch (...) {
                qCWarning(lcPlugins).noquote() << "a classified conversation could not be handled:"
                                               << errorText(std::current_exception());
            }
        }
        if (m_disposed) return;
    }
    if (!m_queue.empty() && !m_timer->isActive()) m_timer->start(0);
    if (anyChanged) ++m_version;
    if (first) {
        // Its caller rebuilds: all that changed so far is seen.
        m_unsaid = false;
        m_sinceNotice = 0;
        return;
    }
    m_unsaid = m_unsaid || anyChanged;
    m_sinceNotice += done;
    const qsizetype whole = m_held.size() + m_pending.size();
    const qsizetype gathered = std::max<qsizetype>(kFirstSlice, whole / kNoticesPerList);
    if (m_unsaid && (m_queue.empty() || m_sinceNotice >= gathered)) {
        m_unsaid = false;
        m_sinceNotice = 0;
        Q_EMIT changed();
    }
}

void TagStore::keepOnly(const QSet<qint64>& existing)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        it = existing.contains(it.key()) ? std::next(it) : m_held.erase(it);
    }
    m_heldOrder.removeIf([&](qint64 thread) { return !existing.contains(thread); });
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        it = existing.contains(it.key()) ? std::next(it) : m_pending.erase(it);
    }
    std::erase_if(m_queue, [&](qint64 thread) { return !existing.contains(thread); });
}

void TagStore::dispose()
{
    m_disposed = true;
    m_timer->stop();
}

}  // namespace velan
