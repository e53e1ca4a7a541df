// A harness that fails on purpose, for the checks of the replay's main (replay_check.cmake): what
// makes it fail is picked by VELAN_REPLAY_CHECK, read when the replay initialises it.
//   seeds       an input that starts with "heap" reads past its end, "signed" overflows an int,
//               "abort" aborts, "hang" sleeps past any timeout; anything else passes
//   mutants     an input that holds the byte 0xff aborts (the seeds are text: only a mutant can)
//   dictionary  an input that holds the dictionary's word aborts
// It is in no list of harnesses: it is built for the check alone.

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

std::string_view replayCheckMode;

bool replayCheckStarts(const uint8_t* data, size_t size, std::string_view word)
{
    return size >= word.size() && std::memcmp(data, word.data(), word.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* mode = std::getenv("VELAN_REPLAY_CHECK");
    replayCheckMode = mode ? mode : "";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without its mode the replay did not call LLVMFuzzerInitialize.
    if (replayCheckMode.empty()) std::abort();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (replayCheckMode == "seeds") {
        if (replayCheckStarts(data, size, "heap")) {
            volatile uint8_t past = data[size];
            (void)past;
        }
        if (replayCheckStarts(data, size, "signed")) {
            volatile int big = INT_MAX;
            big = big + int(size);
        }
        if (replayCheckStarts(data, size, "abort")) std::abort();
        if (replayCheckStarts(data, size, "hang")) std::this_thread::sleep_for(std::chrono::seconds(30));
    } else if (replayCheckMode == "mutants") {
        if (input.find('\xff') != std::string_view::npos) std::abort();
    } else if (replayCheckMode == "dictionary") {
        if (input.find("replay-dictionary-word") != std::string_view::npos) std::abort();
    } else {
        std::abort();
    }
    return 0;
}
