// Reading the phone's conversations and threads: what is held, when it is out
// of date (generations and change counts), the paged list read, the chained
// thread reads with their quick refresh, the fetch-ahead of the newest
// threads and the phone's change events.

#include "core/held_people.h"
#include "core/phone_errors.h"
#include "core/plain.h"
#include "desktop/desk_cache.h"
#include "desktop/link/calls_log.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/link_calls_args.h"
#include "desktop/link/link_json.h"
#include "desktop/link/link_session.h"
#include "desktop/link/phone_link.h"
#include "velan/clock.h"
#include "velan/freed_memory.h"
#include "velan/log_line.h"
#include "velan/loop_turns.h"
#include "velan/own_pools.h"
#include "velan/pages_ahead.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace velan {

using namespace plain;

namespace {

using link_args::kAsk;

using link_args::key;

// Keys read for every item of a long list: made once.
const QString& readingDateKey()
{
    static const QString k = QStringLiteral("date");
    return k;
}

const QString& readingIdKey()
{
    static const QString k = QStringLiteral("id");
    return k;
}

// The map an item holds, without a copy when it is one.
const QVariantMap* mapIn(const QVariant& item)
{
    return item.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap*>(item.constData()) : nullptr;
}

qint64 dateOf(const QVariantMap& m)
{
    const QVariant v = m.value(readingDateKey());
    return isNumber(v) ? toInt(v, readingDateKey()) : 0;
}

qint64 dateOfItem(const QVariant& item)
{
    if (const QVariantMap* m = mapIn(item)) return dateOf(*m);
    return dateOf(item.toMap());
}

// The identity of a conversation in the ordered merges: the text form of its "id".
QString idKey(const QVariantMap& m)
{
    return textForm(m.value(readingIdKey()));
}

QString idKeyOfItem(const QVariant& item)
{
    if (const QVariantMap* m = mapIn(item)) return idKey(*m);
    return idKey(item.toMap());
}

// A whole-number "id" held as such: its text form is its number's, so it can stand for it.
std::optional<qint64> plainId(const QVariant& item)
{
    const QVariantMap* m = mapIn(item);
    if (!m) return std::nullopt;
    const auto it = m->constFind(readingIdKey());
    if (it == m->constEnd()) return std::nullopt;
    const int type = it->typeId();
    if (type == QMetaType::LongLong) return *static_cast<const qint64*>(it->constData());
    if (type == QMetaType::Int) return *static_cast<const int*>(it->constData());
    return std::nullopt;
}

// The plain ids of every item, or none when one of them has another kind of id.
std::optional<QList<qint64>> plainIds(const QVariantList& items)
{
    QList<qint64> out;
    out.reserve(items.size());
    for (const QVariant& item : items) {
        const auto id = plainId(item);
        if (!id) return std::nullopt;
        out.append(*id);
    }
    return out;
}

using link_args::integerId;

// A whole number as the phone or a caller gave it, without failing: none when it is not one.
std::optional<qint64> readingWhole(const QVariant& v)
{
    if (!isNumber(v)) return std::nullopt;
    if ((v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) && !std::isfinite(v.toDouble()))
        return std::nullopt;
    return toInt(v, QStringLiteral("a number"));
}

QString messageKey(const QVariantMap& m)
{
    return textForm(m.value(key("kind"))) + QLatin1Char(':') + textForm(m.value(key("id")));
}

// Newest first; equal dates keep their order. Each date is read once.
void newestFirst(QVariantList& list)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) order.emplace_back(dateOfItem(list.at(i)), i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second < b.second;
    });
    bool moved = false;
    for (qsizetype i = 0; i < list.size() && !moved; ++i) moved = order[size_t(i)].second != i;
    if (!moved) return;
    QVariantList sorted;
    sorted.reserve(list.size());
    for (const auto& [date, at] : order) sorted.append(list.at(at));
    list = std::move(sorted);
}

// `base` in its order with `more` merged in: an entry with a known id replaces the earlier one in its place.
QVariantList mergedById(QVariantList base, const QVariantList& more)
{
    const auto baseIds = plainIds(base);
    QVariantList maps;
    for (const QVariant& item : more)
        if (isMap(item)) maps.append(item);
    const auto moreIds = baseIds ? plainIds(maps) : std::nullopt;
    if (baseIds && moreIds) {
        QHash<qint64, qsizetype> at;
        at.reserve(base.size() + maps.size());
        for (qsizetype i = 0; i < base.size(); ++i) at.insert(baseIds->at(i), i);
        base.reserve(base.size() + maps.size());
        for (qsizetype i = 0; i < maps.size(); ++i) {
            const qint64 k = moreIds->at(i);
            if (const auto it = at.constFind(k); it != at.constEnd()) {
                base[*it] = maps.at(i);
            } else {
                at.insert(k, base.size());
                base.append(maps.at(i));
            }
        }
        return base;
    }
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < base.size(); ++i) at.insert(idKeyOfItem(base.at(i)), i);
    for (const QVariant& item : maps) {
        const QString k = idKeyOfItem(item);
        if (const auto it = at.constFind(k); it != at.constEnd()) {
            base[*it] = item;
        } else {
            at.insert(k, base.size());
            base.append(item);
        }
    }
    return base;
}

QVariantMap threadArgs(qint64 thread)
{
    return {{key("thread"), thread}};
}

}  // namespace

// ---- what is held

std::optional<QVariantList> LinkCalls::heldThread(qint64 thread) const
{
    const auto it = m_heldThreads.constFind(thread);
    if (it == m_heldThreads.constEnd()) return std::nullopt;
    return *it;
}

bool LinkCalls::same(const QVariant& a, const QVariant& b)
{
    return link_json::sameText(a, b);
}

LinkCalls::ListRebuild LinkCalls::rebuiltList(const std::optional<QVariantList>& old, const QVariantList& items)
{
    ListRebuild out;
    out.list = mergedById({}, items);
    newestFirst(out.list);
    if (!old) return out;
    // What the phone says again as it is held keeps the held item: the records the list shows were
    // made from it and share its texts, so the phone's copy would be a second one beside them. The
    // list kept on disk and read at start is the usual case. An item is first matched with the one
    // held in its place, by far the most common; the others by their ids.
    bool changed = old->size() != out.list.size();
    std::optional<QHash<qint64, qsizetype>> heldAt;
    bool byIds = true;
    for (qsizetype i = 0; i < out.list.size(); ++i) {
        if (i < old->size() && same(old->at(i), out.list.at(i))) {
            out.list[i] = old->at(i);
            continue;
        }
        changed = true;
        if (!heldAt && byIds) {
            const std::optional<QList<qint64>> oldIds = plainIds(*old);
            byIds = oldIds.has_value();
            heldAt.emplace();
            if (oldIds) {
                heldAt->reserve(oldIds->size());
                for (qsizetype at = 0; at < oldIds->size(); ++at) heldAt->insert(oldIds->at(at), at);
            }
        }
        const std::optional<qint64> id = byIds ? plainId(out.list.at(i)) : std::nullopt;
        const auto it = id ? heldAt->constFind(*id) : heldAt->constEnd();
        if (it != heldAt->constEnd() && same(old->at(*it), out.list.at(i))) out.list[i] = old->at(*it);
    }
    // The threads that went: none when the list read is the one held.
    if (changed) {
        const auto freshIds = plainIds(out.list);
        const auto oldIds = freshIds ? plainIds(*old) : std::nullopt;
        if (freshIds && oldIds) {
            const QSet<qint64> kept(freshIds->begin(), freshIds->end());
            for (const qint64 id : *oldIds)
                if (!kept.contains(id)) out.dropped.append(id);
        } else {
            QSet<QString> kept;
            for (const QVariant& item : out.list) kept.insert(idKeyOfItem(item));
            for (const QVariant& item : *old) {
                const QVariantMap m = item.toMap();
                const std::optional<qint64> id = integerId(m);
                if (id && !kept.contains(idKey(m))) out.dropped.append(*id);
            }
        }
    }
    out.changed = changed;
    return out;
}

Future<LinkCalls::ListRebuild> LinkCalls::rebuiltAway(std::optional<QVariantList> old, QVariantList items)
{
    Completer<ListRebuild> done;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        done.complete(rebuiltList(old, items));
        return done.future();
    }
    // Both lists are only read there; the completer is touched on the event loop's thread only.
    ownPool(OwnPool::reads).start([done, old = std::move(old), items = std::move(items), app]() mutable {
        ListRebuild rebuilt = rebuiltList(old, items);
        QMetaObject::invokeMethod(
            app, [done, rebuilt = std::move(rebuilt)]() mutable { done.completeNow(std::move(rebuilt)); },
            Qt::QueuedConnection);
    });
    return done.future();
}

bool LinkCalls::sameHeld(const std::optional<QVariantList>& a, const std::optional<QVariantList>& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || a->isSharedWith(*b) || (a->isEmpty() && b->isEmpty());
}

qint64 LinkCalls::count(qint64 thread) const
{
    return m_changeCounts.value(thread, 0) + m_generation * versionStep;
}

void LinkCalls::stale(qint64 thread)
{
    ++m_changeCounts[thread];
}

bool LinkCalls::current(qint64 thread) const
{
    const auto it = m_readVersions.constFind(thread);
    return it != m_readVersions.constEnd() && *it == count(thread);
}

std::optional<QVariantMap> LinkCalls::cached(qint64 thread) const
{
    if (!m_heldList) return std::nullopt;
    for (const QVariant& item : *m_heldList) {
        const QVariantMap m = item.toMap();
        if (integerId(m) == thread) return m;
    }
    return std::nullopt;
}

void LinkCalls::forgetKept()
{
    ++m_epoch;
    m_heldList.reset();
    m_heldThreads.clear();
    m_heldOrder.clear();
    m_changeCounts.clear();
    m_readVersions.clear();
    m_fullyRead.clear();
    m_fetchedLimits.clear();
    m_mustReread.clear();
    m_endedThreads.clear();
    m_threadReads.clear();
    m_recalls.clear();
    m_listRecall.reset();
    m_keptEarly.reset();
    m_keptHead.reset();
    m_listRead.reset();
    m_pagesAsked.clear();
    m_listCurrent = false;
    m_listLoaded = false;
    m_heldAsKept = false;
    m_listRecalled = true;
    m_pagings.clear();
    m_listMerge = ListMerge();  // its index keeps the forgotten list alive
    m_listSaveTimer->stop();
}

QCoro::Task<> LinkCalls::clearKept()
{
    QPointer<LinkCalls> self(this);
    forgetKept();
    const Future<void> clearing = cache().clear();
    co_await clearing;
    if (self) announce(-1);
}

void LinkCalls::reread()
{
    ++m_generation;
    m_listCurrent = false;
    for (auto it = m_heldThreads.constBegin(); it != m_heldThreads.constEnd(); ++it) m_mustReread.insert(it.key());
    announce(-1);
}

void LinkCalls::dropThread(qint64 thread)
{
    m_heldThreads.remove(thread);
    m_heldOrder.removeOne(thread);
    m_fetchedLimits.remove(thread);
    m_fullyRead.remove(thread);
    m_endedThreads.remove(thread);
    ++m_drops[thread];
    cache().forget(thread);
}

void LinkCalls::touchThread(qint64 thread)
{
    if (!m_heldThreads.contains(thread)) return;
    m_heldOrder.removeOne(thread);
    m_heldOrder.append(thread);
}

void LinkCalls::holdThread(qint64 thread, QVariantList items)
{
    m_heldThreads.insert(thread, std::move(items));
    touchThread(thread);
    while (m_heldOrder.size() > heldThreadCount) {
        // What was read of it is on disk (saved when read): opened again, it is read from there, and
        // its read version still says whether the phone has to be asked.
        const qint64 oldest = m_heldOrder.takeFirst();
        m_heldThreads.remove(oldest);
        m_fetchedLimits.remove(oldest);
        m_endedThreads.remove(oldest);
    }
}

// ---- the list

void LinkCalls::beginRecall()
{
    if (m_listRecalled) return;
    m_listRecalled = true;
    const Future<void> reading = share(readKeptList());
    if (!reading.isReady()) m_listRecall = reading;
}

QCoro::Task<> LinkCalls::recallList()
{
    beginRecall();
    // Whoever asks while the kept list is being read waits for it, rather than the phone.
    if (!m_listRecall) co_return;
    const Future<void> reading = *m_listRecall;
    co_await reading;
}

QCoro::Task<> LinkCalls::recallKeptList()
{
    beginRecall();
    // With the head of the list in hand the recall goes on behind: the list's first page is answered
    // from the head meanwhile.
    if (!m_listRecall || m_keptHead) co_return;
    const Future<void> reading = *m_listRecall;
    co_await reading;
}

QCoro::Task<> LinkCalls::readKeptList()
{
    QPointer<LinkCalls> self(this);
    const quint64 epoch = m_epoch;
    std::optional<QVariantList> list;
    if (m_keptEarly) {
        const Future<std::optional<QVariantList>> early = *m_keptEarly;
        m_keptEarly.reset();
        list = co_await early;
    } else {
        auto reading = cache().conversations();
        list = co_await std::move(reading);
    }
    if (!self || epoch != m_epoch) co_return;
    m_listRecall.reset();
    m_keptHead.reset();
    if (list && !m_heldList) {
        m_heldList = std::move(*list);
        m_heldAsKept = true;
        m_listLoaded = true;
    }
}

void LinkCalls::remember(const QVariantList& conversations)
{
    m_listMerge.into(m_heldList, conversations);
    m_heldAsKept = false;
}

void LinkCalls::ListMerge::into(std::optional<QVariantList>& held, const QVariantList& conversations)
{
    QVariantList maps;
    maps.reserve(conversations.size());
    for (const QVariant& item : conversations)
        if (isMap(item)) maps.append(item);
    // A date that cannot be read fails here, before anything held has changed.
    for (const QVariant& item : maps) dateOfItem(item);
    if (held && held->size() == m_indexed.size() && (held->isEmpty() || held->isSharedWith(m_indexed))) {
        m_indexed = QVariantList();  // so that the held list is written in place
        if (inOrder(*held, maps)) {
            m_indexed = *held;
            return;
        }
        newestFirst(*held);
    } else {
        QVariantList list = mergedById(held.value_or(QVariantList()), maps);
        newestFirst(list);
        held = std::move(list);
    }
    index(*held);
}

void LinkCalls::ListMerge::replace(QVariantList& held, qsizetype at, const QVariant& item)
{
    const bool indexed = !held.isEmpty() && held.isSharedWith(m_indexed);
    if (indexed) m_indexed = QVariantList();
    held[at] = item;
    if (indexed) m_indexed = held;
}

bool LinkCalls::ListMerge::inOrder(QVariantList& list, const QVariantList& maps)
{
    if (list.isEmpty()) m_at.clear();
    const qsizetype before = list.size();
    std::vector<qsizetype> replaced;
    for (const QVariant& item : maps) {
        const QString k = idKeyOfItem(item);
        if (const auto it = m_at.constFind(k); it != m_at.constEnd()) {
            list[*it] = item;
            if (*it < before) replaced.push_back(*it);
        } else {
            m_at.insert(k, list.size());
            list.append(item);
        }
    }
    // Newest first still holds where the held conversations were replaced...
    for (const qsizetype at : replaced) {
        const qint64 date = dateOfItem(list.at(at));
        if ((at > 0 && dateOfItem(list.at(at - 1)) < date) || (at + 1 < before && date < dateOfItem(list.at(at + 1))))
            return false;
    }
    // ...and the new ones, sorted among themselves, go in among the held from the first that is
    // older than the newest of them: only the held from there on move, and only they are indexed
    // again. A page of a list whose pinned conversations came first, with their old dates, moves
    // those few alone, not the whole list.
    QVariantList added = list.mid(before);
    if (added.isEmpty()) return true;
    newestFirst(added);
    const qint64 newestAdded = dateOfItem(added.first());
    qsizetype from = before;
    for (qsizetype low = 0, high = before; low < high;) {
        const qsizetype mid = low + (high - low) / 2;
        if (dateOfItem(list.at(mid)) < newestAdded) {
            from = mid;
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    std::vector<qint64> moved;  // the dates of the held that move
    moved.reserve(size_t(before - from));
    for (qsizetype at = from; at < before; ++at) moved.push_back(dateOfItem(list.at(at)));
    const QVariantList held = list.mid(from, before - from);
    qsizetype a = 0, b = 0, to = from;
    while (a < held.size() || b < added.size()) {
        // Equal dates keep the held one first, as a stable sort of the whole would.
        const bool takeHeld = b == added.size() || (a < held.size() && moved[size_t(a)] >= dateOfItem(added.at(b)));
        const QVariant& item = takeHeld ? held.at(a++) : added.at(b++);
        list[to] = item;
        m_at.insert(idKeyOfItem(item), to);
        ++to;
    }
    return true;
}

void LinkCalls::ListMerge::index(const QVariantList& held)
{
    m_at.clear();
    m_at.reserve(held.size());
    for (qsizetype i = 0; i < held.size(); ++i) m_at.insert(idKeyOfItem(held.at(i)), i);
    m_indexed = held;
}

void LinkCalls::notePaging(bool archived, qint64 offset, const QVariantList& items, const QVariant& next)
{
    // A paging from the top starts again; a later page joins the one under way.
    if (offset <= 0) m_pagings.remove(archived);
    Paging& paging = m_pagings[archived];
    paging.named.remove(offset);
    for (const QVariant& item : items)
        if (isMap(item)) paging.given.insert(idKeyOfItem(item));
    // An offset that does not move on ends the paging at its asker.
    if (const std::optional<qint64> further = readingWhole(next); further && *further > offset)
        paging.named.insert(*further);
    if (paging.named.isEmpty()) m_pagings.remove(archived);
}

std::optional<LinkCalls::Rest> LinkCalls::restOfPaging(bool archived, qint64 offset, qint64 limit)
{
    const auto it = m_pagings.find(archived);
    if (it == m_pagings.end() || !it->named.contains(offset) || !m_heldList) return std::nullopt;
    if (!it->rest) {
        QVariantList rest;
        for (const QVariant& item : std::as_const(*m_heldList)) {
            if (archived && !field::flag(item.toMap(), key("archived"))) continue;
            if (!it->given.contains(idKeyOfItem(item))) rest.append(item);
        }
        it->rest = std::move(rest);
    }
    if (!it->inSlices || limit <= 0 || it->rest->size() - it->restAt <= limit) {
        Rest out{it->rest->mid(it->restAt), QVariant()};
        m_pagings.erase(it);
        return out;
    }
    // The rest in pages of the size asked, each taken in a turn of its own.
    Rest out{it->rest->mid(it->restAt, limit), offset + limit};
    it->restAt += limit;
    it->named = {offset + limit};
    return out;
}

void LinkCalls::saveListSoon()
{
    if (!m_listLoaded) return;
    m_listSaveTimer->start(listSaveDelayMs);
}

Future<void> LinkCalls::readList(bool quiet)
{
    if (m_listRead) return *m_listRead;
    Completer<void> done;
    m_listRead = done.future();
    spawn(runListRead(quiet, done));
    return done.future();
}

QCoro::Task<> LinkCalls::runListRead(bool quiet, Completer<void> done)
{
    QPointer<LinkCalls> self(this);
    std::exception_ptr failure;
    try {
        auto reading = readListNow(quiet);
        co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && m_listRead && m_listRead->sameAs(done.future())) {
        m_listRead.reset();
        // A later read asks afresh. The pages' conversations that nothing holds any more go a page a
        // turn: thousands of them freed at once would hold the window.
        QVariantList pages;
        for (const Future<QVariant>& page : std::as_const(m_pagesAsked))
            if (page.isReady() && !page.hasFailed()) pages.append(page.peek());
        m_pagesAsked.clear();
        spawn(letGoInTurns(std::move(pages)));
    }
    if (failure)
        done.fail(failure);
    else
        done.complete();
}

QCoro::Task<> LinkCalls::letGoInTurns(QVariantList pieces)
{
    while (!pieces.isEmpty()) {
        pieces.removeLast();
        const Future<void> turn = nextTurn();
        co_await turn;
    }
}

Future<QVariant> LinkCalls::askPage(qint64 offset, qint64 limit, bool pinned)
{
    const QString name = QStringLiteral("%1/%2/%3").arg(offset).arg(limit).arg(pinned ? 1 : 0);
    if (const auto asked = m_pagesAsked.constFind(name); asked != m_pagesAsked.constEnd()) {
        // One that failed is asked again.
        if (!asked->isReady() || !asked->hasFailed()) return *asked;
    }
    const QVariantMap args{{key("limit"), limit}, {key("offset"), offset}, {key("pinned"), pinned}};
    Future<QVariant> page = share(ask(QStringLiteral("conversationsPage"), args, kAsk));
    if (m_listRead) m_pagesAsked.insert(name, page);
    return page;
}

QCoro::Task<> LinkCalls::readListNow(bool quiet)
{
    QPointer<LinkCalls> self(this);
    const quint64 epoch = m_epoch;
    const qint64 generation = m_generation;
    // Pages asked before their turn, as far as the list held so far reaches.
    // The first page is the list's first screenful, as the list's own paging asks it.
    PagesAhead<QVariant> ahead(pagesAhead, pageSize, m_heldList ? m_heldList->size() : 0,
                               [this](qint64 at) { return askPage(at, at == 0 ? firstPageSize : pageSize, at == 0); });
    const bool nothingHeld = !m_heldList.has_value();
    QVariantList items;
    qint64 offset = 0;
    for (;;) {
        const Future<QVariant> pending = ahead.take(offset);
        const QVariant answer = co_await pending;
        if (!self) co_return;
        const QVariantMap page = toMap(answer, QStringLiteral("a page of the conversation list"));
        const QVariantList got = listOrEmpty(page.value(key("items")), QStringLiteral("\"items\""));
        const std::optional<qint64> next = intOrNothing(page.value(key("next")), QStringLiteral("\"next\""));
        items.append(got);
        if (offset == 0 && nothingHeld && next) {
            // Nothing was kept: the newest threads are read ahead while the older pages come, from the
            // first page, which holds them, rather than after the last.
            QVariantList first = got;
            newestFirst(first);
            spawn(fetchAhead(first.mid(0, fetchAheadCount)));
        }
        if (!next) break;
        // A phone that never moves on would be asked forever.
        if (*next <= offset || got.isEmpty())
            throw TypeError(QStringLiteral("Unexpected answer: the conversation list does not move on at offset %1")
                                .arg(offset));
        ahead.after(offset, offset == 0 ? firstPageSize : pageSize, *next);
        offset = *next;
    }
    if (!self || epoch != m_epoch) co_return;

    // Matched with what is held on a worker: thousands of conversations compared field by field
    // would hold the window. Should the held list change meanwhile (the kept one read at start
    // coming in), it is matched again with that one.
    std::optional<ListRebuild> rebuilt;
    for (int tries = 0; !rebuilt; ++tries) {
        const std::optional<QVariantList> held = m_heldList;
        if (tries == maxRebuildsAway) {
            rebuilt = rebuiltList(held, items);
            break;
        }
        const Future<ListRebuild> rebuilding = rebuiltAway(held, items);
        ListRebuild away = co_await rebuilding;
        if (!self || epoch != m_epoch) co_return;
        if (sameHeld(held, m_heldList)) rebuilt = std::move(away);
    }
    const bool hadList = m_heldList.has_value();
    for (const qint64 id : rebuilt->dropped) dropThread(id);
    m_heldList = std::move(rebuilt->list);
    m_listMerge = ListMerge();  // indexed again when a conversation is next merged in
    m_listLoaded = true;
    if (m_generation == generation) m_listCurrent = true;
    // A list the list's own pages made is not on disk yet, though the read says nothing new of it.
    if (hadList && !rebuilt->changed && m_heldAsKept) {
        // The pages read were let go whole, and nothing is saved (which gives their memory back too).
        returnFreedMemorySoon();
        spawn(fetchAhead());
        co_return;
    }
    saveListSoon();
    // Saying nothing new of a list the pages made, it is written out but changes nothing shown.
    if (!quiet && (!hadList || rebuilt->changed)) announce(-1);
    spawn(fetchAhead());
}

QCoro::Task<> LinkCalls::fetchAhead(std::optional<QVariantList> from)
{
    if (m_fetchingAhead) co_return;
    m_fetchingAhead = true;
    QPointer<LinkCalls> self(this);
    const quint64 epoch = m_epoch;
    const QVariantList newest = from ? *from : m_heldList ? m_heldList->mid(0, fetchAheadCount) : QVariantList();
    try {
        for (const QVariant& item : newest) {
            if (!self || epoch != m_epoch || !m_link || !m_link->online()) break;
            const std::optional<qint64> id = integerId(item.toMap());
            if (!id) continue;
            auto recalling = recall(*id);
            co_await std::move(recalling);
            // Forgotten while its file was read: reading it from the phone would hold it again.
            if (!self || epoch != m_epoch) break;
            if (current(*id)) continue;
            // A thread held for the first time was shown nowhere: reading it ahead changes nothing
            // anyone sees, and says nothing (the list would read its newest again for it).
            const Future<void> reading = read(*id, std::nullopt, !m_heldThreads.contains(*id));
            co_await reading;
        }
    } catch (...) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("reading ahead stopped: ") + errorText(std::current_exception()));
    }
    if (self) m_fetchingAhead = false;
}

// ---- threads

QCoro::Task<> LinkCalls::recall(qint64 thread)
{
    if (m_heldThreads.contains(thread)) co_return;
    // One read of a thread's file at a time: whoever asks meanwhile waits for it, rather than the phone.
    Future<void> reading = m_recalls.value(thread);
    if (!reading.isValid()) {
        reading = share(recallNow(thread));
        if (!reading.isReady()) m_recalls.insert(thread, reading);
    }
    co_await reading;
}

QCoro::Task<> LinkCalls::recallNow(qint64 thread)
{
    QPointer<LinkCalls> self(this);
    const quint64 epoch = m_epoch;
    auto reading = cache().messages(thread);
    const std::optional<DeskCache::Thread> kept = co_await std::move(reading);
    if (!self || epoch != m_epoch) co_return;
    m_recalls.remove(thread);
    if (!kept || m_heldThreads.contains(thread)) co_return;
    m_fetchedLimits.insert(thread, kept->limit);
    if (kept->ended) m_endedThreads.insert(thread);
    holdThread(thread, kept->items);
}

Future<void> LinkCalls::read(qint64 thread, std::optional<qint64> limit, bool quiet)
{
    const Future<void> before = m_threadReads.value(thread);
    Completer<void> done;
    m_threadReads.insert(thread, done.future());
    spawn(runThreadRead(before, thread, limit, quiet, done));
    return done.future();
}

QCoro::Task<> LinkCalls::runThreadRead(Future<void> before, qint64 thread, std::optional<qint64> limit, bool quiet,
                                       Completer<void> done)
{
    QPointer<LinkCalls> self(this);
    const quint64 epoch = m_epoch;
    if (before.isValid()) {
        try {
            co_await before;
        } catch (...) {
            // Its own waiters heard of it; this read starts regardless.
            logLine(lcCalls(), QtDebugMsg, QStringLiteral("an earlier read of a thread failed: ") + errorText(std::current_exception()));
        }
    }
    std::exception_ptr failure;
    // A read asked before what was held was forgotten must not hold the thread again.
    if (self && epoch == m_epoch) {
        try {
            auto reading = readNow(thread, limit, quiet);
            co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self) {
        const auto it = m_threadReads.find(thread);
        if (it != m_threadReads.end() && it->sameAs(done.future())) m_threadReads.erase(it);
    }
    if (failure)
        done.fail(failure);
    else
        done.complete();
}

QCoro::Task<> LinkCalls::readNow(qint64 thread, std::optional<qint64> limit, bool quiet)
{
    QPointer<LinkCalls> self(this);
    const quint64 epoch = m_epoch;
    const quint64 drops = m_drops.value(thread);
    const qint64 version = count(thread);
    const std::optional<QVariantList> held = heldThread(thread);
    const qint64 fetched = m_fetchedLimits.value(thread, 0);
    const qint64 wanted = std::max(limit.value_or(0), m_fetchedLimits.value(thread, firstReadMessages));
    if (held && m_readVersions.contains(thread) && m_readVersions.value(thread) == version && fetched >= wanted)
        co_return;

    std::optional<QVariantList> result;
    bool readInFull = false;
    try {
        if (held && m_fullyRead.contains(thread) && fetched >= wanted && held->size() > quickMessages) {
            const QVariantMap args{{key("thread"), thread}, {key("limit"), quickMessages}};
            auto asking = ask(QStringLiteral("messages"), args, kAsk);
            const QVariant answer = co_await std::move(asking);
            if (!self) co_return;
            result = merged(*held, listOrEmpty(answer, QStringLiteral("the answer to \"messages\"")));
        }
        if (!result) {
            const QVariantMap args{{key("thread"), thread}, {key("limit"), wanted}};
            auto asking = ask(QStringLiteral("messages"), args, kAsk);
            const QVariant answer = co_await std::move(asking);
            if (!self) co_return;
            result = listOrEmpty(answer, QStringLiteral("the answer to \"messages\""));
            readInFull = true;
        }
    } catch (const LinkDown& down) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("messages were not read: ") + down.text());
        co_return;
    } catch (const PhoneError& refused) {
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("the phone refused to read messages: ") + refused.text());
        co_return;
    }
    // Forgotten meanwhile, or gone from the phone: what the read brings must not bring it back.
    if (epoch != m_epoch || drops != m_drops.value(thread)) co_return;

    if (readInFull) {
        m_fullyRead.insert(thread);
        if (result->size() < wanted)
            m_endedThreads.insert(thread);
        else
            m_endedThreads.remove(thread);
    }
    if (result->size() > wanted) result->resize(wanted);
    m_fetchedLimits.insert(thread, wanted);
    m_readVersions.insert(thread, version);
    m_mustReread.remove(thread);
    const std::optional<QVariantList> now = heldThread(thread);
    if (now && same(*now, *result)) {
        touchThread(thread);
        co_return;
    }
    holdThread(thread, *result);
    cache().saveMessages(thread, *result, wanted, m_endedThreads.contains(thread));
    if (!quiet) announce(thread);
}

std::optional<QVariantList> LinkCalls::merged(const QVariantList& held, const QVariantList& fresh)
{
    if (fresh.isEmpty()) return QVariantList();
    QSet<QString> freshKeys;
    qint64 oldest = std::numeric_limits<qint64>::max();
    for (const QVariant& m : fresh) {
        const QVariantMap map = m.toMap();
        freshKeys.insert(messageKey(map));
        oldest = std::min(oldest, dateOf(map));
    }
    if (fresh.size() >= quickMessages && !held.isEmpty()) {
        const bool meet = std::any_of(held.begin(), held.end(),
                                      [&](const QVariant& m) { return freshKeys.contains(messageKey(m.toMap())); });
        if (!meet) return std::nullopt;
    }
    QVariantList out = fresh;
    for (const QVariant& m : held) {
        const QVariantMap map = m.toMap();
        if (!freshKeys.contains(messageKey(map)) && dateOf(map) <= oldest) out.append(m);
    }
    return out;
}

QCoro::Task<> LinkCalls::readOne(qint64 thread)
{
    QPointer<LinkCalls> self(this);
    const quint64 epoch = m_epoch;
    QVariant answer;
    try {
        auto asking = ask(QStringLiteral("conversation"), threadArgs(thread), kAsk);
        answer = co_await std::move(asking);
    } catch (const LinkDown& down) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("a conversation was not read: ") + down.text());
        co_return;
    } catch (const PhoneError& refused) {
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("the phone refused to read a conversation: ") + refused.text());
        co_return;
    }
    if (!self || epoch != m_epoch) co_return;
    if (isMap(answer)) {
        remember({answer});
    } else if (m_heldList) {
        m_heldList->removeIf([thread](const QVariant& item) { return integerId(item.toMap()) == thread; });
        dropThread(thread);
    }
    saveListSoon();
}

QCoro::Task<> LinkCalls::changedOnPhone(qint64 thread)
{
    QPointer<LinkCalls> self(this);
    try {
        if (thread < 0) {
            ++m_generation;
            m_listCurrent = false;
            const Future<void> reading = readList(true);
            co_await reading;
        } else {
            stale(thread);
            auto recalling = recall(thread);
            co_await std::move(recalling);
            if (!self) co_return;
            const Future<void> one = share(readOne(thread));
            std::optional<Future<void>> messages;
            if (m_heldThreads.contains(thread)) messages = read(thread, std::nullopt, true);
            std::exception_ptr failure;
            try {
                co_await one;
            } catch (...) {
                failure = std::current_exception();
            }
            if (messages) co_await *messages;
            if (failure) std::rethrow_exception(failure);
        }
    } catch (...) {
        // The screens still hear of it and read what there is.
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("a change the phone told of could not be read: ") + errorText(std::current_exception()));
    }
    if (self) announce(thread < 0 ? -1 : thread);
}

// ---- the operations on held data

QCoro::Task<QVariant> LinkCalls::conversations()
{
    QPointer<LinkCalls> self(this);
    auto recalling = recallList();
    co_await std::move(recalling);
    if (!self) co_return QVariantList();
    if (!m_listLoaded) {
        try {
            const Future<void> reading = readList(true);
            co_await reading;
        } catch (const LinkDown&) {
            if (!self || !m_heldList) throw;
        }
    } else if (!m_listCurrent && m_link && m_link->online()) {
        readList(false);
    }
    if (!self) co_return QVariantList();
    co_return m_heldList.value_or(QVariantList());
}

QCoro::Task<QVariant> LinkCalls::conversationsPage(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    if (m_keptHead && m_listRecall && !field::flag(args, key("archived")) && field::flag(args, key("pinned"))
        && readingWhole(args.value(key("limit"))) == firstPageSize && readingWhole(args.value(key("offset"))) == 0) {
        // The list's own first page while the kept list is still being read: its head, which start-up
        // read first. The page after it waits for the whole, and gets all the head did not hold.
        const qint64 next = m_keptHead->size();
        notePaging(false, 0, *m_keptHead, next);
        m_pagings[false].inSlices = true;
        co_return QVariantMap{{key("items"), *m_keptHead}, {key("next"), next}};
    }
    auto recalling = recallList();
    co_await std::move(recalling);
    if (!self) co_return QVariant();
    const bool archivedOnly = field::flag(args, key("archived"));
    if (!m_listLoaded) {
        try {
            const quint64 epoch = m_epoch;
            const std::optional<qint64> limit = readingWhole(args.value(key("limit")));
            const qint64 at = readingWhole(args.value(key("offset"))).value_or(0);
            const bool pinned = field::flag(args, key("pinned"));
            QVariant answer;
            if (!archivedOnly && limit == (at == 0 ? firstPageSize : pageSize) && pinned == (at == 0)) {
                // A page as the list's own read asks it: that read starts first, so that this page
                // and its page at the same place are one ask of the phone.
                readList(true);
                const Future<QVariant> asked = askPage(at, *limit, pinned);
                answer = co_await asked;
            } else {
                auto asking = ask(QStringLiteral("conversationsPage"), args, kAsk);
                answer = co_await std::move(asking);
            }
            if (self && isMap(answer)) {
                const QVariantMap page = answer.toMap();
                const QVariantList items = listOrEmpty(page.value(key("items")), QStringLiteral("\"items\""));
                remember(items);
                if (epoch == m_epoch) notePaging(archivedOnly, at, items, page.value(key("next")));
                // A page that comes after the list's own read ended needs no read of its own.
                if (!m_listLoaded) readList(true);
            }
            co_return answer;
        } catch (const LinkDown&) {
            if (!self || !m_heldList) throw;
        }
    } else if (!m_listCurrent && m_link && m_link->online()) {
        readList(false);
    }
    const qint64 offset = optionalInt(args, "offset").value_or(0);
    QVariantList items;
    if (offset <= 0) {
        // A paging from the top is answered whole: one begun earlier is over.
        m_pagings.remove(archivedOnly);
        if (m_heldList && !archivedOnly) {
            items = *m_heldList;  // shared, not copied item by item
        } else if (m_heldList) {
            for (const QVariant& item : std::as_const(*m_heldList))
                if (field::flag(item.toMap(), key("archived"))) items.append(item);
        }
    } else if (m_listLoaded) {
        if (const auto paging = m_pagings.constFind(archivedOnly); paging != m_pagings.constEnd() && paging->inSlices) {
            // Each page of the kept list's rest waits for a turn of its own, so that the window goes
            // on between the pages and the list takes them in one at a time.
            const Future<void> turn = nextTurn();
            co_await turn;
            if (!self) co_return QVariant();
        }
        // The list's own read ended while a paging begun before was still under way: the page
        // it asks next is all it has not had, lest the list end short.
        if (std::optional<Rest> rest = restOfPaging(archivedOnly, offset,
                                                    readingWhole(args.value(key("limit"))).value_or(0)))
            co_return QVariantMap{{key("items"), rest->items}, {key("next"), rest->next}};
    }
    co_return QVariantMap{{key("items"), items}, {key("next"), QVariant()}};
}

QCoro::Task<QVariant> LinkCalls::conversation(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    const qint64 thread = intArg(args, "thread");
    auto recalling = recallList();
    co_await std::move(recalling);
    if (!self) co_return QVariant();
    if (const std::optional<QVariantMap> held = cached(thread)) co_return *held;
    try {
        auto asking = forward(QStringLiteral("conversation"), std::move(args), kAsk);
        const QVariant answer = co_await std::move(asking);
        if (self && isMap(answer)) {
            remember({answer});
            saveListSoon();
        }
        co_return answer;
    } catch (const LinkDown& down) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("a conversation is answered as none: ") + down.text());
    }
    co_return QVariant();
}

QCoro::Task<QVariant> LinkCalls::archivedCount()
{
    QPointer<LinkCalls> self(this);
    auto recalling = recallList();
    co_await std::move(recalling);
    if (!self) co_return qint64(0);
    if (m_heldList) {
        qint64 n = 0;
        for (const QVariant& item : std::as_const(*m_heldList))
            if (field::flag(item.toMap(), key("archived"))) ++n;
        co_return n;
    }
    try {
        auto asking = ask(QStringLiteral("archivedCount"), std::nullopt, kAsk);
        co_return co_await std::move(asking);
    } catch (const LinkDown& down) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("the archived count is answered as 0: ") + down.text());
    }
    co_return qint64(0);
}

QCoro::Task<QVariant> LinkCalls::people(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    const qint64 thread = intArg(args, "thread");
    auto recalling = recallList();
    co_await std::move(recalling);
    if (!self) co_return QVariantList();
    if (const std::optional<QVariantMap> held = cached(thread)) {
        const QVariant people = held->value(key("people"));
        if (const HeldPeople* small = HeldPeople::in(people)) co_return small->maps();
        if (!isNothing(people)) co_return people;
    }
    try {
        auto asking = forward(QStringLiteral("people"), std::move(args), kAsk);
        co_return co_await std::move(asking);
    } catch (const LinkDown& down) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("the people of a thread are answered as none: ") + down.text());
    }
    co_return QVariantList();
}

QCoro::Task<QVariant> LinkCalls::messages(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    const qint64 thread = intArg(args, "thread");
    const qint64 limit = optionalInt(args, "limit").value_or(defaultMessages);
    auto recalling = recall(thread);
    co_await std::move(recalling);
    if (!self) co_return QVariantList();
    const bool wantsMore = limit > m_fetchedLimits.value(thread, 0) && !m_endedThreads.contains(thread);
    touchThread(thread);
    if (!m_heldThreads.contains(thread) || wantsMore || m_mustReread.contains(thread)) {
        const Future<void> reading = read(thread, limit, true);
        co_await reading;
        if (!self) co_return QVariantList();
    } else if (!current(thread) && m_link && m_link->online()) {
        read(thread);
    }
    if (!m_heldThreads.contains(thread)) {
        // Let go while others were read meanwhile: what was read is on disk.
        auto recalling = recall(thread);
        co_await std::move(recalling);
        if (!self) co_return QVariantList();
    }
    QVariantList out;
    for (auto it = m_outbox.crbegin(); it != m_outbox.crend(); ++it)
        if (it->thread == thread) out.append(it->message());
    out.append(m_heldThreads.value(thread));
    co_return out;
}

QCoro::Task<QVariant> LinkCalls::markRead(QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    const qint64 thread = intArg(args, "thread");
    try {
        auto asking = ask(QStringLiteral("markRead"), threadArgs(thread), kAsk);
        co_await std::move(asking);
    } catch (const LinkDown& down) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("a thread was not marked read: ") + down.text());
        co_return QVariant();
    }
    if (!self || !m_heldList) co_return QVariant();
    // Found without writing, then written where it lies: the held list is not copied for a thread
    // opened, nor indexed again at the next merge.
    const QVariantList& held = *m_heldList;
    for (qsizetype at = 0; at < held.size(); ++at) {
        QVariantMap m = held.at(at).toMap();
        if (integerId(m) != thread || !field::flag(m, key("unread"))) continue;
        m.insert(key("unread"), false);
        m_listMerge.replace(*m_heldList, at, m);
        m_heldAsKept = false;
        announce(-1);
        break;
    }
    co_return QVariant();
}

}  // namespace velan
