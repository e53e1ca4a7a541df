// Audio-only calls on the call engine over loopback: every member in this
// process with its own engine (pulsed noise in, output discarded), joined in a
// full mesh. Reports "cpu_pct_per_member": the process's CPU time per second of
// call, divided by the members (100 = one core).

#ifdef VELAN_BENCH_TEST_PEERS
#include "engine_maker.h"
#include "media_mesh.h"

#include "voice/engine_media.h"
#include "voice/voice_fx.h"

#include "velan/future.h"
#include "velan/messenger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

using namespace velan;

double mediaBenchCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop until `done` or `ms` passed; false when it timed out.
bool mediaBenchLoop(const std::function<bool()>& done, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

bool mediaBenchRun(QCoro::Task<> task, qint64 ms)
{
    const Future<void> f = share(std::move(task));
    return mediaBenchLoop([&] { return f.isReady(); }, ms) && !f.error();
}

void BM_AudioCallCpuPerMember(benchmark::State& state)
{
    const int n = int(state.range(0));
    Messenger messenger;  // no host: no voice effects
    VoiceFx fx(messenger.appSide());
    rtc::EngineOptions options;
    options.audio = rtc::EngineOptions::Audio::pulsedNoise;
    options.loopback = true;
    QList<test::MeshMember> members;
    for (int i = 0; i < n; ++i) {
        std::shared_ptr<rtc::Engine> engine = rtc::makeEngine(options);
        if (!engine) return state.SkipWithError("no call engine");
        auto media = std::make_shared<EngineMedia>(VoiceSettings(), QList<IceServer>(), engine, &fx);
        if (!mediaBenchRun(media->start(), 10000)) return state.SkipWithError("a member did not start");
        members.append({QStringLiteral("m%1").arg(i), media});
    }
    if (!mediaBenchRun(test::connectMesh(members), 30000) ||
        !mediaBenchLoop([&] { return test::meshConnected(members); }, 30000)) {
        return state.SkipWithError("the members did not connect");
    }
    // Past the start: the codecs and jitter buffers settled.
    mediaBenchLoop([] { return false; }, 1000);

    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuFrom = mediaBenchCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        mediaBenchLoop([] { return false; }, 1000);
        cpu += mediaBenchCpuSeconds() - cpuFrom;
        wall += double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["cpu_pct_per_member"] = wall > 0 ? cpu / wall / n * 100.0 : 0.0;
    for (const test::MeshMember& m : members) mediaBenchRun(m.media->stop(), 10000);
}

BENCHMARK(BM_AudioCallCpuPerMember)->Arg(2)->Arg(4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
#endif
