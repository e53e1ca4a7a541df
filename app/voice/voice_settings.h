#pragma once
// The call settings as the preferences hold them ("voice_" keys), with the
// limits derived from them, and the four noise treatments.

#include <QList>
#include <QSize>
#include <QString>
#include <optional>

namespace velan {

class AppState;

enum class NoiseMode { off, webrtc, rnnoise, deepfilter };

namespace noise_modes {
// In their order of offer.
const QList<NoiseMode>& all();
QString name(NoiseMode mode);         // "off", "webrtc", "rnnoise", "deepfilter"
QString label(NoiseMode mode);        // "Off", "Standard", ...
QString description(NoiseMode mode);
QString text(NoiseMode mode);         // "NoiseMode." and the name
std::optional<NoiseMode> named(const QString& name);
}  // namespace noise_modes

// How video is sent for a number of peers: the bit rate, the degradation preference and the scale-down.
struct VideoPlan {
    qint64 bitrate = 0;
    QString preference;
    double scale = 1.0;
};
VideoPlan videoFor(int peers);

struct VideoSend {
    qint64 bitrate = 0;
    double scale = 1.0;
};

class VoiceSettings {
public:
    // The defaults: system devices, 510 kbit/s, stereo, echo cancellation, RNNoise, 100 %, 1080p.
    VoiceSettings() = default;
    // Read from the preferences; none gives the defaults. Never fails.
    static VoiceSettings of(const AppState* state);

    static constexpr int minKbps = 6;
    static constexpr int maxKbps = 510;

    QString input;   // empty: the system's own device
    QString output;
    int kbps = 510;
    bool stereo = true;
    bool echo = true;
    NoiseMode noise = NoiseMode::rnnoise;
    bool gain = false;
    bool music = false;
    int inVolume = 100;   // percent, 0..200
    int outVolume = 100;
    int video = 1080;     // the picture height asked of the camera

    VoiceSettings copyWith(std::optional<QString> input, std::optional<QString> output) const;

    // The mode in force when the host offers `available`.
    NoiseMode noiseOn(const QList<NoiseMode>& available) const;
    int sendKbps() const { return music ? maxKbps : kbps; }
    qint64 audioBitrate() const { return qint64(sendKbps()) * 1000; }
    QSize videoSize() const;
    qint64 videoCap() const;
    VideoSend sendTo(int peers, const VideoPlan& plan) const;

    // "1080p", and "4K" from 2160 up.
    static QString videoLabel(int height);

    bool operator==(const VoiceSettings&) const = default;
};

}  // namespace velan
