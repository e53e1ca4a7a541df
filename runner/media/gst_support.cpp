#include "gst_support.h"

#include "host_log.h"

#include <QCoreApplication>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <mutex>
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

MediaFacts discover(const QString& path, int timeoutMs)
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
            if (!gst_discoverer_video_info_is_image(v)) {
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
