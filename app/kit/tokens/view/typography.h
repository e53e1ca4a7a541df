#pragma once
// Token values as the widget toolkit takes them: text styles as fonts, colours
// as QColor.

#include "tokens/text_style.h"
#include "tokens/values.h"

#include <QColor>
#include <QFont>

namespace verrin {

// The family with its fallbacks, the size in pixels, the weight and the letter
// spacing of a style. Font features and variation axes are left to the face's
// defaults, as this Qt has no way to set them on a QFont, but for tabular figures
// ("tnum"): a sans style that asks for them draws with a copy of the face whose
// plain digits are its tabular ones.
QFont fontOf(const TextStyle& style);

QColor qcolorOf(const Color& color);

}  // namespace verrin
