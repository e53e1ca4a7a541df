// Draws the screen effects' sprite pictures at build time, as WebP, from the
// emoji of the packaged colour emoji font and the pinned Lucide drawings:
//
//   velan_effect_art LIST EMOJI_FONT LUCIDE_ICONS OUT
//
// Each line of LIST names an effect, a file ("h1" hero still, "a1" hero strip
// of 6 frames, "p1" particle), a source ("emoji:🌙" or
// "lucide:star:#stroke[:#fill]") and, for strips, a motion (pulse, wobble,
// wave, swing, twinkle). OUT/<effect>-<file>.webp is written for each line.

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr int kHeroCell = 160;     // heroes are drawn at most 148 pixels
constexpr int kParticleCell = 72;  // particles at most 62
constexpr int kStripFrames = 6;

struct ArtLine {
    QString effect;
    QString file;
    QString source;
    QString motion;
};

void fail(const QString& text)
{
    std::fprintf(stderr, "velan_effect_art: %s\n", qPrintable(text));
    std::exit(1);
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect inked(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage emojiPicture(const QString& family, const QString& text)
{
    // Drawn large, then cut to its ink, so every emoji fills its cell alike.
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QFont font(family);
    font.setPixelSize(160);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.drawText(canvas.rect(), Qt::AlignCenter, text);
    painter.end();
    const QRect ink = inked(canvas);
    if (ink.isEmpty()) fail(QStringLiteral("the emoji font draws nothing for %1").arg(text));
    return canvas.copy(ink);
}

QImage lucidePicture(const QString& icons, const QStringList& parts)
{
    if (parts.size() < 3 || parts.at(2).isEmpty())
        fail(QStringLiteral("lucide needs a name and a colour: %1").arg(parts.join(QLatin1Char(':'))));
    QFile file(QDir(icons).filePath(parts.at(1) + QStringLiteral(".svg")));
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("no Lucide drawing %1").arg(parts.at(1)));
    QString svg = QString::fromUtf8(file.readAll());
    svg.replace(QStringLiteral("stroke=\"currentColor\""), QStringLiteral("stroke=\"%1\"").arg(parts.at(2)));
    if (parts.size() > 3)
        svg.replace(QStringLiteral("fill=\"none\""), QStringLiteral("fill=\"%1\"").arg(parts.at(3)));
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) fail(QStringLiteral("Lucide drawing %1 does not read").arg(parts.at(1)));
    QImage canvas(240, 240, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(canvas.rect()));
    painter.end();
    const QRect ink = inked(canvas);
    if (ink.isEmpty()) fail(QStringLiteral("Lucide drawing %1 draws nothing").arg(parts.at(1)));
    return canvas.copy(ink);
}

// `picture` fitted into a square cell of `cell` pixels, `fill` of it, turned
// and scaled about `pivot` (fractions of the cell).
void place(QPainter& painter, const QImage& picture, QRectF cell, double fill, double scale, double angle,
           QPointF pivot)
{
    const double fit = cell.width() * fill / std::max(picture.width(), picture.height());
    const QSizeF size(picture.width() * fit, picture.height() * fit);
    const QPointF turn(cell.left() + pivot.x() * cell.width(), cell.top() + pivot.y() * cell.height());
    painter.save();
    painter.setClipRect(cell);
    painter.translate(turn);
    painter.rotate(angle * 180 / M_PI);
    painter.scale(scale, scale);
    painter.translate(-turn);
    painter.drawImage(QRectF(cell.center() - QPointF(size.width() / 2, size.height() / 2), size), picture);
    painter.restore();
}

QImage still(const QImage& picture, int cell)
{
    QImage out(cell, cell, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    place(painter, picture, QRectF(0, 0, cell, cell), 0.92, 1, 0, {0.5, 0.5});
    return out;
}

QImage strip(const QImage& picture, int cell, const QString& motion)
{
    QImage out(cell * kStripFrames, cell, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int frame = 0; frame < kStripFrames; ++frame) {
        // One period over the strip, so it loops without a jump.
        const double wave = std::sin(2 * M_PI * frame / kStripFrames);
        const QRectF box(frame * cell, 0, cell, cell);
        double scale = 1, angle = 0, opacity = 1, fill = 0.78;
        QPointF pivot(0.5, 0.5);
        if (motion == QLatin1String("pulse")) {
            scale = 1 + 0.08 * wave;
        } else if (motion == QLatin1String("wobble")) {
            angle = 0.16 * wave;
        } else if (motion == QLatin1String("wave")) {
            // Turned about the wrist, the fingers swing wide: drawn smaller to stay in the cell.
            angle = 0.38 * wave;
            pivot = {0.5, 0.78};
            fill = 0.64;
        } else if (motion == QLatin1String("swing")) {
            angle = 0.22 * wave;
            pivot = {0.5, 0.1};
        } else if (motion == QLatin1String("twinkle")) {
            scale = 1 + 0.1 * wave;
            opacity = 0.8 + 0.2 * wave;
        } else {
            fail(QStringLiteral("unknown motion %1").arg(motion));
        }
        painter.setOpacity(opacity);
        place(painter, picture, box, fill, scale, angle, pivot);
    }
    return out;
}

QList<ArtLine> readList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) fail(QStringLiteral("cannot read %1").arg(path));
    QList<ArtLine> lines;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        // Colours begin with "#" too: only whole lines are comments.
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3) fail(QStringLiteral("expected effect, file and source: %1").arg(line));
        lines.append({parts.at(0), parts.at(1), parts.at(2), parts.value(3)});
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: velan_effect_art LIST EMOJI_FONT LUCIDE_ICONS OUT\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int font = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    const QStringList families = QFontDatabase::applicationFontFamilies(font);
    if (families.isEmpty()) fail(QStringLiteral("cannot load the emoji font %1").arg(argv[2]));
    const QString icons = QString::fromLocal8Bit(argv[3]);
    const QDir out(QString::fromLocal8Bit(argv[4]));
    if (!QDir().mkpath(out.path())) fail(QStringLiteral("cannot make %1").arg(out.path()));

    for (const ArtLine& line : readList(QString::fromLocal8Bit(argv[1]))) {
        const QStringList source = line.source.split(QLatin1Char(':'));
        QImage picture;
        if (source.first() == QLatin1String("emoji") && source.size() == 2)
            picture = emojiPicture(families.first(), source.at(1));
        else if (source.first() == QLatin1String("lucide"))
            picture = lucidePicture(icons, source);
        else
            fail(QStringLiteral("unknown source %1").arg(line.source));

        const QChar kind = line.file.at(0);
        QImage art;
        if (kind == QLatin1Char('a'))
            art = strip(picture, kHeroCell, line.motion);
        else if (kind == QLatin1Char('h'))
            art = still(picture, kHeroCell);
        else if (kind == QLatin1Char('p'))
            art = still(picture, kParticleCell);
        else
            fail(QStringLiteral("unknown file kind %1").arg(line.file));

        const QString path = out.filePath(line.effect + QLatin1Char('-') + line.file + QStringLiteral(".webp"));
        QImageWriter writer(path, "webp");
        writer.setQuality(88);
        if (!writer.write(art)) fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    }
    return 0;
}
