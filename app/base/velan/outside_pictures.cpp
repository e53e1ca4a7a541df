#include "velan/outside_pictures.h"

#include "velan/alone_images.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace velan {

namespace {

bool outsideBytesAt(const QByteArray& bytes, qsizetype at, QByteArrayView wanted)
{
    return bytes.size() >= at + wanted.size() && QByteArrayView(bytes).sliced(at, wanted.size()) == wanted;
}

// The brands of an ISO media file that hold a HEIF still picture.
bool outsideHeifBrand(QByteArrayView brand)
{
    static constexpr const char* brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    return std::any_of(std::begin(brands), std::end(brands), [brand](const char* b) { return brand == b; });
}

void outsideCapAllocation()
{
    // Qt's cap is one number for the process; set once, before the first decode.
    static const bool capped = [] {
        QImageReader::setAllocationLimit(kOutsideAllocationMb);
        return true;
    }();
    Q_UNUSED(capped);
}

}  // namespace

OutsideFormat outsidePictureFormat(const QByteArray& bytes)
{
    if (outsideBytesAt(bytes, 0, "\xFF\xD8\xFF")) return OutsideFormat::jpeg;
    if (outsideBytesAt(bytes, 0, "\x89PNG\r\n\x1A\n")) return OutsideFormat::png;
    if (outsideBytesAt(bytes, 0, "GIF87a") || outsideBytesAt(bytes, 0, "GIF89a")) return OutsideFormat::gif;
    if (outsideBytesAt(bytes, 0, "RIFF") && outsideBytesAt(bytes, 8, "WEBP")) return OutsideFormat::webp;
    if (outsideBytesAt(bytes, 4, "ftyp") && bytes.size() >= 12 && outsideHeifBrand(QByteArrayView(bytes).sliced(8, 4)))
        return OutsideFormat::heif;
    return OutsideFormat::none;
}

QByteArray outsideFormatName(OutsideFormat format)
{
    switch (format) {
    case OutsideFormat::jpeg: return QByteArrayLiteral("jpeg");
    case OutsideFormat::png: return QByteArrayLiteral("png");
    case OutsideFormat::gif: return QByteArrayLiteral("gif");
    case OutsideFormat::webp: return QByteArrayLiteral("webp");
    case OutsideFormat::heif: return QByteArrayLiteral("heif");
    case OutsideFormat::none: break;
    }
    return {};
}

bool outsideFormatReadable(OutsideFormat format)
{
    if (format == OutsideFormat::none) return false;
    static const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    return readable.contains(outsideFormatName(format));
}

OutsidePicture decodeOutsidePicture(const QByteArray& bytes, const OutsideRequest& request)
{
    OutsidePicture out;
    if (bytes.isEmpty() || request.box.isEmpty()) return out;
    if (bytes.size() > request.limits.maxBytes) {
        out.why = OutsidePicture::tooLong;
        return out;
    }
    out.format = outsidePictureFormat(bytes);
    if (!outsideFormatReadable(out.format)) {
        out.why = OutsidePicture::notAllowed;
        return out;
    }
    outsideCapAllocation();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        out.why = OutsidePicture::unreadable;
        return out;
    }
    // The reader of the format the bytes begin as, and no other: Qt would otherwise
    // try every reader it has on bytes the named one refuses.
    QImageReader reader(&buffer, outsideFormatName(out.format));
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    QSize shown = reader.size();
    const OutsideLimits& limits = request.limits;
    // A picture that says it has no width or no height has nothing to show, and nothing to scale by.
    if (!shown.isValid() || shown.isEmpty() || shown.width() > limits.maxSide || shown.height() > limits.maxSide
        || qint64(shown.width()) * shown.height() > limits.maxPixels) {
        out.why = shown.isValid() && !shown.isEmpty() ? OutsidePicture::tooLarge : OutsidePicture::unreadable;
        return out;
    }
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned) shown.transpose();
    const QSize box = request.box;
    const double byWidth = double(box.width()) / shown.width();
    const double byHeight = double(box.height()) / shown.height();
    double scale = byWidth;
    if (request.fit == OutsideFit::cover) scale = std::max(byWidth, byHeight);
    if (request.fit == OutsideFit::contain) scale = std::min(byWidth, byHeight);
    // A covering picture is never a pixel short of its box.
    const auto side = [&](int length) {
        const double scaled = length * scale;
        return std::max(1, int(request.fit == OutsideFit::cover ? std::ceil(scaled - 1e-9) : std::lround(scaled)));
    };
    const QSize target(side(shown.width()), side(shown.height()));
    // Read scaled down where the reader does it alone (JPEG by its own scaler, which Qt takes below a
    // quality of 50); Qt's other readers would scale over Qt's global pool, so they are scaled after.
    const bool readerScales = out.format == OutsideFormat::jpeg || out.format == OutsideFormat::png;
    if (scale < 1 && !turned && readerScales) {
        reader.setScaledSize(target);
        if (out.format == OutsideFormat::jpeg) reader.setQuality(49);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        out.why = OutsidePicture::unreadable;
        return out;
    }
    if (image.size() != target) image = scaledAlone(image, target);
    if (request.fit == OutsideFit::cover) {
        image = image.copy((image.width() - box.width()) / 2, (image.height() - box.height()) / 2, box.width(),
                           box.height());
    } else if (request.fit == OutsideFit::width && image.height() > box.height()) {
        image = image.copy(0, (image.height() - box.height()) / 2, image.width(), box.height());
    }
    out.why = OutsidePicture::read;
    out.image = convertedAlone(image, QImage::Format_ARGB32_Premultiplied);
    out.natural = shown;
    return out;
}

QThreadPool& outsidePictureWorkers()
{
    // One pool per application object, which waits for its decodes as it goes.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // Two at a time: a flood of large pictures neither takes every core from the window nor holds
        // the memory of many decodes at once.
        pool->setMaxThreadCount(2);
    }
    return *pool;
}

Future<OutsidePicture> decodeOutsidePictureAway(QByteArray bytes, OutsideRequest request)
{
    Completer<OutsidePicture> completer;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        completer.complete(decodeOutsidePicture(bytes, request));
        return completer.future();
    }
    // The completer is touched on the event loop's thread only.
    outsidePictureWorkers().start([completer, bytes = std::move(bytes), request, app]() mutable {
        OutsidePicture decoded = decodeOutsidePicture(bytes, request);
        bytes = QByteArray();
        QMetaObject::invokeMethod(
            app, [completer, decoded = std::move(decoded)]() mutable { completer.complete(std::move(decoded)); },
            Qt::QueuedConnection);
    });
    return completer.future();
}

}  // namespace velan
