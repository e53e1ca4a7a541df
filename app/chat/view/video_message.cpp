/*
 * Gives video attachments their message bubbles: it fetches previews, opens the player, and
 * measures and paints the tile with its play disc and the facts beneath. `VideoMessages` keeps one
 * entry per attachment id, and `shown` hands out a snapshot of it, which the layout and then the
 * painting take as input. Both coroutines report back through `changed`, after which a fresh
 * `shown` carries the new state. The painting relies on the rectangles and lines from
 * `VideoBubbleLayout::at`, so both need the same look and snapshot.
 */
#include "chat/view/video_message.h"

#include "chat/chat_log.h"
#include "chat/view/thread_elements.h"
#include "chat/view/voice_message.h"
#include "core/sms.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/avatar.h"

#include "velan/clock.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velan {

const QString kVideoShrunk = QStringLiteral("Shrunk by the sender's phone to send as a picture message.");

// The width follows the orientation, and the height follows from the width within limits. With a
// rem of 16 and 400 available, the widest tile is 352: a 16:9 picture gets 352 by 198, a 9:16 one
// about 218 by 388. A size with a side below 1 counts as 16:9.
QSizeF videoTileSize(const QSize& pictureSize, double maxWidth, double rem)
{
    const bool known = pictureSize.width() >= 1 && pictureSize.height() >= 1;
    const double aspect = known ? double(pictureSize.width()) / pictureSize.height() : 16.0 / 9.0;
    const double most = std::min(maxWidth, 22 * rem);
    const double w = aspect >= 1 ? most : 0.62 * most;
    // The inner max keeps the upper bound from falling below the lower one in a very narrow
    // column, since `std::clamp` requires them in order.
    const double h = std::clamp(w / aspect, 6 * rem, std::max(6 * rem, 1.3 * most));
    return {w, h};
}

// Judged by the shorter side, so rotation makes no difference: 176 by 144 counts as shrunk, 640 by
// 480 does not. Unknown (zero) dimensions never count.
bool videoShrunkBySender(const VideoPreview& preview, bool incoming)
{
    return incoming && preview.videoWidth() > 0 && preview.videoHeight() > 0
           && std::min(preview.videoWidth(), preview.videoHeight()) < 480;
}

// VideoMessages

VideoMessages::VideoMessages(QObject* parent) : QObject(parent) {}

// Cheap to call repeatedly: a known id starts another fetch only once its retry time has come. The
// tile size matters because a frame is decoded again when that size changes; an empty size decodes
// nothing.
VideoShown VideoMessages::shown(const Attachment& attachment, const QSize& tile)
{
    auto hit = m_entries.find(attachment.id());
    if (hit == m_entries.end()) {
        // The entry goes in before the fetch starts, so later calls find it and don't ask again,
        // and `fetching` has somewhere to put its answer.
        hit = m_entries.insert(attachment.id(), Entry{});
        spawn(fetching(this, attachment));
    } else if (hit->retryAt >= 0 && Clock::current().elapsedMs() >= hit->retryAt) {
        // The empty tile stays until the new answer comes.
        hit->retryAt = -1;
        spawn(fetching(this, attachment));
    }
    Entry& entry = *hit;
    // The frame is decoded for the tile it fills; the one before stays until then.
    if (entry.preview && entry.preview->picture() && !tile.isEmpty() && tile != entry.pictureFor) {
        QImage image = decodePicture(*entry.preview->picture(), tile);
        // Noted even when decoding fails, so a bad frame is not decoded again on every call for
        // the same tile size.
        entry.pictureFor = tile;
        if (!image.isNull()) {
            entry.picture = std::move(image);
        } else {
            qCDebug(lcChat) << "a video's first frame does not decode:" << attachment.id();
        }
    }
    return VideoShown{entry.preview, entry.picture, m_opening.contains(attachment.id())};
}

// Takes the attachment by value, because the coroutine can outlive the caller's reference.
QCoro::Task<> VideoMessages::fetching(QPointer<VideoMessages> self, Attachment attachment)
{
    // Any failure answers the empty preview: the plain tile with its name.
    Future<VideoPreview> asking = Sms::instance().videoPreview(attachment);
    const VideoPreview preview = co_await asking;
    if (!self) co_return;
    // Looked up again after the wait, as an iterator from before it could have been invalidated by
    // other inserts.
    auto hit = self->m_entries.find(attachment.id());
    if (hit == self->m_entries.end()) co_return;
    hit->preview = preview;
    // An empty answer is asked for again by the first `shown` call at or after this time; -1 means
    // no retry is due.
    hit->retryAt = preview.empty() ? Clock::current().elapsedMs() + kRetryMs : -1;
    Q_EMIT self->changed(attachment.id(), true);
}

void VideoMessages::play(const Attachment& attachment)
{
    // A second press while the player is still opening does nothing.
    if (m_opening.contains(attachment.id())) return;
    m_opening.insert(attachment.id());
    ++m_plays;
    Q_EMIT changed(attachment.id(), false);
    spawn(playing(this, attachment));
}

QCoro::Task<> VideoMessages::playing(QPointer<VideoMessages> self, Attachment attachment)
{
    // The failure is kept until `self` has been checked, so success and failure share the same
    // ending. Both must clear the id from `m_opening`, or the spinner would stay and `play` would
    // ignore that video from then on.
    std::exception_ptr failure;
    try {
        auto opening = Sms::instance().playVideo(attachment);
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) Q_EMIT self->toastWanted(voiceProblem(failure), true);
    self->m_opening.remove(attachment.id());
    Q_EMIT self->changed(attachment.id(), false);
}

// Layout and painting

VideoBubbleLayout VideoBubbleLayout::at(const QPointF& topLeft, const VideoShown& shown, bool incoming, double maxWidth,
                                        const VideoBubbleLook& look)
{
    VideoBubbleLayout out;
    const QSize picture = shown.preview ? QSize(int(shown.preview->width()), int(shown.preview->height())) : QSize();
    // The preview's dimensions count only when it has a picture; otherwise the tile takes the 16:9
    // shape.
    const QSizeF size = videoTileSize(shown.preview && shown.preview->picture() ? picture : QSize(), maxWidth,
                                      look.rem);
    out.tile = QRectF(topLeft, size);
    const double d = 3 * look.rem;
    out.disc = QRectF(out.tile.center() - QPointF(d / 2, d / 2), QSizeF(d, d));
    const std::optional<QString> facts = shown.preview ? shown.preview->facts() : std::nullopt;
    if (facts) {
        out.lines.append(*facts);
        if (videoShrunkBySender(*shown.preview, incoming)) out.lines.append(kVideoShrunk);
        const QFontMetricsF metrics(look.small);
        double h = 0;
        for (const QString& line : out.lines) {
            const QRectF bound = metrics.boundingRect(QRectF(0, 0, size.width(), 1e5), Qt::TextWordWrap, line);
            // Wrapped height is turned into whole lines, at least one, and each gets the look's
            // own pitch: 30 high at a spacing of 15 is 2 lines, so a pitch of 18 gives 36.
            // `paintVideoBubble` repeats this sum to place each text, so the two must stay alike.
            h += std::max(1.0, std::round(bound.height() / metrics.lineSpacing())) * look.factsPitch;
        }
        out.facts = QRectF(out.tile.left(), out.tile.bottom() + look.space1, size.width(), h);
    }
    return out;
}

void paintVideoBubble(QPainter& painter, const VideoBubbleLayout& layout, const VideoBubbleLook& look,
                      const VideoShown& shown, const QString& name, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF& tile = layout.tile;
    const bool picture = !shown.picture.isNull();
    const QPainterPath shape = cornerPath(tile, look.tl, look.tr, look.br, look.bl);
    painter.save();
    // Intersecting keeps whatever clip the caller set. The inner save and restore confine the
    // rounded clip to the tile's contents.
    painter.setClipPath(shape, Qt::IntersectClip);
    if (picture) {
        // The frame was cut to the tile when it was decoded.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(tile, shown.picture);
        // Darkens the frame under the white signs, and more so while pressed. Without a picture
        // the disc's opacity shows the press instead.
        painter.fillRect(tile, QColor(0, 0, 0, int(std::lround((pressed ? 0.30 : 0.14) * 255))));
    } else {
        painter.fillRect(tile, look.fill);
        // Until a preview has arrived the tile is plain fill; the film icon and name appear once
        // it is known to have no picture to show.
        if (shown.preview) {
            const double s = 15;
            const QRectF icon(tile.left() + look.space3, tile.top() + look.space3, s, s);
            paintMessageIcon(painter, icons::film, icon, look.ink, false);
            painter.setFont(look.badge);
            painter.setPen(look.ink);
            const QRectF text(icon.right() + look.space1, icon.top() - 2,
                              std::max(0.0, tile.right() - look.space3 - icon.right() - look.space1), s + 4);
            painter.drawText(
                text, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                QFontMetricsF(look.badge)
                    .elidedText(name.isEmpty() ? QStringLiteral("Video") : name, Qt::ElideRight, text.width()));
        }
    }
    painter.restore();

    // The disc: a spinner while the player opens, else the play sign.
    QColor disc = picture ? QColor(0, 0, 0) : look.ink;
    disc.setAlphaF(picture ? 0.70f : (pressed ? 0.26f : 0.14f));
    const QColor sign = picture ? QColor(Qt::white) : look.ink;
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(layout.disc);
    if (shown.opening) {
        const double s = 18;
        const QRectF arc(layout.disc.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
        // One turn a second, taken from the clock: 250 ms into a second gives 90 degrees.
        // `drawArc` counts in sixteenths of a degree, counterclockwise, hence the 16 and the minus
        // sign. It moves only as far as the bubble is repainted.
        const int turn = int(Clock::current().elapsedMs() % 1000) * 360 / 1000;
        painter.setPen(QPen(sign, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(arc.adjusted(1, 1, -1, -1), -turn * 16, 270 * 16);
    } else {
        const double s = 20;
        paintMessageIcon(painter, icons::play, QRectF(layout.disc.center() - QPointF(s / 2, s / 2), QSizeF(s, s)), sign, true);
    }

    // The length, at the bottom right.
    if (shown.preview && shown.preview->length().count() > 0) {
        const QString text = voiceClock(shown.preview->length());
        const QFontMetricsF metrics(look.badge);
        const double w = std::ceil(metrics.horizontalAdvance(text)) + 2 * look.space2;
        const double h = std::ceil(metrics.height()) + 4;
        const QRectF badge(tile.right() - look.space2 - w, tile.bottom() - look.space2 - h, w, h);
        QColor ground = picture ? QColor(0, 0, 0) : look.ink;
        ground.setAlphaF(picture ? 0.70f : 0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        const double r = 0.6 * look.rem;
        // Half the height caps the radius, so a low badge ends up with fully round ends.
        painter.drawRoundedRect(badge, std::min(r, h / 2), std::min(r, h / 2));
        painter.setFont(look.badge);
        painter.setPen(sign);
        painter.drawText(badge, int(Qt::AlignCenter) | Qt::TextSingleLine, text);
    }

    if (!layout.facts.isEmpty()) {
        painter.setFont(look.small);
        painter.setPen(look.facts);
        const QFontMetricsF metrics(look.small);
        double y = layout.facts.top();
        for (const QString& line : layout.lines) {
            const QRectF bound = metrics.boundingRect(QRectF(0, 0, layout.facts.width(), 1e5), Qt::TextWordWrap, line);
            const double h = std::max(1.0, std::round(bound.height() / metrics.lineSpacing())) * look.factsPitch;
            painter.drawText(QRectF(layout.facts.left(), y, layout.facts.width(), h),
                             int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextWordWrap, line);
            y += h;
        }
    }
    painter.restore();
}

}  // namespace velan
