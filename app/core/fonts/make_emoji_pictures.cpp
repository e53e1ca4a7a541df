// Draws emoji pictures for a colour bitmap font at build time, from SVG drawings or
// other pictures, each fitted into a square of ART pixels centred on a WIDTH by
// HEIGHT transparent canvas and written as PNG:
//
//   velan_emoji_pictures LIST WIDTH HEIGHT ART
//
// Each line of LIST is "source<TAB>output". One process draws them all: starting a
// process per emoji would cost more than drawing them.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>

namespace {

QImage drawn(const QString& source, QSize canvas, int art)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square((canvas.width() - art) / 2.0, (canvas.height() - art) / 2.0, art, art);
    if (source.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer svg(source);
        if (!svg.isValid()) return {};
        QSizeF size = svg.viewBoxF().size();
        if (size.isEmpty()) size = QSizeF(svg.defaultSize());
        if (size.isEmpty()) return {};
        QRectF box(QPointF(), size.scaled(square.size(), Qt::KeepAspectRatio));
        box.moveCenter(square.center());
        svg.render(&painter, box);
    } else {
        QImageReader reader(source);
        const QImage picture = reader.read();
        if (picture.isNull()) return {};
        QRectF box(QPointF(), QSizeF(picture.size()).scaled(square.size(), Qt::KeepAspectRatio));
        box.moveCenter(square.center());
        painter.drawImage(box, picture);
    }
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LIST WIDTH HEIGHT ART\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QSize canvas(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    const int art = QString::fromLocal8Bit(argv[4]).toInt();
    if (canvas.isEmpty() || art <= 0) {
        std::fprintf(stderr, "the sizes must be positive\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QTextStream lines(&list);
    int failed = 0;
    while (!lines.atEnd()) {
        const QStringList parts = lines.readLine().split(QLatin1Char('\t'));
        if (parts.size() != 2) continue;
        const QImage image = drawn(parts[0], canvas, art);
        QImageWriter writer(parts[1], "png");
        writer.setQuality(0);  // the most compression: the font is compiled into the program
        if (image.isNull() || !writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
            std::fprintf(stderr, "cannot draw %s\n", qPrintable(parts[0]));
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
