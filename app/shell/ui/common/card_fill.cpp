/*
 * Paints rounded cards and small pictures from pixmaps kept in two static caches. A card is cut
 * into four corners and four edges from one cached piece, with a plain fill in the middle, so one
 * piece serves cards of different sizes; other pictures are cached whole. Keys hold lengths and
 * pixel ratio as rounded hundredths. A cache past its limit is emptied at once and fills again as
 * things are painted. The caches have no lock and hold pixmaps, so painting belongs on the GUI
 * thread.
 */
#include "shell/ui/common/card_fill.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// Lengths are hundredths as integers, so 1.5 is stored as 150 and tiny floating point differences
// do not create new entries. Whatever changes the look of the piece must be part of this key.
struct CardPieceKey {
    int radius100;
    QRgb fill;
    QRgb border;
    int border100;
    int dpr100;
    bool operator==(const CardPieceKey&) const = default;
};

// QHash finds this overload through the key's namespace. It must cover only fields that equality
// compares, or equal keys could hash apart.
size_t qHash(const CardPieceKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.radius100, k.fill, k.border, k.border100, k.dpr100);
}

// A card of side 2 × radius + 1, drawn once; its corners, edges and centre are cut from it.
const QPixmap& cardPieces(double radius, const QColor& fill, const CardBorder& border, double dpr)
{
    static QHash<CardPieceKey, QPixmap> cache;
    // A border without width or visible colour is stored as zeros, so such cards share one piece
    // whatever their border says.
    const bool bordered = border.color.isValid() && border.color.alpha() > 0 && border.width > 0;
    const CardPieceKey key{int(std::lround(radius * 100)), fill.rgba(), bordered ? border.color.rgba() : 0,
                           bordered ? int(std::lround(border.width * 100)) : 0, int(std::lround(dpr * 100))};
    auto found = cache.constFind(key);
    if (found != cache.constEnd()) return *found;
    if (cache.size() > 64) cache.clear();  // colours follow the theme; old ones go
    // The extra unit is the middle strip that gets stretched. Radius 12 gives side 25, or 50
    // pixels at ratio 2.
    const double side = 2 * std::ceil(radius) + 1;
    QPixmap pixmap(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    p.setBrush(fill);
    if (bordered) {
        p.setPen(QPen(border.color, border.width));
        // A pen is centred on its path, so the outline moves in by half the width to stay inside
        // the box: width 2 turns radius 12 into 11.
        const double half = border.width / 2;
        p.drawRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(box, radius, radius);
    }
    p.end();
    // The reference points into the cache and holds only until the next insert or clear, so
    // callers use it at once and do not keep it.
    return *cache.insert(key, pixmap);
}

struct CachedPictureKey {
    QString key;
    int width100;
    int height100;
    int dpr100;
    bool operator==(const CachedPictureKey&) const = default;
};

size_t qHash(const CachedPictureKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.key, k.width100, k.height100, k.dpr100);
}

}  // namespace

void paintCachedPicture(QPainter& painter, const QRectF& box, const QString& key,
                        const std::function<void(QPainter&, const QRectF&)>& draw)
{
    static QHash<CachedPictureKey, QPixmap> cache;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const CachedPictureKey k{key, int(std::lround(box.width() * 100)), int(std::lround(box.height() * 100)),
                             int(std::lround(dpr * 100))};
    auto found = cache.constFind(k);
    if (found == cache.constEnd()) {
        if (cache.size() > 512) cache.clear();  // faces come and go with the list
        QPixmap pixmap(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr)));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // The callback paints at the origin, so the result does not depend on where the box
        // stands. It gets a new painter: hints, pen and brush of the outer one do not carry over.
        draw(p, QRectF(QPointF(), box.size()));
        p.end();
        found = cache.insert(k, pixmap);
    }
    // Drawn at the pixmap's own size rather than the box's, because rounding up can make it
    // larger: a width of 20.5 at ratio 1 becomes 21 pixels and is copied without scaling.
    painter.drawPixmap(QRectF(box.topLeft(), found->deviceIndependentSize()), *found, QRectF(found->rect()));
}

void paintCard(QPainter& painter, const QRectF& box, double radius, const QColor& fill, CardBorder border)
{
    const double r = std::ceil(std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2));
    // The pieces need both corners and at least one unit between them. A 24 by 24 card with radius
    // 12 is under 25, so it is drawn directly, as is a card with square corners.
    if (r <= 0 || box.width() < 2 * r + 1 || box.height() < 2 * r + 1) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(fill);
        painter.setPen(border.width > 0 ? QPen(border.color, border.width) : QPen(Qt::NoPen));
        painter.drawRoundedRect(box, radius, radius);
        painter.restore();
        return;
    }
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap& pieces = cardPieces(r, fill, border, dpr);
    // Source rectangles in device pixels of the pieces.
    const double s = r * dpr;
    // At radius 12 and ratio 2, s is 24 and mid is 2, so the far corners start at pixel 26 of the
    // piece.
    const double mid = dpr;  // the one-unit middle row and column
    const double l = box.left(), t = box.top(), w = box.width(), h = box.height();
    auto draw = [&](const QRectF& target, const QRectF& source) { painter.drawPixmap(target, pieces, source); };
    draw({l, t, r, r}, {0, 0, s, s});
    draw({l + w - r, t, r, r}, {s + mid, 0, s, s});
    draw({l, t + h - r, r, r}, {0, s + mid, s, s});
    draw({l + w - r, t + h - r, r, r}, {s + mid, s + mid, s, s});
    // Edges stretch along their length only, so the border keeps its thickness and the corners
    // above are copied unstretched.
    draw({l + r, t, w - 2 * r, r}, {s, 0, mid, s});
    draw({l + r, t + h - r, w - 2 * r, r}, {s, s + mid, mid, s});
    draw({l, t + r, r, h - 2 * r}, {0, s, s, mid});
    draw({l + w - r, t + r, r, h - 2 * r}, {s + mid, s, s, mid});
    painter.fillRect(QRectF(l + r, t + r, w - 2 * r, h - 2 * r), fill);
}

}  // namespace velan
