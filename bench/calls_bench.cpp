// The remote calls' held data beside its floors, in one run: a cold start from the
// sealed cache (with TZ unset and set) beside reading and opening the same files;
// the held list's rebuild after a change beside sorting and comparing plain
// records; a reload of 5,000 conversations over loopback beside a plain C++
// exchange of the same bytes in the same number of trips.

#include "bench_support.h"
#include "core/model.h"
#include "desktop/desk_cache.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/link_json.h"
#include "desktop/link/link_calls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

#ifdef VELAN_BENCH_TEST_PEERS
#include "core/sms.h"
#include "desktop/desk_store.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/phone_link.h"
#include "fake_host.h"
#include "run_task.h"
#endif

namespace {

using namespace velan;

template <typename T>
T valueOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

QVariantMap conversation(qint64 id, const QString& snippet = {})
{
    return {{"id", id},
            {"date", qint64(1'700'000'000'000) - id * 60'000},
            {"people", QVariantList{QVariantMap{{"address", QStringLiteral("+1555%1").arg(id, 7, 10, QLatin1Char('0'))},
                                                {"name", QStringLiteral("Person %1").arg(id)}}}},
            {"snippet", snippet.isEmpty() ? QStringLiteral("See you at the station at six, and bring the map %1").arg(id)
                                          : snippet},
            {"unread", id % 3 == 0},
            {"archived", false},
            {"pinned", id < 3}};
}

QVariantMap message(qint64 thread, qint64 id)
{
    return {{"kind", "sms"},
            {"id", thread * 1000 + id},
            {"thread", thread},
            {"date", qint64(1'700'000'000'000) - id * 30'000},
            {"address", QStringLiteral("+15550001234")},
            {"body", QStringLiteral("A message of ordinary length, number %1, with a word or two more.").arg(id)},
            {"outgoing", id % 2 == 0},
            {"state", "delivered"},
            {"parts", QVariantList()}};
}

QVariantList conversations(qint64 n)
{
    QVariantList list;
    list.reserve(n);
    for (qint64 id = 1; id <= n; ++id) list.append(conversation(id));
    return list;
}

// ---- cold start

// The sealed list of 2,000 conversations and 20 threads of 300 messages, as an earlier run left them.
struct SealedCache {
    QTemporaryDir dir;
    QByteArray key = DeskCrypto::randomBytes(32);
    DeskCache cache{dir.path(), [k = key]() -> std::optional<QByteArray> { return k; }};

    SealedCache()
    {
        Future<void> written = cache.saveConversations(conversations(2000));
        for (qint64 t = 1; t <= 20; ++t) {
            QVariantList items;
            for (qint64 id = 1; id <= 300; ++id) items.append(message(t, id));
            written = cache.saveMessages(t, items, 300, false);
        }
        bench::runUntil([&] { return written.isReady(); }, 5);
    }
};

// TZ for the time of a benchmark: unset (the system's zone, looked up by the C library on
// every conversion) or set to that same zone.
class ZoneSetting {
public:
    explicit ZoneSetting(bool set)
    {
        const char* tz = std::getenv("TZ");
        m_had = tz != nullptr;
        if (m_had) m_saved = tz;
        if (set) {
            ::setenv("TZ", QTimeZone::systemTimeZoneId().constData(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ~ZoneSetting()
    {
        if (m_had) {
            ::setenv("TZ", m_saved.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_saved;
};

// Opening the sealed list and threads into records. Argument: whether TZ is set.
void BM_CacheColdStart(benchmark::State& state)
{
    SealedCache sealed;
    const ZoneSetting zone(state.range(0) != 0);
    for (auto _ : state) {
        qint64 records = 0;
        const std::optional<QVariantList> held = valueOf(sealed.cache.conversations());
        for (const QVariant& c : *held) {
            benchmark::DoNotOptimize(Conversation::from(c.toMap()));
            ++records;
        }
        for (qint64 t = 1; t <= 20; ++t) {
            const std::optional<DeskCache::Thread> thread = valueOf(sealed.cache.messages(t));
            for (const QVariant& m : thread->items) {
                benchmark::DoNotOptimize(Message::from(m.toMap()));
                ++records;
            }
        }
        if (records != 2000 + 20 * 300) state.SkipWithError("the cache did not hold everything");
    }
}
BENCHMARK(BM_CacheColdStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of a cold start: reading and opening the same files.
void BM_CacheReadFloor(benchmark::State& state)
{
    SealedCache sealed;
    const QStringList files = QDir(sealed.dir.path()).entryList({QStringLiteral("*.bin")}, QDir::Files);
    for (auto _ : state) {
        for (const QString& name : files) {
            QFile f(sealed.dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) state.SkipWithError("a file went missing");
            benchmark::DoNotOptimize(DeskCrypto::openAtRest(sealed.key, f.readAll()));
        }
    }
}
BENCHMARK(BM_CacheReadFloor)->Unit(benchmark::kMillisecond);

// ---- the held list

// The held list of 5,000 rebuilt after a change: the pages' items merged by id, newest first,
// the threads that went found, and the result compared with what was held.
void BM_HeldListRebuild5000(benchmark::State& state)
{
    const std::optional<QVariantList> held = conversations(5000);
    QVariantList pages = *held;
    pages[2500] = conversation(2501, QStringLiteral("a new snippet"));
    for (auto _ : state) {
        const LinkCalls::ListRebuild rebuilt = LinkCalls::rebuiltList(held, pages);
        if (!rebuilt.changed || rebuilt.list.size() != 5000) state.SkipWithError("the change was not seen");
        benchmark::DoNotOptimize(rebuilt.list.constData());
    }
}
BENCHMARK(BM_HeldListRebuild5000)->Unit(benchmark::kMillisecond);

// The floor of the rebuild: the same 5,000 as plain C++ records, merged by id, sorted newest
// first and compared field by field with the held ones.
struct PlainConversation {
    qint64 id = 0;
    qint64 date = 0;
    QString address, name, snippet;
    bool unread = false, archived = false, pinned = false;
    bool operator==(const PlainConversation&) const = default;
};

std::vector<PlainConversation> plainConversations(const QVariantList& list)
{
    std::vector<PlainConversation> out;
    for (const QVariant& v : list) {
        const QVariantMap m = v.toMap();
        const QVariantMap person = m.value("people").toList().first().toMap();
        out.push_back({m.value("id").toLongLong(), m.value("date").toLongLong(), person.value("address").toString(),
                       person.value("name").toString(), m.value("snippet").toString(), m.value("unread").toBool(),
                       m.value("archived").toBool(), m.value("pinned").toBool()});
    }
    return out;
}

void BM_HeldListFloor(benchmark::State& state)
{
    const std::vector<PlainConversation> held = plainConversations(conversations(5000));
    std::vector<PlainConversation> pages = held;
    pages[2500].snippet = QStringLiteral("a new snippet");
    for (auto _ : state) {
        std::unordered_map<qint64, size_t> at;
        at.reserve(pages.size());
        std::vector<PlainConversation> merged;
        merged.reserve(pages.size());
        for (const PlainConversation& c : pages) {
            if (const auto it = at.find(c.id); it != at.end()) {
                merged[it->second] = c;
            } else {
                at.emplace(c.id, merged.size());
                merged.push_back(c);
            }
        }
        std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
        if (merged == held) state.SkipWithError("the change was not seen");
        benchmark::DoNotOptimize(merged.data());
    }
}
BENCHMARK(BM_HeldListFloor)->Unit(benchmark::kMillisecond);

#ifdef VELAN_BENCH_TEST_PEERS

// The answers of the phone's pages, as JSON text made beforehand; page 0 comes in two versions
// so that each round brings a change.
struct ListPages {
    static constexpr qint64 count = 5000;
    static constexpr qint64 size = LinkCalls::pageSize;
    QHash<qint64, QByteArray> texts;
    QByteArray firstAgain;

    ListPages()
    {
        const QVariantList list = conversations(count);
        for (qint64 offset = 0; offset < count; offset += size) {
            const QVariant next = offset + size < count ? QVariant(offset + size) : QVariant();
            texts.insert(offset, link_json::text(QVariantMap{{"items", list.mid(offset, size)}, {"next", next}}));
        }
        QVariantList first = list.mid(0, size);
        first[0] = conversation(1, QStringLiteral("a change on every other round"));
        firstAgain = link_json::text(QVariantMap{{"items", first}, {"next", size}});
    }
};

// The phone announces that anything may have changed: the list of 5,000 is read again in pages
// of 250 over loopback, merged, compared and announced. The phone answers on its own thread
// from pages written beforehand; the newest threads' reads that follow are let finish between
// rounds, untimed.
void BM_ListReload5000(benchmark::State& state)
{
    test::FakeHost host;
    QTemporaryDir dir;
    DeskStore store(dir.path());
    const QByteArray pairKey = DeskCrypto::randomBytes(32);
    const ListPages pages;
    std::atomic<int> round{0};
    std::atomic<int> threadReads{0};
    bench::PhoneOnThread phone;
    quint16 port = 0;
    phone.run([&] {
        phone.phone().pairWith(pairKey);
        phone.phone().answerWith([&](const test::PhoneRequest& r) {
            if (r.name == QLatin1String("conversationsPage")) {
                const qint64 offset = r.args.value("offset").toLongLong();
                if (offset == 0 && round.load() % 2 == 1) return test::PhoneAnswer::prepared(pages.firstAgain);
                return test::PhoneAnswer::prepared(pages.texts.value(offset, R"({"items":[],"next":null})"));
            }
            if (r.name == QLatin1String("messages")) {
                ++threadReads;
                return test::PhoneAnswer::prepared("[]");
            }
            if (r.name == QLatin1String("caps") || r.name == QLatin1String("ping")) return test::PhoneAnswer::prepared("[]");
            return test::PhoneAnswer::prepared("null");
        });
        port = phone.phone().listen();
    });
    PairedPhone paired;
    paired.id = DeskCrypto::id(pairKey);
    paired.name = QStringLiteral("bench");
    paired.key = pairKey;
    paired.mode = QStringLiteral("local");
    paired.since = QDateTime::currentDateTimeUtc();
    test::runTask(store.save(paired));

    PhoneLink link(nullptr, {Peer{QStringLiteral("127.0.0.1"), port}}, QStringLiteral("bench"), &store);
    auto calls = std::make_shared<LinkCalls>(&link, &store);
    test::runTask(calls->init());
    int announced = 0;
    const Subscription sub = Sms::instance().changes().listen([&](const qint64& t) {
        if (t == -1) ++announced;
    });
    test::runTask(link.start());
    bench::runUntil([&] { return announced > 0; });
    test::runTask(calls->invokeMethod(Expect::List, QStringLiteral("conversations"), std::nullopt));
    bench::runUntil([&] { return threadReads.load() >= LinkCalls::fetchAheadCount; });

    for (auto _ : state) {
        ++round;
        const int before = announced;
        const int readsBefore = threadReads.load();
        phone.post([&phone] { phone.phone().sendEvent(QStringLiteral("changed"), QVariantMap()); });
        bench::runUntil([&] { return announced > before; }, 5);
        state.PauseTiming();
        bench::runUntil([&] { return threadReads.load() >= readsBefore + LinkCalls::fetchAheadCount; }, 5);
        state.ResumeTiming();
    }
    if (!calls->heldList() || calls->heldList()->size() != ListPages::count)
        state.SkipWithError("the list was not read whole");
}
BENCHMARK(BM_ListReload5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a reload: the same trips with the same bytes between two plain C++ ends, one
// page after another.
void BM_ListReloadFloor(benchmark::State& state)
{
    const ListPages pages;
    std::vector<std::string> answers;
    for (qint64 offset = 0; offset < ListPages::count; offset += ListPages::size) {
        // As sealed and framed: the answer's envelope, the kind byte, the tag and the length.
        const QByteArray& text = pages.texts.value(offset);
        answers.emplace_back(size_t(text.size()) + 40 + 1 + 16 + 4, 'p');
    }
    constexpr size_t kRequestBytes = 100;
    bench::PlainPeer peer(kRequestBytes, answers);
    std::string request(kRequestBytes, 'q');
    std::string answer;
    for (auto _ : state) {
        for (const std::string& expected : answers) {
            answer.resize(expected.size());
            if (!peer.client().writeAll(request.data(), request.size()) ||
                !peer.client().readAll(answer.data(), answer.size())) {
                state.SkipWithError("the exchange failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_ListReloadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace
