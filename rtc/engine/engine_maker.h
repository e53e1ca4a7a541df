#pragma once
// Making the call engine: only programs that link the engine include this.

#include "velan/rtc_engine.h"

namespace velan::rtc {

struct EngineOptions {
    enum class Audio {
        system,       // the sound system, through our own PulseAudio device
        pulsedNoise,  // the library's test device: pulses of noise in, output discarded
    };
    Audio audio = Audio::system;
    int noiseAmplitude = 8000;  // of the pulsed noise, in 16-bit sample scale
    int noiseChannels = 1;
    // Loopback addresses take part in connections (tests); the engine ignores them otherwise.
    bool loopback = false;
    // Cameras are a drawn test picture instead of the system's cameras.
    bool syntheticCamera = false;
};

// None when the engine cannot be made (logged).
std::shared_ptr<Engine> makeEngine(const EngineOptions& options = {});

}  // namespace velan::rtc
