#include "desktop/desk_cache.h"
#include "velan/own_pools.h"

#include "desktop/link/desk_crypto.h"
#include "desktop/link/link_json.h"
#include "desktop/store/desk_files.h"
#include "velan/error.h"
#include "velan/freed_memory.h"
#include "velan/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QThreadPool>
#include <cerrno>
#include <cstring>
#include <openssl/crypto.h>
#include <vector>

namespace velan {

struct DeskCache::State {
    QString folder;
    Future<void> chain = ready();  // the last queued disk change
    qint64 tempCounter = 0;

    // Touched on the event loop's thread only. A file whose change is still queued is read from what
    // the change holds (none: forgotten), not from the disk, which may hold what came before it.
    struct Queued {
        qint64 step = 0;
        std::optional<QVariantMap> map;
    };
    QHash<QString, Queued> queued;
    std::optional<qint64> clearing;  // the step of a clear not done yet: every other file reads as none
    qint64 steps = 0;

    // Reads of `name` answer with `map` from now on; the step returned lets it go once the change is on
    // disk, unless a later change of the file took its place.
    std::function<void(State&)> hold(const QString& name, std::optional<QVariantMap> map)
    {
        const qint64 step = ++steps;
        queued.insert(name, {step, std::move(map)});
        return [name, step](State& st) {
            const auto it = st.queued.constFind(name);
            if (it != st.queued.constEnd() && it->step == step) st.queued.erase(it);
        };
    }

    static Future<void> ready()
    {
        Completer<void> c;
        c.complete();
        return c.future();
    }
};

namespace {

Q_LOGGING_CATEGORY(lcCache, "velan.desktop.cache")

const QString kList = QStringLiteral("list");
const QString kBin = QStringLiteral(".bin");

// Complete on disk before it takes the target's place; any failure leaves the target as it was.
void writeFile(const QString& folder, const QString& target, const QByteArray& bytes)
{
    if (const files::Failure f = files::makePrivateDir(folder)) {
        qCWarning(lcCache) << "the cache folder could not be made:" << std::strerror(f.error);
        return;
    }
    if (const files::Failure f = files::writePrivateFile(target, bytes))
        qCWarning(lcCache) << "a cache file could not be written:" << std::strerror(f.error);
}

void appendItems(QByteArray& out, const QVariantList& items)
{
    out.append(R"("items":)");
    link_json::write(out, items);
}

bool keptFlag(const QVariantMap& m, const QString& name)
{
    const auto it = m.constFind(name);
    return it != m.constEnd() && it->typeId() == QMetaType::Bool && it->toBool();
}

// The kept list as the phone's first page puts it: its pinned conversations (not archived) on top,
// then the others, each in the held order, and the places the ones on top are held at ("top").
// The file's first screenful, which a later start shows before the rest is read, is then the
// list's own first screen: no row moves when the rest comes.
void appendPinnedOnTop(QByteArray& out, const QVariantList& list)
{
    static const QString pinned = QStringLiteral("pinned"), archived = QStringLiteral("archived");
    QVariantList top, rest;
    QVariantList places;
    rest.reserve(list.size());
    for (qsizetype at = 0; at < list.size(); ++at) {
        const QVariant& item = list.at(at);
        const QVariantMap* m = item.typeId() == QMetaType::QVariantMap
                                   ? static_cast<const QVariantMap*>(item.constData())
                                   : nullptr;
        if (m && keptFlag(*m, pinned) && !keptFlag(*m, archived)) {
            top.append(item);
            places.append(qint64(at));
        } else {
            rest.append(item);
        }
    }
    if (top.isEmpty()) return appendItems(out, list);
    out.append(R"("top":)");
    link_json::write(out, places);
    out.append(',');
    top.append(rest);
    appendItems(out, top);
}

}  // namespace

DeskCache::DeskCache(QString folder, KeySource keySource)
    : m_state(std::make_shared<State>()), m_keySource(std::move(keySource))
{
    m_state->folder = std::move(folder);
    // What writes of earlier runs left behind when they were cut short.
    files::sweepLeftovers(m_state->folder);
}

DeskCache::~DeskCache() = default;

const QString& DeskCache::folder() const
{
    return m_state->folder;
}

QString DeskCache::threadName(qint64 thread)
{
    return QLatin1Char('t') + QString::number(thread);
}

QString DeskCache::file(const QString& name) const
{
    return m_state->folder + QLatin1Char('/') + name + kBin;
}

// ---- reading

namespace {

// Opened wherever it is called; touches nothing of the cache's state.
std::optional<QByteArray> openSealed(const QString& path, const QByteArray& key)
{
    // Sealing adds a little to the plain text; anything longer than that is no cache file.
    const std::optional<QByteArray> sealed = desk_files::readFile(path, desk_files::kCacheBounds.bytes + 1024);
    if (!sealed) return std::nullopt;
    // Opened with room after it, so the reader takes the text where it lies.
    return DeskCrypto::openAtRest(key, *sealed, link_json::readerSpare);
}

std::optional<QVariantMap> readSealed(const QString& path, const QByteArray& key)
{
    const std::optional<QByteArray> plain = openSealed(path, key);
    if (!plain) return std::nullopt;
    return desk_files::readCache(*plain);
}

std::optional<QVariantList> itemsOf(const std::optional<QVariantMap>& map)
{
    if (!map) return std::nullopt;
    const QVariant items = map->value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList) return std::nullopt;
    return items.toList();
}

// The kept list's items in the order they were held: those on top go back to their places. A
// "top" that does not fit the items (not whole numbers rising within the list) leaves the file's
// order, which holds every conversation all the same.
std::optional<QVariantList> keptItemsOf(const std::optional<QVariantMap>& map)
{
    std::optional<QVariantList> items = itemsOf(map);
    const QVariant top = map ? map->value(QStringLiteral("top")) : QVariant();
    if (!items || top.typeId() != QMetaType::QVariantList) return items;
    const QVariantList places = top.toList();
    if (places.size() > items->size()) return items;
    std::vector<qsizetype> at;
    at.reserve(size_t(places.size()));
    for (const QVariant& place : places) {
        if (place.typeId() != QMetaType::LongLong) return items;
        const qint64 p = place.toLongLong();
        if (p < 0 || p >= items->size() || (!at.empty() && p <= at.back())) return items;
        at.push_back(qsizetype(p));
    }
    QVariantList held;
    held.reserve(items->size());
    qsizetype fromTop = 0, fromRest = qsizetype(at.size());
    for (qsizetype place = 0; place < items->size(); ++place)
        held.append(fromTop < qsizetype(at.size()) && at[size_t(fromTop)] == place ? items->at(fromTop++)
                                                                                   : items->at(fromRest++));
    return held;
}

}  // namespace

Future<std::optional<QVariantMap>> DeskCache::read(const QString& name) const
{
    Completer<std::optional<QVariantMap>> done;
    const std::optional<QByteArray> key = m_keySource ? m_keySource() : std::nullopt;
    if (key) {
        const auto queued = m_state->queued.constFind(name);
        if (queued != m_state->queued.constEnd()) {
            done.complete(queued->map);
            return done.future();
        }
        if (m_state->clearing) {
            done.complete(std::nullopt);
            return done.future();
        }
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!key || !app) {
        done.complete(key ? readSealed(file(name), *key) : std::nullopt);
        return done.future();
    }
    // A kept list of thousands of conversations takes a while to open and parse: the event loop,
    // and with it the link to the phone, goes on meanwhile. The completer is touched on its thread only.
    ownPool(OwnPool::reads).start([done, path = file(name), key = *key, app]() mutable {
        std::optional<QVariantMap> map = readSealed(path, key);
        // The cipher's per-thread state goes with the task, not later with the pool's thread,
        // which may still be ending when the program does.
        OPENSSL_thread_stop();
        QMetaObject::invokeMethod(
            app, [done, map = std::move(map)]() mutable { done.completeNow(std::move(map)); }, Qt::QueuedConnection);
    });
    return done.future();
}

DeskCache::HeadFirst DeskCache::conversationsIn(const QString& folder, const QByteArray& key, qsizetype headCount,
                                                qsizetype headFrom)
{
    Completer<std::optional<QVariantList>> head;
    Completer<std::optional<QVariantList>> whole;
    const QString path = folder + QLatin1Char('/') + kList + kBin;
    QCoreApplication* app = QCoreApplication::instance();
    // Read and parsed on a worker; the completers are touched on the event loop's thread only.
    auto read = [head, whole, path, key, headCount, headFrom, app]() mutable {
        bool headGiven = false;
        std::optional<QVariantMap> map;
        if (const std::optional<QByteArray> plain = openSealed(path, key)) {
            // The first screenful is read from the text's beginning and goes at once, before the rest.
            const std::optional<QVariantList> first = link_json::listHead(*plain, desk_files::kCacheBounds,
                                                                          {"items", headCount, headFrom});
            if (first) {
                headGiven = true;
                if (app)
                    QMetaObject::invokeMethod(
                        app, [head, items = *first]() mutable { head.completeNow(items); }, Qt::QueuedConnection);
                else
                    head.complete(*first);
            }
            map = first ? link_json::parseMapAfterHead(*plain, desk_files::kCacheBounds, "items", *first)
                        : desk_files::readCache(*plain);
        }
        std::optional<QVariantList> list = keptItemsOf(map);
        if (!app) {
            if (!headGiven) head.complete(std::nullopt);
            return whole.complete(std::move(list));
        }
        // The cipher's per-thread state goes with the task, not later with the pool's thread,
        // which may still be ending when the program does.
        OPENSSL_thread_stop();
        QMetaObject::invokeMethod(
            app,
            [head, whole, headGiven, list = std::move(list)]() mutable {
                if (!headGiven) head.completeNow(std::nullopt);
                whole.completeNow(std::move(list));
            },
            Qt::QueuedConnection);
    };
    if (app)
        ownPool(OwnPool::reads).start(std::move(read));
    else
        read();
    return {head.future(), whole.future()};
}

QCoro::Task<std::optional<QVariantList>> DeskCache::conversations()
{
    const Future<std::optional<QVariantMap>> reading = read(kList);
    const std::optional<QVariantMap> map = co_await reading;
    co_return keptItemsOf(map);
}

QCoro::Task<std::optional<DeskCache::Thread>> DeskCache::messages(qint64 thread)
{
    const Future<std::optional<QVariantMap>> reading = read(threadName(thread));
    const std::optional<QVariantMap> map = co_await reading;
    if (!map) co_return std::nullopt;
    const QVariant items = map->value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList) co_return std::nullopt;
    Thread out;
    out.items = items.toList();
    const QVariant ended = map->value(QStringLiteral("ended"));
    out.ended = ended.typeId() == QMetaType::Bool && ended.toBool();
    const QVariant limit = map->value(QStringLiteral("limit"));
    if (limit.typeId() == QMetaType::LongLong)
        out.limit = limit.toLongLong();
    else if (limit.typeId() == QMetaType::Double)
        out.limit = qint64(limit.toDouble());
    else
        out.limit = out.items.size();
    co_return out;
}

QCoro::Task<DeskCache::Size> DeskCache::size()
{
    Size out;
    const QDir dir(m_state->folder);
    if (!dir.exists()) co_return out;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink() || !entry.fileName().endsWith(kBin)) continue;
        out.bytes += entry.size();
        if (entry.fileName().startsWith(QLatin1Char('t'))) ++out.conversations;
    }
    co_return out;
}

// ---- the chain of disk changes

namespace {

void runStep(DeskCache::State& state, const std::function<void(DeskCache::State&)>& step)
{
    try {
        step(state);
    } catch (...) {
        qCWarning(lcCache).noquote() << "a cache change failed:" << errorText(std::current_exception());
    }
}

// Runs `step` once everything queued before it is done; a step that fails is dropped. Steps run on a
// worker, one at a time: writing out and sealing a list of thousands of conversations would hold the
// window. The chain itself, and `settled` once the step is done, are touched on the event loop's thread
// only.
Future<void> enqueue(const std::shared_ptr<DeskCache::State>& state, std::function<void(DeskCache::State&)> step,
                     std::function<void(DeskCache::State&)> settled)
{
    Completer<void> done;
    const Future<void> before = state->chain;
    state->chain = done.future();
    before.onReady([state, step = std::move(step), settled = std::move(settled), done]() mutable {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            runStep(*state, step);
            settled(*state);
            done.complete();
            return;
        }
        ownPool(OwnPool::reads)
            .start([state, step = std::move(step), settled = std::move(settled), done, app]() mutable {
                runStep(*state, step);
                step = nullptr;
                // The cipher's per-thread state goes with the task (see `read`).
                OPENSSL_thread_stop();
                // The state is let go on the loop's thread, where its chain lives.
                QMetaObject::invokeMethod(
                    app,
                    [done, state = std::move(state), settled = std::move(settled)]() mutable {
                        settled(*state);
                        done.completeNow();
                    },
                    Qt::QueuedConnection);
            });
    });
    return done.future();
}

}  // namespace

Future<void> DeskCache::write(const QString& name, std::function<QByteArray()> json, QVariantMap held)
{
    const std::optional<QByteArray> key = m_keySource ? m_keySource() : std::nullopt;
    if (!key) return State::ready();
    // The data is taken now, as the shared copies `json` holds: what is saved is the data at the moment
    // of the call. It is written out and sealed with the queued change.
    const QString target = file(name);
    return enqueue(
        m_state,
        [target, key = *key, json = std::move(json)](State& st) {
            const QByteArray sealed = DeskCrypto::sealAtRest(key, json());
            if (sealed.isEmpty()) {
                qCWarning(lcCache) << "a cache file could not be sealed";
                return;
            }
            writeFile(st.folder, target, sealed);
        },
        m_state->hold(name, std::move(held)));
}

// The files' keys in their fixed order: "v", then "limit" and "ended" for a thread, then "items".
Future<void> DeskCache::saveConversations(const QVariantList& list)
{
    return write(kList,
                 [list] {
                     QByteArray json(R"({"v":1,)");
                     // A few hundred bytes a conversation; a longer text grows on from there.
                     json.reserve(transientRoom(list.size() * 512));
                     appendPinnedOnTop(json, list);
                     json.append('}');
                     return json;
                 },
                 {{QStringLiteral("items"), list}});
}

Future<void> DeskCache::saveMessages(qint64 thread, const QVariantList& items, qint64 limit, bool ended)
{
    return write(
        threadName(thread),
        [items, limit, ended] {
            QByteArray json(R"({"v":1,"limit":)");
            json.append(QByteArray::number(limit));
            json.append(ended ? R"(,"ended":true,)" : R"(,"ended":false,)");
            appendItems(json, items);
            json.append('}');
            return json;
        },
        {{QStringLiteral("limit"), limit}, {QStringLiteral("ended"), ended}, {QStringLiteral("items"), items}});
}

Future<void> DeskCache::forget(qint64 thread)
{
    const QString name = threadName(thread);
    const QString target = file(name);
    return enqueue(
        m_state,
        [target](State&) {
            if (QFileInfo::exists(target)) QFile::remove(target);
        },
        m_state->hold(name, std::nullopt));
}

Future<void> DeskCache::clear()
{
    const qint64 step = ++m_state->steps;
    m_state->queued.clear();
    m_state->clearing = step;
    return enqueue(
        m_state,
        [](State& st) {
            QDir dir(st.folder);
            if (!dir.exists()) return;
            // Moved aside in one step first: the folder's name is free at once for the
            // files of a new pairing, and a removal that stops part way leaves nothing
            // under it.
            const QFileInfo info(st.folder);
            const QString aside = info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".gone-")
                                  + QString::number(st.tempCounter++);
            if (QDir().rename(st.folder, aside)) dir.setPath(aside);
            dir.removeRecursively();
            // What an earlier removal left behind.
            const QDir parent(info.absolutePath());
            const QStringList left = parent.entryList({info.fileName() + QStringLiteral(".gone-*")},
                                                      QDir::Dirs | QDir::Hidden);
            for (const QString& name : left) QDir(parent.filePath(name)).removeRecursively();
        },
        [step](State& st) {
            if (st.clearing == step) st.clearing.reset();
        });
}

}  // namespace velan
