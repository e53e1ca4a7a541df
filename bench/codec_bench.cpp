/*
 * Times encoding a generated page of conversations and decoding it again as one figure, so a
 * slowdown in either half shows.
 */
#include "velan/codec.h"

#include <benchmark/benchmark.h>

namespace {

QVariant conversationPage(int n)
{
    QVariantList items;
    for (int i = 0; i < n; ++i) {
        // The casts make the variants hold 64-bit integers, where a bare `i` would be stored as
        // int.
        items << QVariantMap{{"id", qint64(i)},
                             {"snippet", QStringLiteral("See you at the station at six")},
                             {"date", qint64(1700000000000LL + i)},
                             {"read", i % 3 == 0},
                             {"people", QVariantList{QVariantMap{{"address", "+15550100"}, {"name", "Ada"}}}}};
    }
    return QVariantMap{{"items", items}, {"next", qint64(n)}};
}

void BM_CodecRoundTripPage(benchmark::State& state)
{
    // Built before the loop, so its cost stays out of the timing.
    const QVariant page = conversationPage(int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes = velan::codec::encode(page);
        benchmark::DoNotOptimize(velan::codec::decode(bytes));
    }
    // Counts conversations, not pages: 250 per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CodecRoundTripPage)->Arg(250);

}  // namespace
