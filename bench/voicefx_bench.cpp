// The voice-effects processor runs every 10 ms on the capture thread. Each benchmark
// reports "frame_pct": the share of the 10 ms one buffer's processing takes (the goal
// for RNNoise is under 5 %, at 48 kHz and through the resampling paths), and
// "x_realtime": how many 10 ms buffers fit into 10 ms.

#include "voicefx/rnnoise.h"
#include "voicefx/voicefx.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>
#include <vector>

namespace {

std::vector<float> voiceLike(size_t n)
{
    std::mt19937 random(3);
    std::normal_distribution<float> voice(0.0f, 6000.0f);
    std::vector<float> source(n);
    for (float& v : source) v = voice(random);
    return source;
}

// Runs `step` once per iteration and reports its cost against the 10 ms a buffer lasts.
template <typename Step>
void perBuffer(benchmark::State& state, Step step)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frame_pct"] = benchmark::Counter(seconds / 0.010 * 100.0, benchmark::Counter::kAvgIterations);
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}

void processFrames(benchmark::State& state, int mode, float gain, int samples)
{
    voicefx_state* fx = voicefx_create();
    voicefx_configure(fx, mode, gain);
    const std::vector<float> source = voiceLike(size_t(samples) * 100);
    std::vector<float> buffer(static_cast<size_t>(samples));
    size_t at = 0;
    perBuffer(state, [&] {
        // A fresh buffer each time, as the microphone delivers; the copy costs next to nothing.
        std::copy_n(source.begin() + std::ptrdiff_t(at), samples, buffer.begin());
        at = (at + size_t(samples)) % source.size();
        voicefx_process(fx, buffer.data(), samples, samples * 100);
        benchmark::DoNotOptimize(buffer.data());
    });
    voicefx_destroy(fx);
}

// RNNoise alone on one 480-sample frame, without the processor around it.
void BM_RnnoiseFrame(benchmark::State& state)
{
    DenoiseState* st = rnnoise_create(nullptr);
    const std::vector<float> source = voiceLike(480 * 100);
    std::vector<float> frame(480);
    size_t at = 0;
    perBuffer(state, [&] {
        std::copy_n(source.begin() + std::ptrdiff_t(at), 480, frame.begin());
        at = (at + 480) % source.size();
        benchmark::DoNotOptimize(rnnoise_process_frame(st, frame.data(), frame.data()));
    });
    rnnoise_destroy(st);
}

void BM_VoiceFxGainOnly48k(benchmark::State& state) { processFrames(state, VOICEFX_MODE_OFF, 1.8f, 480); }
void BM_VoiceFxNoise48k(benchmark::State& state) { processFrames(state, VOICEFX_MODE_RNNOISE, 1.2f, 480); }
void BM_VoiceFxNoise16kResampled(benchmark::State& state) { processFrames(state, VOICEFX_MODE_RNNOISE, 1.2f, 160); }
void BM_VoiceFxNoise44k1Resampled(benchmark::State& state) { processFrames(state, VOICEFX_MODE_RNNOISE, 1.2f, 441); }
void BM_VoiceFxNoise192kResampled(benchmark::State& state) { processFrames(state, VOICEFX_MODE_RNNOISE, 1.2f, 1920); }

BENCHMARK(BM_RnnoiseFrame);
BENCHMARK(BM_VoiceFxGainOnly48k);
BENCHMARK(BM_VoiceFxNoise48k);
BENCHMARK(BM_VoiceFxNoise16kResampled);
BENCHMARK(BM_VoiceFxNoise44k1Resampled);
BENCHMARK(BM_VoiceFxNoise192kResampled);

}  // namespace
