#include "plugins/tag_store.h"

#include "plugins/plugin_registry.h"
#include "plugins/plugins_log.h"
#include "velan/clock.h"
#include "velan/own_pools.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

namespace velan {

namespace {

std::atomic<bool> tagStoreAwayByDefault{false};

}  // namespace

void TagStore::setAwayByDefault(bool away)
{
    tagStoreAwayByDefault = away;
}

TagStore::TagStore(PluginRegistry& registry, Arrived arrived, QObject* parent)
    : QObject(parent), m_registry(registry), m_arrived(std::move(arrived)), m_timer(new Timer(this)),
      m_away(tagStoreAwayByDefault), m_applyTimer(new Timer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &Timer::timeout, this, [this] { work(false); });
    m_applyTimer->setSingleShot(true);
    connect(m_applyTimer, &Timer::timeout, this, [this] { applyFound(); });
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
        if (m_sent.contains(thread)) {
            Held& sent = m_pending[thread];
            if (keyOf(sent.facts) == keyOf(facts)) {
                // Away with the same key: the tags coming back stand for these facts too.
                if (sent.facts == facts) continue;
                sent.facts = std::move(facts);
                sent.stamp = ++m_stamps;
                continue;
            }
        }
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
    // A queued thread keeps its place; one whose batch is away waits for the next, and its tags then dropped.
    const bool sent = m_sent.remove(thread);
    if (!m_pending.contains(thread) || sent) m_queue.push_back(thread);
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
    // What is away was classified with the plugins switched as they were.
    recall();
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

bool TagStore::keep(qint64 thread, Held entry, const TagSet& tags, bool& anyChanged)
{
    if (!tags.same(entry.tags)) anyChanged = true;
    entry.tags = tags;
    entry.stamp = ++m_stamps;
    if (!m_held.contains(thread)) m_heldOrder.append(thread);
    const MessageFacts facts = entry.facts;
    m_held.insert(thread, std::move(entry));
    if (m_arrived) {
        try {
            m_arrived(facts, tags);
        } catch (...) {
            qCWarning(lcPlugins).noquote()
                << "a classified conversation could not be handled:" << errorText(std::current_exception());
        }
    }
    return !m_disposed;
}

void TagStore::work(bool first)
{
    if (!m_store || m_disposed) return;
    if (m_away) {
        send();
        return;
    }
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
        ++done;
        if (!keep(thread, std::move(entry), tags, anyChanged)) return;
    }
    if (!m_queue.empty() && !m_timer->isActive()) m_timer->start(0);
    if (anyChanged) ++m_version;
    if (first) {
        // Its caller rebuilds: all that changed so far is seen.
        m_unsaid = false;
        m_sinceNotice = 0;
        return;
    }
    notice(done, anyChanged);
}

void TagStore::notice(qsizetype done, bool anyChanged)
{
    m_unsaid = m_unsaid || anyChanged;
    m_sinceNotice += done;
    const qsizetype whole = m_held.size() + m_pending.size();
    const qsizetype gathered = std::max<qsizetype>(kFirstSlice, whole / kNoticesPerList);
    if (m_unsaid && (m_pending.isEmpty() || m_sinceNotice >= gathered)) {
        m_unsaid = false;
        m_sinceNotice = 0;
        Q_EMIT changed();
    }
}

void TagStore::send()
{
    // One batch at a time, sent once the last one's tags were applied.
    if (m_inFlight || !m_found.isEmpty() || m_queue.empty() || !m_store || m_disposed) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Nothing would bring the tags back: classified here instead.
        m_away = false;
        work(false);
        return;
    }
    QList<std::pair<qint64, MessageFacts>> batch;
    batch.reserve(std::min<qsizetype>(m_batch, qsizetype(m_queue.size())));
    while (!m_queue.empty() && batch.size() < m_batch) {
        const qint64 thread = m_queue.front();
        m_queue.pop_front();
        const Held& entry = m_pending[thread];
        m_sent.insert(thread);
        m_sentOrder.append(thread);
        // The facts' texts are shared with the list's records, which are never written: a copy is a few words.
        batch.append({thread, entry.facts});
    }
    m_batch = std::min(m_batch * 2, kAwayMost);
    m_inFlight = true;
    const qint64 generation = m_generation;
    QPointer<TagStore> self(this);
    ownPool(OwnPool::matching)
        .start([self, app, generation, batch = std::move(batch), classifying = m_registry.classifying(*m_store)] {
            QList<Found> found;
            found.reserve(batch.size());
            for (const auto& [thread, facts] : batch) {
                Classifying::Found one = classifying.run(facts);
                found.append(Found{thread, std::move(one.tags), std::move(one.failures)});
            }
            // Only the UI thread reads the pointer.
            QMetaObject::invokeMethod(
                app,
                [self, generation, found = std::move(found)]() mutable {
                    if (self) self->back(generation, std::move(found));
                },
                Qt::QueuedConnection);
        });
}

void TagStore::back(qint64 generation, QList<Found> found)
{
    if (generation != m_generation) return;  // recalled: its threads are queued again
    m_inFlight = false;
    if (m_disposed) return;
    m_found.append(std::move(found));
    // The next batch goes once this one is applied: a thread it holds that was taken again since
    // may be in that one, whose tags must not be taken for these.
    if (m_applyTimer->isActive()) return;
    const qint64 now = Clock::current().elapsedMs();
    const qint64 wait = m_appliedAt ? std::max<qint64>(0, *m_appliedAt + kApplyGapMs - now) : 0;
    if (wait == 0) {
        applyFound();
    } else {
        m_applyTimer->start(wait);
    }
}

void TagStore::applyFound()
{
    if (m_disposed) return;
    m_appliedAt = Clock::current().elapsedMs();
    const QList<Found> found = std::exchange(m_found, {});
    qsizetype done = 0;
    bool anyChanged = false;
    for (const Found& one : found) {
        m_registry.reportAll(one.failures);
        // A thread taken again with other facts, or forgotten, since its batch went: not these tags.
        if (!m_sent.remove(one.thread)) continue;
        ++done;
        if (!keep(one.thread, m_pending.take(one.thread), one.tags, anyChanged)) return;
    }
    if (anyChanged) ++m_version;
    if (m_sent.isEmpty()) m_sentOrder.clear();
    // A rest: the next load's first batch is a screenful again.
    if (m_pending.isEmpty()) m_batch = kFirstSlice;
    notice(done, anyChanged);
    if (!m_disposed) send();
}

void TagStore::recall()
{
    if (!m_inFlight && m_sent.isEmpty()) return;
    ++m_generation;
    m_inFlight = false;
    // The batch's threads that are still as sent go first again, in their order.
    for (auto it = m_sentOrder.crbegin(); it != m_sentOrder.crend(); ++it) {
        if (m_sent.remove(*it)) m_queue.push_front(*it);
    }
    m_sentOrder.clear();
    m_sent.clear();
    m_found.clear();
    m_applyTimer->stop();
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
    m_sent.removeIf([&](qint64 thread) { return !existing.contains(thread); });
}

void TagStore::dispose()
{
    m_disposed = true;
    m_timer->stop();
    m_applyTimer->stop();
    m_found.clear();
}

}  // namespace velan
