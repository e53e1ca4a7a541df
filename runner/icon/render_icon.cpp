// Renders the program's icon to the freedesktop hicolor layout at build time:
// OUT/hicolor/NxN/apps/NAME.png for each size, and the SVG as scalable/apps/NAME.svg.
//
//   velan_icon_render ICON.svg OUT NAME 16 22 24 ...

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv)
{
    // argc counts the program name too, so 5 means the icon, the folder, the name and at least one
    // size.
    if (argc < 5) {
        std::fprintf(stderr, "usage: velan_icon_render ICON.svg OUT NAME SIZE...\n");
        return 2;
    }
    // The platform plugin is chosen while QGuiApplication is constructed, so this must come first;
    // offscreen lets a build machine without a display run it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "velan_icon_render: %s is not a drawing\n", argv[1]);
        return 1;
    }
    // Creates the folder when needed, since neither saving nor copying makes missing directories;
    // size 16 lands in hicolor/16x16/apps.
    auto place = [&](const QString& folder, const QString& file) {
        const QString dir = out.filePath(QStringLiteral("hicolor/%1/apps").arg(folder));
        QDir().mkpath(dir);
        return QDir(dir).filePath(file);
    };
    for (int i = 4; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        // toInt gives 0 for text that is no number, so such a size ends the run here; sizes
        // already written stay.
        if (size <= 0) return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting on the image must end before it is saved.
        painter.end();
        const QString file = place(QStringLiteral("%1x%1").arg(size), name + QStringLiteral(".png"));
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "velan_icon_render: could not write %s\n", qPrintable(file));
            return 1;
        }
    }
    const QString scalable = place(QStringLiteral("scalable"), name + QStringLiteral(".svg"));
    // QFile::copy refuses to overwrite, so a copy from an earlier build has to go first.
    QFile::remove(scalable);
    if (!QFile::copy(svg, scalable)) {
        std::fprintf(stderr, "velan_icon_render: could not write %s\n", qPrintable(scalable));
        return 1;
    }
    return 0;
}
