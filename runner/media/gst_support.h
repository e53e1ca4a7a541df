#pragma once
// Small helpers around GStreamer for the sound and video objects.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>

typedef struct _GstElement GstElement;

namespace velan::host::gst {

// Initialises GStreamer once per process. The first start on a computer scans every plugin,
// which takes seconds: it never stands between the program and its first window.
void ensure();
// Initialises GStreamer on a thread of its own, so its first use waits no more; `ensure`
// called meanwhile waits for it.
void warmUpInBackground();

// A pipeline that is stopped and released when dropped.
struct PipelineDeleter {
    void operator()(GstElement* pipeline) const;
};
using Pipeline = std::unique_ptr<GstElement, PipelineDeleter>;

// Builds a pipeline from a description of our own; null when an element is missing.
Pipeline parse(const QString& description, QString* error = nullptr);

// Runs the streaming threads `pipeline` starts on threads of their own, below the process's priority, and keeps
// each of its decoders and converters to one thread: a large frame decoded for a preview then takes what the
// window leaves of the cores, not cores the window's painting waits for. Call before the pipeline leaves NULL.
void lowerThreads(GstElement* pipeline);
// How many steps of niceness below the process `lowerThreads`'s threads run.
constexpr int kLoweredBy = 10;

// The first of the named elements that this system has, or empty.
QString firstAvailable(std::initializer_list<const char*> names);

// What a media file holds, as far as the discoverer can tell.
struct MediaFacts {
    bool readable = false;   // the file could be read as media
    bool hasAudio = false;
    bool hasVideo = false;
    qint64 durationNs = -1;  // -1 when unknown
    QSize videoSize;         // the first video stream's display size, after rotation
    bool sideways = false;   // its frames are stored turned a quarter, the way phones store portrait video
};
// `parsedOnly`: told from the streams as parsed, no frame decoded, on lowered threads (`lowerThreads`): what a
// file declares is then read before anything of that size is made.
MediaFacts discover(const QString& path, int timeoutMs = 5000, bool parsedOnly = false);

}  // namespace velan::host::gst
