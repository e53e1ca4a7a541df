#pragma once
// What the painted conversation list draws in many places: icons from a cache
// of pixmaps (an icon's paths are turned into pixels once per size, colour and
// pixel ratio) and the people's avatar as initials on their hue.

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

// The face of the first person (a second person as a small ring at the bottom right).
void paintListAvatar(QPainter& painter, const QRectF& box, const QList<Person>& people, const verrin::Tokens& tokens);

}  // namespace velan
