#pragma once
// Videos: previews (facts and a first frame) and player windows. Every video is
// written to the per-process media folder first and removed when done with.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <optional>

class QWidget;

namespace velan::host {

class DeskVideo : public QObject {
    Q_OBJECT
public:
    static DeskVideo& shared();
    explicit DeskVideo(QObject* parent = nullptr);
    ~DeskVideo() override;

    // The file ending for an extension: itself in lower case when accepted, else "mp4".
    static QString ending(const QString& ext);
    // "<id>-<UUID>.<ending>".
    static QString fileName(qint64 id, const QString& ext);
    // The media folder: a file's place in it (made on demand), and the sweep of folders left behind.
    static std::optional<QString> place(const QString& name);
    static void sweep();
    // Writes the bytes owner-only into the media folder.
    static std::optional<QString> write(const QByteArray& data, qint64 id, const QString& ext);

    // Any thread. Never fails as a whole: what cannot be told is 0 or nothing.
    static QVariantMap preview(const QByteArray& data, qint64 id, const QString& ext);

    // Opens a player window; nothing, or a refusal text.
    QVariant play(const QByteArray& data, qint64 id, const QString& ext, const QString& title);

    // The player window's size for a video of `natural` size on a screen whose free area is `visible`.
    static QSize windowSize(QSizeF natural, std::optional<QSizeF> visible);

    // The open player windows, oldest first.
    QList<QWidget*> players() const;
    QString fileOf(QWidget* player) const;
    void closeAll();

    static constexpr int kPictureMost = 720;
    // The limits of pictures from outside, for what a video declares.
    static constexpr qint64 kPixelsMost = 50'000'000;
    static constexpr int kSideMost = 20'000;
    static constexpr int kJpegQuality = 82;

private:
    void closing(QWidget* window);

    struct Entry {
        QPointer<QWidget> window;
        QString file;
    };
    QList<Entry> m_playing;
};

}  // namespace velan::host
