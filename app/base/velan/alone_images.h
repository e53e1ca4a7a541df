#pragma once
// Image work for the program's workers that never hands parts of itself to Qt's
// global thread pool. Qt's smooth scaling and many of its conversions split a
// large picture over that pool and wait for it; the raster engine waits on the
// same pool for the window's fills, so a worker scaling a large picture there
// would hold the window. These do the same work on the calling thread alone.
//
//     const QImage shown = scaledAlone(decoded, QSize(480, 360));  // on a worker

#include <QImage>
#include <QSize>

namespace velan {

// The picture in `format` (no palette formats), converted a band of rows at a time.
QImage convertedAlone(const QImage& image, QImage::Format format);
// The picture scaled smoothly to exactly `size` (its aspect ratio is the caller's), premultiplied ARGB:
// averaged over the source pixels each one covers when smaller, interpolated when larger.
QImage scaledAlone(const QImage& image, QSize size);

}  // namespace velan
