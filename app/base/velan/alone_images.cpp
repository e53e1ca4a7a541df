/*
 * Converts and scales pictures on the calling thread by giving Qt only pieces below the size at
 * which it would use its pool. A small picture goes to Qt whole. A larger one is converted in
 * bands of rows, and scaled by first working out which source pixels feed each target column and
 * row, then blending across and down in floats. Rows are taken from top to bottom, so only one
 * converted band and the few scaled rows still in use are held besides the result.
 */
#include "velan/alone_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace velan {

namespace {

// Qt splits a conversion or a smooth scale over its pool from 2^17 source pixels on.
constexpr qint64 kAloneMostPixels = 1 << 16;

// A width of 4000 gives 65536 / 4000 = 16 rows, 64000 pixels a band. A row wider than the limit
// still makes a band of one row, so loops stepping by this count always advance.
int aloneBandRows(int width)
{
    return int(std::max<qint64>(1, kAloneMostPixels / std::max(1, width)));
}

// For each pixel of a line `to` long, the pixels of a line `from` long it is made
// of and their weights (summing to 1).
struct AloneTaps {
    // Holds one entry more than there are target pixels, so the taps of pixel d run from first[d]
    // up to, not including, first[d + 1], for the last pixel too.
    std::vector<int> first;  // per target pixel: its first tap in `at` / `weight`
    std::vector<int> at;     // source pixel
    std::vector<float> weight;
};

// Shrinking 5 pixels to 2 gives a step of 2.5: target 0 takes sources 0, 1, 2 with weights 0.4,
// 0.4, 0.2, and target 1 takes 2, 3, 4 with 0.2, 0.4, 0.4. Both lengths must be above zero.
AloneTaps aloneTaps(int from, int to)
{
    AloneTaps taps;
    taps.first.reserve(size_t(to) + 1);
    const double step = double(from) / to;
    for (int d = 0; d < to; ++d) {
        taps.first.push_back(int(taps.at.size()));
        if (step >= 1) {
            // Each target pixel covers [d·step, (d+1)·step) of the source: the area it overlaps.
            const double begin = d * step;
            const double end = std::min(double(from), (d + 1) * step);
            for (int s = int(begin); s < from && s < end; ++s) {
                const double overlap = std::min(end, s + 1.0) - std::max(begin, double(s));
                if (overlap <= 0) continue;
                taps.at.push_back(s);
                taps.weight.push_back(float(overlap / step));
            }
        } else {
            // Between the two source pixels whose centres surround this one's.
            const double centre = std::clamp((d + 0.5) * step - 0.5, 0.0, double(from - 1));
            const int left = int(centre);
            const int right = std::min(left + 1, from - 1);
            const float part = float(centre - left);
            taps.at.push_back(left);
            taps.weight.push_back(1 - part);
            // At the last source pixel there is no right neighbour; part is 0 there, so the single
            // tap already weighs 1.
            if (right != left) {
                taps.at.push_back(right);
                taps.weight.push_back(part);
            }
        }
    }
    taps.first.push_back(int(taps.at.size()));
    return taps;
}

// The source's rows as premultiplied ARGB, converted a band at a time, in order.
class AloneRows {
public:
    // Keeps a reference, so the image must outlive this object.
    explicit AloneRows(const QImage& image) : m_image(image), m_rows(aloneBandRows(image.width())) {}

    // The pointer holds only until a row of another band is asked for, which replaces the buffer.
    // Going back to an earlier band would convert it again.
    const quint32* row(int y)
    {
        if (m_image.format() == QImage::Format_ARGB32_Premultiplied)
            return reinterpret_cast<const quint32*>(m_image.constScanLine(y));
        if (m_band.isNull() || y < m_top || y >= m_top + m_band.height()) {
            // Bands start at multiples of the band height: with 16 rows a band, row 37 loads rows
            // 32 to 47.
            m_top = y - y % m_rows;
            const int rows = std::min(m_rows, m_image.height() - m_top);
            m_band = m_image.copy(0, m_top, m_image.width(), rows).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        return reinterpret_cast<const quint32*>(m_band.constScanLine(y - m_top));
    }

private:
    const QImage& m_image;
    const int m_rows;
    QImage m_band;
    int m_top = 0;
};

}  // namespace

QImage convertedAlone(const QImage& image, QImage::Format format)
{
    if (image.isNull() || image.format() == format) return image;
    if (qint64(image.width()) * image.height() <= kAloneMostPixels) return image.convertToFormat(format);
    QImage out(image.size(), format);
    if (out.isNull()) return out;
    // A newly made image has a ratio of 1, so the source's is carried over.
    out.setDevicePixelRatio(image.devicePixelRatio());
    const int rows = aloneBandRows(image.width());
    const qsizetype line = out.bytesPerLine();
    for (int top = 0; top < image.height(); top += rows) {
        const int count = std::min(rows, image.height() - top);
        const QImage band = image.copy(0, top, image.width(), count).convertToFormat(format);
        // A band that could not be made gives a null image, not a partly filled one.
        if (band.isNull()) return {};
        for (int y = 0; y < count; ++y)
            std::memcpy(out.scanLine(top + y), band.constScanLine(y), size_t(std::min(line, band.bytesPerLine())));
    }
    return out;
}

QImage scaledAlone(const QImage& image, QSize size)
{
    if (image.isNull() || size.isEmpty()) return {};
    // The size is right already, so only the pixel format may need changing.
    if (size == image.size()) return convertedAlone(image, QImage::Format_ARGB32_Premultiplied);
    if (qint64(image.width()) * image.height() <= kAloneMostPixels)
        return convertedAlone(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                              QImage::Format_ARGB32_Premultiplied);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    const int dw = size.width();
    const AloneTaps across = aloneTaps(image.width(), dw);
    const AloneTaps down = aloneTaps(image.height(), size.height());
    AloneRows rows(image);
    // Source rows scaled across, kept while a target row still needs them (they come in order).
    std::deque<std::pair<int, std::vector<float>>> kept;
    // Target rows ask in ascending order, so rows before keepFrom, the current row's first tap,
    // are finished with. Shrinking 3000 rows to 360, target row 0 uses source rows 0 to 8 and row
    // 1 starts at 8.33: rows 0 to 7 are dropped and row 8 is reused.
    const auto acrossRow = [&](int y, int keepFrom) -> const std::vector<float>& {
        while (!kept.empty() && kept.front().first < keepFrom) kept.pop_front();
        for (const auto& [at, line] : kept)
            if (at == y) return line;
        const quint32* source = rows.row(y);
        std::vector<float> line(size_t(dw) * 4, 0.0f);
        for (int x = 0; x < dw; ++x) {
            float* px = &line[size_t(x) * 4];
            for (int t = across.first[size_t(x)]; t < across.first[size_t(x) + 1]; ++t) {
                const quint32 p = source[across.at[size_t(t)]];
                const float w = across.weight[size_t(t)];
                px[0] += w * float(p >> 24);
                px[1] += w * float((p >> 16) & 0xff);
                px[2] += w * float((p >> 8) & 0xff);
                px[3] += w * float(p & 0xff);
            }
        }
        // Appending to a deque leaves references to its other elements valid.
        kept.emplace_back(y, std::move(line));
        return kept.back().second;
    };
    std::vector<float> sum(size_t(dw) * 4);
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int t = down.first[size_t(y)]; t < down.first[size_t(y) + 1]; ++t) {
            const std::vector<float>& line = acrossRow(down.at[size_t(t)], down.at[size_t(down.first[size_t(y)])]);
            const float w = down.weight[size_t(t)];
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += w * line[i];
        }
        auto* target = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < dw; ++x) {
            const float* px = &sum[size_t(x) * 4];
            // The only rounding, after both passes; the clamp catches float sums slightly outside
            // a byte.
            const auto byte = [](float v) { return quint32(std::clamp(std::lround(v), 0L, 255L)); };
            const quint32 a = byte(px[0]);
            // Premultiplied: no colour above its alpha, whatever the rounding did.
            target[x] = a << 24 | std::min(a, byte(px[1])) << 16 | std::min(a, byte(px[2])) << 8
                        | std::min(a, byte(px[3]));
        }
    }
    return out;
}

}  // namespace velan
