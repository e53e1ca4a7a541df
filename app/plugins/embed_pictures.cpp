/*
 * Loads preview pictures and shares the work between callers. A request is looked up by address
 * and cover size in one process-wide cache. On a miss, a coroutine checks the address, fetches the
 * bytes and decodes them within the picture limits, and its shared future is cached before the
 * result is known. A second request made meanwhile therefore joins the first, and a failed load
 * stays cached like a finished one until it is pushed out or forgotten.
 */
#include "plugins/embed_pictures.h"

#include "plugins/link_fetch.h"
#include "shell/ui/common/avatar.h"
#include "velan/outside_pictures.h"

#include <QHash>
#include <QUrl>
#include <list>

namespace velan {

namespace {

struct PictureKey {
    QString address;
    QSize cover;
    bool operator==(const PictureKey&) const = default;
};

// Hashes the same fields that operator== compares, so equal keys hash alike. One address at two
// sizes makes two entries.
size_t qHash(const PictureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.address, key.cover.width(), key.cover.height());
}

class KeptPictures {
public:
    static KeptPictures& instance()
    {
        static KeptPictures kept;
        return kept;
    }

    std::optional<Future<QImage>> find(const PictureKey& key)
    {
        const auto it = m_entries.find(key);
        if (it == m_entries.end()) return std::nullopt;
        // Splicing moves the list node without invalidating its iterator, so the place stored in
        // the entry stays right.
        m_order.splice(m_order.end(), m_order, it->place);
        return it->picture;
    }

    // The key must not be kept already, or it would stand in m_order twice; load() ensures this by
    // calling find() first. Making room comes before inserting, so at most kMostKept entries
    // exist.
    void put(const PictureKey& key, Future<QImage> picture)
    {
        while (m_entries.size() >= EmbedPictures::kMostKept) {
            m_entries.remove(m_order.front());
            m_order.pop_front();
        }
        m_order.push_back(key);
        m_entries.insert(key, Entry{std::move(picture), std::prev(m_order.end())});
    }

    void clear()
    {
        m_entries.clear();
        m_order.clear();
    }

private:
    struct Entry {
        Future<QImage> picture;
        std::list<PictureKey>::iterator place;
    };
    QHash<PictureKey, Entry> m_entries;
    std::list<PictureKey> m_order;
};

OutsideLimits embedPictureLimits()
{
    return OutsideLimits{PictureLimits::maxBytes, PictureLimits::maxPixels, PictureLimits::maxSide};
}

// Takes its arguments by value because the coroutine may still run after the caller's references
// are gone.
QCoro::Task<QImage> picturesLoad(QString address, QSize cover)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw LinkFetchError(QStringLiteral("the picture's address is not a web address"));
    FetchLimits limits;
    limits.maxBytes = EmbedPictures::kMostBytes;
    limits.overflowFails = true;
    limits.accept = QByteArrayLiteral("image/*");
    auto fetching = LinkFetch::get(url, limits);
    const Fetched fetched = co_await std::move(fetching);
    if (fetched.status != 200) throw LinkFetchError(QStringLiteral("the picture answered %1").arg(fetched.status));
    // Decoded away from the screens, by the same rules as contact photos.
    auto decoding = decodeOutsidePictureAway(fetched.body,
                                             OutsideRequest{cover, OutsideFit::cover, embedPictureLimits()});
    const OutsidePicture picture = co_await decoding;
    if (picture.image.isNull()) throw LinkFetchError(QStringLiteral("the picture could not be read"));
    co_return QImage(picture.image);
}

}  // namespace

Future<QImage> EmbedPictures::load(const QString& address, const QSize& cover)
{
    const PictureKey key{address, cover};
    KeptPictures& kept = KeptPictures::instance();
    if (std::optional<Future<QImage>> found = kept.find(key)) return *found;
    Future<QImage> picture = share(picturesLoad(address, cover));
    kept.put(key, picture);
    return picture;
}

void EmbedPictures::forgetKept()
{
    KeptPictures::instance().clear();
}

}  // namespace velan
