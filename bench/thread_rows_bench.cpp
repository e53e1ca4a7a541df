// What a change event in a long thread costs before anything is laid out:
// the rows of windows of 120, 3,000 and 10,000 messages of a group thread, with
// reactions and corrections in the page (goal: 3,000 in under 10 ms). Measured
// alone from the folded page, and with folding the phone's page first.

#include "chat/thread_rows.h"
#include "core/model.h"
#include "core/reactions.h"

#include <QDateTime>
#include <benchmark/benchmark.h>

namespace {

// The phone's page, newest first: three senders and me, talk in bursts over
// many days, a reaction to every eighth text, a corrected text every fiftieth,
// a notice now and then and a few texts that did not go.
QList<velan::Message> threadBenchPage(int count)
{
    const QStringList senders{"+15550101", "+15550102", "+15550103"};
    const qint64 start = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).toMSecsSinceEpoch();
    QList<QVariantMap> oldestFirst;
    oldestFirst.reserve(count);
    qint64 when = start;
    for (int i = 0; i < count; ++i) {
        when += (i % 40 == 0) ? 20 * 3'600'000 : (i % 5 == 0 ? 10 * 60'000 : 40'000);
        const bool mine = i % 4 == 1;
        QVariantMap m{{"id", qint64(i + 1)},
                      {"kind", "sms"},
                      {"address", senders[i % 3]},
                      {"date", when},
                      {"outgoing", mine},
                      {"body", QStringLiteral("message number %1 about the trip").arg(i)}};
        if (i % 8 == 7) {
            m["body"] = QStringLiteral("Loved “message number %1 about the trip”").arg(i - 2);
        } else if (i % 50 == 21) {
            m["outgoing"] = true;
            m["edited"] = true;
            m["original"] = m["body"];
            m["body"] = QStringLiteral("fixed text %1").arg(i);
        } else if (i % 50 == 22) {
            m["outgoing"] = true;
            m["body"] = QStringLiteral("Correction: fixed text %1").arg(i - 1);
        } else if (i % 97 == 3) {
            m["notice"] = "key";
        } else if (mine && i % 61 == 5) {
            m["state"] = "failed";
        }
        oldestFirst.append(m);
    }
    QList<velan::Message> page;
    page.reserve(count);
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) page.append(velan::Message::from(*it));
    return page;
}

velan::ThreadRowFacts threadBenchFacts(const velan::Folded& folded, const velan::EditFold& edits)
{
    velan::ThreadRowFacts facts;
    facts.messages = folded.visible;
    facts.reactions = folded.reactions;
    facts.people = {velan::Person("+15550101", QStringLiteral("Ann")), velan::Person("+15550102", QStringLiteral("Bob")),
                    velan::Person("+15550103")};
    for (const velan::Person& p : facts.people) facts.senders.insert(p.address(), p);
    facts.group = true;
    facts.corrected = edits.matched;
    facts.more = true;
    facts.can = velan::ThreadAbilities{true, true, true};
    return facts;
}

void threadBenchRows(benchmark::State& state)
{
    const QList<velan::Message> page = threadBenchPage(int(state.range(0)));
    const velan::EditFold edits = velan::foldCorrections(page);
    const velan::Folded folded = velan::foldReactions(edits.visible);
    const velan::ThreadRowFacts facts = threadBenchFacts(folded, edits);
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<velan::ThreadRow> built = velan::ThreadRows::build(facts);
        rows = built.size();
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["rows"] = double(rows);
    state.counters["reactions"] = double(folded.reactions.size());
    state.counters["corrected"] = double(edits.matched.size());
}

void threadBenchFoldAndRows(benchmark::State& state)
{
    const QList<velan::Message> page = threadBenchPage(int(state.range(0)));
    for (auto _ : state) {
        const velan::EditFold edits = velan::foldCorrections(page);
        const velan::Folded folded = velan::foldReactions(edits.visible);
        const QList<velan::ThreadRow> built = velan::ThreadRows::build(threadBenchFacts(folded, edits));
        benchmark::DoNotOptimize(built.data());
    }
}

}  // namespace

BENCHMARK(threadBenchRows)->Name("ThreadRows/build")->Arg(120)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(threadBenchFoldAndRows)
    ->Name("ThreadRows/foldAndBuild")
    ->Arg(120)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
