// Work of the program beside Qt's global thread pool, which the raster engine
// waits on for the window's fills: large pictures are decoded, scaled and
// converted without handing parts of themselves to that pool, and the window's
// fills do not wait for the program's own pools however full they are.

#include "held_pool.h"
#include "run_task.h"
#include "test_names.h"
#include "velan/alone_images.h"
#include "velan/outside_pictures.h"
#include "velan/own_pools.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace velan;

namespace {

// A large picture with something in it to scale: stripes, and a translucent half.
QImage aloneStriped(QSize size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(QColor(30, 90, 160));
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 50) painter.fillRect(x, 0, 20, size.height(), QColor(200, 40, 40));
    // Source mode stores the colour as given, alpha 128 included, instead of blending it over what
    // is there. The upper half therefore ends up plain translucent green, and the stripes remain
    // only in the lower half.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, size.width(), size.height() / 2, QColor(0, 200, 0, 128));
    return image;
}

// Encodes in memory; an empty array means the writer failed, which the WebP case reads as a format
// this Qt cannot write.
QByteArray aloneWritten(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return {};
    return bytes;
}

struct AloneCase {
    const char* name;
    std::function<QImage()> work;  // on a thread of its own, while Qt's pool is held
    QSize size;                    // what it gives
};

// Built on the first call and kept for the later ones, so the cases share one picture of twelve
// million pixels.
const QImage& aloneLarge()
{
    static const QImage image = aloneStriped(QSize(4000, 3000), QImage::Format_ARGB32);
    return image;
}

QImage aloneDecoded(const char* format, QSize box, OutsideFit fit)
{
    // JPEG has no alpha channel, so that picture goes in as RGB32; the other formats keep the
    // translucent half. The encoding is part of the work and runs on the worker thread too.
    const QByteArray bytes = aloneWritten(
        QString::fromLatin1(format) == u"jpeg" ? aloneLarge().convertToFormat(QImage::Format_RGB32) : aloneLarge(),
        format);
    return decodeOutsidePicture(bytes, OutsideRequest(box, fit)).image;
}

// The sizes follow from the 4:3 source. 480 by 360 has the same shape, so covering it crops
// nothing; fitting inside 2560 by 1440 is limited by the height, which gives 1440 * 4 / 3 = 1920
// across.
const AloneCase kAloneCases[] = {
    {"JpegForABubble", [] { return aloneDecoded("jpeg", QSize(480, 360), OutsideFit::cover); }, QSize(480, 360)},
    {"PngForABubble", [] { return aloneDecoded("png", QSize(480, 360), OutsideFit::cover); }, QSize(480, 360)},
    {"WebpForABubble", [] { return aloneDecoded("webp", QSize(480, 360), OutsideFit::cover); }, QSize(480, 360)},
    {"PngForTheViewer", [] { return aloneDecoded("png", QSize(2560, 1440), OutsideFit::contain); }, QSize(1920, 1440)},
    {"ScaledDown", [] { return scaledAlone(aloneLarge(), QSize(1920, 1440)); }, QSize(1920, 1440)},
    {"ScaledUp", [] { return scaledAlone(aloneLarge().copy(0, 0, 1000, 800), QSize(3000, 2400)); }, QSize(3000, 2400)},
    {"Converted", [] { return convertedAlone(aloneLarge(), QImage::Format_ARGB32_Premultiplied); }, QSize(4000, 3000)},
};

class AloneWork : public ::testing::TestWithParam<AloneCase> {};

TEST_P(AloneWork, EndsWhileQtsGlobalPoolIsHeld)
{
    const AloneCase& c = GetParam();
    if (QString::fromLatin1(c.name).startsWith(u"Webp")
        && aloneWritten(QImage(8, 8, QImage::Format_RGB32), "webp").isEmpty())
        GTEST_SKIP() << "this Qt cannot write WebP";
    (void)aloneLarge();
    // The shared picture has to exist before the pool is held, because painting it is itself a
    // large fill that Qt may split over that pool.
    test::HeldPool held(test::HeldPool::qtsGlobalPool());
    std::atomic<bool> done = false;
    QImage result;
    std::thread worker([&] {
        result = c.work();
        // Set after the result is stored, so a true value means the work has ended; the result
        // itself is read only after the join.
        done = true;
    });
    test::waitUntil([&] { return done.load(); }, 60'000, "the work");
    // Asked before the release below, as it tells whether the hold had already ended without it.
    const bool byItself = held.wentByItself();
    // The release comes before the join, or work stuck on the pool would block the join. The join
    // in turn precedes the assertions, since a fatal one returns at once and a thread still
    // joinable ends the process when destroyed.
    held.letGo();
    worker.join();
    EXPECT_FALSE(byItself) << "the work waited for Qt's global pool";
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(result.size(), c.size);
    EXPECT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
}

INSTANTIATE_TEST_SUITE_P(Cases, AloneWork, ::testing::ValuesIn(kAloneCases), test::NamedBy<&AloneCase::name>());

// What the scaler gives, against what the picture holds: each case a picture, a size, and colours the
// scaled picture must hold at points of its own.
struct AloneScaleCase {
    const char* name;
    std::function<QImage()> picture;
    QSize size;
    QList<std::pair<QPoint, QColor>> colours;
};

// The left colour replaces the right one instead of blending with it, so a translucent left half
// keeps exactly its own alpha.
QImage aloneHalves(QSize size, QColor left, QColor right)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(right);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, size.width() / 2, size.height(), left);
    return image;
}

// Squares of two by two pixels: (0,0) is black, (2,0) white, (2,2) black again. Any aligned block
// of four by four holds eight pixels of each.
QImage aloneChecks(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x / 2 + y / 2) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

// The expected colours can be worked out by hand. Checks shrink by four, so a pixel averages eight
// black and eight white ones to about 128. Halves shrink by ten, so column 99 covers source
// columns 990 to 999, all still red. Enlarged twice, column 399 has its centre at 199.75 in the
// source, a quarter of the way from the last black centre (199.5) to the first white one (200.5),
// hence 64; column 400 lies three quarters along, hence 191.
const AloneScaleCase kAloneScaleCases[] = {
    {"HalvesKeepTheirSides",
     [] { return aloneHalves(QSize(2000, 1000), Qt::red, Qt::blue); },
     QSize(200, 100),
     {{QPoint(10, 50), Qt::red}, {QPoint(190, 50), Qt::blue}, {QPoint(99, 0), Qt::red}}},
    {"FineChecksAverageToGrey",
     [] { return aloneChecks(QSize(1600, 1200)); },
     QSize(400, 300),
     {{QPoint(0, 0), QColor(128, 128, 128)}, {QPoint(200, 150), QColor(128, 128, 128)}}},
    {"TranslucencyStaysPremultiplied",
     [] { return aloneHalves(QSize(1200, 900), QColor(255, 0, 0, 64), Qt::transparent); },
     QSize(120, 90),
     {{QPoint(10, 10), QColor(255, 0, 0, 64)}, {QPoint(110, 10), Qt::transparent}}},
    {"EnlargedSmoothly",
     [] { return aloneHalves(QSize(400, 400), Qt::black, Qt::white); },
     QSize(800, 800),
     {{QPoint(100, 100), Qt::black},
      {QPoint(700, 100), Qt::white},
      {QPoint(399, 400), QColor(64, 64, 64)},
      {QPoint(400, 400), QColor(191, 191, 191)}}},
};

class AloneScales : public ::testing::TestWithParam<AloneScaleCase> {};

TEST_P(AloneScales, HoldWhatThePictureHolds)
{
    const AloneScaleCase& c = GetParam();
    const QImage scaled = scaledAlone(c.picture(), c.size);
    // Fatal, because the points below are only meaningful in a picture of the expected size.
    ASSERT_EQ(scaled.size(), c.size);
    for (const auto& [at, colour] : c.colours) {
        // Gives the colour with alpha divided out again, so translucent red reads as full red at
        // alpha 64 if the scaling kept it premultiplied.
        const QColor got = scaled.pixelColor(at);
        // Two steps of slack per channel for rounding in scaling and premultiplying.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        // Where full transparency is expected, only alpha is compared, as the other channels then
        // show nothing.
        EXPECT_TRUE(near(got.alpha(), colour.alpha())
                    && (colour.alpha() == 0
                        || (near(got.red(), colour.red()) && near(got.green(), colour.green())
                            && near(got.blue(), colour.blue()))))
            << "at " << at.x() << "," << at.y() << ": " << got.name(QColor::HexArgb).toStdString() << " for "
            << colour.name(QColor::HexArgb).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AloneScales, ::testing::ValuesIn(kAloneScaleCases),
                         test::NamedBy<&AloneScaleCase::name>());

// The window's fills on the UI thread while slow jobs take every thread of every pool of the program:
// the fill, which Qt splits over its global pool, ends while they still wait.
TEST(OwnPools, AFillOfTheWindowDoesNotWaitForThem)
{
    QThreadPool* pools[] = {&ownPool(OwnPool::reads), &ownPool(OwnPool::media), &ownPool(OwnPool::slow),
                            &outsidePictureWorkers()};
    // A precondition of the test: if one of these were Qt's global pool, holding it would stall
    // the fill itself.
    for (QThreadPool* pool : pools) EXPECT_NE(pool, &test::HeldPool::qtsGlobalPool());
    std::vector<std::unique_ptr<test::HeldPool>> held;
    for (QThreadPool* pool : pools) held.push_back(std::make_unique<test::HeldPool>(*pool, 30'000));
    QImage window(1200, 900, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::white);
    QPainter painter(&window);
    painter.fillRect(window.rect(), QColor(20, 40, 200, 128));
    // Ends the painting before the holds are asked about, so the whole fill lies within the time
    // they are checked for.
    painter.end();
    for (const auto& one : held) EXPECT_FALSE(one->wentByItself()) << "the fill waited for the program's jobs";
    // A translucent fill over opaque white stays opaque: 128 + 255 * 127 / 255 = 255.
    EXPECT_EQ(window.pixelColor(600, 450).alpha(), 255);
}

}  // namespace
