/*
 * Blurs premultiplied images with a two-pass Gaussian, applies colour matrices and caches blurred
 * shadow masks. gaussianBlurred sends small deviations straight to blurFull, which runs
 * blurColumns into a scratch buffer and blurRowsInto back into the image; larger ones go through
 * reduced, then blurFull on the small copy, then enlargeInto. Both passes share weightedSum and
 * the integer weights from kernel. BlurMaskCache draws a rounded rectangle, blurs it by the same
 * route and stores it in the static cache behind masks(). The working buffers are thread-local and
 * keep old contents between calls, so each step must fill what it later reads.
 */
#include "components/blur.h"

#include <QCache>
#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace verrin {

namespace {

// Integer weights of a sampled Gaussian, summing to exactly 1 << 14 so that two
// taps fit a 16-bit multiply-add.
constexpr int weightBits = 14;

// Samples the bell curve out to three deviations on each side, but at least one pixel, so there
// are 2 × radius + 1 weights with the middle at index radius. A sigma of 2 gives radius 6 and 13
// weights. Sigma is a divisor here and must be above zero.
std::vector<int16_t> kernel(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<double> real(size_t(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        real[size_t(k + radius)] = std::exp(-(k * k) / (2 * sigma * sigma));
        total += real[size_t(k + radius)];
    }
    std::vector<int16_t> weights(real.size());
    int sum = 0;
    for (size_t i = 0; i < real.size(); ++i) {
        weights[i] = int16_t(std::lround(real[i] / total * (1 << weightBits)));
        sum += weights[i];
    }
    // Weights rounded one by one can miss 16384 by a little, which would darken or brighten flat
    // areas. The middle weight takes the difference, so an area of 200 stays 200: (200 × 16384 +
    // 8192) >> 14.
    weights[size_t(radius)] = int16_t(weights[size_t(radius)] + (1 << weightBits) - sum);  // rounding leftovers
    return weights;
}

// out[j] = Σ w[k] × rows[k][j] for j < n, rounded. Sixteen bytes at a time are
// summed over all taps in registers, two taps per 16-bit multiply-add.
void weightedSum(const uint8_t* const* rows, const int16_t* w, int taps, uint8_t* out, int n)
{
    // Both loops share j: the vector loop takes whole blocks of sixteen and the scalar loop the
    // rest, so n = 40 leaves bytes 32 to 39. They round alike, with half a unit added before the
    // shift, so the seam doesn't show.
    int j = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (weightBits - 1));
    for (; j + 16 <= n; j += 16) {
        __m128i acc0 = half, acc1 = half, acc2 = half, acc3 = half;
        for (int k = 0; k < taps; k += 2) {
            // The kernel has an odd number of taps, so the last round has no partner; a zero row
            // with a zero weight takes its place and nothing is read past the end of rows.
            const bool pair = k + 1 < taps;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + j));
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + j)) : zero;
            // Each 32-bit lane carries w[k] in its low half and w[k + 1] in its high half. The
            // samples are interleaved the same way below, so one multiply-add gives a × w[k] + b ×
            // w[k + 1]. The casts through uint16_t keep a sign bit out of the other half.
            const __m128i weights = _mm_set1_epi32(int(uint16_t(w[k])) | (pair ? int(uint32_t(uint16_t(w[k + 1])) << 16) : 0));
            const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
            const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(aLo, bLo), weights));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(aLo, bLo), weights));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(aHi, bHi), weights));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(aHi, bHi), weights));
        }
        // The accumulators hold bytes 0 to 3, 4 to 7, 8 to 11 and 12 to 15, so packing them in
        // this order puts the bytes back where they came from.
        const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(acc0, weightBits), _mm_srai_epi32(acc1, weightBits));
        const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(acc2, weightBits), _mm_srai_epi32(acc3, weightBits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; j < n; ++j) {
        int32_t acc = 1 << (weightBits - 1);
        for (int k = 0; k < taps; ++k) acc += w[k] * rows[k][j];
        out[j] = uint8_t(acc >> weightBits);
    }
}

// Memory the passes reuse from call to call: fresh pages cost more than the blur.
std::vector<uint8_t>& scratch(int which, size_t bytes)
{
    // One blurFull uses all three at once, so they can't share a slot: 0 is the zero row, 1 the
    // result of the column pass, 2 the widened row. A buffer only grows, and growing may move it,
    // so a pointer into a slot must not be kept across a later call for the same slot.
    thread_local std::vector<uint8_t> buffers[3];
    std::vector<uint8_t>& b = buffers[which];
    if (b.size() < bytes) b.resize(bytes);
    return b;
}

// Down the columns into `dst` (width × 4 bytes a row): every output row is a
// weighted sum of input rows.
void blurColumns(const QImage& src, uint8_t* dst, const std::vector<int16_t>& weights, BlurEdge edge)
{
    const int width = src.width(), height = src.height();
    const int radius = int(weights.size() / 2);
    std::vector<uint8_t>& zeroRow = scratch(0, size_t(width) * 4);
    std::fill_n(zeroRow.data(), size_t(width) * 4, uint8_t(0));
    const uint8_t* zero = zeroRow.data();
    std::vector<const uint8_t*> rows(weights.size());
    const uint8_t* base = src.constBits();
    const qsizetype stride = src.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        for (int k = -radius; k <= radius; ++k) {
            // Rows outside the image are replaced by pointer, without copying pixels. With radius
            // 2 and y = 0, rows −2 and −1 become the zero row for Transparent and row 0 for Clamp.
            int row = y + k;
            if (row < 0 || row >= height) {
                if (edge == BlurEdge::Transparent) {
                    rows[size_t(k + radius)] = zero;
                    continue;
                }
                row = std::clamp(row, 0, height - 1);
            }
            rows[size_t(k + radius)] = base + row * stride;
        }
        weightedSum(rows.data(), weights.data(), int(weights.size()), dst + size_t(y) * width * 4, width * 4);
    }
}

// Along the rows of `src` into the image: each row is widened by the kernel's radius
// on both sides, and the taps are the widened row shifted by whole pixels.
void blurRowsInto(const uint8_t* src, QImage& image, const std::vector<int16_t>& weights, BlurEdge edge)
{
    const int width = image.width(), height = image.height();
    const int radius = int(weights.size() / 2);
    uint8_t* wide = scratch(2, size_t(width + 2 * radius) * 4).data();
    std::fill_n(wide, size_t(width + 2 * radius) * 4, uint8_t(0));
    std::vector<const uint8_t*> rows(weights.size());
    // Tap k starts k pixels into the widened row. For output pixel x the middle tap then reads
    // position radius + x, which is source pixel x, and the others its neighbours.
    for (size_t k = 0; k < weights.size(); ++k) rows[k] = wide + k * 4;
    uint8_t* base = image.bits();
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = src + size_t(y) * width * 4;
        std::memcpy(wide + radius * 4, line, size_t(width) * 4);
        // The margins need new edge pixels for every line, since each line has its own. For
        // Transparent they keep the zeros from the fill above, because the copy of the line
        // doesn't reach them.
        if (edge == BlurEdge::Clamp) {
            for (int x = 0; x < radius; ++x) {
                std::memcpy(wide + x * 4, line, 4);
                std::memcpy(wide + (radius + width + x) * 4, line + (width - 1) * 4, 4);
            }
        }
        weightedSum(rows.data(), weights.data(), int(weights.size()), base + y * image.bytesPerLine(), width * 4);
    }
}

void blurFull(QImage& image, double sigma, BlurEdge edge)
{
    const auto weights = kernel(sigma);
    // The column pass writes to a buffer of its own and has read the whole image before the row
    // pass overwrites it. Writing straight into the image would feed blurred rows back into the
    // sums of later ones.
    uint8_t* vertical = scratch(1, size_t(image.width()) * image.height() * 4).data();
    blurColumns(image, vertical, weights, edge);
    blurRowsInto(vertical, image, weights, edge);
}

// Averages f × f blocks into a copy with `pad` more pixels on every side, where the
// blur can spread; outside the image counts as transparent or as the edge. `f` is 2, 4 or 8.
QImage reduced(const QImage& image, int f, int pad, BlurEdge edge)
{
    const int w = image.width(), h = image.height();
    // Rounded up, so a partial block at the right or bottom still gets a pixel: w = 10 with f = 4
    // gives sw = 3, and the last block has only 2 columns.
    const int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
    const int shift = f == 2 ? 2 : f == 4 ? 4 : 6;  // log2(f × f)
    QImage out(sw + 2 * pad, sh + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // Column sums of one band of f rows, one 16-bit sum per byte (at most 8 × 255).
    thread_local std::vector<uint16_t> sumsBuffer;
    // Sized for whole blocks, so it may be wider than the image. The columns past the image stay
    // at the zero that each band starts with.
    if (sumsBuffer.size() < size_t(sw) * f * 4) sumsBuffer.resize(size_t(sw) * f * 4);
    uint16_t* sums = sumsBuffer.data();
    const int n = w * 4;
    for (int sy = 0; sy < sh; ++sy) {
        std::fill_n(sums, size_t(sw) * f * 4, uint16_t(0));
        const int rows = std::min(f, h - sy * f);
        for (int y = sy * f; y < sy * f + rows; ++y) {
            const uint8_t* in = image.constScanLine(y);
            int j = 0;
#ifdef __SSE2__
            const __m128i zero = _mm_setzero_si128();
            for (; j + 16 <= n; j += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
                auto* s0 = reinterpret_cast<__m128i*>(sums + j);
                auto* s1 = reinterpret_cast<__m128i*>(sums + j + 8);
                _mm_storeu_si128(s0, _mm_add_epi16(_mm_loadu_si128(s0), _mm_unpacklo_epi8(bytes, zero)));
                _mm_storeu_si128(s1, _mm_add_epi16(_mm_loadu_si128(s1), _mm_unpackhi_epi8(bytes, zero)));
            }
#endif
            for (; j < n; ++j) sums[j] = uint16_t(sums[j] + in[j]);
        }
        auto* out8 = reinterpret_cast<uint8_t*>(out.scanLine(sy + pad)) + pad * 4;
        for (int sx = 0; sx < sw; ++sx) {
            const int cols = std::min(f, w - sx * f);
            const uint16_t* block = sums + size_t(sx) * f * 4;
            uint32_t total[4] = {0, 0, 0, 0};
            for (int k = 0; k < cols; ++k)
                for (int c = 0; c < 4; ++c) total[c] += block[k * 4 + c];
            // For Transparent a partial block is still divided by f × f, so its missing pixels
            // count as zero. With f = 4, two columns of 255 over four rows sum to 2040, and (2040
            // + 8) >> 4 is 128. For Clamp the sum is divided by the 8 pixels present and stays
            // 255.
            if (edge == BlurEdge::Transparent || (rows == f && cols == f)) {
                // f × f is a power of two: rounding and dividing is a shift.
                for (int c = 0; c < 4; ++c) out8[sx * 4 + c] = uint8_t((total[c] + (1u << (shift - 1))) >> shift);
            } else {
                const uint32_t count = uint32_t(rows * cols);
                for (int c = 0; c < 4; ++c) out8[sx * 4 + c] = uint8_t((total[c] + count / 2) / count);
            }
        }
    }
    // The sides come first and whole rows after them, so the rows copied to the top and bottom
    // already carry their side padding and the corners are filled too.
    if (edge == BlurEdge::Clamp) {
        for (int y = pad; y < pad + sh; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
            for (int x = 0; x < pad; ++x) line[x] = line[pad];
            for (int x = pad + sw; x < sw + 2 * pad; ++x) line[x] = line[pad + sw - 1];
        }
        for (int y = 0; y < pad; ++y) std::memcpy(out.scanLine(y), out.constScanLine(pad), size_t(out.width()) * 4);
        for (int y = pad + sh; y < sh + 2 * pad; ++y)
            std::memcpy(out.scanLine(y), out.constScanLine(pad + sh - 1), size_t(out.width()) * 4);
    }
    return out;
}

// Bilinear resampling of the reduced image (with its padding) back onto the full
// grid; `image` receives the full-size pixels from `origin` on. Each reduced row is
// first widened to the full width once (16 bits a byte: at most 255 × 256), then
// every output row mixes the two widened rows it lies between.
void enlargeInto(const QImage& small, QImage& image, int f, int pad, QPoint origin)
{
    const int w = image.width(), h = image.height();
    const int n = w * 4;
    std::vector<int> x0(static_cast<size_t>(w));
    std::vector<uint16_t> fx(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        // Maps pixel centres from one grid to the other, hence both halves. With f = 2, pad = 10
        // and origin 0, x = 0 gives 9.75: x0 is 9 and fx is 192, so three quarters come from pixel
        // 10. With f at 2, 4 or 8 the fraction is a multiple of 1/16, so fx is exact and stays
        // below 256.
        const double pos = (x + origin.x() + 0.5) / f - 0.5 + pad;
        x0[size_t(x)] = int(std::floor(pos));
        fx[size_t(x)] = uint16_t(std::lround((pos - x0[size_t(x)]) * 256));
    }
    // Two widened rows, kept while output rows fall between them.
    thread_local std::vector<uint16_t> widenedBuffer;
    if (widenedBuffer.size() < size_t(n) * 2) widenedBuffer.resize(size_t(n) * 2);
    uint16_t* rows[2] = {widenedBuffer.data(), widenedBuffer.data() + n};
    // −1 marks an empty slot; it is lower than any real row, so empty slots are filled first.
    int widenedFrom[2] = {-1, -1};
    const auto widen = [&](int sy, uint16_t* out) {
        const uint8_t* in = small.constScanLine(sy);
        int x = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; x + 2 <= w; x += 2) {
            __m128i mixed[2];
            for (int i = 0; i < 2; ++i) {
                // A pixel and its right neighbour, times (256 − wx, wx): exact in 16 bits.
                const uint16_t wx = fx[size_t(x + i)];
                const __m128i pair = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x0[size_t(x + i)] * 4)), zero);
                const __m128i weights = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - wx)), _mm_set1_epi16(short(wx)));
                const __m128i products = _mm_mullo_epi16(pair, weights);
                mixed[i] = _mm_add_epi16(products, _mm_srli_si128(products, 8));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_unpacklo_epi64(mixed[0], mixed[1]));
        }
#endif
        for (; x < w; ++x) {
            const int a = x0[size_t(x)] * 4, b = a + 4;
            const uint32_t wx = fx[size_t(x)];
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = uint16_t(in[a + c] * (256 - wx) + in[b + c] * wx);
        }
    };
    // Gives reduced row sy at full width, widening it only when neither slot has it. Output rows
    // advance by at most half a reduced row, so one row's bottom later serves as top. Callers must
    // ask for top before bottom: the slot given up for bottom is then never the one top points to.
    const auto widened = [&](int sy) -> const uint16_t* {
        for (int i = 0; i < 2; ++i)
            if (widenedFrom[i] == sy) return rows[i];
        // The row further up is done with: rows only move down.
        const int slot = widenedFrom[0] < widenedFrom[1] ? 0 : 1;
        widen(sy, rows[slot]);
        widenedFrom[slot] = sy;
        return rows[slot];
    };
    for (int y = 0; y < h; ++y) {
        const double pos = (y + origin.y() + 0.5) / f - 0.5 + pad;
        const int y0 = int(std::floor(pos));
        const uint32_t fy = uint32_t(std::lround((pos - y0) * 256));
        const uint16_t* top = widened(y0);
        const uint16_t* bottom = widened(y0 + 1);
        uint8_t* out = image.scanLine(y);
        int j = 0;
#ifdef __SSE2__
        // (top × (256 − fy) + bottom × fy + 2^15) >> 16, in 32 bits from 16-bit halves.
        const __m128i wTop = _mm_set1_epi16(short(256 - fy)), wBottom = _mm_set1_epi16(short(fy));
        const __m128i half = _mm_set1_epi32(32768);
        for (; j + 8 <= n; j += 8) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + j));
            const __m128i tLo = _mm_mullo_epi16(t, wTop), tHi = _mm_mulhi_epu16(t, wTop);
            const __m128i bLo = _mm_mullo_epi16(b, wBottom), bHi = _mm_mulhi_epu16(b, wBottom);
            const __m128i sum0 = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(tLo, tHi), _mm_unpacklo_epi16(bLo, bHi)), half);
            const __m128i sum1 = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(tLo, tHi), _mm_unpackhi_epi16(bLo, bHi)), half);
            const __m128i packed = _mm_packs_epi32(_mm_srli_epi32(sum0, 16), _mm_srli_epi32(sum1, 16));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(packed, packed));
        }
#endif
        // The weights of both directions multiply to 2^16. A full 255 is 65280 after widening, and
        // (65280 × 256 + 32768) >> 16 gives 255 again.
        for (; j < n; ++j) out[j] = uint8_t((uint32_t(top[j]) * (256 - fy) + uint32_t(bottom[j]) * fy + 32768) >> 16);
    }
}

// Holds whatever shapes a mask's pixels. The values are compared exactly, so rectangles that
// differ by a fraction of a pixel get separate masks.
struct MaskKey {
    double width, height, radius, sigma, spread, ratio;
    QRgb color;
    bool operator==(const MaskKey&) const = default;
};

size_t qHash(const MaskKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.width, k.height, k.radius, k.sigma, k.spread, k.ratio, k.color);
}

QCache<MaskKey, BlurMask>& masks()
{
    // Costs are in bytes; the budget holds a few hundred card-sized shadows.
    static QCache<MaskKey, BlurMask> cache(32 * 1024 * 1024);
    return cache;
}

}  // namespace

QImage gaussianBlurred(QImage image, double sigma, BlurEdge edge, const QRect& keep)
{
    const QRect part = keep.intersected(image.rect());
    // Kept for the enlarged result, which is a new image and would otherwise start with a ratio of
    // 1.
    const double ratio = image.devicePixelRatio();
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (part.isEmpty()) return {};
    // Written as a negation so that a NaN deviation also counts as no blur.
    if (!(sigma > 0)) return part == image.rect() ? image : image.copy(part);
    // The reduction grows with sigma: 5 stays at full size, 6 gives 2, 12 gives 4, and 24 or more
    // gives 8. Up to a sigma of 48 the blur on the reduced copy thus has a deviation of about 3 to
    // 6 pixels.
    int f = 1;
    while (f < 8 && sigma >= 6.0 * f) f *= 2;
    if (f == 1 || image.width() < 2 * f || image.height() < 2 * f) {
        image.detach();
        blurFull(image, sigma, edge);
        return part == image.rect() ? image : image.copy(part);
    }
    // Box averaging adds a variance of (f² − 1) / 12 and bilinear enlarging f² / 6.
    const double rest = sigma * sigma - (f * f - 1) / 12.0 - f * f / 6.0;
    // For sigma 12, f is 4: 144 − 1.25 − 2.67 leaves 140.08, and its root 11.84 divided by 4 is
    // 2.96. The root is always of a positive number, since sigma is at least 3 × f on this path.
    const double small = std::sqrt(rest) / f;
    // Covers the reach of the small kernel plus one pixel for the neighbour that enlargeInto reads
    // beyond it. A deviation of 2.96 gives 9 + 1 = 10.
    const int pad = int(std::ceil(3 * small)) + 1;
    QImage reducedImage = reduced(image, f, pad, edge);
    blurFull(reducedImage, small, edge);
    QImage out(part.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    enlargeInto(reducedImage, out, f, pad, part.topLeft());
    return out;
}

void gaussianBlur(QImage& image, double sigma, BlurEdge edge)
{
    if (!(sigma > 0) || image.isNull()) return;
    // Taken before the move, after which the image can no longer be asked for its size.
    const QRect all = image.rect();
    image = gaussianBlurred(std::move(image), sigma, edge, all);
}

ColorMatrix saturateFilter(double s)
{
    // Each colour row sums to 1 for any s, so greys keep their value. With s = 0 the three rows
    // are all 0.213, 0.715, 0.072, which leaves only the grey of a colour.
    return {{0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0, 0,  //
             0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s, 0, 0,  //
             0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s, 0, 0,  //
             0, 0, 0, 1, 0}};
}

void applyColorMatrix(QImage& image, const ColorMatrix& matrix)
{
    if (image.isNull() || matrix == ColorMatrix()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto& m = matrix.m;
    // With alpha untouched and no offsets, the matrix is linear in the colour and works
    // on premultiplied values as they are, in fixed point.
    const bool linear = m[3] == 0 && m[4] == 0 && m[8] == 0 && m[9] == 0 && m[13] == 0 && m[14] == 0
        && m[15] == 0 && m[16] == 0 && m[17] == 0 && m[18] == 1 && m[19] == 0;
    if (linear) {
        // Fixed point with 12 fractional bits: 4096 stands for 1, and the 2048 added before the
        // shift rounds to nearest.
        int32_t k[9];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) k[row * 3 + col] = int32_t(std::lround(m[size_t(row * 5 + col)] * 4096));
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                const int32_t a = int32_t(qAlpha(p)), r = qRed(p), g = qGreen(p), b = qBlue(p);
                auto channel = [&](int row) {
                    const int32_t v = (k[row * 3] * r + k[row * 3 + 1] * g + k[row * 3 + 2] * b + 2048) >> 12;
                    // The limit is the pixel's alpha, not 255, because a premultiplied channel may
                    // not exceed it: a result of 150 at alpha 128 becomes 128.
                    return uint32_t(std::clamp(v, 0, a));
                };
                line[x] = (uint32_t(a) << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
            }
        }
        return;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            // Without an alpha offset a fully transparent pixel stays transparent, whatever the
            // other entries are.
            if (alpha == 0 && m[19] == 0) continue;
            const double a = alpha;
            // Offsets and alpha terms only make sense on plain colours, so the premultiplication
            // is undone first: red 64 at alpha 128 becomes 127.5. Alpha 0 has no colour to recover
            // and counts as black.
            const double r = alpha ? qRed(p) * 255.0 / a : 0, g = alpha ? qGreen(p) * 255.0 / a : 0,
                         b = alpha ? qBlue(p) * 255.0 / a : 0;
            double out[4];
            for (int row = 0; row < 4; ++row) {
                const double* k = &m[size_t(row * 5)];
                out[row] = k[0] * r + k[1] * g + k[2] * b + k[3] * a + k[4] * 255;
            }
            const int na = int(std::lround(std::clamp(out[3], 0.0, 255.0)));
            // Colours are premultiplied with the new alpha, so na must be settled first. A result
            // of 200 with na = 128 is stored as 100.
            auto clip = [&](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0) * na / 255)); };
            line[x] = qRgba(clip(out[0]), clip(out[1]), clip(out[2]), na);
        }
    }
}

BlurMaskCache& BlurMaskCache::instance()
{
    static BlurMaskCache cache;
    return cache;
}

BlurMask BlurMaskCache::mask(const QSizeF& size, double radius, double sigma, double spread, const QColor& color,
                             double pixelRatio)
{
    const MaskKey key{size.width(), size.height(), radius, sigma, spread, pixelRatio, color.rgba()};
    // Looking a mask up also marks it as recently used. The caller gets a copy, so a later
    // eviction doesn't touch it.
    if (const BlurMask* found = masks().object(key)) return *found;
    ++m_misses;

    // The rectangle's own corner is the origin of all coordinates here. A 100 × 40 rectangle with
    // spread 2, sigma 4 and ratio 1 gives a shape of 104 × 44 from (−2, −2), a pad of 12, and an
    // image of 128 × 68 whose origin is (−14, −14).
    const QRectF shape = QRectF(QPointF(), size).adjusted(-spread, -spread, spread, spread);
    const double cornerRadius = std::max(0.0, radius + spread);
    // Three deviations of room, rounded up to whole device pixels so the shape keeps its position
    // on the pixel grid: sigma 5 at ratio 1.5 needs 22.5, takes 23 and is 15.33 logical pixels.
    const double pad = std::ceil(3 * sigma * pixelRatio) / pixelRatio;
    const QRectF area = shape.adjusted(-pad, -pad, pad, pad);
    const QSize pixels(std::max(1, int(std::ceil(area.width() * pixelRatio))),
                       std::max(1, int(std::ceil(area.height() * pixelRatio))));
    auto* mask = new BlurMask;
    mask->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    mask->image.fill(Qt::transparent);
    // A negative spread can shrink the shape to nothing. The mask then stays transparent but is
    // cached like any other.
    if (shape.width() > 0 && shape.height() > 0) {
        QPainter p(&mask->image);
        p.setRenderHint(QPainter::Antialiasing);
        // The image still has a ratio of 1 here, so the painter is scaled by hand. Setting the
        // ratio before drawing would scale the shape twice, which is why it is set only after the
        // blur.
        p.scale(pixelRatio, pixelRatio);
        p.translate(-area.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(shape, cornerRadius, cornerRadius);
    }
    gaussianBlur(mask->image, sigma * pixelRatio, BlurEdge::Transparent);
    mask->image.setDevicePixelRatio(pixelRatio);
    mask->origin = area.topLeft();
    // The copy must come before the insert: the cache takes ownership of mask and deletes it at
    // once when its cost exceeds the whole budget.
    const BlurMask copy = *mask;
    masks().insert(key, mask, int(std::min<qsizetype>(mask->image.sizeInBytes(), INT_MAX)));
    return copy;
}

int BlurMaskCache::count() const
{
    return int(masks().count());
}

void BlurMaskCache::clear()
{
    // Masks already handed out stay usable, as their images share the pixel data by reference
    // count.
    masks().clear();
    m_misses = 0;
}

}  // namespace verrin
