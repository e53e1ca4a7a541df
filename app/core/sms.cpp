#include "core/sms.h"

#include "core/host_messenger.h"
#include "core/phone_errors.h"
#include "core/plain.h"
#include "core/sms_answer.h"

#include "velan/method_channel.h"

#include <QHash>
#include <utility>
#include <vector>

namespace velan {

namespace sms_parts {

const QString kSmsChannel = QStringLiteral("velan_dovadarev/sms");

// The phone build's calls object: the platform channel to the phone's own native side.
class ChannelCalls final : public SmsCalls {
public:
    QCoro::Task<QVariant> invokeMethod(Expect, QString method, std::optional<QVariantMap> arguments) override
    {
        BinaryMessenger* messenger = hostMessenger();
        if (!messenger) throw NotImplemented(kSmsChannel, method);
        const MethodChannel channel(kSmsChannel, messenger);
        // Kept out of the awaited expression: GCC 12 mishandles conditional temporaries there.
        QVariant plainArguments;
        if (arguments) plainArguments = *arguments;
        auto answer = channel.invoke(method, plainArguments);
        co_return co_await std::move(answer);
    }
};

std::shared_ptr<SmsCalls>& channelConstant()
{
    static std::shared_ptr<SmsCalls> constant = std::make_shared<ChannelCalls>();
    return constant;
}

std::shared_ptr<SmsCalls>& installed()
{
    static std::shared_ptr<SmsCalls> calls = channelConstant();
    return calls;
}

Sms*& current()
{
    static Sms* sms = nullptr;
    return sms;
}

bool isLinkDown(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LinkDown&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Pending results by key, oldest first, bounded by their number and, where the answers are large,
// by the bytes of those that came: the newest is never the one evicted.
template <typename K, typename V>
class RecentCache {
public:
    explicit RecentCache(qint64 mostBytes = -1) : m_mostBytes(mostBytes) {}

    std::optional<Future<V>> take(const K& key)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->key == key) {
                Future<V> f = it->future;
                m_held -= it->bytes;
                m_entries.erase(it);
                return f;
            }
        }
        return std::nullopt;
    }
    void put(const K& key, Future<V> f, qint64 bytes = 0)
    {
        m_entries.push_back(Entry{key, std::move(f), bytes});
        m_held += bytes;
        trim();
    }
    // The answer of the entry, while it is still this same pending result, came with `bytes`.
    void settled(const K& key, const Future<V>& f, qint64 bytes)
    {
        for (Entry& e : m_entries) {
            if (e.key == key && e.future.sameAs(f)) {
                m_held += bytes - e.bytes;
                e.bytes = bytes;
            }
        }
        trim();
    }
    // Only while the entry is still this same pending result: a newer request is left alone.
    void forget(const K& key, const Future<V>& f)
    {
        std::erase_if(m_entries, [&](const Entry& e) {
            if (e.key != key || !e.future.sameAs(f)) return false;
            m_held -= e.bytes;
            return true;
        });
    }

private:
    struct Entry {
        K key;
        Future<V> future;
        qint64 bytes = 0;
    };
    void trim()
    {
        while (m_entries.size() > size_t(Sms::kRecentLimit)) {
            m_held -= m_entries.front().bytes;
            m_entries.erase(m_entries.begin());
        }
        // Past the bytes, the oldest answers that came go; those on their way hold nothing yet.
        for (auto it = m_entries.begin(); m_mostBytes >= 0 && m_held > m_mostBytes && it + 1 < m_entries.end();) {
            if (it->bytes == 0) {
                ++it;
                continue;
            }
            m_held -= it->bytes;
            it = m_entries.erase(it);
        }
    }

    qint64 m_mostBytes;
    qint64 m_held = 0;
    std::vector<Entry> m_entries;
};

template <typename K, typename V>
void forgetIfSame(QHash<K, Future<V>>& cache, const K& key, const Future<V>& f)
{
    const auto it = cache.find(key);
    if (it != cache.end() && it->sameAs(f)) cache.erase(it);
}

// The bytes an answer that came holds; nothing for one on its way or failed.
qint64 answerBytes(const Future<std::optional<QByteArray>>& f)
{
    if (!f.isReady() || f.hasFailed() || !f.peek()) return 0;
    return f.peek()->size();
}

// Runs `op` into `done`. `settle` sees the outcome before any waiter does, so a
// request that comes after the answer finds the cache already as it should be.
// `rescue`, when given, turns a failure into a value.
template <typename V>
QCoro::Task<> fill(QCoro::Task<V> op, Completer<V> done, std::function<void(const V*, std::exception_ptr)> settle,
                   std::function<V()> rescue = {})
{
    std::optional<V> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await std::move(op));
    } catch (...) {
        error = std::current_exception();
    }
    settle(value ? &*value : nullptr, error);
    if (value)
        done.complete(std::move(*value));
    else if (rescue)
        done.complete(rescue());
    else
        done.fail(error);
}

// The answers of the cached operations.
struct VoiceLength : sms_answer::Kind<Millis, Expect::Number> {
    static Millis read(const QVariant& a, const QString& what)
    {
        return Millis(plain::intOrNothing(a, what).value_or(0));
    }
};
struct Preview : sms_answer::Kind<VideoPreview, Expect::Map> {
    static VideoPreview read(const QVariant& a, const QString&) { return VideoPreview::from(a); }
};

}  // namespace sms_parts

using namespace sms_parts;

struct Sms::Caches {
    RecentCache<QString, std::optional<QByteArray>> photos{Sms::kRecentBytes};
    RecentCache<qint64, std::optional<QByteArray>> parts{Sms::kRecentBytes};
    QHash<qint64, Future<Millis>> voiceLengths;
    RecentCache<qint64, VideoPreview> videoPreviews;
};

Sms::Sms() : m_caches(std::make_shared<Caches>())
{
}

Sms& Sms::instance()
{
    // Lives for the whole process; never destroyed, so nothing outlives it at exit.
    Sms*& sms = current();
    if (!sms) sms = new Sms();
    return *sms;
}

void Sms::renew()
{
    // Tasks still running on the old one touch none of it: the caches they fill are held weakly and
    // the streams' listeners outlive them safely.
    delete std::exchange(current(), new Sms());
}

std::shared_ptr<SmsCalls> Sms::calls()
{
    return installed();
}

void Sms::setCalls(std::shared_ptr<SmsCalls> calls)
{
    installed() = calls ? std::move(calls) : channelConstant();
}

std::shared_ptr<SmsCalls> Sms::phoneChannel()
{
    return channelConstant();
}

bool Sms::onPhone()
{
    return installed() == channelConstant();
}

bool Sms::can(const QString& name)
{
    const std::shared_ptr<SmsCalls> calls = installed();
    if (calls == channelConstant()) return true;
    if (const auto* capable = dynamic_cast<const CapableCalls*>(calls.get())) return capable->supports(name);
    return false;
}

// --- Cached operations ---

Future<std::optional<QByteArray>> Sms::part(qint64 id)
{
    using V = std::optional<QByteArray>;
    auto& cache = m_caches->parts;
    if (auto pending = cache.take(id)) {
        cache.put(id, *pending, answerBytes(*pending));
        return *pending;
    }
    Completer<V> done;
    cache.put(id, done.future());
    std::weak_ptr<Caches> caches = m_caches;
    // A phone that was away is asked again next time; its own answers, failures included, are kept.
    spawn(fill<V>(sms_answer::forward<sms_answer::MaybeBytes>("part", QVariantMap{{QStringLiteral("id"), id}}), done,
                  [caches, id, f = done.future()](const V* value, std::exception_ptr error) {
                      auto c = caches.lock();
                      if (!c) return;
                      if (error && isLinkDown(error))
                          c->parts.forget(id, f);
                      else if (value && *value)
                          c->parts.settled(id, f, (*value)->size());
                  }));
    return done.future();
}

Future<std::optional<QByteArray>> Sms::photo(QString uri)
{
    using V = std::optional<QByteArray>;
    auto& cache = m_caches->photos;
    if (auto pending = cache.take(uri)) {
        cache.put(uri, *pending, answerBytes(*pending));
        return *pending;
    }
    Completer<V> done;
    cache.put(uri, done.future());
    std::weak_ptr<Caches> caches = m_caches;
    spawn(fill<V>(sms_answer::forward<sms_answer::MaybeBytes>("photo", QVariantMap{{QStringLiteral("uri"), uri}}), done,
                  [caches, uri, f = done.future()](const V* value, std::exception_ptr error) {
                      auto c = caches.lock();
                      if (!c) return;
                      if (error && isLinkDown(error))
                          c->photos.forget(uri, f);
                      else if (value && *value)
                          c->photos.settled(uri, f, (*value)->size());
                  }));
    return done.future();
}

Future<Millis> Sms::voiceLength(qint64 part)
{
    auto& cache = m_caches->voiceLengths;
    if (const auto it = cache.constFind(part); it != cache.constEnd()) return *it;
    Completer<Millis> done;
    cache.insert(part, done.future());
    std::weak_ptr<Caches> caches = m_caches;
    spawn(fill<Millis>(
        sms_answer::forward<VoiceLength>("voiceLength", QVariantMap{{QStringLiteral("part"), part}}), done,
        [caches, part, f = done.future()](const Millis*, std::exception_ptr error) {
            auto c = caches.lock();
            if (c && error && isLinkDown(error)) forgetIfSame(c->voiceLengths, part, f);
        },
        [] { return Millis(0); }));
    return done.future();
}

Future<VideoPreview> Sms::videoPreview(Attachment attachment)
{
    const qint64 id = attachment.id();
    auto& cache = m_caches->videoPreviews;
    if (auto pending = cache.take(id)) {
        cache.put(id, *pending);
        return *pending;
    }
    Completer<VideoPreview> done;
    cache.put(id, done.future());
    std::weak_ptr<Caches> caches = m_caches;
    // Failures and empty previews are not kept: the next request asks again.
    spawn(fill<VideoPreview>(
        sms_answer::forward<Preview>("videoPreview", QVariantMap{{QStringLiteral("part"), id},
                                                                 {QStringLiteral("type"), attachment.type()},
                                                                 {QStringLiteral("ending"), attachment.ending()}}),
        done,
        [caches, id, f = done.future()](const VideoPreview* value, std::exception_ptr) {
            auto c = caches.lock();
            if (c && (!value || value->empty())) c->videoPreviews.forget(id, f);
        },
        [] { return VideoPreview(); }));
    return done.future();
}

}  // namespace velan
