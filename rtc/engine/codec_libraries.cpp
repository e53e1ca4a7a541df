// The few FFmpeg functions the native library calls (its H.264 decoder), defined here so that the
// program does not load FFmpeg and the seventy libraries behind it at start: each opens the packaged
// library on its first call and hands over to it. FFmpeg's own declarations check every signature.
#include "codec_libraries.h"

#include "engine_native.h"
#include "velan/lazy_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <atomic>
#include <cerrno>

namespace velan::rtc {

namespace codec_libraries_parts {

// The major number comes from the FFmpeg headers compiled in, so the library opened at run time
// has the ABI those declarations describe. AV_STRINGIFY expands its argument first: a
// LIBAVCODEC_VERSION_MAJOR of 60 gives "libavcodec.so.60".
#define VELAN_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

LazyLibrary avcodec(VELAN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR));
LazyLibrary avutil(VELAN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR));

// Looks one function up through the slot that its forwarding stub keeps for it. The warning is
// written only when symbol() has filled in the failed name, and what was found is returned either
// way.
void* resolve(LazyLibrary& library, const char* name, std::atomic<void*>& cached)
{
    const char* failed = nullptr;
    void* found = library.symbol(name, cached, &failed);
    if (failed) qCWarning(lcEngine) << "video decoding is not available:" << failed;
    return found;
}
// These two fix the library, so the forwarding macros need only a name and a slot. The macros
// spell out the whole namespace because they expand in the global one, inside extern "C".
void* avcodecSymbol(const char* name, std::atomic<void*>& cached) { return resolve(avcodec, name, cached); }
void* avutilSymbol(const char* name, std::atomic<void*>& cached) { return resolve(avutil, name, cached); }

}  // namespace codec_libraries_parts

void keepCodecLibraryStubs() {}

}  // namespace velan::rtc

// The failed argument is the stub's own result for when there is nothing to hand over to, so it is
// left empty for void functions, as in av_packet_free.
#define VELAN_AVCODEC(name, failed, ...) \
    VELAN_LAZY_FORWARD(velan::rtc::codec_libraries_parts::avcodecSymbol, name, failed, __VA_ARGS__)
#define VELAN_AVUTIL(name, failed, ...) \
    VELAN_LAZY_FORWARD(velan::rtc::codec_libraries_parts::avutilSymbol, name, failed, __VA_ARGS__)

extern "C" {

AVPacket* av_packet_alloc(void) { VELAN_AVCODEC(av_packet_alloc, nullptr) }
void av_packet_free(AVPacket** packet) { VELAN_AVCODEC(av_packet_free, , packet) }
void avcodec_align_dimensions(AVCodecContext* context, int* width, int* height)
{
    VELAN_AVCODEC(avcodec_align_dimensions, , context, width, height)
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec)
{
    VELAN_AVCODEC(avcodec_alloc_context3, nullptr, codec)
}
const AVCodec* avcodec_find_decoder(enum AVCodecID id) { VELAN_AVCODEC(avcodec_find_decoder, nullptr, id) }
void avcodec_free_context(AVCodecContext** context) { VELAN_AVCODEC(avcodec_free_context, , context) }
int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options)
{
    // FFmpeg's errors are negative, so a caller that tests for less than zero sees a decoder that
    // did not open. A plain 0 would read as success.
    VELAN_AVCODEC(avcodec_open2, AVERROR(ENOSYS), context, codec, options)
}
int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame)
{
    // ENOSYS is neither EAGAIN nor AVERROR_EOF, which mean "send more input" and "drained" in
    // FFmpeg's decoding loop, so the caller cannot take it for an ordinary pause.
    VELAN_AVCODEC(avcodec_receive_frame, AVERROR(ENOSYS), context, frame)
}
int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet)
{
    VELAN_AVCODEC(avcodec_send_packet, AVERROR(ENOSYS), context, packet)
}

AVBufferRef* av_buffer_create(uint8_t* data, size_t size, void (*release)(void* opaque, uint8_t* data), void* opaque,
                              int flags)
{
    // With a null result no buffer has taken the data over, so release is not called and the
    // memory stays with the caller.
    VELAN_AVUTIL(av_buffer_create, nullptr, data, size, release, opaque, flags)
}
void* av_buffer_get_opaque(const AVBufferRef* buffer) { VELAN_AVUTIL(av_buffer_get_opaque, nullptr, buffer) }
AVFrame* av_frame_alloc(void) { VELAN_AVUTIL(av_frame_alloc, nullptr) }
void av_frame_free(AVFrame** frame) { VELAN_AVUTIL(av_frame_free, , frame) }
void av_frame_unref(AVFrame* frame) { VELAN_AVUTIL(av_frame_unref, , frame) }
int av_image_check_size(unsigned int width, unsigned int height, int logOffset, void* logContext)
{
    // A negative answer means that the size is refused, so no picture size passes the check while
    // the library is missing.
    VELAN_AVUTIL(av_image_check_size, AVERROR(EINVAL), width, height, logOffset, logContext)
}

}  // extern "C"
