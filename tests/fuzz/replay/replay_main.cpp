// The main of a fuzz harness replayed in the sanitizers' build, in place of libFuzzer's: the harness
// is given every seed, then, for as long as asked, inputs mutated from them. Nothing guides the
// mutations (there is no coverage here: scripts/fuzz's own build is for that); what this run gives is
// every harness built against the program's sanitised libraries, run on its seeds and on many
// near-misses of them, in the time and on the build the test suite already has.
//
//   harness [-max_total_time=S] [-max_len=N] [-dict=FILE] [-artifact_prefix=P] [-timeout=S]
//           [-rss_limit_mb=N] [-seed=N] [-runs=N] SEED_DIR_OR_FILE...
//
// The flags mean what libFuzzer's do, so scripts/fuzz gives both builds one command line. A run
// that finds no seed fails: it would otherwise pass having read nothing. Any report of the
// sanitizers, an abort, a timeout or an input over the memory limit ends the run with a failure
// and saves the input that was running to `<artifact_prefix>crash-<hash>` (or timeout-, oom-).

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <link.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a harness, as in libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

#ifdef VELAN_ASAN_OPTIONS
// The sanitizers' options and suppressions of tests/sanitizers/, as every test program has them.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return VELAN_ASAN_OPTIONS;
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return VELAN_LSAN_OPTIONS;
}
extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return VELAN_UBSAN_OPTIONS;
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// ---- the input that is running, for the handlers that save it when the run dies

const uint8_t* replayRunning = nullptr;
size_t replayRunningSize = 0;
// Set once the input is saved: a sanitizer that aborts after its report comes here twice.
volatile sig_atomic_t replaySaved = 0;
// Where a failing input is written; filled before the first input runs.
std::array<char, 4096> replayArtifactPrefix{};

// Only calls that are safe in a signal handler from here on: the program is dying.
void replayWriteAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0) return;
        at += n;
        size -= size_t(n);
    }
}

void replaySay(const char* text)
{
    replayWriteAll(2, text, std::strlen(text));
}

void replaySaveRunning(const char* kind)
{
    if (replaySaved) return;
    if (!replayRunning) {
        replaySay("replay: the run failed outside any one input (a leak or an error at exit, or while starting)\n");
        return;
    }
    // The name is the input's hash (FNV-1a), so the same finding is saved once.
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < replayRunningSize; ++i) hash = (hash ^ replayRunning[i]) * 1099511628211ull;
    char path[4096 + 64];
    const size_t prefix = std::strlen(replayArtifactPrefix.data());
    std::memcpy(path, replayArtifactPrefix.data(), prefix);
    size_t at = prefix;
    for (const char* k = kind; *k; ++k) path[at++] = *k;
    path[at++] = '-';
    for (int shift = 60; shift >= 0; shift -= 4) path[at++] = "0123456789abcdef"[(hash >> shift) & 0xf];
    path[at] = '\0';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        replaySay("replay: the input that failed could not be saved to ");
        replaySay(path);
        replaySay("\n");
        return;
    }
    replayWriteAll(fd, replayRunning, replayRunningSize);
    ::close(fd);
    replaySay("replay: the input that failed is saved in ");
    replaySay(path);
    replaySay("\n");
    replaySaved = 1;
}

void replayOnSanitizerDeath()
{
    replaySaveRunning("crash");
}

void replayOnSignal(int signal)
{
    replaySaveRunning(signal == SIGALRM ? "timeout" : "crash");
    if (signal == SIGALRM) {
        replaySay("replay: an input ran past its time (-timeout)\n");
        ::_exit(70);
    }
    // Dies of the same signal, as it would have without this handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Each sanitizer's runtime calls its death callback just before it ends the program after a report.
// GCC's AddressSanitizer and UndefinedBehaviorSanitizer are two libraries with a setter each, so every
// loaded library's own setter is called.
void replayOnEverySanitizerDeath()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            void* library = ::dlopen(info->dlpi_name && *info->dlpi_name ? info->dlpi_name : nullptr,
                                     RTLD_LAZY | RTLD_NOLOAD);
            if (!library) return 0;
            using Setter = void (*)(void (*)());
            if (auto set = reinterpret_cast<Setter>(::dlsym(library, "__sanitizer_set_death_callback"))) {
                set(replayOnSanitizerDeath);
            }
            ::dlclose(library);
            return 0;
        },
        nullptr);
}

// ---- options

struct ReplayOptions {
    double seconds = 0;
    size_t maxLen = 0;  // 0: the longest seed, and at least 4096, as libFuzzer guesses it
    std::string dict;
    std::string artifactPrefix = "./";
    unsigned timeout = 1200;
    size_t rssLimitMb = 2048;
    uint64_t seed = 1;
    std::optional<uint64_t> runs;
    std::vector<std::string> seedPaths;
};

std::optional<uint64_t> replayNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

std::optional<ReplayOptions> replayOptionsOf(int argc, char** argv)
{
    ReplayOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.empty() || arg[0] != '-') {
            options.seedPaths.emplace_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(1, equals == std::string_view::npos ? std::string_view::npos
                                                                                     : equals - 1);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : arg.substr(equals + 1);
        const std::optional<uint64_t> number = replayNumber(value);
        auto needNumber = [&]() {
            if (!number) std::fprintf(stderr, "replay: -%.*s wants a whole number\n", int(name.size()), name.data());
            return number.has_value();
        };
        if (name == "max_total_time") {
            if (!needNumber()) return std::nullopt;
            options.seconds = double(*number);
        } else if (name == "max_len") {
            if (!needNumber()) return std::nullopt;
            options.maxLen = size_t(*number);
        } else if (name == "timeout") {
            if (!needNumber()) return std::nullopt;
            options.timeout = unsigned(*number);
        } else if (name == "rss_limit_mb") {
            if (!needNumber()) return std::nullopt;
            options.rssLimitMb = size_t(*number);
        } else if (name == "seed") {
            if (!needNumber()) return std::nullopt;
            options.seed = *number;
        } else if (name == "runs") {
            if (!needNumber()) return std::nullopt;
            options.runs = *number;
        } else if (name == "dict") {
            options.dict = std::string(value);
        } else if (name == "artifact_prefix") {
            options.artifactPrefix = std::string(value);
        } else if (name == "print_final_stats") {
            // The replay always says what it ran.
        } else {
            std::fprintf(stderr, "replay: unknown option %s\n", argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

// ---- seeds and dictionary

std::optional<Bytes> replayRead(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the given folders (sorted, so the run is the same every time) and the given files.
std::optional<std::vector<Bytes>> replaySeeds(const std::vector<std::string>& paths)
{
    std::vector<Bytes> seeds;
    for (const std::string& given : paths) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(given, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(given, error)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(given, error)) {
            files.emplace_back(given);
        } else {
            std::fprintf(stderr, "replay: no seed folder or file %s\n", given.c_str());
            return std::nullopt;
        }
        for (const auto& file : files) {
            std::optional<Bytes> bytes = replayRead(file);
            if (!bytes) {
                std::fprintf(stderr, "replay: cannot read the seed %s\n", file.c_str());
                return std::nullopt;
            }
            seeds.push_back(std::move(*bytes));
        }
    }
    return seeds;
}

int replayHexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A dictionary as libFuzzer and AFL write it: one quoted word a line, optionally named
// (`name="word"`), with \\, \" and \xNN escapes; # starts a comment.
std::optional<std::vector<Bytes>> replayDictionary(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read the dictionary %s\n", path.c_str());
        return std::nullopt;
    }
    std::vector<Bytes> words;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        if (open == std::string::npos || close <= open) {
            std::fprintf(stderr, "replay: %s:%d is not a quoted word\n", path.c_str(), number);
            return std::nullopt;
        }
        Bytes word;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                word.push_back(uint8_t(line[i]));
                continue;
            }
            const char escaped = line[++i];
            if (escaped == 'x' && i + 2 < close && replayHexDigit(line[i + 1]) >= 0
                && replayHexDigit(line[i + 2]) >= 0) {
                word.push_back(uint8_t(replayHexDigit(line[i + 1]) * 16 + replayHexDigit(line[i + 2])));
                i += 2;
            } else {
                word.push_back(uint8_t(escaped));
            }
        }
        if (!word.empty()) words.push_back(std::move(word));
    }
    return words;
}

// ---- mutation

// Values that sit at the edges of what parsers count and compare.
constexpr uint8_t kReplayBytes[] = {0x00, 0x01, 0x02, 0x7f, 0x80, 0xff, 0xfe, 0x10, 0x20, 0x40, '\n', '\r', '\t',
                                    '"',  '\\', '{',  '}',  '[',  ']',  ',',  ':',  '<',  '>',  '&',  '/',  '%',
                                    '0',  '9',  '-',  '.',  'e',  0xc0, 0xc3, 0xe2, 0xed, 0xf0, 0xf4, 0xf8};
constexpr uint64_t kReplayWords[] = {0,
                                     1,
                                     0x7f,
                                     0x80,
                                     0xff,
                                     0x100,
                                     0x7fff,
                                     0x8000,
                                     0xffff,
                                     0x10000,
                                     0x7fffffff,
                                     0x80000000,
                                     0xffffffff,
                                     0x100000000,
                                     0x7fffffffffffffff,
                                     0x8000000000000000,
                                     ~uint64_t(0),
                                     0xfffffffe};
constexpr std::string_view kReplayNumbers[] = {"0",
                                               "-1",
                                               "1",
                                               "-0",
                                               "255",
                                               "256",
                                               "65535",
                                               "65536",
                                               "2147483647",
                                               "2147483648",
                                               "-2147483649",
                                               "4294967296",
                                               "9007199254740993",
                                               "9223372036854775807",
                                               "9223372036854775808",
                                               "-9223372036854775809",
                                               "18446744073709551616",
                                               "1e308",
                                               "1e309",
                                               "-1e-400",
                                               "0.5",
                                               "1.7976931348623157e308",
                                               "NaN",
                                               "Infinity",
                                               "99999999999999999999999999999999"};

class ReplayMutator {
public:
    ReplayMutator(uint64_t seed, const std::vector<Bytes>& seeds, std::vector<Bytes> words, size_t maxLen)
        : random_(seed), seeds_(seeds), words_(std::move(words)), maxLen_(maxLen)
    {}

    // A seed or a recent mutant, changed one to five times, never longer than the limit.
    Bytes next()
    {
        const bool fromRecent = !recent_.empty() && below(4) == 0;
        Bytes input = fromRecent ? recent_[below(recent_.size())] : seeds_[below(seeds_.size())];
        const size_t changes = 1 + below(5);
        for (size_t i = 0; i < changes; ++i) mutate(input);
        if (input.size() > maxLen_) input.resize(maxLen_);
        // Mutants are kept for a while, so changes pile up beyond the few one step makes (the small
        // ones: a megabyte picture's mutants would hold hundreds of megabytes).
        if (input.size() > kKeptLen) return input;
        if (recent_.size() < 256) {
            recent_.push_back(input);
        } else {
            recent_[below(recent_.size())] = input;
        }
        return input;
    }

private:
    static constexpr size_t kKeptLen = 64 * 1024;

    size_t below(size_t n) { return n == 0 ? 0 : size_t(random_() % n); }

    uint8_t anyByte() { return below(2) == 0 ? uint8_t(random_()) : kReplayBytes[below(std::size(kReplayBytes))]; }

    void insert(Bytes& input, size_t at, const uint8_t* from, size_t size)
    {
        if (input.size() >= maxLen_) return;
        size = std::min(size, maxLen_ - input.size());
        input.insert(input.begin() + std::ptrdiff_t(at), from, from + size);
    }

    void mutate(Bytes& input)
    {
        const size_t size = input.size();
        switch (below(13)) {
        case 0:  // flip a bit
            if (size) input[below(size)] ^= uint8_t(1u << below(8));
            break;
        case 1:  // overwrite a byte
            if (size) input[below(size)] = anyByte();
            break;
        case 2: {  // insert bytes: one, or one repeated
            const uint8_t byte = anyByte();
            const Bytes run(below(2) == 0 ? 1 : 1 + below(64), byte);
            insert(input, below(size + 1), run.data(), run.size());
            break;
        }
        case 3: {  // erase a range
            if (!size) break;
            const size_t at = below(size);
            const size_t n = 1 + below(std::min<size_t>(size - at, 64));
            input.erase(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + n));
            break;
        }
        case 4: {  // overwrite with an interesting integer, either byte order
            const size_t width = size_t(1) << below(4);
            if (size < width) break;
            uint64_t value = kReplayWords[below(std::size(kReplayWords))];
            if (below(2)) value = ~value + 1;
            const size_t at = below(size - width + 1);
            const bool big = below(2);
            for (size_t i = 0; i < width; ++i) input[at + (big ? width - 1 - i : i)] = uint8_t(value >> (8 * i));
            break;
        }
        case 5: {  // a number written in text becomes one at an edge
            const size_t from = below(size + 1);
            auto digit = std::find_if(input.begin() + std::ptrdiff_t(from), input.end(),
                                      [](uint8_t c) { return c >= '0' && c <= '9'; });
            if (digit == input.end()) break;
            auto end = std::find_if(digit, input.end(), [](uint8_t c) { return c < '0' || c > '9'; });
            const std::string_view number = kReplayNumbers[below(std::size(kReplayNumbers))];
            const size_t at = size_t(digit - input.begin());
            input.erase(digit, end);
            insert(input, at, reinterpret_cast<const uint8_t*>(number.data()), number.size());
            break;
        }
        case 6: {  // copy a part of the input elsewhere in it
            if (!size) break;
            const size_t at = below(size);
            const size_t n = 1 + below(std::min<size_t>(size - at, 256));
            const Bytes part(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + n));
            if (below(2)) {
                insert(input, below(size + 1), part.data(), part.size());
            } else {
                const size_t to = below(size - n + 1);
                std::copy(part.begin(), part.end(), input.begin() + std::ptrdiff_t(to));
            }
            break;
        }
        case 7: {  // repeat a part many times: deep nesting, long runs
            if (!size) break;
            const size_t at = below(size);
            const size_t n = 1 + below(std::min<size_t>(size - at, 8));
            const Bytes part(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + n));
            const size_t times = 2 + below(below(2) ? 16 : 512);
            Bytes run;
            for (size_t i = 0; i < times; ++i) run.insert(run.end(), part.begin(), part.end());
            insert(input, at, run.data(), run.size());
            break;
        }
        case 8:  // cut short
            if (size) input.resize(below(size));
            break;
        case 9: {  // splice: the head of this one, the tail of another seed
            const Bytes& other = seeds_[below(seeds_.size())];
            const size_t head = below(size + 1);
            const size_t tail = below(other.size() + 1);
            input.resize(head);
            insert(input, head, other.data() + tail, other.size() - tail);
            break;
        }
        case 10: {  // a part of another seed put in
            const Bytes& other = seeds_[below(seeds_.size())];
            if (other.empty()) break;
            const size_t at = below(other.size());
            const size_t n = 1 + below(other.size() - at);
            insert(input, below(size + 1), other.data() + at, n);
            break;
        }
        case 11:
        case 12: {  // a word of the format's dictionary, put in or over what is there
            if (words_.empty()) {
                if (size) input[below(size)] = kReplayBytes[below(std::size(kReplayBytes))];
                break;
            }
            const Bytes& word = words_[below(words_.size())];
            if (below(2) == 0 && size >= word.size()) {
                std::copy(word.begin(), word.end(), input.begin() + std::ptrdiff_t(below(size - word.size() + 1)));
            } else {
                insert(input, below(size + 1), word.data(), word.size());
            }
            break;
        }
        }
    }

    std::mt19937_64 random_;
    const std::vector<Bytes>& seeds_;
    std::vector<Bytes> words_;
    size_t maxLen_;
    std::vector<Bytes> recent_;
};

// ---- running

size_t replayRssMb()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

class ReplayRun {
public:
    explicit ReplayRun(const ReplayOptions& options) : options_(options) {}

    // The input in a buffer of exactly its size, so that reading past its end is a report.
    void run(const Bytes& input)
    {
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size()]);
        std::copy(input.begin(), input.end(), copy.get());
        replayRunning = copy.get();
        replayRunningSize = input.size();
        ::alarm(options_.timeout);
        LLVMFuzzerTestOneInput(copy.get(), input.size());
        ::alarm(0);
        if (++runs_ % 64 == 0 && options_.rssLimitMb && replayRssMb() > options_.rssLimitMb) {
            // Memory grows over many inputs as well as in one: the last is only where it was seen.
            std::fprintf(stderr, "replay: the run holds more than %zu MiB (-rss_limit_mb)\n", options_.rssLimitMb);
            replaySaveRunning("oom");
            std::_Exit(71);
        }
        replayRunning = nullptr;
    }

    uint64_t runs() const { return runs_; }

private:
    const ReplayOptions& options_;
    uint64_t runs_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<ReplayOptions> options = replayOptionsOf(argc, argv);
    if (!options) return 2;
    if (options->seedPaths.empty()) {
        std::fprintf(stderr, "replay: no seed folder given: a run without seeds would check nothing\n");
        return 2;
    }
    const std::optional<std::vector<Bytes>> seeds = replaySeeds(options->seedPaths);
    if (!seeds) return 2;
    if (seeds->empty()) {
        std::fprintf(stderr, "replay: the seed folders hold no input: a run without seeds would check nothing\n");
        return 2;
    }
    std::optional<std::vector<Bytes>> words = std::vector<Bytes>();
    if (!options->dict.empty()) words = replayDictionary(options->dict);
    if (!words) return 2;
    size_t maxLen = options->maxLen;
    if (maxLen == 0) {
        maxLen = 4096;
        for (const Bytes& seed : *seeds) maxLen = std::max(maxLen, seed.size());
    }

    const size_t prefix = std::min(options->artifactPrefix.size(), replayArtifactPrefix.size() - 1);
    std::memcpy(replayArtifactPrefix.data(), options->artifactPrefix.data(), prefix);
    replayOnEverySanitizerDeath();
    for (int signal : {SIGABRT, SIGILL, SIGALRM}) std::signal(signal, replayOnSignal);

    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    ReplayRun run(*options);
    const auto started = std::chrono::steady_clock::now();
    for (const Bytes& seed : *seeds) run.run(seed);
    const uint64_t seedRuns = run.runs();

    ReplayMutator mutator(options->seed, *seeds, std::move(*words), maxLen);
    const auto until = started + std::chrono::duration<double>(options->seconds);
    while (std::chrono::steady_clock::now() < until && (!options->runs || run.runs() < *options->runs))
        run.run(mutator.next());

    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "replay: %llu seeds and %llu inputs mutated from them in %.1f s\n",
                 static_cast<unsigned long long>(seedRuns), static_cast<unsigned long long>(run.runs() - seedRuns),
                 took);
    // The figure scripts/fuzz reads from libFuzzer's runs as well.
    std::fprintf(stderr, "stat::number_of_executed_units: %llu\n", static_cast<unsigned long long>(run.runs()));
    return 0;
}
