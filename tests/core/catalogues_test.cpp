// Message links, sticker packs and emoji sets.

#include "core/emoji_sets.h"
#include "core/message_link.h"
#include "core/stickers.h"
#include "run_task.h"
#include "test_names.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace velan;

namespace {

struct Found {
    qsizetype start;
    qsizetype end;
    QString url;
    bool operator==(const Found&) const = default;
};

// Keeps the finder's order, so a comparison checks the order of the links as well. No links gives
// an empty vector.
std::vector<Found> found(const QString& text)
{
    std::vector<Found> out;
    for (const MessageLink& link : MessageLink::find(text)) out.push_back({link.start(), link.end(), link.url()});
    return out;
}

std::ostream& operator<<(std::ostream& os, const Found& f)
{
    return os << "[" << f.start << "," << f.end << ") " << f.url.toStdString();
}

}  // namespace

TEST(MessageLinks, FindingAndCuttingLinks)
{
    struct Row {
        QString text;
        std::vector<Found> links;
    };
    const Row rows[] = {
        {"see https://example.com/page now", {{4, 28, "https://example.com/page"}}},
        // A bracketed part of the link keeps its closing bracket.
        {"https://en.example.org/wiki/Foo_(bar)", {{0, 37, "https://en.example.org/wiki/Foo_(bar)"}}},
        // A link written inside brackets loses the one that follows it.
        {"(https://example.com/a)", {{1, 22, "https://example.com/a"}}},
        {"[https://example.com/a] {https://example.com/b}",
         {{1, 22, "https://example.com/a"}, {25, 46, "https://example.com/b"}}},
        // A full stop and a straight closing quote are cut; a curly one is not.
        {"\"https://example.com.\"", {{1, 20, "https://example.com"}}},
        {"“https://example.com”", {{1, 21, "https://example.com”"}}},
        {"Go to https://example.com/?q=1!?;:,' ok", {{6, 30, "https://example.com/?q=1"}}},
        // "www." gets an address with the scheme, the span stays as written.
        {"at www.example.com.", {{3, 18, "https://www.example.com"}}},
        {"WWW.Example.com", {{0, 15, "https://WWW.Example.com"}}},
        {"HTTP://EXAMPLE.COM/X", {{0, 20, "HTTP://EXAMPLE.COM/X"}}},
        // Not web addresses.
        {"http://localhost:8080/x", {}},
        {"see https://intranet. now", {}},
        {"https://.example.com", {}},
        {"ftp://example.com/file", {}},
        {"just www. here", {}},
        {"nothing here", {}},
        {"two: http://a.io and https://b.io/x.", {{5, 16, "http://a.io"}, {21, 35, "https://b.io/x"}}},
        // White space of any kind ends a link.
        {QString("https://a.io") + QChar(0x00A0) + "more", {{0, 12, "https://a.io"}}},
        {"héllo https://exämple.de/ü", {{6, 26, "https://exämple.de/ü"}}},
    };
    // A failed row does not stop the loop, and the streamed text tells which row it was.
    for (const Row& row : rows) EXPECT_EQ(found(row.text), row.links) << row.text.toStdString();
}

namespace {

// Texts anyone can send, shaped to make a finder scan again and again: each is
// read in one pass, and what it finds is what a reader would.
struct HostileText {
    const char* name;
    // A maker instead of a string, so the table stays small and a text of several hundred thousand
    // characters is built when its own test asks for it.
    std::function<QString()> text;
    // Gets the text that was searched, so an end or url can be worked out from its length. Shapes
    // with a fixed answer ignore it.
    std::function<std::vector<Found>(const QString&)> links;
};

// Puts `times` copies of `unit` between `head` and `tail`. With a head of 24 characters and
// 400,000 brackets the result has 400,024.
QString repeated(const QString& head, const QString& unit, qsizetype times, const QString& tail = {})
{
    QString out = head;
    // The final length is known, so the loop can append without growing the buffer again and
    // again.
    out.reserve(head.size() + unit.size() * times + tail.size());
    for (qsizetype i = 0; i < times; ++i) out += unit;
    return out + tail;
}

// The whole text after `head` is one link, to its end.
std::vector<Found> wholeAfter(const QString& text, qsizetype head)
{
    // The end is the size of the text, so this expects that nothing at all is trimmed from the
    // link.
    return {{head, text.size(), text.mid(head)}};
}

class HostileLinkTexts : public ::testing::TestWithParam<HostileText> {};

// Nothing here measures time. A finder that starts over at each of 400,000 brackets would need
// about 80 billion steps, so it would show as a test that hangs, while a wrong cut fails the
// comparison.
TEST_P(HostileLinkTexts, AreReadInOnePass)
{
    const QString text = GetParam().text();
    EXPECT_EQ(found(text), GetParam().links(text));
}

// The first two rows are a pair: with no opening bracket in the link the closing ones are cut,
// while a single "(" in it keeps all 400,000. In "square brackets opened late" the one "[" is the
// second last character, and the link still runs to the end.
const HostileText kHostileTexts[] = {
    {"closing brackets after a link", [] { return repeated("see https://example.com/", ")", 400'000); },
     [](const QString&) {
         // 4 + 20 = 24, so the link stops at its slash.
         return std::vector<Found>{{4, 24, "https://example.com/"}};
     }},
    {"closing brackets the link opened", [] { return repeated("see https://example.com/(a", ")", 400'000); },
     [](const QString& text) { return wholeAfter(text, 4); }},
    {"punctuation and brackets of every kind", [] { return repeated("https://example.com/x", ".,;)]}'\"", 100'000); },
     [](const QString&) {
         // The unit holds closing marks and no opening one, so all 800,000 characters after the
         // 21st are cut.
         return std::vector<Found>{{0, 21, "https://example.com/x"}};
     }},
    {"square brackets opened late", [] { return repeated("https://example.com/x", "])", 100'000, "[]"); },
     [](const QString& text) { return wholeAfter(text, 0); }},
    {"opening brackets", [] { return repeated("https://example.com/", "([{", 100'000); },
     [](const QString& text) { return wholeAfter(text, 0); }},
    {"combining marks", [] { return repeated("https://example.com/a", QString(QChar(0x0301)), 500'000); },
     [](const QString& text) { return wholeAfter(text, 0); }},
    {"right to left marks",
     [] { return repeated("https://example.com/", QString(QChar(0x202E)) + QChar(0x05D0) + QChar(0x200F), 300'000); },
     [](const QString& text) { return wholeAfter(text, 0); }},
    {"emoji sequences",
     [] {
         // One sequence takes 8 UTF-16 units: two for each of the three characters above U+FFFF,
         // and one each for the joiner and the variation selector. A cut inside a pair would
         // change the end.
         return repeated("https://example.com/", QStringLiteral(u"\U0001F468\u200D\U0001F469\U0001F3FD\uFE0F"),
                         100'000);
     },
     [](const QString& text) { return wholeAfter(text, 0); }},
    {"digits", [] { return repeated({}, "0123456789", 100'000); }, [](const QString&) { return std::vector<Found>{}; }},
    {"link prefixes run together", [] { return repeated({}, "https://", 130'000); },
     [](const QString&) { return std::vector<Found>{}; }},
    {"bare www names", [] { return repeated({}, "www. ", 200'000); },
     [](const QString&) { return std::vector<Found>{}; }},
    // Past the most a text is read for, the rest stays plain text.
    {"a hundred thousand links", [] { return repeated({}, "https://a.bc ", 100'000); },
     [](const QString&) {
         // The unit is 13 characters, a link of 12 and a space, so link 2 covers 26 to 38.
         std::vector<Found> out;
         for (qsizetype i = 0; i < MessageLink::kMostCandidates; ++i)
             out.push_back({i * 13, i * 13 + 12, "https://a.bc"});
         return out;
     }},
    {"a hundred thousand bare names", [] { return repeated({}, "https://a ", 100'000, "https://b.io"); },
     [](const QString&) { return std::vector<Found>{}; }},
};

// Makes one test of each row, so a failing or hanging shape can be told from the others and run
// alone.
INSTANTIATE_TEST_SUITE_P(Shapes, HostileLinkTexts, ::testing::ValuesIn(kHostileTexts),
                         velan::test::NamedBy<&HostileText::name>());

}  // namespace

// openable judges one whole address instead of searching a text. A refusal is nullopt, not an
// empty string.
TEST(MessageLinks, OpenableAddresses)
{
    EXPECT_EQ(MessageLink::openable("www.example.com"), "https://www.example.com");
    EXPECT_EQ(MessageLink::openable("https://example.com:8443/a?b#c"), "https://example.com:8443/a?b#c");
    EXPECT_EQ(MessageLink::openable("https://example.com:port"), std::nullopt);
    EXPECT_EQ(MessageLink::openable("https://example..com"), std::nullopt);
    EXPECT_EQ(MessageLink::openable("mailto:ann@example.com"), std::nullopt);
    EXPECT_EQ(MessageLink::openable("example.com"), std::nullopt);
    EXPECT_EQ(MessageLink::openable(""), std::nullopt);
}

TEST(StickerPacks, TheAppsOwnPacksInTheirOrder)
{
    const QList<StickerPack> packs = velan::test::await(stickerPacks());
    QStringList ids, labels;
    for (const StickerPack& p : packs) {
        ids << p.id;
        labels << p.label;
        EXPECT_FALSE(p.pictures.isEmpty()) << p.id.toStdString();
        QStringList sorted = p.pictures;
        sorted.sort();
        // The order is that of a plain case-sensitive sort, in which capitals come before small
        // letters.
        EXPECT_EQ(p.pictures, sorted);
        for (const QString& path : p.pictures) {
            EXPECT_TRUE(path.startsWith("assets/stickers/" + p.id + "/")) << path.toStdString();
            // A null image means that the file is missing or that Qt has no decoder for it, so
            // this also fails when an image plugin is absent.
            EXPECT_FALSE(QImage(assetFile(path)).isNull()) << path.toStdString();
        }
    }
    // The packs come in a fixed order, not an alphabetical one, and the labels below follow the
    // same order.
    EXPECT_EQ(ids, (QStringList{"velan", "love", "party", "sweet", "mischief"}));
    EXPECT_EQ(labels, (QStringList{"Velan", "Love", "Party", "Sweet", "Mischief"}));
    EXPECT_TRUE(stickerPacks().sameAs(stickerPacks()));  // read once
}

TEST(StickerPacks, OnlyPicturesCountAndEmptyPacksAreDropped)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // What should become of them: notes.txt is no picture, party has just a gif and drops out, the
    // unknown folder is no known pack, and assets/other is not looked in. The one picture of sweet
    // lies a folder deeper and still counts.
    const QStringList files = {"assets/stickers/love/b.png",    "assets/stickers/love/B.webp",
                               "assets/stickers/love/a.webp",   "assets/stickers/love/notes.txt",
                               "assets/stickers/party/x.gif",   "assets/stickers/sweet/sub/c.png",
                               "assets/stickers/unknown/z.png", "assets/other/love/y.png"};
    for (const QString& f : files) {
        // Opening a file for writing does not create its folders, so they have to exist first.
        QDir(root.path()).mkpath(QFileInfo(f).path());
        QFile file(root.filePath(f));
        // Opening is enough to create the file. The pictures stay empty, which shows that the
        // packs are read by file name and not by content.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QList<StickerPack> packs = readStickerPacks(root.path());
    // The lines below index the list, so a wrong count has to stop the test here.
    ASSERT_EQ(packs.size(), 2);
    EXPECT_EQ(packs[0].id, "love");
    EXPECT_EQ(
        packs[0].pictures,
        (QStringList{"assets/stickers/love/B.webp", "assets/stickers/love/a.webp", "assets/stickers/love/b.png"}));
    EXPECT_EQ(packs[1].id, "sweet");

    EXPECT_TRUE(readStickerPacks(root.filePath("missing")).isEmpty());
}

TEST(StickerPacks, StickerNames)
{
    // The name joins the last folder and the file name up to its first dot, so "donut.png.webp"
    // becomes "donut". The folders before that are not needed, as the last line shows.
    EXPECT_EQ(stickerName("assets/stickers/love/heart.webp"), "love-heart");
    EXPECT_EQ(stickerName("assets/stickers/party/cake.png"), "party-cake");
    EXPECT_EQ(stickerName("assets/stickers/sweet/donut.png.webp"), "sweet-donut");
    EXPECT_EQ(stickerName("love/heart"), "love-heart");
}

TEST(EmojiSets, ChoicesAndTheSystemFallback)
{
    QStringList ids;
    for (const EmojiSet& set : emojiSets()) ids << set.id;
    EXPECT_EQ(ids, (QStringList{"system", "noto", "twemoji", "openmoji", "outline"}));

    EXPECT_EQ(emojiSet("twemoji").family, "Velan Emoji Twemoji");
    EXPECT_EQ(emojiSet("outline").description, "One colour, in the text's own ink.");
    // An unknown id and a null one get the same entry as "system", so a lookup always has a set to
    // return.
    for (const QString& id : {QString("nope"), QString(), QString("system")}) {
        const EmojiSet& set = emojiSet(id);
        EXPECT_EQ(set.id, "system");
        EXPECT_EQ(set.label, "This phone's");
        // The system set has no family, so code that dereferences the family must be sure that it
        // holds a shipped set.
        EXPECT_FALSE(set.family);
    }
}

// A sample as the emoji pane draws it: in the set's own family, nothing merged in from other fonts.
TEST(EmojiSets, EachShippedSetDrawsItsSampleInItsOwnFont)
{
    struct Case {
        const char* set;
        QString font;     // the shipped font the set's family stands for
        bool inTextsInk;  // one colour, the pen's; else the font's own colours
    };
    const QList<Case> cases{
        {"noto", "Noto Color Emoji", false},
        {"twemoji", "Velan Twemoji", false},
        {"openmoji", "Velan OpenMoji", false},
        {"outline", "Noto Emoji", true},
    };
    // A strongly coloured pen with a hue of about 217, so its pixels can be told from greys and,
    // within 12 degrees, from other hues.
    const QColor ink(20, 90, 200);
    for (const Case& c : cases) {
        // Loading comes before the QFont is made, because the family has to be known by the time
        // Qt looks it up.
        loadEmojiFont(emojiSet(c.set));
        EXPECT_TRUE(emojiFontLoaded(emojiSet(c.set))) << c.set;
        QFont font(*emojiSet(c.set).family);
        font.setPixelSize(48);
        // With merging on, Qt would take a missing glyph from another font and hide a gap in the
        // set.
        font.setStyleStrategy(QFont::NoFontMerging);
        // QFontInfo tells which font Qt really chose. "Velan Emoji Twemoji" must come out as
        // "Velan Twemoji"; a fallback would show another name.
        EXPECT_EQ(QFontInfo(font).family(), c.font) << c.set;
        for (const QString& emoji : {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F389")}) {
            QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(ink);
            painter.drawText(image.rect(), Qt::AlignCenter, emoji);
            painter.end();
            // drawn counts the pixels that are not paper. inInk counts those among them that are
            // nearly grey or close to the pen's hue.
            int drawn = 0, inInk = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor px = image.pixelColor(x, y);
                    if (px == Qt::white) continue;
                    ++drawn;
                    // The pen's hue, lighter or darker where it is blended with the paper.
                    if (px.hsvSaturation() < 40 || std::abs(px.hsvHue() - ink.hsvHue()) <= 12) ++inInk;
                }
            }
            // The image has 6,400 pixels, so more than a sixteenth must be covered, which a blank
            // picture cannot reach.
            EXPECT_GT(drawn, 400) << c.set << " draws " << emoji.toStdString();
            // A one-colour font must have all its pixels in the pen's hue. A colour font may have
            // some, such as grey outlines, but fewer than half: of 1,000 drawn pixels at most 499.
            if (c.inTextsInk)
                EXPECT_EQ(inInk, drawn) << c.set;
            else
                EXPECT_LT(inInk, drawn / 2) << c.set << " draws in its own colours";
        }
    }
}

namespace {

// An emoji drawn the way the emoji pane draws its samples: in the set's family alone.
QImage setEmojiPicture(const QString& setId, const QString& emoji)
{
    const EmojiSet& set = emojiSet(setId);
    loadEmojiFont(set);
    // The family is dereferenced unchecked, so the id must be that of a shipped set, not "system".
    QFont font(*set.family);
    font.setPixelSize(64);
    font.setStyleStrategy(QFont::NoFontMerging);
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, emoji);
    // Ends the painting before the image is returned, so no painter is still active on it.
    painter.end();
    return image;
}

// A picture cut to its ink and brought to one size, so pictures that fonts place and size differently
// compare by what they show.
QImage emojiInkSquare(const QImage& image)
{
    // Starts null. Uniting a null rectangle with another gives the other, so the first dark pixel
    // sets it and later ones widen it.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 232) ink |= QRect(x, y, 1, 1);
    // A blank picture gives a null image, which callers must test for.
    if (ink.isEmpty()) return {};
    // The proportions are given up: ink of 40 by 30 pixels also becomes 12 by 12. Smooth scaling
    // averages neighbouring pixels, so small differences at the edges weigh little.
    return image.copy(ink)
        .scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// The mean difference of two pictures' colours, 0 to 255.
double emojiPictureDistance(const QImage& a, const QImage& b)
{
    // A missing picture counts as entirely different, so a test that expects two pictures to
    // differ has to rule out null images first.
    if (a.isNull() || b.isNull()) return 255;
    double sum = 0;
    // Walks both pictures by the size of `a`, so they must be equally large, as the results of
    // emojiInkSquare are.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    }
    // Divides by channels times pixels. For 12 by 12 pictures that is 432, so a sum of 5,184 gives
    // a distance of 12.
    return sum / (3.0 * a.width() * a.height());
}

quint16 bigEndian16(const QByteArray& table, qsizetype at)
{
    // char may be signed, so without the casts a byte of 0x80 or more would turn negative and
    // spoil the result. The bytes 0x01 0x02 give 258.
    return quint16((quint8(table.at(at)) << 8) | quint8(table.at(at + 1)));
}

quint32 bigEndian32(const QByteArray& table, qsizetype at)
{
    // The upper half is widened before the shift, because a quint16 would be promoted to int and a
    // large value would overflow it.
    return (quint32(bigEndian16(table, at)) << 16) | bigEndian16(table, at + 2);
}

// The pinned Twemoji font's own art for an emoji of one glyph: its colour layers (COLR version 0) in
// their palette's colours (CPAL), drawn from the font's outlines without the program's made font.
QImage twemojiOwnArt(const QString& emoji)
{
    // Read straight from the font file at 64 pixels, the size setEmojiPicture uses.
    const QRawFont raw(QStringLiteral(VELAN_TWEMOJI_FONT), 64);
    if (!raw.isValid()) return {};
    const QList<quint32> glyphs = raw.glyphIndexesForString(emoji);
    const QByteArray colr = raw.fontTable("COLR"), cpal = raw.fontTable("CPAL");
    // The base records are looked up by one glyph, so an emoji that maps to several cannot be
    // drawn here. The sizes cover the header fields read below, the last of which ends at byte 11.
    if (glyphs.size() != 1 || colr.size() < 14 || cpal.size() < 14) return {};
    const quint16 bases = bigEndian16(colr, 2);
    const quint32 baseAt = bigEndian32(colr, 4), layerAt = bigEndian32(colr, 8);
    const quint32 coloursAt = bigEndian32(cpal, 8);
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Glyph outlines start on the baseline, so the origin goes left and low to leave room above
    // it. The exact place does not matter once the picture is cut to its ink.
    painter.translate(32, 96);
    for (quint16 i = 0; i < bases; ++i) {
        // A base record takes 6 bytes: the glyph, its first layer and the number of its layers.
        // Record 2 therefore starts 12 bytes after baseAt.
        const qsizetype at = baseAt + 6 * i;
        if (bigEndian16(colr, at) != glyphs.first()) continue;
        const quint16 first = bigEndian16(colr, at + 2), count = bigEndian16(colr, at + 4);
        // Layers are painted in the order of the table, later ones over earlier ones. Another
        // order would cover details.
        for (quint16 layer = first; layer < first + count; ++layer) {
            const quint16 glyph = bigEndian16(colr, layerAt + 4 * layer);
            const quint16 colour = bigEndian16(colr, layerAt + 4 * layer + 2);
            const qsizetype c = coloursAt + 4 * colour;
            // 0xFFFF stands for the text's own colour, black as the pen in setEmojiPicture. The
            // other colours are stored as blue, green, red and alpha, so red is read from c + 2.
            const QColor fill = colour == 0xFFFF ? QColor(Qt::black)
                                                 : QColor(quint8(cpal.at(c + 2)), quint8(cpal.at(c + 1)),
                                                          quint8(cpal.at(c)), quint8(cpal.at(c + 3)));
            painter.fillPath(raw.pathForGlyph(glyph), fill);
        }
    }
    painter.end();
    return image;
}

}  // namespace

TEST(EmojiSets, FourSetsDrawOneEmojiAsFourPicturesAndTwemojiAsItsOwnArt)
{
    for (const QString& emoji : {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F389")}) {
        const QStringList sets{"noto", "twemoji", "openmoji", "outline"};
        QList<QImage> pictures;
        for (const QString& set : sets) {
            pictures << emojiInkSquare(setEmojiPicture(set, emoji));
            // Has to stop the test: a null picture is 255 away from any other and would pass as
            // different below.
            ASSERT_FALSE(pictures.constLast().isNull()) << set.toStdString() << " draws nothing";
        }
        // Starting at a + 1 compares each pair once, six pairs for four sets.
        for (qsizetype a = 0; a < sets.size(); ++a)
            for (qsizetype b = a + 1; b < sets.size(); ++b)
                EXPECT_GT(emojiPictureDistance(pictures[a], pictures[b]), 12)
                    << sets[a].toStdString() << " and " << sets[b].toStdString() << " draw alike";

        const QImage art = emojiInkSquare(twemojiOwnArt(emoji));
        ASSERT_FALSE(art.isNull()) << "the pinned font has no layers for " << emoji.toStdString();
        // Index 1 is twemoji and 0 is noto, by their places in `sets`. Noto's limit grows with
        // this distance: if Twemoji is 4 away from its art, Noto must be more than 12 away.
        const double twemoji = emojiPictureDistance(pictures[1], art);
        EXPECT_LT(twemoji, 6) << "the Twemoji set draws its own art";
        EXPECT_GT(emojiPictureDistance(pictures[0], art), 3 * twemoji) << "Noto's picture is not Twemoji's";
    }
}
