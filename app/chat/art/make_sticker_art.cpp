// Draws the app's stickers at build time, as WebP, from the emoji of the
// packaged colour emoji font:
//
//   velan_sticker_art LIST EMOJI_FONT OUT
//
// Each line of LIST names a pack, a sticker, an emoji and an optional caption.
// A sticker is the emoji with a white cut line around it and a soft shadow
// under it, the caption in bold white-edged letters across its foot.
// OUT/<pack>/<sticker>.webp is written for each line.

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

// The side of the finished square in pixels. A full-size emoji leaves (256 - 176) / 2 = 40 pixels
// on each side, which holds the cut line and the shadow beyond it.
constexpr int kSide = 256;
constexpr int kEmoji = 176;
constexpr int kCut = 7;  // the white line around the emoji

// Ends the whole program with status 1, so callers need no path for going on after a failure.
// Stickers written before that point stay on disk.
[[noreturn]] void stickerFail(const QString& text)
{
    std::fprintf(stderr, "velan_sticker_art: %s\n", qPrintable(text));
    std::exit(1);
}

struct StickerLine {
    QString pack;
    QString name;
    QString emoji;
    QString caption;
};

// Reads the whole list before `main` draws anything, so a malformed line stops the run before the
// first sticker is written.
QList<StickerLine> stickerList(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) stickerFail(QStringLiteral("cannot read %1").arg(file));
    QTextStream text(&in);
    text.setEncoding(QStringConverter::Utf8);
    QList<StickerLine> lines;
    while (!text.atEnd()) {
        const QString line = text.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Runs of spaces count as one separator, so a caption comes back with single spaces: "cats
        // wave X Hi   there" gives the pack "cats", the name "wave", the emoji "X" and the caption
        // "Hi there".
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3) stickerFail(QStringLiteral("a sticker needs a pack, a name and an emoji: %1").arg(line));
        // With just three parts, `mid(3)` is empty and so is the caption, which `stickerDraw`
        // takes as no caption.
        lines.append({parts.at(0), parts.at(1), parts.at(2), parts.mid(3).join(QLatin1Char(' '))});
    }
    return lines;
}

// The emoji alone, fitted into a kEmoji square.
QImage stickerEmoji(const QString& family, const QString& emoji)
{
    // Larger than the 160 pixel font size both ways, so that the glyph has slack around it and its
    // real edges can be measured.
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QFont font(family);
    font.setPixelSize(160);
    QPainter p(&canvas);
    p.setFont(font);
    p.drawText(canvas.rect(), Qt::AlignCenter, emoji);
    p.end();
    // The bounds start inside out, so the first pixel with ink sets all four. If none has ink,
    // `right` is still -1, which is how an empty drawing is recognised below.
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) > 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) stickerFail(QStringLiteral("the emoji font draws nothing for %1").arg(emoji));
    // A QRect made from two points includes both, so the last inked column and row are kept.
    // Cutting to the ink first centres the sticker by what is seen, not by font metrics; ink of
    // 160 by 120 becomes 176 by 132.
    return canvas.copy(QRect(QPoint(left, top), QPoint(right, bottom)))
        .scaled(kEmoji, kEmoji, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// `shape` painted in one colour wherever it has ink.
QImage stickerTinted(const QImage& shape, const QColor& color)
{
    QImage out = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn multiplies the colour by the alpha already there: empty pixels stay empty, soft
    // edges stay soft, and a colour of alpha 40 gives at most 40.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

QImage stickerDraw(const QString& family, const StickerLine& line)
{
    const QImage emoji = stickerEmoji(family, line.emoji);
    QImage layer(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    // A caption lifts the emoji by 14 pixels: one 176 high then starts at y = 26 instead of 40.
    const QPoint at((kSide - emoji.width()) / 2, (kSide - emoji.height()) / 2 - (line.caption.isEmpty() ? 0 : 14));
    {
        // The braces end this painter before `layer` is tinted and drawn from below.
        QPainter p(&layer);
        p.drawImage(at, emoji);
        if (!line.caption.isEmpty()) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(44);
            font.setWeight(QFont::Black);
            QPainterPath text;
            const QFontMetrics metrics(font);
            const int width = metrics.horizontalAdvance(line.caption);
            // `addText` takes the baseline, here y = 230, which leaves 26 pixels for descenders,
            // cut line and shadow. The text is neither wrapped nor shrunk, so a caption has to fit
            // the sticker's width at this size.
            text.addText((kSide - width) / 2.0, kSide - 26.0, font, line.caption);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(text, QColor(0x3b, 0x2f, 0x8f));
        }
    }
    // The cut line: the whole shape grown by kCut in white.
    const QImage white = stickerTinted(layer, Qt::white);
    QImage sticker(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    sticker.fill(Qt::transparent);
    QPainter p(&sticker);
    // Each stamp is faint, but the 24 overlap: they add up to nearly black in the middle and thin
    // out towards the rim, which gives a soft edge without a blur.
    const QImage shadow = stickerTinted(layer, QColor(0, 0, 0, 40));
    for (int a = 0; a < 24; ++a) {
        const double angle = a * M_PI / 12;
        p.drawImage(QPointF(std::cos(angle) * kCut, std::sin(angle) * kCut + 4), shadow);
    }
    // Stamps the shape every 15 degrees on a circle of radius 7, with neighbours under 2 pixels
    // apart, so the outline looks continuous. Step 6 is 90 degrees, an offset of (0, 7); the
    // shadow's same step is at (0, 11). The white must follow the shadow and precede the coloured
    // layer, as each covers the one before.
    for (int a = 0; a < 24; ++a) {
        const double angle = a * M_PI / 12;
        p.drawImage(QPointF(std::cos(angle) * kCut, std::sin(angle) * kCut), white);
    }
    p.drawImage(0, 0, layer);
    p.end();
    return sticker;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: velan_sticker_art LIST EMOJI_FONT OUT\n");
        return 2;
    }
    // Must be set before the application object is built, which picks its platform then. Offscreen
    // lets the tool run on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int font = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    const QStringList families = QFontDatabase::applicationFontFamilies(font);
    // A font that fails to load has the id -1, which has no families, so this one check covers
    // both cases.
    if (families.isEmpty()) stickerFail(QStringLiteral("cannot load the emoji font %1").arg(argv[2]));
    const QDir out(QString::fromLocal8Bit(argv[3]));
    for (const StickerLine& line : stickerList(QString::fromLocal8Bit(argv[1]))) {
        if (!QDir().mkpath(out.filePath(line.pack))) stickerFail(QStringLiteral("cannot make %1").arg(line.pack));
        // Two lines with the same pack and name share a path, and the later one replaces the
        // earlier.
        const QString path = out.filePath(line.pack + QLatin1Char('/') + line.name + QStringLiteral(".webp"));
        QImageWriter writer(path, "webp");
        writer.setQuality(90);
        if (!writer.write(stickerDraw(families.first(), line)))
            stickerFail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    }
    return 0;
}
