// The few FFmpeg functions the native library calls (its H.264 decoder), defined here so that the
// program does not load FFmpeg and the seventy libraries behind it at start: each opens the packaged
// library on its first call and hands over to it. FFmpeg's own declarations check every signature.
#include "codec_libraries.h"

#include "engine_native.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>

namespace velan::rtc {

namespace codec_libraries_parts {

#define VELAN_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

struct Library {
    const char* soname;
    std::once_flag opened;
    void* handle = nullptr;
};

Library avcodec{VELAN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), {}, nullptr};
Library avutil{VELAN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), {}, nullptr};

// The library's own definition of `name`, found once; null (logged) when it cannot be had.
void* resolve(Library& library, const char* name, std::atomic<void*>& cached)
{
    if (void* known = cached.load(std::memory_order_acquire)) return known;
    std::call_once(library.opened, [&library] {
        library.handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) qCWarning(lcEngine) << "video decoding is not available:" << dlerror();
    });
    if (!library.handle) return nullptr;
    // Looked up through the handle, so the library's own definition answers, never these.
    void* found = dlsym(library.handle, name);
    if (!found) qCWarning(lcEngine) << "video decoding lacks" << name;
    cached.store(found, std::memory_order_release);
    return found;
}

}  // namespace codec_libraries_parts

void keepCodecLibraryStubs() {}

}  // namespace velan::rtc

// Each stub: the function's type, its library, what it answers when the library is missing.
#define VELAN_FORWARD(library, name, failed, ...)                                                            \
    static std::atomic<void*> cached;                                                                        \
    auto* real = reinterpret_cast<decltype(&name)>(                                                          \
        velan::rtc::codec_libraries_parts::resolve(velan::rtc::codec_libraries_parts::library, #name, cached)); \
    if (!real) return failed;                                                                                \
    return real(__VA_ARGS__);

extern "C" {

AVPacket* av_packet_alloc(void) { VELAN_FORWARD(avcodec, av_packet_alloc, nullptr) }
void av_packet_free(AVPacket** packet) { VELAN_FORWARD(avcodec, av_packet_free, , packet) }
void avcodec_align_dimensions(AVCodecContext* context, int* width, int* height)
{
    VELAN_FORWARD(avcodec, avcodec_align_dimensions, , context, width, height)
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec)
{
    VELAN_FORWARD(avcodec, avcodec_alloc_context3, nullptr, codec)
}
const AVCodec* avcodec_find_decoder(enum AVCodecID id) { VELAN_FORWARD(avcodec, avcodec_find_decoder, nullptr, id) }
void avcodec_free_context(AVCodecContext** context) { VELAN_FORWARD(avcodec, avcodec_free_context, , context) }
int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options)
{
    VELAN_FORWARD(avcodec, avcodec_open2, AVERROR(ENOSYS), context, codec, options)
}
int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame)
{
    VELAN_FORWARD(avcodec, avcodec_receive_frame, AVERROR(ENOSYS), context, frame)
}
int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet)
{
    VELAN_FORWARD(avcodec, avcodec_send_packet, AVERROR(ENOSYS), context, packet)
}

AVBufferRef* av_buffer_create(uint8_t* data, size_t size, void (*release)(void* opaque, uint8_t* data), void* opaque,
                              int flags)
{
    VELAN_FORWARD(avutil, av_buffer_create, nullptr, data, size, release, opaque, flags)
}
void* av_buffer_get_opaque(const AVBufferRef* buffer) { VELAN_FORWARD(avutil, av_buffer_get_opaque, nullptr, buffer) }
AVFrame* av_frame_alloc(void) { VELAN_FORWARD(avutil, av_frame_alloc, nullptr) }
void av_frame_free(AVFrame** frame) { VELAN_FORWARD(avutil, av_frame_free, , frame) }
void av_frame_unref(AVFrame* frame) { VELAN_FORWARD(avutil, av_frame_unref, , frame) }
int av_image_check_size(unsigned int width, unsigned int height, int logOffset, void* logContext)
{
    VELAN_FORWARD(avutil, av_image_check_size, AVERROR(EINVAL), width, height, logOffset, logContext)
}

}  // extern "C"
