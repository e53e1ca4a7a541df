#pragma once
// Pictures of messages, fetched by part id through `Sms.part`, decoded on a
// worker thread by the one reader of outside pictures within size and allocation
// limits, scaled for the size they are shown at (device pixels) and kept in a
// bounded cache, least recently used dropped first. A picture that arrives announces itself with `changed`.
//
//     const PictureShown shown = MessagePictures::instance().picture(part, bound, PictureFit::cover);
//     if (shown.state == PictureShown::ready) painter.drawImage(box, shown.image);

#include "velan/future.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <functional>
#include <optional>

namespace velan {

enum class PictureFit {
    cover,    // as wide as the bound, cut to its height when taller
    contain,  // inside the bound, whole
};

struct PictureShown {
    enum State {
        loading,  // the bytes or the decoded picture are on their way
        missing,  // the phone gave no bytes
        broken,   // the bytes are no picture this program can show
        ready,
    };
    State state = loading;
    QImage image;   // device pixels; set when ready
    QSize natural;  // the picture's own size as the file declares it; set when ready
};

class MessagePictures : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<Future<std::optional<QByteArray>>(qint64 part)>;

    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;      // a part's file
    static constexpr qint64 kMaxPixels = 50'000'000;           // as the file declares them
    static constexpr int kMaxSide = 20'000;
    static constexpr qint64 kDefaultBudget = 96 * 1024 * 1024; // decoded pixels kept
    static constexpr qint64 kClosedBudget = 1024 * 1024;       // kept once a thread's view went, the last shown always

    // The app's pictures, fetched through `Sms`.
    static MessagePictures& instance();
    explicit MessagePictures(Fetch fetch, qint64 budgetBytes = kDefaultBudget, QObject* parent = nullptr);

    // What is known of the part decoded for `bound` now; starts fetching and
    // decoding what is not known yet.
    PictureShown picture(qint64 part, const QSize& bound, PictureFit fit);
    // What is known now, without asking for anything (layouts of rows out of view).
    PictureShown peek(qint64 part, const QSize& bound, PictureFit fit) const;
    // Announces the part again from the event loop, for a view that found it
    // ready without having heard of it.
    void announce(qint64 part);
    // A view of a thread went: what it showed is kept only within `keep` bytes, the least
    // recently used let go first, for a thread opened again soon.
    void letGo(qint64 keep = kClosedBudget);

    // Decodes on the calling thread, never the UI thread: none when the bytes are
    // empty, past a limit or no picture of a format read from outside.
    // `natural` receives the declared size.
    static QImage decode(const QByteArray& bytes, const QSize& bound, PictureFit fit, QSize* natural = nullptr);

    qint64 heldBytes() const { return m_held; }
    // Decodes finished, for tests.
    int decodes() const { return m_decodes; }

Q_SIGNALS:
    // A picture of this part is ready, missing or broken.
    void changed(qint64 part);

private:
    struct Entry {
        PictureShown shown;
        quint64 used = 0;
    };
    static QString keyOf(qint64 part, const QSize& bound, PictureFit fit);
    void start(qint64 part, const QSize& bound, PictureFit fit, const QString& key);
    void finish(const QString& key, qint64 part, PictureShown shown);
    void trim(qint64 budget);

    Fetch m_fetch;
    qint64 m_budget;
    qint64 m_held = 0;
    quint64 m_clock = 0;
    int m_decodes = 0;
    QHash<QString, Entry> m_entries;
};

}  // namespace velan
