#include "chat/view/message_pictures.h"

#include "chat/chat_log.h"
#include "core/sms.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace velan {

namespace {

qint64 messagePicturesCost(const PictureShown& shown)
{
    return shown.image.isNull() ? 256 : shown.image.sizeInBytes();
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
    m_entries.insert(key, Entry{PictureShown{}, ++m_clock});
    m_held += messagePicturesCost({});
    start(part, bound, fit, key);
    return PictureShown{};
}

PictureShown MessagePictures::peek(qint64 part, const QSize& bound, PictureFit fit) const
{
    if (bound.isEmpty()) return PictureShown{PictureShown::missing, {}, {}};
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
    QPointer<MessagePictures> self(this);
    bytes.onReady([self, bytes, part, bound, fit, key]() {
        if (!self) return;
        if (bytes.hasFailed() || !bytes.peek() || bytes.peek()->isEmpty()) {
            if (bytes.hasFailed()) qCDebug(lcChat) << "a picture part could not be fetched:" << part;
            self->finish(key, part, PictureShown{PictureShown::missing, {}, {}});
            return;
        }
        const QByteArray data = *bytes.peek();
        struct Decoded {
            QImage image;
            QSize natural;
        };
        auto* watcher = new QFutureWatcher<Decoded>(self);
        connect(watcher, &QFutureWatcherBase::finished, self, [self, watcher, key, part]() {
            const Decoded decoded = watcher->result();
            watcher->deleteLater();
            ++self->m_decodes;
            if (decoded.image.isNull()) {
                qCDebug(lcChat) << "a picture part does not decode:" << part;
                self->finish(key, part, PictureShown{PictureShown::broken, {}, {}});
            } else {
                self->finish(key, part, PictureShown{PictureShown::ready, decoded.image, decoded.natural});
            }
        });
        watcher->setFuture(QtConcurrent::run([data, bound, fit]() {
            Decoded out;
            out.image = decode(data, bound, fit, &out.natural);
            return out;
        }));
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
    m_held += messagePicturesCost(shown) - messagePicturesCost(hit->shown);
    hit->shown = std::move(shown);
    trim();
    Q_EMIT changed(part);
}

void MessagePictures::trim()
{
    while (m_held > m_budget && m_entries.size() > 1) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // A decode on its way is never dropped: its answer would start another.
            if (it->shown.state == PictureShown::loading) continue;
            if (oldest == m_entries.end() || it->used < oldest->used) oldest = it;
        }
        if (oldest == m_entries.end() || oldest->used == m_clock) return;
        m_held -= messagePicturesCost(oldest->shown);
        m_entries.erase(oldest);
    }
}

QImage MessagePictures::decode(const QByteArray& bytes, const QSize& bound, PictureFit fit, QSize* natural)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes || bound.isEmpty()) return {};
    // Qt's own cap on what one decode may allocate, whatever was set before.
    if (QImageReader::allocationLimit() != kAllocationLimitMb) QImageReader::setAllocationLimit(kAllocationLimitMb);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kMaxSide || declared.height() > kMaxSide
        || qint64(declared.width()) * declared.height() > kMaxPixels) {
        return {};
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) declared.transpose();
    const double byWidth = double(bound.width()) / declared.width();
    const double scale =
        fit == PictureFit::cover ? byWidth : std::min(byWidth, double(bound.height()) / declared.height());
    QSize target(std::max(1, int(std::lround(declared.width() * scale))),
                 std::max(1, int(std::lround(declared.height() * scale))));
    // Pictures are read scaled down where the format allows; larger ones are enlarged after.
    if (scale < 1 && !(reader.transformation() & QImageIOHandler::TransformationRotate90))
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fit == PictureFit::cover && image.height() > bound.height())
        image = image.copy(0, (image.height() - bound.height()) / 2, image.width(), bound.height());
    if (natural) *natural = declared;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace velan
