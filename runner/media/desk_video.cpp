/*
 * Turns the bytes of a video into either a still JPEG with a few facts or a player window. Both
 * paths first write the bytes to a file in the media folder, then ask the discoverer what it holds
 * before any picture is made or window opened. `preview` keeps nothing between calls, so it can
 * run on a worker; `play` and `closing` build and drop widgets and share `m_playing`, so they
 * belong to the GUI thread. The file is owned by whoever wrote it: `preview` removes it before
 * returning, while `play` hands it to an entry in `m_playing` until `closing` removes it.
 */
#include "desk_video.h"

#include "gst_support.h"
#include "host_log.h"
#include "media_folder.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QMediaPlayer>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QWidget>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cmath>

namespace velan::host {

namespace {

const QStringList kEndings{QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                           QStringLiteral("3gp"), QStringLiteral("3g2")};
const QString kNotReady = QStringLiteral("the video could not be made ready to play");
const QString kCannotPlayVideo = QStringLiteral("this computer can’t play this kind of video");

QVariantMap emptyPreview()
{
    // Every key is present from the start, so a caller reads the same map however early `preview`
    // gives up; the picture stays an invalid variant when there is none.
    return {{QStringLiteral("picture"), QVariant()},      {QStringLiteral("millis"), qint64(0)},
            {QStringLiteral("width"), qint64(0)},         {QStringLiteral("height"), qint64(0)},
            {QStringLiteral("videoWidth"), qint64(0)},    {QStringLiteral("videoHeight"), qint64(0)}};
}

// The first frame, upright, at `stored` (the size of the frame as stored, before it is turned upright),
// or a null image. The decoder's frame is scaled to that size before anything converts it, so a large
// video costs no more than its decoded frame.
QImage firstFrame(const QString& path, QSize stored)
{
    // The size caps sit before videoflip, so they are in stored orientation: a portrait phone
    // video asked for at 720×405 comes out as 405×720. BGRx is the byte order of Format_RGB32 on a
    // little-endian machine, which lets the mapped buffer be read as a QImage below.
    gst::Pipeline pipeline = gst::parse(
        QStringLiteral("filesrc name=file ! decodebin ! videoscale ! video/x-raw,width=%1,height=%2 ! videoconvert "
                       "! videoflip video-direction=auto ! videoconvert ! video/x-raw,format=BGRx "
                       "! appsink name=frames sync=false max-buffers=1")
            .arg(stored.width())
            .arg(stored.height()));
    if (!pipeline) return {};
    // This has to come before the state change: decodebin adds its decoders while the pipeline
    // starts, and only hooks already in place see them and their threads.
    gst::lowerThreads(pipeline.get());
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline.get()), "file");
    // Set as a property rather than written into the description, so a path with spaces or quotes
    // never meets the pipeline parser.
    g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(file);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline.get()), "frames");
    QImage image;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        // Going to PAUSED makes the sink hold its first frame, usually after the state call has
        // returned, so the real wait is here. At end of stream or after five seconds the sample is
        // null and so is the image.
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 5 * GST_SECOND);
        if (sample) {
            GstVideoInfo info;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // This QImage only borrows the mapped memory, so the copy must be made before the
                // unmap. The stride is passed because rows may be padded beyond their width.
                image = QImage(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                               GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32)
                            .copy();
                gst_buffer_unmap(buffer, &map);
            }
            // The buffer and the caps belong to the sample, so it is released only after both have
            // been used.
            gst_sample_unref(sample);
        }
    }
    gst_object_unref(sink);
    return image;
}

// The video at the largest size of its own proportions within whatever the window gives it, centred
// on black: resizing the window never stretches the picture, under any window manager.
class LetterboxedVideo : public QWidget {
public:
    QVideoWidget* video = nullptr;

    LetterboxedVideo(QSizeF natural, QWidget* parent) : QWidget(parent), m_natural(natural)
    {
        setObjectName(QStringLiteral("videoArea"));
        // The proportions are the upright ones the file's facts give: the sink's frames may still lie
        // sideways.
        video = new QVideoWidget(this);
    }

    // An 800×800 room and a 1920×1080 video give 800×450, with 175 rows of black above and below.
    // If either size is empty there are no proportions to keep, and the whole room is returned.
    static QRect placed(QSizeF natural, QSize room)
    {
        if (natural.isEmpty() || room.isEmpty()) return QRect(QPoint(), room);
        const QSizeF fitted = natural.scaled(QSizeF(room), Qt::KeepAspectRatio);
        QRect rect(QPoint(), QSize(int(std::round(fitted.width())), int(std::round(fitted.height()))));
        rect.moveCenter(QRect(QPoint(), room).center());
        return rect;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place() { video->setGeometry(placed(m_natural, size())); }

    const QSizeF m_natural;
};

// A player window: the video and a small bar to pause, resume and move in it.
class PlayerWindow : public QWidget {
public:
    std::function<void(QWidget*)> onClose;
    QMediaPlayer* player = nullptr;

    PlayerWindow(const QString& file, const QString& title, QSize size, QSizeF natural)
    {
        // Deletion is left to the `onClose` handler, which still needs the player after the window
        // has been closed.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setObjectName(QStringLiteral("videoPlayer"));
        setWindowTitle(title);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);

        auto* area = new LetterboxedVideo(natural, this);
        player = new QMediaPlayer(this);
        auto* sound = new QAudioOutput(this);
        player->setAudioOutput(sound);
        player->setVideoOutput(area->video);
        player->setSource(QUrl::fromLocalFile(file));

        auto* toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("playPause"));
        toggle->setAutoRaise(true);
        auto* seek = new QSlider(Qt::Horizontal, this);
        seek->setObjectName(QStringLiteral("position"));
        connect(toggle, &QToolButton::clicked, player, [this] {
            player->playbackState() == QMediaPlayer::PlayingState ? player->pause() : player->play();
        });
        // The icon follows the player's state and not the click, so it is also right when playback
        // stops by itself at the end.
        connect(player, &QMediaPlayer::playbackStateChanged, toggle, [this, toggle](QMediaPlayer::PlaybackState s) {
            toggle->setIcon(style()->standardIcon(s == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                                                   : QStyle::SP_MediaPlay));
        });
        // The signal above tells only of changes, so the first icon is set by hand.
        toggle->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        connect(player, &QMediaPlayer::durationChanged, seek, [seek](qint64 ms) { seek->setRange(0, int(ms)); });
        connect(player, &QMediaPlayer::positionChanged, seek, [seek](qint64 ms) {
            // While the user holds the handle, playback must not pull it away from the pointer.
            if (!seek->isSliderDown()) seek->setValue(int(ms));
        });
        // sliderMoved comes only from dragging, so the setValue above does not return here as a
        // seek.
        connect(seek, &QSlider::sliderMoved, player, [this](int ms) { player->setPosition(ms); });

        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(8, 4, 8, 6);
        bar->addWidget(toggle);
        bar->addWidget(seek, 1);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(area, 1);
        layout->addLayout(bar);
        // The size covers the bar as well, so the area is a little lower than the video's
        // proportions ask, and `LetterboxedVideo` makes up the difference with black at the sides.
        resize(size);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (event->isAccepted() && onClose) onClose(this);
    }
};

}  // namespace

DeskVideo& DeskVideo::shared()
{
    // Never deleted, so no window is torn down during static destruction, after the application
    // object has gone.
    static DeskVideo* instance = new DeskVideo();
    return *instance;
}

DeskVideo::DeskVideo(QObject* parent) : QObject(parent) {}

// Each window's `onClose` captures this object, so the windows must be closed while it still
// exists.
DeskVideo::~DeskVideo() { closeAll(); }

QString DeskVideo::ending(const QString& ext)
{
    const QString lower = ext.toLower();
    // Text from the caller reaches a file name only when it is in the list: "MOV" gives "mov",
    // "avi" gives "mp4".
    return kEndings.contains(lower) ? lower : QStringLiteral("mp4");
}

QString DeskVideo::fileName(qint64 id, const QString& ext)
{
    // The UUID gives each write its own file, so the same video can be previewed and played at
    // once and removing one copy leaves the other alone.
    return QStringLiteral("%1-%2.%3")
        .arg(id)
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), ending(ext));
}

std::optional<QString> DeskVideo::place(const QString& name) { return media_folder::place(name); }

void DeskVideo::sweep() { media_folder::sweep(); }

std::optional<QString> DeskVideo::write(const QByteArray& data, qint64 id, const QString& ext)
{
    return media_folder::write(fileName(id, ext), data);
}

QVariantMap DeskVideo::preview(const QByteArray& data, qint64 id, const QString& ext)
{
    QVariantMap out = emptyPreview();
    const std::optional<QString> path = write(data, id, ext);
    if (!path) return out;
    // On a worker of its own, so a busy computer's slow reading of an ordinary video is waited for longer
    // than a player's start would be; a file that never says what it holds is still given up.
    const gst::MediaFacts facts = gst::discover(*path, 15'000, true);
    // Rounded down to whole milliseconds; an unknown duration is -1 and leaves the 0 in place.
    if (facts.durationNs > 0) out[QStringLiteral("millis")] = facts.durationNs / 1'000'000;
    if (facts.hasVideo) {
        out[QStringLiteral("videoWidth")] = qint64(facts.videoSize.width());
        out[QStringLiteral("videoHeight")] = qint64(facts.videoSize.height());
    }
    // What the video declares is checked before a frame is decoded, with the limits of pictures from outside.
    const QSize declared(std::abs(facts.videoSize.width()), std::abs(facts.videoSize.height()));
    // Both limits are needed: 20,000×20,000 passes by its sides but has 400 million pixels, while
    // 20,000×2,500 is exactly 50 million and still passes. An empty size is refused too.
    const bool withinLimits = !declared.isEmpty() && declared.width() <= kSideMost && declared.height() <= kSideMost
                              && qint64(declared.width()) * declared.height() <= kPixelsMost;
    if (facts.hasVideo && !withinLimits)
        qCWarning(lcHostMedia) << "a video's preview is refused: it declares" << declared.width() << "×"
                               << declared.height();
    QImage frame;
    if (facts.hasVideo && withinLimits) {
        // Only larger videos are scaled: 1920×1080 becomes 720×405. A 20,000×10 strip would come
        // to a height of 0, which expandedTo lifts to 1.
        QSize shown = declared;
        if (shown.width() > kPictureMost || shown.height() > kPictureMost)
            shown = shown.scaled(kPictureMost, kPictureMost, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // `shown` is upright but `firstFrame` wants the stored size, so a sideways video has its
        // sides swapped.
        frame = firstFrame(*path, facts.sideways ? shown.transposed() : shown);
    }
    if (!frame.isNull()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(kJpegQuality);
        // Picture, width and height are set together, so a failed encoding leaves all three empty.
        if (writer.write(frame)) {
            out[QStringLiteral("picture")] = jpeg;
            out[QStringLiteral("width")] = qint64(frame.width());
            out[QStringLiteral("height")] = qint64(frame.height());
        }
    }
    // Every path after the write must reach this line, so a return added above it would leave the
    // file behind.
    QFile::remove(*path);
    return out;
}

QSize DeskVideo::windowSize(QSizeF natural, std::optional<QSizeF> visible)
{
    // On a free area of 1440×900 the room is 1008×630; a 1920×1080 video is then scaled by 0.525
    // to 1008×567. The 1.0 keeps small videos from being enlarged here. Both sides of `natural`
    // must be above zero, as they divide.
    const QSizeF room = visible ? *visible * 0.7 : QSizeF(896, 560);
    const double scale = std::min({room.height() / natural.height(), room.width() / natural.width(), 1.0});
    QSizeF size = natural * scale;
    // Never narrower than 360, keeping the proportions.
    if (size.width() < 360) size *= 360 / size.width();
    // Points are whole pixels here: round, so 0.7 of 1440 stays 1008.
    return QSize(int(std::round(size.width())), int(std::round(size.height())));
}

QVariant DeskVideo::play(const QByteArray& data, qint64 id, const QString& ext, const QString& title)
{
    const std::optional<QString> path = write(data, id, ext);
    if (!path) return kNotReady;
    // This waits on the calling thread, for up to the default five seconds.
    const gst::MediaFacts facts = gst::discover(*path);
    if (!facts.readable || (!facts.hasVideo && !facts.hasAudio)) {
        QFile::remove(*path);
        return kCannotPlayVideo;
    }
    // Sound without a picture is played too, and this size then stands for the missing one, so
    // `windowSize` never divides by zero.
    QSizeF natural(640, 360);
    if (facts.hasVideo && facts.videoSize.width() != 0 && facts.videoSize.height() != 0)
        natural = QSizeF(std::abs(facts.videoSize.width()), std::abs(facts.videoSize.height()));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = windowSize(natural, screen ? std::optional<QSizeF>(screen->availableGeometry().size())
                                                  : std::nullopt);

    auto* window = new PlayerWindow(*path, title, size, natural);
    window->onClose = [this](QWidget* w) { closing(w); };
    if (screen) {
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // Listed before it is shown, so `closing` finds the entry however soon the window closes.
    m_playing.append(Entry{window, *path});
    window->show();
    window->raise();
    window->activateWindow();
    window->player->play();
    return {};
}

QList<QWidget*> DeskVideo::players() const
{
    QList<QWidget*> out;
    for (const Entry& e : m_playing)
        if (e.window) out << e.window.data();
    return out;
}

QString DeskVideo::fileOf(QWidget* player) const
{
    for (const Entry& e : m_playing)
        if (e.window == player) return e.file;
    return {};
}

void DeskVideo::closeAll()
{
    // Read once: windows leave the list as they close.
    const QList<QWidget*> open = players();
    // close() delivers its event at once, so each window has gone through `closing` before the
    // next is asked.
    for (QWidget* w : open) w->close();
}

void DeskVideo::closing(QWidget* window)
{
    for (qsizetype i = 0; i < m_playing.size(); ++i) {
        if (m_playing[i].window != window) continue;
        // Taken out first, so a second close of the same window finds no entry and neither removes
        // nor deletes again.
        const Entry entry = m_playing.takeAt(i);
        if (auto* pw = dynamic_cast<PlayerWindow*>(window)) {
            pw->player->pause();
            pw->player->setSource(QUrl());  // lets go of the file
        }
        QFile::remove(entry.file);
        // This runs inside the window's own close event, so deleting it directly would pull it
        // away under its caller.
        window->deleteLater();
        return;
    }
}

}  // namespace velan::host
