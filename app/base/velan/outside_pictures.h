#pragma once
// Pictures from outside (a message's picture parts, contact photos, the pictures
// of link previews, pictures picked as chat backgrounds) are read by this one
// function, never by a bare QImageReader:
//
//   - only JPEG, PNG, GIF (its first frame), WebP and, when Qt can read it, HEIF,
//     known by their first bytes and never by a name or a type someone gave;
//     every other reader Qt carries (SVG, TIFF, MNG, ICNS, TGA, PSD, XPM, BMP…)
//     is large, slow on crafted input or both, and is never reached;
//   - the length of the bytes and the size the picture declares are checked
//     before a pixel is decoded, and what one decode may allocate is capped;
//   - the picture is read scaled down for the box it is shown in where the
//     format allows.
//
// Decoding takes long for a large picture: `decodeOutsidePictureAway` runs it on
// a worker thread and answers on the event loop; the UI thread never calls
// `decodeOutsidePicture` on bytes from outside.
//
//     OutsideRequest request{QSize(side, side), OutsideFit::cover};
//     const Future<OutsidePicture> decoded = decodeOutsidePictureAway(bytes, request);
//     decoded.onReady([decoded] { if (!decoded.hasFailed()) show(decoded.peek()->image); });

#include "velan/future.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace velan {

enum class OutsideFormat { none, jpeg, png, gif, webp, heif };

// The format the bytes begin as, among those read from outside; `none` for any other.
OutsideFormat outsidePictureFormat(const QByteArray& bytes);
// Qt's name of the format's reader ("jpeg", "png", "gif", "webp", "heif").
QByteArray outsideFormatName(OutsideFormat format);
// Whether this build of Qt reads the format at all (HEIF needs a plugin Qt may lack).
bool outsideFormatReadable(OutsideFormat format);

struct OutsideLimits {
    qint64 maxBytes = 32 * 1024 * 1024;
    qint64 maxPixels = 50'000'000;  // as the file declares them, before decoding
    int maxSide = 20'000;
};

// What one decode may allocate, in MiB, whatever else set Qt's cap before.
inline constexpr int kOutsideAllocationMb = 256;

enum class OutsideFit {
    cover,    // scaled to cover the whole box and cut to it, centred
    width,    // as wide as the box, cut to its height (centred) when taller
    contain,  // inside the box, whole
};

struct OutsideRequest {
    OutsideRequest() = default;
    explicit OutsideRequest(QSize box, OutsideFit fit = OutsideFit::cover, OutsideLimits limits = {})
        : box(box), fit(fit), limits(limits)
    {}

    QSize box;  // device pixels
    OutsideFit fit = OutsideFit::cover;
    OutsideLimits limits;
};

struct OutsidePicture {
    enum Why {
        read,        // `image` holds the picture
        empty,       // no bytes, or an empty box
        tooLong,     // more bytes than the limits allow
        notAllowed,  // no format read from outside, or one this Qt cannot read
        tooLarge,    // the declared size is past the limits
        unreadable,  // the reader failed
    };
    Why why = empty;
    QImage image;   // premultiplied ARGB, device pixels
    QSize natural;  // the picture's own size, turned as it is shown
    OutsideFormat format = OutsideFormat::none;
};

// On the calling thread: only from a worker, or with bytes that are the program's own.
OutsidePicture decodeOutsidePicture(const QByteArray& bytes, const OutsideRequest& request);
// On a worker thread, answered from the event loop; never fails (a refusal is in `why`).
Future<OutsidePicture> decodeOutsidePictureAway(QByteArray bytes, OutsideRequest request);

}  // namespace velan
