/*
 * Turns the stored call preferences into one value and derives from it what a call uses. Control
 * starts in of(), where numbers pass through the two settings helpers and the noise mode through
 * named(), so an absent or unreadable entry ends as a default. The later methods are const and
 * work from the fields and their arguments alone. For video, videoFor() picks a plan by number of
 * peers and sendTo() fits that plan to the chosen height.
 */
#include "voice/voice_settings.h"

#include "core/app_state.h"

#include <algorithm>

namespace velan {

namespace noise_modes {

const QList<NoiseMode>& all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<NoiseMode> modes{NoiseMode::off, NoiseMode::webrtc, NoiseMode::rnnoise, NoiseMode::deepfilter};
    return modes;
}

QString name(NoiseMode mode)
{
    switch (mode) {
    case NoiseMode::off: return QStringLiteral("off");
    case NoiseMode::webrtc: return QStringLiteral("webrtc");
    case NoiseMode::rnnoise: return QStringLiteral("rnnoise");
    case NoiseMode::deepfilter: return QStringLiteral("deepfilter");
    }
    return {};
}

QString label(NoiseMode mode)
{
    switch (mode) {
    case NoiseMode::off: return QStringLiteral("Off");
    case NoiseMode::webrtc: return QStringLiteral("Standard");
    case NoiseMode::rnnoise: return QStringLiteral("RNNoise");
    case NoiseMode::deepfilter: return QStringLiteral("DeepFilterNet");
    }
    return {};
}

QString description(NoiseMode mode)
{
    switch (mode) {
    case NoiseMode::off: return QStringLiteral("The room as it is");
    case NoiseMode::webrtc: return QStringLiteral("WebRTC's own: steady noise like fans");
    case NoiseMode::rnnoise: return QStringLiteral("A small neural network: fans, keyboards, traffic");
    case NoiseMode::deepfilter: return QStringLiteral("A larger network, near studio quality; computers");
    }
    return {};
}

QString text(NoiseMode mode)
{
    return QStringLiteral("NoiseMode.") + name(mode);
}

// The match is exact, case included. An empty or unknown string gives nullopt, which of() takes as
// its cue to look at the "voice_noise" flag.
std::optional<NoiseMode> named(const QString& name)
{
    for (NoiseMode mode : all()) {
        if (noise_modes::name(mode) == name) return mode;
    }
    return std::nullopt;
}

}  // namespace noise_modes

namespace {

std::optional<qint64> settingsWhole(const AppState& state, const char* key)
{
    bool ok = false;
    const qint64 v = state.choice(QString::fromLatin1(key), QString()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Clamps in 64 bits before narrowing to int, so a huge number cannot wrap. For "voice_kbps",
// "9000" becomes 510 and "2" becomes 6, while "64.5" or no entry gives the fallback.
int settingsBounded(const AppState& state, const char* key, int fallback, qint64 low, qint64 high)
{
    const auto v = settingsWhole(state, key);
    return v ? int(std::clamp(*v, low, high)) : fallback;
}

}  // namespace

VoiceSettings VoiceSettings::of(const AppState* state)
{
    VoiceSettings s;
    if (!state) return s;
    s.input = state->choice(QStringLiteral("voice_input"), QString());
    s.output = state->choice(QStringLiteral("voice_output"), QString());
    s.kbps = settingsBounded(*state, "voice_kbps", maxKbps, minKbps, maxKbps);
    s.stereo = state->flag(QStringLiteral("voice_stereo"), true);
    s.echo = state->flag(QStringLiteral("voice_echo"), true);
    if (const auto mode = noise_modes::named(state->choice(QStringLiteral("voice_noise_mode"), QString()))) {
        s.noise = *mode;
    } else {
        s.noise = state->flag(QStringLiteral("voice_noise"), false) ? NoiseMode::webrtc : NoiseMode::rnnoise;
    }
    s.gain = state->flag(QStringLiteral("voice_gain"), false);
    s.music = state->flag(QStringLiteral("voice_music"), false);
    s.inVolume = settingsBounded(*state, "voice_in_volume", 100, 0, 200);
    s.outVolume = settingsBounded(*state, "voice_out_volume", 100, 0, 200);
    // Any height is taken; the sizes below round it to the camera's steps.
    s.video = settingsBounded(*state, "voice_video", 1080, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return s;
}

// nullopt keeps the current device; an empty string is a real choice and selects the system's own.
VoiceSettings VoiceSettings::copyWith(std::optional<QString> in, std::optional<QString> out) const
{
    VoiceSettings s = *this;
    if (in) s.input = *in;
    if (out) s.output = *out;
    return s;
}

NoiseMode VoiceSettings::noiseOn(const QList<NoiseMode>& available) const
{
    if (music || noise == NoiseMode::off) return NoiseMode::off;
    if (noise == NoiseMode::webrtc) return NoiseMode::webrtc;
    // A neural mode the host lacks falls back to webrtc, which is itself used without consulting
    // the list.
    return available.contains(noise) ? noise : NoiseMode::webrtc;
}

// Rounds the height up to the next step: 600 gives 1280x720, 1081 gives 3840x2160, and zero or
// less gives the smallest.
QSize VoiceSettings::videoSize() const
{
    if (video <= 480) return {854, 480};
    if (video <= 720) return {1280, 720};
    if (video <= 1080) return {1920, 1080};
    return {3840, 2160};
}

// The steps must match those of videoSize(), because sendTo() combines both.
qint64 VoiceSettings::videoCap() const
{
    if (video <= 480) return 1'500'000;
    if (video <= 720) return 4'000'000;
    if (video <= 1080) return 12'000'000;
    return 25'000'000;
}

VideoSend VoiceSettings::sendTo(int peers, const VideoPlan& plan) const
{
    const int h = videoSize().height();
    const qint64 cap = videoCap();
    // Above 1080 the scale grows so that the sent picture stays as small as from 1080: with three
    // peers at 2160, 2.0 becomes 4.0, and 540 lines go out either way.
    if (peers > 1) return {std::min(plan.bitrate, cap), plan.scale * (h <= 1080 ? 1.0 : h / 1080.0)};
    // A single peer gets the full picture. At 2160 the plan's 12,000,000 is passed over for the
    // cap of 25,000,000; at 720 the cap of 4,000,000 wins.
    return {h <= 1080 ? std::min(plan.bitrate, cap) : cap, 1.0};
}

QString VoiceSettings::videoLabel(int height)
{
    return height < 2160 ? QString::number(height) + QLatin1Char('p') : QStringLiteral("4K");
}

VideoPlan videoFor(int peers)
{
    const QString balanced = QStringLiteral("balanced");
    if (peers <= 1) return {12'000'000, balanced, 1.0};
    if (peers == 2) return {4'000'000, balanced, 1.5};
    if (peers <= 4) return {2'000'000, balanced, 2.0};
    return {1'000'000, balanced, 3.0};
}

}  // namespace velan
