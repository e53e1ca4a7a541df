#include "program_icon.h"

#include "velan/own_pools.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

namespace velan::host {

namespace {

constexpr int kLargestHandedSide = 256;

// A drawing of the icon, as PNG outright: naming the format spares loading every image plugin to
// guess it.
QImage readDrawing(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The icon's drawn sizes by their files. A size is decoded only when something asks for it (a window
// switcher, a task bar), unless it was read ahead, and no picture is held once handed out.
class ProgramIconEngine : public QIconEngine {
public:
    explicit ProgramIconEngine(QMap<int, QString> files, QMap<int, QImage> readAhead = {})
        : m_files(std::move(files)), m_readAhead(std::move(readAhead))
    {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        if (m_files.isEmpty() || size.isEmpty()) return {};
        const int side = std::max(size.width(), size.height());
        // The smallest drawing at least as large, else the largest.
        auto it = m_files.lowerBound(side);
        if (it == m_files.end()) --it;
        QImage image = m_readAhead.take(it.key());
        if (image.isNull()) image = readDrawing(it.value());
        if (image.isNull()) return {};
        if (image.size() != size) image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        if (m_files.isEmpty()) return {};
        const int largest = m_files.lastKey();
        return size.boundedTo(QSize(largest, largest));
    }

    // The sizes the window system is handed, each time the icon is set: the larger drawings are the
    // desktop's own to draw from the installed icon, and each would send megabytes to the X server
    // while the window waits.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : m_files.keys())
            if (side <= kLargestHandedSide) sizes << QSize(side, side);
        return sizes;
    }

    QIconEngine* clone() const override { return new ProgramIconEngine(m_files, m_readAhead); }
    QString key() const override { return QStringLiteral("velan-program"); }
    bool isNull() override { return m_files.isEmpty(); }

private:
    QMap<int, QString> m_files;
    QMap<int, QImage> m_readAhead;  // each handed out once
};

QMap<int, QString> drawnFiles()
{
    static const QRegularExpression sized(QStringLiteral("/(\\d+)x\\1/"));
    QMap<int, QString> files;
    QDirIterator drawn(QStringLiteral(":/icons/hicolor"), {QStringLiteral("velan-desktop.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (drawn.hasNext()) {
        const QString path = drawn.next();
        const QRegularExpressionMatch m = sized.match(path);
        if (m.hasMatch()) files.insert(m.captured(1).toInt(), path);
    }
    return files;
}

}  // namespace

void programIconAway(QObject* context, std::function<void(QIcon)> then)
{
    QCoreApplication* app = QCoreApplication::instance();
    QMap<int, QString> files = drawnFiles();
    if (!app) {
        then(QIcon(new ProgramIconEngine(std::move(files))));
        return;
    }
    // Decoding every size at once would hold the window; the answer reaches `then` on the event
    // loop, and only while `context` is there.
    ownPool(OwnPool::slow)
        .start([app, files = std::move(files), guard = QPointer<QObject>(context), then = std::move(then)]() mutable {
            QMap<int, QImage> read;
            for (auto it = files.cbegin(); it != files.cend() && it.key() <= kLargestHandedSide; ++it)
                if (QImage image = readDrawing(it.value()); !image.isNull()) read.insert(it.key(), std::move(image));
            QMetaObject::invokeMethod(
                app,
                [files = std::move(files), read = std::move(read), guard, then = std::move(then)]() mutable {
                    if (guard) then(QIcon(new ProgramIconEngine(std::move(files), std::move(read))));
                },
                Qt::QueuedConnection);
        });
}

}  // namespace velan::host
