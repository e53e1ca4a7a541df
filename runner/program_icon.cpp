#include "program_icon.h"

#include <QDirIterator>
#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

namespace velan::host {

namespace {

// The icon's drawn sizes by their files. A size is decoded only when something asks for it (a window
// switcher, a task bar), and then as PNG outright: naming the format spares loading every image
// plugin to guess it, and no picture is held once handed out.
class ProgramIconEngine : public QIconEngine {
public:
    explicit ProgramIconEngine(QMap<int, QString> files) : m_files(std::move(files)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        if (m_files.isEmpty() || size.isEmpty()) return {};
        const int side = std::max(size.width(), size.height());
        // The smallest drawing at least as large, else the largest.
        auto it = m_files.lowerBound(side);
        if (it == m_files.end()) --it;
        QImageReader reader(it.value(), "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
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

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : m_files.keys()) sizes << QSize(side, side);
        return sizes;
    }

    QIconEngine* clone() const override { return new ProgramIconEngine(m_files); }
    QString key() const override { return QStringLiteral("velan-program"); }
    bool isNull() override { return m_files.isEmpty(); }

private:
    QMap<int, QString> m_files;
};

}  // namespace

QIcon programIcon()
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
    return QIcon(new ProgramIconEngine(std::move(files)));
}

}  // namespace velan::host
