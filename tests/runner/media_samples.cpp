/*
 * Makes small sounds and videos in memory and reports what GStreamer finds in a sound. Each clip
 * is a pipeline run to its end into a temporary file, whose bytes are read back before the folder
 * is removed; an empty array means the run failed. Some videos then have header fields overwritten
 * in place, at offsets counted from a box's four-letter type. These patches keep the length of the
 * data, so box sizes and chunk offsets stay right.
 */
#include "media_samples.h"

#include "gst_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace velan::test {

namespace {

// The description must end in an open source pad, since the file sink is appended to it. An error,
// or 20 seconds without a message, gives an empty array.
QByteArray render(const QString& description)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sample");
    auto pipeline = host::gst::parse(description + QStringLiteral(" ! filesink name=out"));
    if (!pipeline) return {};
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline.get()), "out");
    g_object_set(out, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(out);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline.get());
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    pipeline.reset();
    QFile f(path);
    return ok && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets the track header's matrix to a quarter turn clockwise.
void turnTrack(QByteArray& mp4)
{
    const qsizetype at = mp4.indexOf("tkhd");
    if (at < 0) return;
    const bool v1 = mp4.at(at + 4) == 1;
    // Past the type (4), version and flags (4), the times, id and duration (20, or 32 with 64-bit
    // fields), 8 reserved bytes, then layer, group and volume (8): 44 bytes on for version 0, 56
    // for version 1.
    const qsizetype matrix = at + 4 + 4 + (v1 ? 32 : 20) + 8 + 8;
    // 0x10000 is 1.0 in 16.16 and the last entry is 1.0 in 2.30. A point (x, y) goes to (-y, x),
    // clockwise where y points down.
    const qint32 turned[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) qToBigEndian(turned[i], mp4.data() + matrix + 4 * i);
}

}  // namespace

QByteArray voiceSample(int ms)
{
    // 320 samples at 16 kHz last 20 ms: 1000 ms makes 50 buffers, 50 ms makes 2, and anything
    // shorter than 20 ms still gets one.
    const int buffers = std::max(1, ms / 20);
    return render(QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=320 wave=sine freq=330 "
                                 "! audio/x-raw,rate=16000,channels=1 ! audioconvert ! avenc_aac bitrate=24000 ! mp4mux")
                      .arg(buffers));
}

QByteArray videoSample(QSize size, int frames, bool quarterTurn)
{
    QByteArray bytes = render(QStringLiteral("videotestsrc num-buffers=%1 pattern=smpte "
                                             "! video/x-raw,width=%2,height=%3,framerate=10/1 ! jpegenc ! qtmux")
                                  .arg(frames)
                                  .arg(size.width())
                                  .arg(size.height()));
    if (quarterTurn) turnTrack(bytes);
    return bytes;
}

QByteArray videoDeclaring(QSize declared, int frames)
{
    QByteArray bytes = videoSample(QSize(64, 64), frames);
    if (bytes.isEmpty()) return {};
    // The track header's size (16.16) after its matrix, and the sample entry's size.
    const qsizetype track = bytes.indexOf("tkhd");
    // The position is tested here because a missing header is only turned away further down.
    const bool v1 = track >= 0 && bytes.at(track + 4) == 1;
    const qsizetype trackSize = track + 4 + 4 + (v1 ? 32 : 20) + 8 + 8 + 36;
    const qsizetype entries = bytes.indexOf("stsd");
    if (track < 0 || entries < 0) return {};
    qToBigEndian(quint32(declared.width()) << 16, bytes.data() + trackSize);
    qToBigEndian(quint32(declared.height()) << 16, bytes.data() + trackSize + 4);
    // Past the type, version and entry count (12), the entry's size and format (8), its reserved
    // bytes and data reference (8) and 16 more: the width is at 44, the height at 46.
    const qsizetype entrySize = entries + 4 + 8 + 8 + 8 + 16;
    qToBigEndian(quint16(declared.width()), bytes.data() + entrySize);
    qToBigEndian(quint16(declared.height()), bytes.data() + entrySize + 2);
    // Each frame's start of frame: its height, then its width.
    for (qsizetype at = bytes.indexOf("\xFF\xC0"); at >= 0; at = bytes.indexOf("\xFF\xC0", at + 2)) {
        // After the marker come a 2-byte length and a 1-byte precision, so the height is at 5 and
        // the width at 7.
        qToBigEndian(quint16(declared.height()), bytes.data() + at + 5);
        qToBigEndian(quint16(declared.width()), bytes.data() + at + 7);
    }
    return bytes;
}

QString audioCaps(const QByteArray& bytes)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("sound.m4a"));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    // Closed first, so that the discoverer reads the whole file from disk and not a part still
    // buffered here.
    f.close();
    GstDiscoverer* d = gst_discoverer_new(5 * GST_SECOND, nullptr);
    gchar* uri = gst_filename_to_uri(QFile::encodeName(f.fileName()).constData(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(d, uri, nullptr);
    g_free(uri);
    QString text;
    if (info) {
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        if (audio) {
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(audio->data));
            gchar* s = gst_caps_to_string(caps);
            text = QString::fromUtf8(s);
            g_free(s);
            gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(audio);
        g_object_unref(info);
    }
    g_object_unref(d);
    return text;
}

}  // namespace velan::test
