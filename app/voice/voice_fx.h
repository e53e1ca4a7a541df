#pragma once
// The client of the host's voice-effects channel "velan/voicefx": which noise
// processors the host has, and the mode and gain it applies to the microphone
// before the call engine sends it.

#include "voice/voice_settings.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velan {

class BinaryMessenger;

class VoiceFx {
public:
    static const QString channelName;  // "velan/voicefx"

    // Over `messenger`; none: the host's, as start-up set it.
    explicit VoiceFx(BinaryMessenger* messenger = nullptr) : m_messenger(messenger) {}
    // The process's client over the host.
    static VoiceFx& shared();

    // The host's modes, asked once; a host without the channel, or failing it, offers none.
    // Other failures are passed on and leave the host unasked.
    QCoro::Task<QList<NoiseMode>> modes();
    // "off" for every mode but RNNoise and DeepFilterNet; a missing handler or an error answer is ignored.
    QCoro::Task<> configure(NoiseMode mode, double gain);
    // The mode in force for these settings, with the input volume as the gain.
    QCoro::Task<> apply(VoiceSettings settings);

    const QList<NoiseMode>& available() const { return m_available; }
    bool asked() const { return m_asked; }

private:
    BinaryMessenger* messenger() const;

    BinaryMessenger* m_messenger = nullptr;
    QList<NoiseMode> m_available;
    bool m_asked = false;
};

}  // namespace velan
