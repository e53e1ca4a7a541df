// Pictures from outside through the program's one reader of them, with the
// limits it has in the program: whatever the bytes, a picture of the box's size
// or a refusal, within the allocation cap, and never a reader outside the
// allowed formats. The first byte picks the box and the fit.

#include "fuzz_support.h"
#include "velan/outside_pictures.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velan;
    fuzz::needApplication();
    if (size == 0) return 0;
    const int pick = data[0];
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const OutsideFit fits[] = {OutsideFit::cover, OutsideFit::width, OutsideFit::contain};
    OutsideRequest request;
    request.box = QSize(8 + (pick & 0x0f) * 8, 8 + ((pick >> 4) & 0x07) * 8);
    request.fit = fits[(pick >> 7) % 2 == 0 ? 0 : 1 + (pick & 1)];
    // The message pictures' limits, with fewer pixels: a run has 2 GiB for everything.
    request.limits.maxPixels = 16'000'000;
    const OutsidePicture picture = decodeOutsidePicture(bytes, request);
    if ((picture.why == OutsidePicture::read) == picture.image.isNull()) std::abort();
    if (picture.why == OutsidePicture::read) {
        if (picture.format == OutsideFormat::none) std::abort();
        if (picture.image.width() > request.box.width() || picture.image.height() > request.box.height()) std::abort();
        if (request.fit == OutsideFit::cover && picture.image.size() != request.box) std::abort();
    }
    return 0;
}
