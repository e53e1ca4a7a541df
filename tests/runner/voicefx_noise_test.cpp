// The "rnnoise" mode on speech mixed with the noise users hear in calls: typing and a
// steady hiss. The fixture is made here: a voiced signal from a pulse train through
// moving formants, keyboard-like clicks, and pink noise.

#include "voicefx/rnnoise.h"
#include "voicefx/voicefx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Mixes synthetic speech with synthetic noise, runs the sum through the voice processor ten
// milliseconds at a time, and measures the result against the clean speech. Fixed seeds feed the
// generators, and levels are in 16-bit sample scale though the samples are floats. The output is
// compared one frame late, because the suppressor delays it. A gain in signal-to-noise ratio has
// to come with nearly unchanged speech energy, so that muting everything cannot pass. The last
// test drives RNNoise directly, without the processor.
constexpr int kNoiseRate = 48000;
// 10 ms at 48 kHz, the block RNNoise works on.
constexpr int kNoiseFrame = 480;
constexpr double kNoisePi = 3.14159265358979323846;

// A two-pole resonance at `hz` with bandwidth `bw`, its gain normalised at 0 Hz.
struct NoiseResonator {
    // The last two outputs. They carry over between calls even when hz changes, so a gliding
    // formant does not start afresh at each sample.
    double y1 = 0, y2 = 0;
    double run(double x, double hz, double bw)
    {
        // The pole radius: the narrower the band, the nearer to 1 and the longer the ringing. 60
        // Hz gives about 0.996. It stays below 1 for any positive bw, which keeps the filter
        // stable.
        const double r = std::exp(-kNoisePi * bw / kNoiseRate);
        const double b1 = 2 * r * std::cos(2 * kNoisePi * hz / kNoiseRate), b2 = -r * r;
        // With a constant input x the output settles at x, because the factor on x is exactly what
        // the two feedback terms leave over.
        const double y = (1 - b1 - b2) * x + b1 * y1 + b2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Syllables of vowels (three formants each) on a falling pitch, with gaps and pauses
// between words; `voiced` marks the samples inside a syllable.
struct NoiseSpeech {
    std::vector<float> samples;
    std::vector<bool> voiced;
};

NoiseSpeech noiseSyntheticSpeech(double seconds, unsigned seed)
{
    static const std::array<std::array<double, 3>, 5> vowels = {{
        {730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}, {570, 840, 2410}}};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const size_t total = size_t(seconds * kNoiseRate);
    NoiseSpeech speech{std::vector<float>(total, 0.0f), std::vector<bool>(total, false)};

    NoiseResonator formants[3];
    std::array<double, 3> now = vowels[0];
    // The phase is the position within one pitch period, from 0 to 1. Like the filters and
    // lastFlow, it runs on from one syllable to the next.
    double phase = 0, lastFlow = 0;
    size_t at = size_t(0.3 * kNoiseRate);  // a moment of noise alone first
    int syllable = 0;
    while (at < total) {
        // Between 120 and 250 ms, so 5760 to 12000 samples.
        const size_t length = size_t((0.12 + 0.13 * unit(random)) * kNoiseRate);
        const std::array<double, 3> target = vowels[size_t(random() % vowels.size())];
        // The base falls from 150 Hz at the beginning towards 110 Hz at the end, with up to 20 Hz
        // of chance on top.
        const double startPitch = 150 - 40 * double(at) / double(total) + 20 * unit(random);
        for (size_t i = 0; i < length && at + i < total; ++i) {
            const double t = double(i) / double(length);
            // Each sample closes 0.2 % of the remaining distance, so about 63 % of a change is
            // done after 500 samples, some 10 ms.
            for (int f = 0; f < 3; ++f) now[f] += (target[f] - now[f]) * 0.002;  // glide between vowels
            // A slight arch over the syllable: at its middle, t = 0.5, the pitch is 3.75 % above
            // its start.
            const double pitch = startPitch * (1.0 + 0.15 * t * (1 - t));
            phase += pitch / kNoiseRate;
            // Taking off 1 instead of setting 0 keeps the fraction left over, so the pitch does
            // not drift. At 150 Hz a period is 320 samples.
            if (phase >= 1) phase -= 1;
            // Glottal flow: a raised pulse over 60 % of the period; the mouth passes its slope.
            const double flow = phase < 0.6 ? std::pow(std::sin(kNoisePi * phase / 0.6), 2) : 0.0;
            double v = flow - lastFlow;
            lastFlow = flow;
            // The formants are in series, each filtering the output of the one before, with
            // bandwidths of 60, 90 and 120 Hz.
            for (int f = 0; f < 3; ++f) v = formants[f].run(v, now[f], 60.0 + 30.0 * f);
            // Fades in over 20 ms and out over 30 ms, so syllables do not begin or end with a
            // click. Sample 480 of a long enough syllable, 10 ms in, gets a factor of 0.5.
            const double edge = std::min({1.0, double(i) / (0.02 * kNoiseRate), double(length - i) / (0.03 * kNoiseRate)});
            speech.samples[at + i] = float(v * edge);
            speech.voiced[at + i] = true;
        }
        at += length;
        ++syllable;
        const bool wordEnds = syllable % 3 == 0;
        // Every third syllable is followed by 250 to 450 ms of silence, the others by 40 to 100
        // ms. This may carry the position past the end, which simply ends the loop.
        at += size_t((wordEnds ? 0.25 + 0.2 * unit(random) : 0.04 + 0.06 * unit(random)) * kNoiseRate);
    }
    // Speech at about -18 dBFS while it sounds.
    double sum = 0;
    // Only voiced samples are counted; the silences would otherwise pull the average down and make
    // the speech too loud.
    size_t count = 0;
    for (size_t i = 0; i < total; ++i)
        if (speech.voiced[i]) sum += double(speech.samples[i]) * speech.samples[i], ++count;
    const double scale = 4000.0 / std::sqrt(sum / double(std::max<size_t>(count, 1)));
    for (float& s : speech.samples) s = float(s * scale);
    return speech;
}

// Key presses and releases: short resonant clacks that die away in a few milliseconds,
// five or six keys a second, peaking at 2.5 to 5 times the speech's RMS level.
std::vector<float> noiseKeyboard(size_t total, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> out(total, 0.0f);
    const size_t clackLength = size_t(0.03 * kNoiseRate);
    std::vector<double> clack(clackLength);
    size_t at = size_t(0.05 * kNoiseRate);
    while (at < total) {
        for (const double delay : {0.0, 0.08 + 0.05 * unit(random)}) {  // press, then release
            // The decay is 2 to 4 ms, or 96 to 192 samples. Even the slowest has fallen below a
            // thousandth when the 30 ms buffer ends, so cutting it off there leaves no audible
            // step.
            const double decay = (0.002 + 0.002 * unit(random)) * kNoiseRate, hz = 1500 + 3000 * unit(random);
            // A new resonator for each clack, so none of the last one's ringing leaks in.
            NoiseResonator body;
            double peak = 0;
            for (size_t i = 0; i < clackLength; ++i) {
                clack[i] = std::exp(-double(i) / decay) * (white(random) + body.run(white(random), hz, 400));
                peak = std::max(peak, std::fabs(clack[i]));
            }
            // Dividing by the peak found makes the loudest sample exactly 10000 to 20000, whatever
            // the random draw was.
            const double scale = (10000 + 10000 * unit(random)) / peak;
            const size_t start = at + size_t(delay * kNoiseRate);
            // Added, not assigned: the next key may come after 120 ms, while a release can start
            // 130 ms after its press. Whatever runs past the end is dropped.
            for (size_t i = 0; i < clackLength && start + i < total; ++i) out[start + i] += float(clack[i] * scale);
        }
        at += size_t((0.12 + 0.12 * unit(random)) * kNoiseRate);
    }
    return out;
}

// Steady pink noise (Paul Kellet's filter on white noise) at a fixed level.
std::vector<float> noisePink(size_t total, unsigned seed, double rms)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> v(total);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sum = 0;
    for (double& s : v) {
        const double w = white(random);
        // Each stage is a low-pass with its own corner. Together they approximate a spectrum that
        // falls by 3 dB an octave.
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        s = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        // Set only after the sum, so that s uses the value from the sample before; moving this
        // line up would change the filter.
        b6 = w * 0.115926;
        sum += s * s;
    }
    // The level is measured over the whole signal and then corrected, so the result has the RMS
    // asked for. total must not be 0.
    const double scale = rms / std::sqrt(sum / double(total));
    std::vector<float> out(total);
    for (size_t i = 0; i < total; ++i) out[i] = float(v[i] * scale);
    return out;
}

// Compares clean[i] with heard[i + lag] and counts every difference as error, damage to the speech
// as well as leftover noise. An error with a tenth of the signal's energy gives 10 dB. clean has
// to reach at least as far as heard less the lag.
double noiseSnrDb(const std::vector<float>& clean, const std::vector<float>& heard, size_t lag, size_t from)
{
    double signal = 0, error = 0;
    for (size_t i = from; i + lag < heard.size(); ++i) {
        signal += double(clean[i]) * clean[i];
        const double e = double(heard[i + lag]) - clean[i];
        error += e * e;
    }
    return 10 * std::log10(signal / error);
}

// Energy of the samples inside syllables, in dB.
double noiseVoicedEnergyDb(const NoiseSpeech& speech, const std::vector<float>& heard, size_t lag, size_t from)
{
    double sum = 0;
    // The mask is indexed in the clean signal's time and only heard is shifted. This is a sum, not
    // a mean, so two results compare only over nearly equal ranges: here 264000 samples without
    // the lag and 263520 with it.
    for (size_t i = from; i + lag < heard.size(); ++i)
        if (speech.voiced[i]) sum += double(heard[i + lag]) * heard[i + lag];
    return 10 * std::log10(sum);
}

struct NoiseCase {
    std::string name;
    // A plain function pointer, so only lambdas without captures fit; seed and level are written
    // inside them.
    std::vector<float> (*noise)(size_t total);
    double minGainDb;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NoiseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NoiseCase& c, std::ostream* out) { *out << c.name; }

class RnnoiseMode : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(RnnoiseMode, RaisesTheSpeechOverTheNoiseWithoutCuttingIt)
{
    const NoiseSpeech speech = noiseSyntheticSpeech(6.0, 11);
    // Rounded down to whole frames, since the loop below always hands over a full one. Six seconds
    // make 600 frames.
    const size_t total = speech.samples.size() / kNoiseFrame * kNoiseFrame;
    const std::vector<float> noise = GetParam().noise(total);
    std::vector<float> heard(total);
    for (size_t i = 0; i < total; ++i) heard[i] = speech.samples[i] + noise[i];
    // Processing overwrites heard, so the mixture is kept for the measurement before.
    const std::vector<float> mixed = heard;

    // Owned by a smart pointer, so the processor is freed even when an assertion ends the test
    // early.
    const std::unique_ptr<voicefx_state, decltype(&voicefx_destroy)> owned(voicefx_create(), voicefx_destroy);
    voicefx_state* fx = owned.get();
    ASSERT_EQ(voicefx_modes(fx) & 2, 2);
    voicefx_configure(fx, VOICEFX_MODE_RNNOISE, 1.0f);
    for (size_t at = 0; at < total; at += kNoiseFrame) voicefx_process(fx, heard.data() + at, kNoiseFrame, kNoiseRate);

    // RNNoise answers one frame late; the first half second lets it learn the noise.
    const size_t lag = kNoiseFrame, from = kNoiseRate / 2;
    // The mixture has not been through the suppressor, so it is compared without a lag.
    const double before = noiseSnrDb(speech.samples, mixed, 0, from);
    const double after = noiseSnrDb(speech.samples, heard, lag, from);
    const double cleanDb = noiseVoicedEnergyDb(speech, speech.samples, 0, from);
    const double keptDb = noiseVoicedEnergyDb(speech, heard, lag, from);
    RecordProperty("snr_before_db", std::to_string(before));
    RecordProperty("snr_after_db", std::to_string(after));
    RecordProperty("speech_energy_change_db", std::to_string(keptDb - cleanDb));
    EXPECT_GE(after - before, GetParam().minGainDb) << "SNR " << before << " dB -> " << after << " dB";
    // 3 dB either way allows the speech's energy to halve or to double, no more.
    EXPECT_NEAR(keptDb, cleanDb, 3.0) << "the speech's energy";
}

// The least gain asked for is 2.5 dB with typing and 2 dB with the hiss. The case names become
// part of the test names, so they have to be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixture, RnnoiseMode,
    ::testing::Values(NoiseCase{"KeyboardClicks", [](size_t n) { return noiseKeyboard(n, 5); }, 2.5},
                      NoiseCase{"SteadyPinkNoise", [](size_t n) { return noisePink(n, 5, 1300.0); }, 2.0}),
    [](const ::testing::TestParamInfo<NoiseCase>& info) { return info.param.name; });

TEST(Rnnoise, ProcessesInPlaceAndTakesNoOtherModel)
{
    DenoiseState* st = rnnoise_create(nullptr);
    ASSERT_NE(st, nullptr);
    const std::vector<float> source = noisePink(kNoiseFrame * 20, 9, 2000.0);
    std::vector<float> inPlace = source, apart(source.size());
    DenoiseState* other = rnnoise_create(nullptr);
    for (size_t at = 0; at < source.size(); at += kNoiseFrame) {
        rnnoise_process_frame(st, inPlace.data() + at, inPlace.data() + at);
        // The output comes first and the input second. Each state sees the same frames in the same
        // order, which the exact comparison below needs, since a state carries over from frame to
        // frame.
        const float voice = rnnoise_process_frame(other, apart.data() + at, source.data() + at);
        EXPECT_GE(voice, 0.0f);
        EXPECT_LE(voice, 1.0f);
    }
    EXPECT_EQ(inPlace, apart) << "two states of their own give the same frames, in place or not";
    // Rules out that both agree merely because nothing was processed.
    EXPECT_NE(inPlace, source);
    rnnoise_destroy(st);
    rnnoise_destroy(other);
    rnnoise_destroy(nullptr);

    // Any pointer that is not null will do here: the address is no model, and it has to be refused
    // without being read as one.
    EXPECT_EQ(rnnoise_create(reinterpret_cast<RNNModel*>(&st)), nullptr) << "only the built-in weights";
}

}  // namespace
