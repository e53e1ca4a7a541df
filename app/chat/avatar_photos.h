#pragma once
// People's photos as the painted views draw them (the message list's bubbles,
// the conversation list's rows): one shared, bounded cache of decoded photos,
// keyed by the photo's uri and the side in device pixels. Each is asked of the
// phone once (one whose fetch failed again after a while), decoded on a worker
// thread within the avatar's picture limits,
// scaled to cover the square and cut to a circle. Until one is ready, and when
// none can be had, the views draw the initials.
//
//     if (!paintAvatarPhoto(painter, circle, person)) paintInitials(...);
//
// The widget the painter draws on is repainted when the photo arrives.

#include "core/model.h"
#include "velan/future.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace velan {

class AvatarPhotos : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<Future<std::optional<QByteArray>>(const QString& uri)>;

    // Photos kept, ready or known to be missing; one on its way is never dropped.
    static constexpr qsizetype kDefaultMost = 256;
    // A photo whose fetch failed (the phone away, say) is asked again no sooner than this.
    static constexpr qint64 kRetryMs = 60'000;

    // The app's photos, fetched through `Sms`.
    static AvatarPhotos& instance();
    explicit AvatarPhotos(Fetch fetch, qsizetype most = kDefaultMost, QObject* parent = nullptr);

    // The photo of `uri` covering a square of `side` device pixels, cut to a circle;
    // a null image while it is on its way or when there is none. Asks for what is not
    // known yet; `shownIn` is repainted when it arrives.
    QImage photo(const QString& uri, int side, QWidget* shownIn = nullptr);

    qsizetype kept() const { return m_entries.size(); }
    // Photos asked of the phone, for tests.
    int fetches() const { return m_fetches; }

Q_SIGNALS:
    // The photo of `uri` is ready or known to be missing.
    void changed(const QString& uri);

private:
    struct Entry {
        enum State { loading, missing, ready };
        State state = loading;
        QImage image;
        quint64 used = 0;
        qint64 retryAt = -1;  // a failed fetch: when it may be asked again (monotonic ms)
        QList<QPointer<QWidget>> waiting;
    };
    void start(const QString& uri, int side, const QString& key);
    void finish(const QString& key, const QString& uri, QImage image, bool failed = false);
    void trim();

    Fetch m_fetch;
    qsizetype m_most;
    quint64 m_clock = 0;
    int m_fetches = 0;
    QHash<QString, Entry> m_entries;
};

// The photo of `person` for a circle `side` logical pixels across on what `painter`
// draws on, or a null image; asks for it as `paintAvatarPhoto` does.
QImage avatarPhotoFor(QPainter& painter, double side, const Person& person,
                      AvatarPhotos& photos = AvatarPhotos::instance());

// Draws the photo of `person` in `circle` when it is ready and returns true; else
// asks for it (repainting the widget painted on when it comes) and returns false.
bool paintAvatarPhoto(QPainter& painter, const QRectF& circle, const Person& person,
                      AvatarPhotos& photos = AvatarPhotos::instance());

}  // namespace velan
