#include "gst_support.h"

#include "host_log.h"

#include <QCoreApplication>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace velan::host::gst {

namespace {
std::once_flag g_gstOnce;
}  // namespace

void ensure()
{
    std::call_once(g_gstOnce, [] { gst_init(nullptr, nullptr); });
}

void warmUpInBackground()
{
    static std::once_flag started;
    std::call_once(started, [] {
        static std::thread* warming = new std::thread(ensure);  // lives for the process
        // A program that ends meanwhile waits for it rather than pulling GStreamer away under it.
        qAddPostRoutine([] {
            if (warming->joinable()) warming->join();
        });
    });
}

void PipelineDeleter::operator()(GstElement* pipeline) const
{
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

Pipeline parse(const QString& description, QString* error)
{
    ensure();
    GError* err = nullptr;
    GstElement* made = gst_parse_launch_full(description.toUtf8().constData(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &err);
    if (err) {
        if (error) *error = QString::fromUtf8(err->message);
        g_error_free(err);
        if (made) gst_object_unref(made);
        return nullptr;
    }
    return Pipeline(made);
}

namespace {

// The calling thread, kLoweredBy steps nicer than the process's main thread. For good: an ordinary process
// cannot make a thread less nice again, so only threads made for this are lowered.
void lowerThisThread()
{
    errno = 0;
    const int process = getpriority(PRIO_PROCESS, getpid());
    const int now = getpriority(PRIO_PROCESS, gettid());
    if (errno != 0) return;
    const int wanted = std::min(19, process + kLoweredBy);
    if (now < wanted && setpriority(PRIO_PROCESS, gettid(), wanted) != 0)
        qCDebug(lcHostMedia) << "a preview's streaming thread keeps its priority:" << errno;
}

// One streaming thread of the pool below: whoever joins it waits until its task function has returned.
struct LoweredThread {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};
using LoweredHandle = std::shared_ptr<LoweredThread>;

}  // namespace

// A task pool whose every task runs on a new thread of its own, lowered before the task runs. GStreamer's own
// pool shares its threads with every pipeline of the process (voice messages included), so lowering one of
// those would lower whatever runs there next.
struct VelanLoweredPool {
    GstTaskPool parent;
};
struct VelanLoweredPoolClass {
    GstTaskPoolClass parent_class;
};
G_DEFINE_TYPE(VelanLoweredPool, velan_lowered_pool, GST_TYPE_TASK_POOL)

static void velan_lowered_pool_init(VelanLoweredPool*) {}

static void velan_lowered_pool_class_init(VelanLoweredPoolClass* type)
{
    GstTaskPoolClass* pool = GST_TASK_POOL_CLASS(type);
    pool->prepare = [](GstTaskPool*, GError**) {};
    pool->cleanup = [](GstTaskPool*) {};
    pool->push = [](GstTaskPool*, GstTaskPoolFunction function, gpointer data, GError** error) -> gpointer {
        auto state = std::make_shared<LoweredThread>();
        try {
            std::thread([state, function, data] {
                pthread_setname_np(pthread_self(), "velan-preview");
                lowerThisThread();
                function(data);
                {
                    const std::lock_guard lock(state->mutex);
                    state->done = true;
                }
                state->ended.notify_all();
            }).detach();
        } catch (const std::system_error& e) {
            g_set_error(error, G_THREAD_ERROR, G_THREAD_ERROR_AGAIN, "no thread for a preview: %s", e.what());
            return nullptr;
        }
        return new LoweredHandle(std::move(state));
    };
    pool->join = [](GstTaskPool*, gpointer id) {
        const std::unique_ptr<LoweredHandle> handle(static_cast<LoweredHandle*>(id));
        LoweredThread& thread = **handle;
        std::unique_lock lock(thread.mutex);
        thread.ended.wait(lock, [&] { return thread.done; });
    };
    pool->dispose_handle = [](GstTaskPool*, gpointer id) { delete static_cast<LoweredHandle*>(id); };
}

namespace {

GstTaskPool* loweredPool()
{
    // Lives for the process, as the tasks it ran may be joined at any time.
    static GstTaskPool* pool = GST_TASK_POOL(gst_object_ref_sink(g_object_new(velan_lowered_pool_get_type(), nullptr)));
    return pool;
}

// Each task the pipeline makes runs on the lowered pool; the notice is of no use to anyone after that.
GstBusSyncReply placeTask(GstBus*, GstMessage* message, gpointer)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS) return GST_BUS_PASS;
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    if (type == GST_STREAM_STATUS_TYPE_CREATE) {
        const GValue* value = gst_message_get_stream_status_object(message);
        if (value && G_VALUE_HOLDS(value, GST_TYPE_TASK))
            gst_task_set_pool(GST_TASK(g_value_get_object(value)), loweredPool());
    }
    return GST_BUS_DROP;
}

// A decoder of libav's takes a thread for each core by default, and a converter may split its frame.
void oneThreadEach(GstBin*, GstBin*, GstElement* element, gpointer)
{
    for (const char* name : {"max-threads", "n-threads"}) {
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
        if (!spec || !(spec->flags & G_PARAM_WRITABLE)) continue;
        GValue one = G_VALUE_INIT;
        g_value_init(&one, G_TYPE_INT);
        g_value_set_int(&one, 1);
        GValue wanted = G_VALUE_INIT;
        g_value_init(&wanted, spec->value_type);
        if (g_value_transform(&one, &wanted)) g_object_set_property(G_OBJECT(element), name, &wanted);
        g_value_unset(&wanted);
        g_value_unset(&one);
    }
}

}  // namespace

void lowerThreads(GstElement* pipeline)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, placeTask, nullptr, nullptr);
    gst_object_unref(bus);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(oneThreadEach), nullptr);
    // What the description made itself is in the pipeline already.
    GstIterator* made = gst_bin_iterate_recurse(GST_BIN(pipeline));
    gst_iterator_foreach(
        made,
        [](const GValue* item, gpointer) {
            oneThreadEach(nullptr, nullptr, GST_ELEMENT(g_value_get_object(item)), nullptr);
        },
        nullptr);
    gst_iterator_free(made);
}

QString firstAvailable(std::initializer_list<const char*> names)
{
    ensure();
    for (const char* name : names) {
        if (GstElementFactory* f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return QString::fromLatin1(name);
        }
    }
    return {};
}

namespace {

// Quarter turns the stream's orientation tag asks for.
bool turnsSideways(const GstTagList* tags)
{
    gchar* orientation = nullptr;
    if (!tags || !gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation)) return false;
    const QByteArray o(orientation);
    g_free(orientation);
    return o.endsWith("rotate-90") || o.endsWith("rotate-270");
}

}  // namespace

namespace {

// decodebin's answers to "autoplug-select" (its header is not installed).
enum PlugChoice { plugTry = 0, plugExpose = 1 };

// The discoverer's streams stop at their parsers, which say the size a stream declares: a decoder would first make
// a frame of that size.
int beforeDecoders(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer)
{
    return gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODER) ? plugExpose : plugTry;
}

// Told once the discoverer has made its source, before anything of its pipeline streams.
void discoveringParsed(GstDiscoverer*, GstElement* source, gpointer)
{
    GstObject* decoding = GST_OBJECT_PARENT(source);
    if (decoding && g_signal_lookup("autoplug-select", G_OBJECT_TYPE(decoding)) != 0)
        g_signal_connect(decoding, "autoplug-select", G_CALLBACK(beforeDecoders), nullptr);
    GstObject* top = GST_OBJECT(source);
    while (GST_OBJECT_PARENT(top)) top = GST_OBJECT_PARENT(top);
    if (GST_IS_BIN(top) && GST_OBJECT(source) != top) lowerThreads(GST_ELEMENT(top));
}

}  // namespace

MediaFacts discover(const QString& path, int timeoutMs, bool parsedOnly)
{
    ensure();
    MediaFacts facts;
    GError* err = nullptr;
    GstDiscoverer* d = gst_discoverer_new(GstClockTime(timeoutMs) * GST_MSECOND, &err);
    if (!d) {
        if (err) {
            qCWarning(lcHostMedia) << "media cannot be read:" << err->message;
            g_error_free(err);
        }
        return facts;
    }
    if (parsedOnly) g_signal_connect(d, "source-setup", G_CALLBACK(discoveringParsed), nullptr);
    gchar* uri = gst_filename_to_uri(path.toUtf8().constData(), nullptr);
    GstDiscovererInfo* info = uri ? gst_discoverer_discover_uri(d, uri, &err) : nullptr;
    g_free(uri);
    if (err) {
        // Not media, or not of a kind this computer reads: the caller answers so.
        qCDebug(lcHostMedia) << "a file was not read as media:" << err->message;
        g_error_free(err);
    }
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        facts.readable = true;
        const GstClockTime duration = gst_discoverer_info_get_duration(info);
        if (GST_CLOCK_TIME_IS_VALID(duration)) facts.durationNs = qint64(duration);
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        facts.hasAudio = audio != nullptr;
        gst_discoverer_stream_info_list_free(audio);
        GList* video = gst_discoverer_info_get_video_streams(info);
        if (video) {
            auto* v = GST_DISCOVERER_VIDEO_INFO(video->data);
            // Parsed only, a Motion-JPEG stream is pictures: it is a video when it lasts.
            const bool lasts = parsedOnly && facts.durationNs > 0;
            if (!gst_discoverer_video_info_is_image(v) || lasts) {
                facts.hasVideo = true;
                int w = int(gst_discoverer_video_info_get_width(v));
                int h = int(gst_discoverer_video_info_get_height(v));
                const GstTagList* tags = gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(v));
                facts.sideways = turnsSideways(tags) || turnsSideways(gst_discoverer_info_get_tags(info));
                if (facts.sideways) std::swap(w, h);
                facts.videoSize = QSize(w, h);
            }
        }
        gst_discoverer_stream_info_list_free(video);
    }
    if (info) g_object_unref(info);
    g_object_unref(d);
    return facts;
}

}  // namespace velan::host::gst
