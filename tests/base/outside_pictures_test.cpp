// The one reader of pictures from outside: which formats it reads (known by
// their bytes), the limits it checks before decoding, the box it fits a picture
// to, and its answer from a worker thread.

#include "run_task.h"
#include "test_names.h"
#include "velan/outside_pictures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// The left half is red and the right half blue, so a test can tell from the edge pixels which part
// of the picture survived a cut. At the default 8 × 6 the red covers columns 0 to 3.
QImage sample(int width = 8, int height = 6)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill must cover the whole picture before the
    // red half is painted over it.
    image.fill(QColor(20, 120, 200));
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, QColor(240, 40, 40));
    return image;
}

// The sample written by Qt's own writer of `format`; empty when this Qt has none.
QByteArray written(const char* format, const QImage& image = sample())
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The write fails when Qt has no plugin for the format; the empty result is what the format
    // tests take as a reason to skip.
    if (!writer.write(image)) return {};
    return bytes;
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A one-pixel GIF: Qt has no writer for the format.
QByteArray gif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
}

quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xffffffff;
    for (char c : bytes) {
        crc ^= quint8(c);
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length counts the body alone, while the checksum covers the type and the body but not the
// length. Both numbers are big-endian, as PNG requires.
QByteArray pngChunk(const QByteArray& type, const QByteArray& body)
{
    char length[4];
    qToBigEndian(quint32(body.size()), length);
    char crc[4];
    qToBigEndian(crc32(type + body), crc);
    // The sizes are given because both arrays can hold zero bytes: a length of 13 starts with
    // three of them and would be cut to nothing as a C string.
    return QByteArray(length, 4) + type + body + QByteArray(crc, 4);
}

// A PNG whose header declares `width` × `height` and whose pixels are one empty chunk.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // Eight bytes for the two sides and five appended below make the 13 that an IHDR body must
    // have.
    QByteArray header(8, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header.append(hex("0806000000"));  // 8 bits, RGBA, no interlace
    // The chunks carry correct checksums, so the declared size is what a reader has to object to,
    // not a damaged header.
    return hex("89504e470d0a1a0a") + pngChunk("IHDR", header) + pngChunk("IDAT", hex("789c030000000001"))
           + pngChunk("IEND", {});
}

// The bytes come from a function so that each fixture is made inside its test and not while the
// table is initialised before main.
struct FormatCase {
    const char* name;
    std::function<QByteArray()> bytes;
    OutsidePicture::Why why;
};

class OutsideFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutsideFormats, AreReadOnlyFromTheAllowList)
{
    const QByteArray bytes = GetParam().bytes();
    // An empty array means skip, which is why the case called "nothing" holds one meaningless
    // byte: with no bytes at all it would never reach the decoder.
    if (bytes.isEmpty()) GTEST_SKIP() << "this Qt cannot write the fixture";
    // The box must be filled from either direction: the 8 × 6 samples shrink to it and the
    // one-pixel GIF grows to it.
    const OutsidePicture picture = decodeOutsidePicture(bytes, OutsideRequest{QSize(4, 4), OutsideFit::cover});
    EXPECT_EQ(picture.why, GetParam().why);
    EXPECT_EQ(picture.image.isNull(), GetParam().why != OutsidePicture::read);
    if (GetParam().why == OutsidePicture::read) {
        EXPECT_EQ(picture.image.size(), QSize(4, 4));
    }
}

// notAllowed is the answer for bytes that match no readable format on the list, unreadable for
// bytes that start like one but cannot be read as it. The side of 20'001 is paired with a height
// of 2, only 40'002 pixels in all, so the limit on a side has to catch it and not the pixel count.
const FormatCase kFormats[] = {
    {"JPEG", [] { return written("jpeg"); }, OutsidePicture::read},
    {"PNG", [] { return written("png"); }, OutsidePicture::read},
    {"GIF", [] { return gif(); }, OutsidePicture::read},
    {"WebP", [] { return written("webp"); }, OutsidePicture::read},
    {"SVG",
     [] {
         // A complete, drawable SVG, so the refusal comes from its format and not from broken
         // content.
         return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"6\">"
                           "<circle cx=\"4\" cy=\"3\" r=\"3\" fill=\"red\"/></svg>");
     },
     OutsidePicture::notAllowed},
    {"SVG after a PNG signature",
     [] { return hex("89504e470d0a1a0a") + "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"; },
     OutsidePicture::unreadable},
    {"TIFF", [] { return written("tiff"); }, OutsidePicture::notAllowed},
    {"BMP", [] { return written("bmp"); }, OutsidePicture::notAllowed},
    {"XPM", [] { return written("xpm"); }, OutsidePicture::notAllowed},
    {"ICNS", [] { return written("icns"); }, OutsidePicture::notAllowed},
    {"ICO", [] { return written("ico"); }, OutsidePicture::notAllowed},
    {"WBMP", [] { return written("wbmp"); }, OutsidePicture::notAllowed},
    {"PPM", [] { return written("ppm"); }, OutsidePicture::notAllowed},
    {"MNG", [] { return hex("8a4d4e470d0a1a0a0000001c4d48445200000008000000060000000100000001"); },
     OutsidePicture::notAllowed},
    {"PSD", [] { return QByteArray("8BPS") + hex("0001000000000000000300000006000000080008"); },
     OutsidePicture::notAllowed},
    {"TGA", [] { return hex("000002000000000000000000080006002000") + QByteArray(8 * 6 * 4, '\x7f'); },
     OutsidePicture::notAllowed},
    {"HEIF without a reader in this Qt",
     [] {
         // With a HEIF reader present the expected answer would no longer hold, so the empty array
         // makes the test skip.
         if (outsideFormatReadable(OutsideFormat::heif)) return QByteArray();
         return hex("0000001866747970686569630000000068656963") + QByteArray(16, '\0');
     },
     OutsidePicture::notAllowed},
    {"nothing", [] { return QByteArray("\xff"); }, OutsidePicture::notAllowed},
    {"a JPEG cut after its signature", [] { return written("jpeg").left(3); }, OutsidePicture::unreadable},
    {"a PNG declaring a hundred thousand pixels square", [] { return pngDeclaring(100'000, 100'000); },
     OutsidePicture::tooLarge},
    {"a PNG declaring a side past the limit", [] { return pngDeclaring(20'001, 2); }, OutsidePicture::tooLarge},
    {"a GIF declaring a side of nothing",
     [] { return QByteArray::fromBase64("R0lGODlhAP8AAAAAACwAAAAAAAAsAAAAAAEAAQAAAgJEAQA7"); },
     OutsidePicture::unreadable},
};

INSTANTIATE_TEST_SUITE_P(Formats, OutsideFormats, ::testing::ValuesIn(kFormats),
                         velan::test::NamedBy<&FormatCase::name>());

TEST(OutsidePictures, TheFormatIsKnownByTheBytesAlone)
{
    EXPECT_EQ(outsidePictureFormat(written("png")), OutsideFormat::png);
    EXPECT_EQ(outsidePictureFormat(written("jpeg")), OutsideFormat::jpeg);
    EXPECT_EQ(outsidePictureFormat(gif()), OutsideFormat::gif);
    if (const QByteArray webp = written("webp"); !webp.isEmpty()) {
        EXPECT_EQ(outsidePictureFormat(webp), OutsideFormat::webp);
    }
    // The length is passed because the literal contains zeros and would otherwise end after RIFF.
    // Other kinds of file share that opening, so the name at bytes 8 to 11 has to be checked too.
    EXPECT_EQ(outsidePictureFormat(QByteArray("RIFF\0\0\0\0WAVE", 12)), OutsideFormat::none);
    // This input and the next share their first eight bytes; only the four after them tell the
    // formats apart.
    EXPECT_EQ(outsidePictureFormat(hex("0000001866747970686569630000")), OutsideFormat::heif);
    EXPECT_EQ(outsidePictureFormat(hex("000000186674797069736f6d0000")), OutsideFormat::none);  // an MP4
}

TEST(OutsidePictures, TheLimitsHoldBeforeAnythingIsDecoded)
{
    const QByteArray png = written("png", sample(40, 30));
    OutsideRequest request{QSize(10, 10), OutsideFit::cover};
    // One below the picture's 1200 pixels. The limits are put back to their defaults before the
    // next check, so each refusal has a single cause.
    request.limits.maxPixels = 40 * 30 - 1;
    EXPECT_EQ(decodeOutsidePicture(png, request).why, OutsidePicture::tooLarge);
    request.limits = OutsideLimits{};
    // Only the width of 40 breaks this limit; the height of 30 is within it.
    request.limits.maxSide = 39;
    EXPECT_EQ(decodeOutsidePicture(png, request).why, OutsidePicture::tooLarge);
    request.limits = OutsideLimits{};
    request.limits.maxBytes = png.size() - 1;
    EXPECT_EQ(decodeOutsidePicture(png, request).why, OutsidePicture::tooLong);
    // A limit equal to the size still passes: the bound is inclusive.
    request.limits.maxBytes = png.size();
    EXPECT_EQ(decodeOutsidePicture(png, request).why, OutsidePicture::read);
    // A default QSize is invalid, so there is no box to fit to, and that has its own answer even
    // for a good picture.
    EXPECT_EQ(decodeOutsidePicture(png, OutsideRequest{QSize(), OutsideFit::cover}).why, OutsidePicture::empty);
}

struct FitCase {
    const char* name;
    OutsideFit fit;
    QSize box;
    QSize shown;
};

class OutsideFits : public ::testing::TestWithParam<FitCase> {};

// The sample is 40 × 20, red on its left half and blue on its right.
TEST_P(OutsideFits, ScaleAndCutToTheBox)
{
    const OutsidePicture picture = decodeOutsidePicture(written("png", sample(40, 20)),
                                                        OutsideRequest{GetParam().box, GetParam().fit});
    ASSERT_EQ(picture.why, OutsidePicture::read);
    EXPECT_EQ(picture.image.size(), GetParam().shown);
    // natural keeps the size of the source, whatever the box made of the image.
    EXPECT_EQ(picture.natural, QSize(40, 20));
    EXPECT_EQ(picture.image.format(), QImage::Format_ARGB32_Premultiplied);
    const QImage& image = picture.image;
    // Both colours must survive every fit. For the 10 × 10 cover the picture is scaled to 20 × 10,
    // and a cut taken from one end would leave a single colour. The thresholds leave room for
    // smoothing.
    EXPECT_GT(qRed(image.pixel(0, image.height() / 2)), 200);
    EXPECT_GT(qBlue(image.pixel(image.width() - 1, image.height() / 2)), 150);
}

// Worked from 40 × 20: covering 60 × 60 scales by 3 to 120 × 60 and cuts the width. Fitting the
// width of 20 gives 20 × 10, cut to 6 in the lower box but not padded in the box of 50. Containing
// in 10 × 10 scales by a quarter to 10 × 5.
INSTANTIATE_TEST_SUITE_P(Fits, OutsideFits,
                         ::testing::Values(FitCase{"cover a square", OutsideFit::cover, QSize(10, 10), QSize(10, 10)},
                                           FitCase{"cover larger", OutsideFit::cover, QSize(60, 60), QSize(60, 60)},
                                           FitCase{"width cut to height", OutsideFit::width, QSize(20, 6),
                                                   QSize(20, 6)},
                                           FitCase{"width whole", OutsideFit::width, QSize(20, 50), QSize(20, 10)},
                                           FitCase{"contain", OutsideFit::contain, QSize(10, 10), QSize(10, 5)}),
                         velan::test::NamedBy<&FitCase::name>());

TEST(OutsidePictures, AwayFromTheCallerTheAnswerComesOnTheEventLoop)
{
    const Future<OutsidePicture> decoded = decodeOutsidePictureAway(written("png", sample(40, 20)),
                                                                    OutsideRequest{QSize(10, 10), OutsideFit::cover});
    bool answered = false;
    decoded.onReady([&] { answered = true; });
    // Even if the worker has already finished, the callback needs a turn of the event loop, which
    // this thread has not yet given it.
    EXPECT_FALSE(answered);
    velan::test::waitUntil([&] { return answered; });
    EXPECT_EQ(decoded.peek().image.size(), QSize(10, 10));

    // A refusal also arrives as an ordinary result with its reason, so the caller reads why and
    // has no exception to catch.
    const Future<OutsidePicture> refused = decodeOutsidePictureAway(QByteArray("<svg/>"),
                                                                    OutsideRequest(QSize(10, 10)));
    velan::test::waitUntil([&] { return refused.isReady(); });
    EXPECT_EQ(refused.peek().why, OutsidePicture::notAllowed);
}

}  // namespace
