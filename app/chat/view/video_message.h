#pragma once
// Video messages in a thread: a tile with the video's first frame, a play disc
// and its length, and a line of facts under it. The message view paints them
// with `paintVideoBubble`; `VideoMessages` holds the previews (asked once per
// part of this view, kept by the facade) and plays a video in the host's
// player window, one request at a time per part.

#include "core/model.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <optional>

class QPainter;

namespace velan {

// The tile's size for a preview picture of `pictureSize` (empty: none yet) in a
// bubble at most `maxWidth` wide; `rem` is the root length.
QSizeF videoTileSize(const QSize& pictureSize, double maxWidth, double rem);
// Whether the line about the sender's phone shrinking the video shows.
bool videoShrunkBySender(const VideoPreview& preview, bool incoming);
extern const QString kVideoShrunk;

// What one video bubble shows.
struct VideoShown {
    std::optional<VideoPreview> preview;  // none while it is being fetched
    QImage picture;                       // the frame, cut to the tile; null without one
    bool opening = false;                 // a play request is on its way
};

class VideoMessages : public QObject {
    Q_OBJECT
public:
    // A preview that could not be had (the phone away, say) is asked again when
    // its bubble is shown no sooner than this after.
    static constexpr qint64 kRetryMs = 60'000;

    explicit VideoMessages(QObject* parent = nullptr);

    // What the bubble of `attachment` shows, its frame decoded for a tile of
    // `tile` device pixels; the first time asks for the preview.
    VideoShown shown(const Attachment& attachment, const QSize& tile = {});
    // Plays the video in the host's player; a press while one is opening is ignored.
    void play(const Attachment& attachment);
    bool opening(qint64 part) const { return m_opening.contains(part); }
    // Play requests made, for tests.
    int plays() const { return m_plays; }

Q_SIGNALS:
    // The bubble of `part` shows something else; `resized` when its size may differ.
    void changed(qint64 part, bool resized);
    void toastWanted(const QString& text, bool danger);

private:
    struct Entry {
        std::optional<VideoPreview> preview;
        QImage picture;
        QSize pictureFor;
        qint64 retryAt = -1;  // an empty answer: when it may be asked again (monotonic ms)
    };
    static QCoro::Task<> fetching(QPointer<VideoMessages> self, Attachment attachment);
    static QCoro::Task<> playing(QPointer<VideoMessages> self, Attachment attachment);

    QHash<qint64, Entry> m_entries;
    QSet<qint64> m_opening;
    int m_plays = 0;
};

// The look of one video bubble.
struct VideoBubbleLook {
    QColor fill, ink, facts;
    double tl = 0, tr = 0, br = 0, bl = 0;
    double rem = 16;
    double space1 = 4, space2 = 8, space3 = 12;
    QFont badge;  // small, medium weight
    QFont small;  // the facts
    double factsPitch = 17;
};

// Where a video bubble's parts lie.
struct VideoBubbleLayout {
    QRectF tile, disc, facts;
    QStringList lines;  // the facts line and, when it shows, the shrunk line
    double height() const { return (facts.isEmpty() ? tile : tile.united(facts)).height(); }
    static VideoBubbleLayout at(const QPointF& topLeft, const VideoShown& shown, bool incoming, double maxWidth,
                                const VideoBubbleLook& look);
};

// Paints a video bubble; `name` is the attachment's, `pressed` while the tile is held.
void paintVideoBubble(QPainter& painter, const VideoBubbleLayout& layout, const VideoBubbleLook& look,
                      const VideoShown& shown, const QString& name, bool pressed);

}  // namespace velan
