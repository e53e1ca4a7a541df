// The library's side of the host's sound and video: the system channel's voice and video methods.
#include "desk_sound.h"
#include "desk_video.h"
#include "gst_support.h"
#include "host_media.h"
#include "velan/host_methods.h"
#include "velan/method_args.h"
#include "velan/method_channel.h"
#include "velan/method_table.h"
#include "velan/own_pools.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThreadPool>

namespace velan::host {

namespace media_calls_parts {

// Stands between the method channel and the two shared objects, `DeskSound` and `DeskVideo`. It
// holds no state of its own, which is why the handlers in `answer` leave their MediaCalls argument
// unnamed.
class MediaCalls : public HostMedia {
public:
    MediaCalls()
    {
        // Opened for a first sound or video: GStreamer's first start on a computer scans its plugins, off the
        // main thread, while this first call is answered.
        gst::warmUpInBackground();
    }

    void answer(const MethodCall& call, std::shared_ptr<MethodResult> result) override;
    void setHeard(std::function<void(QVariantMap)> heard) override { DeskSound::shared().heard = std::move(heard); }
    void closeAll() override { DeskVideo::shared().closeAll(); }
};

// Looks the method up in a table of handlers, each of which answers through `result`: some before
// they return, others from a callback. Those callbacks copy the shared pointer, which keeps the
// result alive until the answer is given.
void MediaCalls::answer(const MethodCall& call, std::shared_ptr<MethodResult> result)
{
    using namespace system_methods;
    using Result = std::shared_ptr<MethodResult>;
    // Built on the first call and kept, so the handlers must capture nothing from a single call;
    // what they need comes in as arguments.
    static const MethodTable<MediaCalls> table{
        {kVoiceStart,
         [](MediaCalls&, const MethodCall& call, Result result) {
             DeskSound::shared().start(intArg(call.argumentMap(), "bytes", 0),
                                       [result](QVariantMap status) { result->success(status); });
         }},
        {kVoiceLevel, [](MediaCalls&, const MethodCall&, Result result) { result->success(DeskSound::shared().level()); }},
        {kVoiceCancel,
         [](MediaCalls&, const MethodCall&, Result result) {
             // Answered with an empty success as soon as the call returns, as pause and halt are
             // below.
             DeskSound::shared().cancel();
             result->success();
         }},
        {kVoiceStop,
         [](MediaCalls&, const MethodCall&, Result result) {
             DeskSound::shared().stop([result](QVariant bytes) { result->success(bytes); });
         }},
        {kVoicePlay,
         [](MediaCalls&, const MethodCall& call, Result result) {
             const QVariantMap args = call.argumentMap();
             // What the callback brings is passed on unchanged, so a refusal reaches the caller as
             // a successful answer with a value, not as an error.
             DeskSound::shared().play(intArg(args, "part", -1), bytesArg(args, "bytes"),
                                      [result](QVariant refusal) { result->success(refusal); });
         }},
        {kVoicePause,
         [](MediaCalls&, const MethodCall&, Result result) {
             DeskSound::shared().pause();
             result->success();
         }},
        {kVoiceHalt,
         [](MediaCalls&, const MethodCall&, Result result) {
             DeskSound::shared().halt();
             result->success();
         }},
        {kVoiceLength,
         [](MediaCalls&, const MethodCall& call, Result result) {
             DeskSound::length(bytesArg(call.argumentMap(), "bytes"), [result](qint64 ms) { result->success(ms); });
         }},
        {kVideoPreview,
         [](MediaCalls&, const MethodCall& call, Result result) {
             const QVariantMap args = call.argumentMap();
             const QVariant bytes = bytesArg(args, "bytes");
             // Without bytes there is nothing to look at, so the answer is empty and no worker is
             // started.
             if (!bytes.isValid()) {
                 result->success();
                 return;
             }
             // The arguments are read here and captured by value, so the worker does not depend on
             // `call`, which may be gone by the time it runs.
             const qint64 id = intArg(args, "id", 0);
             const QString ext = textArg(args, "ext", QStringLiteral("mp4"));
             // Slow work off the main thread; the answer comes back to it.
             ownPool(OwnPool::media).start(QRunnable::create([data = bytes.toByteArray(), id, ext, result] {
                 // `preview` is static, so the worker never touches the shared `DeskVideo` or its
                 // list of windows.
                 const QVariantMap preview = DeskVideo::preview(data, id, ext);
                 // Queued to the application object, so `result` is answered on the main thread
                 // even though the work was done on the pool.
                 QMetaObject::invokeMethod(
                     qApp, [result, preview] { result->success(preview); }, Qt::QueuedConnection);
             }));
         }},
        {kVideoPlay,
         [](MediaCalls&, const MethodCall& call, Result result) {
             const QVariantMap args = call.argumentMap();
             const QVariant bytes = bytesArg(args, "bytes");
             // The refusal is a text, like those `play` returns, so the caller has one rule: a
             // text means no window was opened, an empty answer means one was.
             if (!bytes.isValid()) {
                 result->success(QStringLiteral("no video"));
                 return;
             }
             // Not handed to the pool like the preview, because `play` creates widgets. The answer
             // therefore waits until the file has been written and examined.
             result->success(DeskVideo::shared().play(bytes.toByteArray(), intArg(args, "id", 0),
                                                      textArg(args, "ext", QStringLiteral("mp4")),
                                                      textArg(args, "title", QStringLiteral("Video"))));
         }},
    };
    table.dispatch(*this, call, std::move(result));
}

}  // namespace media_calls_parts

}  // namespace velan::host

// C linkage and default visibility keep this name plain and exported, so it can be looked up by
// name in the built library. The first call creates the object and so starts the GStreamer
// warm-up; later calls return the same pointer, which the caller must not delete.
extern "C" __attribute__((visibility("default"))) velan::host::HostMedia* velan_host_media()
{
    // Never destroyed: players and pipelines may still answer on the way out.
    static auto* media = new velan::host::media_calls_parts::MediaCalls();
    return media;
}
