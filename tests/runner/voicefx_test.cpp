// The voice-effects processor: resampling onto the suppressors' frame, gain and
// soft limiter, modes and the model wrapper's contracts.

#include "fake_model.h"
#include "voicefx/deepfilter.h"
#include "voicefx/voicefx.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using velan::test::FakeModel;

namespace {

// A processor of the test's own, freed when the test ends.
class Processor {
public:
    Processor() : m_fx(voicefx_create()) {}
    ~Processor() { voicefx_destroy(m_fx); }
    // The destructor frees the handle, so a copy would free it a second time.
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;
    // Lets a Processor be passed straight to the C functions. It is const because only the pointer
    // is handed out, so even a const Processor can be configured and run.
    operator voicefx_state*() const { return m_fx; }

private:
    voicefx_state* const m_fx;
};

// Each value equals its index, so after resampling a value tells directly which position it was
// read from.
std::vector<float> ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = float(i);
    return v;
}

// A processor in mode 2 with the fake model: suppression writes the ramp 0..479 back.
class WithModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(voicefx_deepfilter_model(fx, ""), 1);
        voicefx_configure(fx, VOICEFX_MODE_DEEPFILTER, 1.0f);
    }
    // Declared before fx, so the fake is in place before the model is loaded, and is still there
    // when fx, destroyed first, frees that model.
    FakeModel::Installed fake;
    Processor fx;
};

TEST_F(WithModel, AFrameAt48kHzGoesThroughUnresampledAndScaled)
{
    // 16384 / 32768 = 0.5. Scaling by a power of two loses nothing in a float, which is why the
    // comparisons below can be exact.
    std::vector<float> s(480, 16384.0f);
    voicefx_process(fx, s.data(), 480, 48000);
    ASSERT_EQ(FakeModel::lastInput.size(), 480u);
    EXPECT_EQ(FakeModel::lastInput[0], 0.5f) << "the model hears -1..1";
    EXPECT_EQ(s, ramp(480)) << "and its output comes back in 16-bit scale";
}

TEST_F(WithModel, OtherRatesAreStretchedOntoTheFrameAndBack)
{
    // 160 samples at 16 kHz: the ends map to the frame's ends.
    std::vector<float> s = ramp(160);
    voicefx_process(fx, s.data(), 160, 16000);
    ASSERT_EQ(FakeModel::lastInput.size(), 480u);
    EXPECT_FLOAT_EQ(FakeModel::lastInput[0] * 32768.0f, 0.0f);
    EXPECT_FLOAT_EQ(FakeModel::lastInput[479] * 32768.0f, 159.0f);
    // Position j of the frame reads j * 159 / 479 of the buffer, so 240 reads 79.67, between two
    // samples. Interpolation rounds, hence the tolerance.
    EXPECT_NEAR(FakeModel::lastInput[240] * 32768.0f, 240.0f * 159.0f / 479.0f, 1e-3);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[159], 479.0f);
    // On the way back sample i reads i * 479 / 159 of the frame: 40 reads 120.5.
    for (int i : {1, 40, 80, 158}) EXPECT_NEAR(s[size_t(i)], i * 479.0f / 159.0f, 1e-3) << i;

    // The shortest buffers, where mapping ends to ends is delicate: with one sample n - 1 is 0 and
    // cannot be divided by. It gets the frame's first value, and two samples get the first and the
    // last.
    const struct {
        int n;
        std::vector<float> expected;
    } tiny[] = {{1, {0.0f}}, {2, {0.0f, 479.0f}}};
    for (const auto& c : tiny) {
        std::vector<float> t(size_t(c.n), 1000.0f);
        // A rate of 100 times the count makes any length exactly 10 ms, so suppression is not
        // skipped.
        voicefx_process(fx, t.data(), c.n, c.n * 100);
        EXPECT_EQ(t, c.expected) << c.n;
        for (float v : FakeModel::lastInput) ASSERT_NEAR(v * 32768.0f, 1000.0f, 1e-3) << c.n;
    }
}

TEST_F(WithModel, ARateThatIsNotTenMillisecondsSkipsSuppressionButNotGain)
{
    voicefx_configure(fx, VOICEFX_MODE_DEEPFILTER, 2.0f);
    std::vector<float> s(160, 1000.0f);
    // 10 ms at 48 kHz would be 480 samples; 160 are only a third of that.
    voicefx_process(fx, s.data(), 160, 48000);
    EXPECT_TRUE(FakeModel::lastInput.empty());
    EXPECT_EQ(s, std::vector<float>(160, 2000.0f));
}

TEST_F(WithModel, AFrameTheModelFailsOnPassesThrough)
{
    // Set after SetUp has loaded the model, so that only the processing fails and not the loading.
    FakeModel::failing = true;
    std::vector<float> s(480, 1234.0f);
    voicefx_process(fx, s.data(), 480, 48000);
    EXPECT_EQ(s, std::vector<float>(480, 1234.0f));
}

TEST(VoiceFx, GainAndSoftLimiter)
{
    const Processor fx;
    voicefx_configure(fx, VOICEFX_MODE_OFF, 2.0f);
    // The figures fit a curve that is straight up to 29490 and then adds 3277 * d / (d + 3277),
    // where d is the excess over 29490. The input 16000 doubles to 32000, so d is 2510 and the
    // result is 29490 + 1421.3 = 30911.3. The input 14745 lands exactly on the knee and is not
    // bent.
    const struct {
        float in, out, tolerance;
    } cases[] = {
        {20000.0f, 31988.1f, 0.05f}, {-20000.0f, -31988.1f, 0.05f}, {10000.0f, 20000.0f, 0.0f},
        {16000.0f, 30911.3f, 0.05f}, {14745.0f, 29490.0f, 0.0f},    {32767.0f, 32493.9f, 0.1f},
    };
    std::vector<float> s;
    for (const auto& c : cases) s.push_back(c.in);
    voicefx_process(fx, s.data(), int(s.size()), int(s.size()) * 100);
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_NEAR(s[i], cases[i].out, cases[i].tolerance) << cases[i].in;
        // Checked apart from the expected values, so that a tolerance cannot hide a sample beyond
        // full scale.
        EXPECT_LE(std::fabs(s[i]), 32767.0f);
    }
}

TEST(VoiceFx, UnityGainWithoutSuppressionLeavesTheBufferBitForBit)
{
    const Processor fx;
    // Never configured, so this also covers the state after creation. Several values lie where the
    // limiter would bend them, which shows that it is not run at all.
    std::vector<float> s{0.1f, -32768.0f, 32767.5f, 1e-7f, -0.0f};
    const std::vector<float> before = s;
    voicefx_process(fx, s.data(), int(s.size()), 500);
    // Bytes are compared because -0.0 == 0.0 holds for floats, and a lost sign would go unseen.
    EXPECT_EQ(0, std::memcmp(s.data(), before.data(), s.size() * sizeof(float)));
}

TEST(VoiceFx, GainIsKeptBetweenZeroAndTwo)
{
    const Processor fx;
    // NaN needs a case of its own, since every ordering comparison with it is false and a plain
    // clamp may let it through. It has to end up as silence.
    const struct {
        float gain, expected;
    } cases[] = {{-1.0f, 0.0f}, {5.0f, 2000.0f}, {0.5f, 500.0f}, {NAN, 0.0f}};
    for (const auto& c : cases) {
        voicefx_configure(fx, VOICEFX_MODE_OFF, c.gain);
        float s[1] = {1000.0f};
        voicefx_process(fx, s, 1, 100);
        EXPECT_EQ(s[0], c.expected) << c.gain;
    }
}

TEST(VoiceFx, BuffersOutOfRangeAndNullsAreLeftAlone)
{
    const Processor fx;
    // With a gain of 2, any processing shows up in the samples, even if suppression alone were
    // skipped.
    voicefx_configure(fx, VOICEFX_MODE_RNNOISE, 2.0f);
    std::vector<float> big(1921, 1000.0f);
    // The rate makes the 1921 samples 10 ms long, so only the length can be the reason to refuse
    // them.
    voicefx_process(fx, big.data(), 1921, 192100);
    EXPECT_EQ(big, std::vector<float>(1921, 1000.0f)) << "gain included";
    voicefx_process(fx, nullptr, 480, 48000);
    voicefx_process(nullptr, big.data(), 480, 48000);
    voicefx_process(fx, big.data(), 0, 0);
    EXPECT_EQ(big, std::vector<float>(1921, 1000.0f));
    voicefx_configure(nullptr, 1, 1.0f);
    EXPECT_EQ(voicefx_modes(nullptr), 0);
    EXPECT_EQ(voicefx_deepfilter_model(nullptr, ""), 0);
    EXPECT_EQ(voicefx_deepfilter_model(fx, nullptr), 0);
}

TEST(VoiceFx, ModesTellWhichSuppressorsExist)
{
    const Processor fx;
    // The answer is a set of bits: 2 for RNNoise, which is there from the start, and 4 for the
    // model once one is loaded, making 6.
    EXPECT_EQ(voicefx_modes(fx), 2);
    EXPECT_EQ(voicefx_deepfilter_model(fx, ""), 0) << "this build carries no model";
    EXPECT_EQ(voicefx_modes(fx), 2);

    FakeModel::Installed fake;
    // The frame length has to be set before the load, which is when it is checked.
    FakeModel::hop = 512;
    EXPECT_EQ(voicefx_deepfilter_model(fx, ""), 0) << "a model of another frame length is refused";
    EXPECT_EQ(FakeModel::released, 1) << "and freed";
    EXPECT_EQ(voicefx_modes(fx), 2);

    // A refused model does not spoil the processor: the same one accepts a fitting model
    // afterwards.
    FakeModel::hop = 480;
    EXPECT_EQ(voicefx_deepfilter_model(fx, "/ignored"), 1);
    EXPECT_EQ(voicefx_modes(fx), 6);
    EXPECT_EQ(voicefx_deepfilter_model(fx, ""), 1);
    // One build was the refused model and one the accepted; the third call reuses what is loaded.
    EXPECT_EQ(FakeModel::built, 2) << "a loaded model is not built again";
    EXPECT_EQ(FakeModel::lastParams.channels, 1);
    EXPECT_EQ(FakeModel::lastParams.post_filter_beta, 0.0f);
    EXPECT_EQ(FakeModel::lastParams.atten_lim_db, 100.0f);
    EXPECT_EQ(FakeModel::lastParams.min_db_thresh, -15.0f);
    EXPECT_EQ(FakeModel::lastParams.max_db_erb_thresh, 35.0f);
    EXPECT_EQ(FakeModel::lastParams.max_db_df_thresh, 35.0f);
}

TEST(VoiceFx, DestroyingAProcessorFreesItsModel)
{
    FakeModel::Installed fake;
    // A bare handle instead of a Processor, because the test has to look at the count just before
    // and just after the freeing.
    voicefx_state* fx = voicefx_create();
    ASSERT_EQ(voicefx_deepfilter_model(fx, ""), 1);
    EXPECT_EQ(FakeModel::released, 0);
    voicefx_destroy(fx);
    EXPECT_EQ(FakeModel::released, 1);
    voicefx_destroy(nullptr);
}

TEST(ModelWrapper, ANullHandleIsTolerated)
{
    // The 7 is a mark that would disappear if the output were touched.
    float in[480] = {1.0f}, out[480] = {7.0f};
    EXPECT_EQ(df_get_frame_length(nullptr), 0u);
    EXPECT_EQ(df_process_frame(nullptr, in, out), 0.0f);
    EXPECT_EQ(out[0], 7.0f) << "nothing written";
    df_free(nullptr);
    EXPECT_EQ(df_create("", 100.0f, nullptr), nullptr) << "no model in this build";
}

TEST(ModelWrapper, AFailedFrameCopiesItsInput)
{
    FakeModel::Installed fake;
    df_state* model = df_create("", 100.0f, nullptr);
    ASSERT_NE(model, nullptr);
    std::vector<float> in(480, 0.25f), out(480, 0.0f);
    // The first frame succeeds and returns the fake's value. It also shows that the zero below
    // comes from the failure and not from the handle.
    EXPECT_EQ(df_process_frame(model, in.data(), out.data()), 12.5f);
    FakeModel::failing = true;
    EXPECT_EQ(df_process_frame(model, in.data(), out.data()), 0.0f);
    EXPECT_EQ(out, in);
    df_free(model);
    EXPECT_EQ(FakeModel::released, 1);
}

// Mean power in dB over the samples from `from` up to, but not including, `to`, which has to be
// the larger. The small term keeps silence from taking the logarithm of 0 and gives -90 dB
// instead.
double energyDb(const std::vector<float>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return 10 * std::log10(sum / double(to - from) + 1e-9);
}

TEST(VoiceFx, TheRNNoiseModeSuppressesSteadyNoise)
{
    const Processor fx;
    voicefx_configure(fx, VOICEFX_MODE_RNNOISE, 1.0f);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    const int frames = 200;  // two seconds
    std::vector<float> all(size_t(frames) * 480), in;
    for (float& v : all) v = noise(random);
    in = all;
    // The frames go in one after the other, since the suppressor learns from what it has already
    // heard.
    for (int f = 0; f < frames; ++f) voicefx_process(fx, all.data() + f * 480, 480, 48000);
    // Once the suppressor has learnt the noise, the last second is much quieter.
    const size_t half = all.size() / 2;
    // 10 dB less means at most a tenth of the power.
    EXPECT_LT(energyDb(all, half, all.size()), energyDb(in, half, in.size()) - 10.0);

    // 160 samples at 16 kHz go through it too, stretched and back.
    std::vector<float> small(160);
    for (float& v : small) v = noise(random);
    const std::vector<float> before = small;
    // The same buffer goes round a hundred times, each pass taking the last one's output. The
    // check asks only that something changed, not by how much.
    for (int f = 0; f < 100; ++f) voicefx_process(fx, small.data(), 160, 16000);
    EXPECT_NE(small, before);
}

}  // namespace
