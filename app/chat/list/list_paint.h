#pragma once
// What the painted conversation list draws in many places: icons from a cache
// of pixmaps (an icon's paths are turned into pixels once per size, colour and
// pixel ratio) and the people's avatar as initials on their hue, or their photo
// once it has come (`AvatarPhotos`).

#include "core/model.h"

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace verrin {
class Tokens;
}

namespace velan {

struct LucideIcon;

void paintListIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color,
                   double stroke = 2, bool fill = false);

// The face of the first person (a second person as a small ring at the bottom right):
// the photo when it is ready, else the initials; the widget painted on is repainted
// when a photo comes.
void paintListAvatar(QPainter& painter, const QRectF& box, const QList<Person>& people, const verrin::Tokens& tokens);

// Whether every photo `paintListAvatar` would draw in `box` is at hand; those that are not are
// asked for, and the widget painted on is repainted when they come.
bool listAvatarReady(QPainter& painter, const QRectF& box, const QList<Person>& people);

}  // namespace velan
