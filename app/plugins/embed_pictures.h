#pragma once
// The pictures of preview cards. Their addresses come from the pages, so they
// are fetched by the same rules as the pages (web addresses only, the same
// address checks), at most 5 MiB, and decoded within the picture limits, scaled
// to cover the card's picture box. Loads of one picture at one size are shared,
// and the newest few answers (failures too) are kept.

#include "velan/future.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace velan {

class EmbedPictures {
public:
    static constexpr qint64 kMostBytes = 5 * 1024 * 1024;
    static constexpr int kMostKept = 48;

    // The picture scaled and cut to cover `cover` (device pixels); fails when the
    // address is no web address, the fetch fails or the bytes are no picture.
    static Future<QImage> load(const QString& address, const QSize& cover);

    static void forgetKept();
};

}  // namespace velan
