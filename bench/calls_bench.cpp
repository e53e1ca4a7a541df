// The remote calls' held data: a cold start from the sealed cache (open,
// parse and build records for a large list and the threads read before) and a
// full reload of a long conversation list from the tests' phone.

#include "core/model.h"
#include "desktop/desk_cache.h"
#include "desktop/link/desk_crypto.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#ifdef VELAN_BENCH_TEST_PEERS
#include "core/sms.h"
#include "desktop/desk_store.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/phone_link.h"
#include "fake_host.h"
#include "run_task.h"
#include "test_phone.h"
#endif

namespace {

using namespace velan;

void runCallsBenchLoopUntil(const std::function<bool()>& done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

template <typename T>
T valueOf(QCoro::Task<T> task)
{
    const Future<T> f = share(std::move(task));
    runCallsBenchLoopUntil([&] { return f.isReady(); });
    return T(f.peek());
}

QVariantMap conversation(qint64 id)
{
    return {{"id", id},
            {"date", qint64(1'700'000'000'000) - id * 60'000},
            {"people", QVariantList{QVariantMap{{"address", QStringLiteral("+1555%1").arg(id, 7, 10, QLatin1Char('0'))},
                                                {"name", QStringLiteral("Person %1").arg(id)}}}},
            {"snippet", QStringLiteral("See you at the station at six, and bring the map %1").arg(id)},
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

// Opening the sealed list of 2,000 conversations and 20 threads of 300 messages into records.
void BM_CacheColdStart(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray key = DeskCrypto::randomBytes(32);
    DeskCache cache(dir.path(), [key]() -> std::optional<QByteArray> { return key; });
    QVariantList list;
    for (qint64 id = 1; id <= 2000; ++id) list.append(conversation(id));
    Future<void> written = cache.saveConversations(list);
    for (qint64 t = 1; t <= 20; ++t) {
        QVariantList items;
        for (qint64 id = 1; id <= 300; ++id) items.append(message(t, id));
        written = cache.saveMessages(t, items, 300, false);
    }
    runCallsBenchLoopUntil([&] { return written.isReady(); });

    for (auto _ : state) {
        qint64 records = 0;
        const std::optional<QVariantList> held = valueOf(cache.conversations());
        for (const QVariant& c : *held) {
            benchmark::DoNotOptimize(Conversation::from(c.toMap()));
            ++records;
        }
        for (qint64 t = 1; t <= 20; ++t) {
            const std::optional<DeskCache::Thread> thread = valueOf(cache.messages(t));
            for (const QVariant& m : thread->items) {
                benchmark::DoNotOptimize(Message::from(m.toMap()));
                ++records;
            }
        }
        if (records != 2000 + 20 * 300) state.SkipWithError("the cache did not hold everything");
    }
}
BENCHMARK(BM_CacheColdStart)->Unit(benchmark::kMillisecond);

#ifdef VELAN_BENCH_TEST_PEERS

// The phone announces that anything may have changed: the list of 5,000 is read again in pages
// of 250 over loopback, merged, compared, and announced.
void BM_ListReload5000(benchmark::State& state)
{
    test::FakeHost host;
    QTemporaryDir dir;
    DeskStore store(dir.path());
    const QByteArray pairKey = DeskCrypto::randomBytes(32);
    test::TestPhone phone;
    phone.pairWith(pairKey);
    QVariantList list;
    for (qint64 id = 1; id <= 5000; ++id) list.append(conversation(id));
    phone.answerWith([&list](const test::PhoneRequest& r) {
        if (r.name == QLatin1String("conversationsPage")) {
            const qint64 offset = r.args.value("offset").toLongLong();
            const qint64 limit = r.args.value("limit").toLongLong();
            const QVariant next = offset + limit < list.size() ? QVariant(offset + limit) : QVariant();
            return test::PhoneAnswer::result(QVariantMap{{"items", list.mid(offset, limit)}, {"next", next}});
        }
        if (r.name == QLatin1String("messages")) return test::PhoneAnswer::result(QVariantList());
        if (r.name == QLatin1String("conversation")) return test::PhoneAnswer::result(QVariant());
        if (r.name == QLatin1String("caps") || r.name == QLatin1String("ping"))
            return test::PhoneAnswer::result(QVariantList());
        return test::PhoneAnswer::error(QStringLiteral("unknown operation"));
    });
    const quint16 port = phone.listen();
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
    runCallsBenchLoopUntil([&] { return announced > 0; });
    test::runTask(calls->invokeMethod(Expect::List, QStringLiteral("conversations"), std::nullopt));

    qint64 round = 0;
    for (auto _ : state) {
        // A changed snippet on every round, so the list is saved and announced like a real change.
        QVariantMap first = conversation(1);
        first.insert("snippet", QStringLiteral("round %1").arg(++round));
        list[0] = first;
        const int before = announced;
        phone.sendEvent(QStringLiteral("changed"), QVariantMap());
        runCallsBenchLoopUntil([&] { return announced > before; });
    }
    if (!calls->heldList() || calls->heldList()->size() != 5000) state.SkipWithError("the list was not read whole");
}
BENCHMARK(BM_ListReload5000)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace
