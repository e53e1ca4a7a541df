// The voice-effects processor runs every 10 ms on the capture thread; each
// benchmark reports "x_realtime": how many 10 ms buffers fit into 10 ms.

#include "voicefx/voicefx.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

void processFrames(benchmark::State& state, int mode, float gain, int samples)
{
    voicefx_state* fx = voicefx_create();
    voicefx_configure(fx, mode, gain);
    std::mt19937 random(3);
    std::normal_distribution<float> voice(0.0f, 6000.0f);
    std::vector<float> source(size_t(samples) * 100);
    for (float& v : source) v = voice(random);
    std::vector<float> buffer(static_cast<size_t>(samples));
    size_t at = 0;
    for (auto _ : state) {
        // A fresh buffer each time, as the microphone delivers; the copy costs next to nothing.
        std::copy_n(source.begin() + std::ptrdiff_t(at), samples, buffer.begin());
        at = (at + size_t(samples)) % source.size();
        voicefx_process(fx, buffer.data(), samples, samples * 100);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}

void BM_VoiceFxGainOnly48k(benchmark::State& state) { processFrames(state, VOICEFX_MODE_OFF, 1.8f, 480); }
void BM_VoiceFxNoise48k(benchmark::State& state) { processFrames(state, VOICEFX_MODE_RNNOISE, 1.2f, 480); }
void BM_VoiceFxNoise16kResampled(benchmark::State& state) { processFrames(state, VOICEFX_MODE_RNNOISE, 1.2f, 160); }
void BM_VoiceFxNoise192kResampled(benchmark::State& state) { processFrames(state, VOICEFX_MODE_RNNOISE, 1.2f, 1920); }

BENCHMARK(BM_VoiceFxGainOnly48k);
BENCHMARK(BM_VoiceFxNoise48k);
BENCHMARK(BM_VoiceFxNoise16kResampled);
BENCHMARK(BM_VoiceFxNoise192kResampled);

}  // namespace
