/*
 * Serves pictures from a map keyed by part, bound and fit, filling it through two asynchronous
 * steps: fetch the bytes, then decode them. A first request stores a loading entry and starts the
 * work; the answer replaces that entry, trims the map and emits a signal, after which views ask
 * again. The running total of held bytes must change with every insert, replacement and removal,
 * since trimming relies on it. A counter raised at each request orders the entries by use.
 */
#include "chat/view/message_pictures.h"

#include "chat/chat_log.h"
#include "core/sms.h"

#include "velan/outside_pictures.h"

#include <QPointer>

namespace velan {

namespace {

// An entry without pixels still costs a nominal 256 bytes, so loading, missing and broken ones
// weigh on the budget too.
qint64 messagePicturesCost(const PictureShown& shown)
{
    return shown.image.isNull() ? 256 : shown.image.sizeInBytes();
}

OutsideRequest messagePicturesRequest(const QSize& bound, PictureFit fit)
{
    return OutsideRequest{
        bound, fit == PictureFit::cover ? OutsideFit::width : OutsideFit::contain,
        OutsideLimits{MessagePictures::kMaxBytes, MessagePictures::kMaxPixels, MessagePictures::kMaxSide}};
}

}  // namespace

MessagePictures& MessagePictures::instance()
{
    static MessagePictures* pictures =
        new MessagePictures([](qint64 part) { return Sms::instance().part(part); });
    return *pictures;
}

MessagePictures::MessagePictures(Fetch fetch, qint64 budgetBytes, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_budget(budgetBytes)
{
}

QString MessagePictures::keyOf(qint64 part, const QSize& bound, PictureFit fit)
{
    // Part 7 at 200 by 100, covering, becomes "7|200x100|c"; the same part at another size is a
    // separate entry with its own fetch.
    return QStringLiteral("%1|%2x%3|%4")
        .arg(part)
        .arg(bound.width())
        .arg(bound.height())
        .arg(fit == PictureFit::cover ? 'c' : 'f');
}

PictureShown MessagePictures::picture(qint64 part, const QSize& bound, PictureFit fit)
{
    if (bound.isEmpty()) return PictureShown{PictureShown::missing, {}, {}};
    const QString key = keyOf(part, bound, fit);
    auto hit = m_entries.find(key);
    if (hit != m_entries.end()) {
        hit->used = ++m_clock;
        return hit->shown;
    }
    // The loading entry goes in before the work starts, so a repeated request finds it and does
    // not fetch twice.
    m_entries.insert(key, Entry{PictureShown{}, ++m_clock});
    m_held += messagePicturesCost({});
    start(part, bound, fit, key);
    return PictureShown{};
}

PictureShown MessagePictures::peek(qint64 part, const QSize& bound, PictureFit fit) const
{
    if (bound.isEmpty()) return PictureShown{PictureShown::missing, {}, {}};
    // The use counter is left alone, so peeking does not protect an entry from being trimmed.
    const auto hit = m_entries.constFind(keyOf(part, bound, fit));
    return hit == m_entries.constEnd() ? PictureShown{} : hit->shown;
}

void MessagePictures::announce(qint64 part)
{
    QMetaObject::invokeMethod(this, [this, part] { Q_EMIT changed(part); }, Qt::QueuedConnection);
}

void MessagePictures::start(qint64 part, const QSize& bound, PictureFit fit, const QString& key)
{
    const Future<std::optional<QByteArray>> bytes = m_fetch(part);
    // Both callbacks may run after this object is gone, so each checks the guarded pointer before
    // touching it.
    QPointer<MessagePictures> self(this);
    bytes.onReady([self, bytes, part, bound, fit, key]() {
        if (!self) return;
        if (bytes.hasFailed() || !bytes.peek() || bytes.peek()->isEmpty()) {
            if (bytes.hasFailed()) qCDebug(lcChat) << "a picture part could not be fetched:" << part;
            self->finish(key, part, PictureShown{PictureShown::missing, {}, {}});
            return;
        }
        const Future<OutsidePicture> decoded = decodeOutsidePictureAway(*bytes.peek(),
                                                                        messagePicturesRequest(bound, fit));
        decoded.onReady([self, decoded, key, part]() {
            if (!self) return;
            const OutsidePicture& picture = decoded.peek();
            // Counted before the result is examined, so failed decodes are included.
            ++self->m_decodes;
            if (picture.image.isNull()) {
                qCDebug(lcChat) << "a picture part does not decode:" << part << picture.why;
                self->finish(key, part, PictureShown{PictureShown::broken, {}, {}});
            } else {
                self->finish(key, part, PictureShown{PictureShown::ready, picture.image, picture.natural});
            }
        });
    });
}

void MessagePictures::finish(const QString& key, qint64 part, PictureShown shown)
{
    auto hit = m_entries.find(key);
    if (hit == m_entries.end()) {
        // Dropped while it was on its way: kept again, as someone asked for it.
        hit = m_entries.insert(key, Entry{PictureShown{}, ++m_clock});
        m_held += messagePicturesCost({});
    }
    // The new cost replaces the old one: a 4,000,000-byte image over a loading entry adds
    // 4,000,000 - 256.
    m_held += messagePicturesCost(shown) - messagePicturesCost(hit->shown);
    hit->shown = std::move(shown);
    trim();
    // Emitted last, when map and total agree again, because a listener may call back into the
    // cache.
    Q_EMIT changed(part);
}

void MessagePictures::trim()
{
    // One entry stays even when it alone exceeds the budget.
    while (m_held > m_budget && m_entries.size() > 1) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // A decode on its way is never dropped: its answer would start another.
            if (it->shown.state == PictureShown::loading) continue;
            if (oldest == m_entries.end() || it->used < oldest->used) oldest = it;
        }
        // Stops when all entries are loading, or when the best candidate is the one used last; the
        // total may then stay above the budget.
        if (oldest == m_entries.end() || oldest->used == m_clock) return;
        m_held -= messagePicturesCost(oldest->shown);
        m_entries.erase(oldest);
    }
}

QImage MessagePictures::decode(const QByteArray& bytes, const QSize& bound, PictureFit fit, QSize* natural)
{
    OutsidePicture picture = decodeOutsidePicture(bytes, messagePicturesRequest(bound, fit));
    // The caller's size is left untouched when decoding fails.
    if (natural && !picture.image.isNull()) *natural = picture.natural;
    return std::move(picture.image);
}

}  // namespace velan
