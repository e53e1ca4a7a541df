#pragma once
// Rounded cards painted from cached pieces: the antialiased corners and edges
// are drawn once per size, radius, colours and pixel ratio, and each card after
// that is a few pixmap copies and one plain fill, so a list of cards paints in
// a fraction of the time of antialiased rounded rectangles.
//
//     paintCard(painter, QRectF(0, 0, width, height), radius, fill, {border, 2});

#include <QColor>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

namespace velan {

struct CardBorder {
    QColor color;        // invalid or transparent: none
    double width = 0;
};

void paintCard(QPainter& painter, const QRectF& box, double radius, const QColor& fill, CardBorder border = {});

// A small antialiased picture (an avatar, a badge) drawn once into a pixmap per
// key, size and pixel ratio, then copied: filling a large antialiased shape on a
// 2× screen hands its spans to worker threads, which costs more than the shape.
// `key` names everything that changes the picture; `draw` paints it into
// QRectF(QPointF(), box.size()).
void paintCachedPicture(QPainter& painter, const QRectF& box, const QString& key,
                        const std::function<void(QPainter&, const QRectF&)>& draw);

}  // namespace velan
