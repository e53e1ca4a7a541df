// The PulseAudio functions of the engine's sound device, opened with the first call's device instead
// of at the program's start (libpulse brings libsndfile and its codecs). Same stubs as FFmpeg's.
#include "engine_native.h"
#include "velan/lazy_library.h"

#include <atomic>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

namespace velan::rtc::pulse_libraries_parts {

// Names the shared library that pulseSymbol looks in; the number in the file name is the library's
// ABI version, which the signatures below have to match.
LazyLibrary pulse("libpulse.so.0");
LazyLibrary pulseSimple("libpulse-simple.so.0");

// The warning depends on what symbol() reports through failed, not on whether found is null. The
// pointer goes back to the caller in either case.
void* resolve(LazyLibrary& library, const char* name, std::atomic<void*>& cached)
{
    const char* failed = nullptr;
    void* found = library.symbol(name, cached, &failed);
    if (failed) qCWarning(lcEngine) << "the sound system is not available:" << failed;
    return found;
}
// Both resolvers have the same two parameters and differ only in the library they search, so the
// forwarding macro can take either by name.
void* pulseSymbol(const char* name, std::atomic<void*>& cached) { return resolve(pulse, name, cached); }
void* simpleSymbol(const char* name, std::atomic<void*>& cached) { return resolve(pulseSimple, name, cached); }

}  // namespace velan::rtc::pulse_libraries_parts

// The resolver is written with its full namespace because the macro is expanded at global scope.
// The failed argument stays empty for functions that return void.
#define VELAN_PULSE(name, failed, ...) \
    VELAN_LAZY_FORWARD(velan::rtc::pulse_libraries_parts::pulseSymbol, name, failed, __VA_ARGS__)
#define VELAN_PULSE_SIMPLE(name, failed, ...) \
    VELAN_LAZY_FORWARD(velan::rtc::pulse_libraries_parts::simpleSymbol, name, failed, __VA_ARGS__)

extern "C" {

// These definitions have libpulse's own names and C linkage, so ordinary PulseAudio calls bind to
// them. A parameter list that differs from the header's would not compile.
pa_mainloop* pa_mainloop_new(void) { VELAN_PULSE(pa_mainloop_new, nullptr) }
void pa_mainloop_free(pa_mainloop* m) { VELAN_PULSE(pa_mainloop_free, , m) }
pa_mainloop_api* pa_mainloop_get_api(pa_mainloop* m) { VELAN_PULSE(pa_mainloop_get_api, nullptr, m) }
int pa_mainloop_iterate(pa_mainloop* m, int block, int* retval) { VELAN_PULSE(pa_mainloop_iterate, -1, m, block, retval) }
pa_context* pa_context_new(pa_mainloop_api* api, const char* name) { VELAN_PULSE(pa_context_new, nullptr, api, name) }
int pa_context_connect(pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api)
{
    VELAN_PULSE(pa_context_connect, -1, c, server, flags, api)
}
void pa_context_disconnect(pa_context* c) { VELAN_PULSE(pa_context_disconnect, , c) }
void pa_context_unref(pa_context* c) { VELAN_PULSE(pa_context_unref, , c) }
int pa_context_errno(const pa_context* c) { VELAN_PULSE(pa_context_errno, PA_ERR_NOTSUPPORTED, c) }
// A failed context is a final state in PulseAudio, so a caller that iterates until ready or failed
// stops waiting.
pa_context_state_t pa_context_get_state(const pa_context* c) { VELAN_PULSE(pa_context_get_state, PA_CONTEXT_FAILED, c) }
pa_operation* pa_context_get_sink_info_list(pa_context* c, pa_sink_info_cb_t cb, void* userdata)
{
    VELAN_PULSE(pa_context_get_sink_info_list, nullptr, c, cb, userdata)
}
pa_operation* pa_context_get_source_info_list(pa_context* c, pa_source_info_cb_t cb, void* userdata)
{
    VELAN_PULSE(pa_context_get_source_info_list, nullptr, c, cb, userdata)
}
void pa_operation_unref(pa_operation* o) { VELAN_PULSE(pa_operation_unref, , o) }
// The fallback is a string literal: like libpulse's own texts, the caller must not free it.
const char* pa_strerror(int error) { VELAN_PULSE(pa_strerror, "the sound system is not available", error) }

pa_simple* pa_simple_new(const char* server, const char* name, pa_stream_direction_t dir, const char* dev,
                         const char* stream_name, const pa_sample_spec* ss, const pa_channel_map* map,
                         const pa_buffer_attr* attr, int* error)
{
    VELAN_PULSE_SIMPLE(pa_simple_new, nullptr, server, name, dir, dev, stream_name, ss, map, attr, error)
}
void pa_simple_free(pa_simple* s) { VELAN_PULSE_SIMPLE(pa_simple_free, , s) }
int pa_simple_read(pa_simple* s, void* data, size_t bytes, int* error)
{
    VELAN_PULSE_SIMPLE(pa_simple_read, -1, s, data, bytes, error)
}
int pa_simple_write(pa_simple* s, const void* data, size_t bytes, int* error)
{
    VELAN_PULSE_SIMPLE(pa_simple_write, -1, s, data, bytes, error)
}
// pa_usec_t is unsigned, so -1 becomes 18446744073709551615, the value libpulse itself returns on
// error. Callers must compare with pa_usec_t(-1) before converting, since dividing by 1000 would
// give a huge but ordinary-looking number of milliseconds.
pa_usec_t pa_simple_get_latency(pa_simple* s, int* error) { VELAN_PULSE_SIMPLE(pa_simple_get_latency, pa_usec_t(-1), s, error) }

}  // extern "C"
