/*
 * Gives painting code round contact photos without making it wait. A lookup that misses records an
 * entry, starts a fetch and returns a null image; the bytes are then decoded on a worker pool, and
 * the result is stored, the waiting widgets are repainted and a signal is sent. The table of
 * entries has no lock and only the decoding is handed to workers, so lookups belong on the thread
 * the cache lives on.
 */
#include "chat/avatar_photos.h"

#include "chat/chat_log.h"
#include "core/sms.h"
#include "shell/ui/common/avatar.h"
#include "velan/alone_images.h"
#include "velan/clock.h"
#include "velan/outside_pictures.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// The side comes first because digits cannot contain the bar, so no two pairs share a key. One uri
// at two sizes makes two entries, each with its own fetch.
QString avatarPhotoKey(const QString& uri, int side)
{
    return QString::number(side) + u'|' + uri;
}

// The photo under the avatar's own decoding rules, cut to a circle with a soft edge. Cut by hand: on any
// thread, Qt's painter hands parts of a clipped draw to Qt's global pool and waits for them.
QImage avatarPhotoDecode(const QByteArray& bytes, int side)
{
    QImage round = decodePicture(bytes, QSize(side, side));
    if (round.isNull()) return {};
    // The loop below walks exactly `side` rows of `side` pixels, so a picture of any other size
    // has to be scaled first.
    round = round.size() == QSize(side, side) ? convertedAlone(round, QImage::Format_ARGB32_Premultiplied)
                                              : scaledAlone(round, QSize(side, side));
    const double radius = side / 2.0;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(round.scanLine(y));
        // Distances are taken from pixel centres, hence the 0.5. A centre right on the radius gets
        // a cover of 0.5, one half a pixel further in gets 1, and one half a pixel further out
        // gets 0.
        const double dy = y + 0.5 - radius;
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - radius;
            // The part of the pixel inside the circle, over a pixel's width at its edge.
            const double cover = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
            if (cover >= 1) continue;
            const QRgb p = line[x];
            const auto part = [cover](int channel) { return int(std::lround(channel * cover)); };
            // The pixels are premultiplied, so colour and alpha must shrink together: at a cover
            // of 0.5, opaque white goes from 255 to 128 in all four channels.
            line[x] = qRgba(part(qRed(p)), part(qGreen(p)), part(qBlue(p)), part(qAlpha(p)));
        }
    }
    return round;
}

}  // namespace

AvatarPhotos& AvatarPhotos::instance()
{
    // Never deleted, so its destructor does not run at exit, when other statics may already be
    // gone.
    static AvatarPhotos* photos = new AvatarPhotos([](const QString& uri) { return Sms::instance().photo(uri); });
    return *photos;
}

AvatarPhotos::AvatarPhotos(Fetch fetch, qsizetype most, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_most(std::max<qsizetype>(1, most))
{}

QImage AvatarPhotos::photo(const QString& uri, int side, QWidget* shownIn)
{
    if (uri.isEmpty() || side <= 0) return {};
    const QString key = avatarPhotoKey(uri, side);
    auto hit = m_entries.find(key);
    if (hit == m_entries.end()) {
        // The entry goes in before the fetch starts, because `finish` finds it by key. Being in
        // the loading state, it cannot be dropped by the `trim` just below.
        hit = m_entries.insert(key, Entry{});
        // A counter, not a time: the entry with the smallest value was asked for longest ago and
        // is dropped first.
        hit->used = ++m_clock;
        if (shownIn) hit->waiting.append(shownIn);
        trim();
        start(uri, side, key);
        return {};
    }
    hit->used = ++m_clock;
    // No timer is involved; a retry happens when the photo is next asked for. A fetch that failed
    // at 100,000 ms is repeated from 160,000 ms on, while -1 means no retry is due.
    if (hit->retryAt >= 0 && Clock::current().elapsedMs() >= hit->retryAt) {
        hit->state = Entry::loading;
        hit->retryAt = -1;
        start(uri, side, key);
    }
    // A widget may paint many times while it waits, but is listed once.
    if (hit->state == Entry::loading && shownIn && !hit->waiting.contains(shownIn)) hit->waiting.append(shownIn);
    return hit->state == Entry::ready ? hit->image : QImage();
}

void AvatarPhotos::start(const QString& uri, int side, const QString& key)
{
    ++m_fetches;
    const Future<std::optional<QByteArray>> bytes = m_fetch(uri);
    // The answer may come after the cache is destroyed; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<AvatarPhotos> self(this);
    bytes.onReady([self, bytes, uri, side, key]() {
        if (!self) return;
        if (bytes.hasFailed()) {
            qCWarning(lcChat) << "a contact photo could not be fetched:" << errorText(bytes.error());
            self->finish(key, uri, {}, true);
            return;
        }
        // An answer without bytes is final: the entry becomes missing with no retry time, unlike a
        // failed fetch.
        if (!bytes.peek() || bytes.peek()->isEmpty()) {
            self->finish(key, uri, {});
            return;
        }
        const QByteArray data = *bytes.peek();
        auto* watcher = new QFutureWatcher<QImage>(self);
        // Connected before `setFuture` so that a quick decode is not missed. With `self` as
        // context the result is handled on the cache's thread. Bytes that do not decode are
        // recorded as missing, not failed, so they are not fetched again.
        connect(watcher, &QFutureWatcherBase::finished, self, [self, watcher, key, uri]() {
            const QImage image = watcher->result();
            watcher->deleteLater();
            if (image.isNull()) qCWarning(lcChat) << "a contact photo does not decode";
            self->finish(key, uri, image);
        });
        watcher->setFuture(
            QtConcurrent::run(&outsidePictureWorkers(), [data, side]() { return avatarPhotoDecode(data, side); }));
    });
}

void AvatarPhotos::finish(const QString& key, const QString& uri, QImage image, bool failed)
{
    QList<QPointer<QWidget>> waiting;
    auto hit = m_entries.find(key);
    if (hit != m_entries.end()) {
        hit->state = image.isNull() ? Entry::missing : Entry::ready;
        hit->retryAt = failed ? Clock::current().elapsedMs() + kRetryMs : -1;
        hit->image = std::move(image);
        // Taken out of the entry first, since `trim` may erase that entry before the widgets are
        // told.
        waiting = std::move(hit->waiting);
        hit->waiting.clear();
    }
    // Run again here because an entry that was loading until now could not be dropped earlier.
    trim();
    for (const QPointer<QWidget>& widget : std::as_const(waiting)) {
        if (widget) widget->update();
    }
    Q_EMIT changed(uri);
}

// Drops the least recently used entries until the limit is met. When all that remain are loading
// it gives up, so the table can stay above the limit for a while.
void AvatarPhotos::trim()
{
    while (m_entries.size() > m_most) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // One on its way stays: its answer would otherwise be asked for again.
            if (it->state == Entry::loading) continue;
            if (oldest == m_entries.end() || it->used < oldest->used) oldest = it;
        }
        if (oldest == m_entries.end()) return;
        m_entries.erase(oldest);
    }
}

QImage avatarPhotoFor(QPainter& painter, double side, const Person& person, AvatarPhotos& photos)
{
    if (!person.photo() || person.photo()->isEmpty() || side <= 0) return {};
    QPaintDevice* device = painter.device();
    const double ratio = std::max(1.0, device ? device->devicePixelRatioF() : 1.0);
    // The widget painted on is repainted when the photo comes; pixmaps and images are not widgets.
    QWidget* shownIn = device && device->devType() == QInternal::Widget ? static_cast<QWidget*>(device) : nullptr;
    // Rounded up so the photo has no fewer pixels than the circle: a side of 40.5 at a ratio of
    // 1.25 is 50.625, so 51 are asked for.
    return photos.photo(*person.photo(), int(std::ceil(side * ratio)), shownIn);
}

bool paintAvatarPhoto(QPainter& painter, const QRectF& circle, const Person& person, AvatarPhotos& photos)
{
    const QImage image = avatarPhotoFor(painter, std::max(circle.width(), circle.height()), person, photos);
    if (image.isNull()) return false;
    painter.drawImage(circle, image);
    return true;
}

}  // namespace velan
