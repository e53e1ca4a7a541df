#pragma once
// A stand-in speech-enhancement model for the model wrapper's runtime seam.

#include "voicefx/deepfilter.h"

#include <atomic>
#include <vector>

namespace velan::test {

struct FakeModel {
    // What the next model built will report as its frame length.
    static inline std::atomic<uint64_t> hop{480};
    // When set, the model fails every frame.
    static inline std::atomic<bool> failing{false};
    // Until opened, building a model waits (to watch the time before a load ends).
    static inline std::atomic<bool> gateOpen{true};
    static inline std::atomic<int> built{0};
    static inline std::atomic<int> released{0};
    static inline df_params lastParams{};
    // The last frame a model was given; its output is always the ramp i / 32768.
    static inline std::vector<float> lastInput;

    static const df_runtime* runtime();
    // Installs the fake for the life of the object.
    struct Installed {
        Installed();
        ~Installed();
    };
};

}  // namespace velan::test
