#pragma once
// Natural line boxes of the kit's faces, measured once per face and snapped to the
// device pixel grid; the token scope uses them as the default line height of every
// text style (give `measureFace` to the theme).

#include "tokens/text_style.h"

#include <QString>

namespace verrin {

// The face a style names: family, fallbacks joined with ",", weight, separated by
// "|"; a missing part is "null".
QString faceKey(const TextStyle& style);

// The face's natural ascent and descent per em, laid out once at size 1000 and kept
// until the system's fonts change.
FaceMetrics measureFace(const TextStyle& style);

// The style's line box at a device pixel ratio (0 or below counts as 1); the style
// must have a font size.
LineBox normalLineBox(const TextStyle& style, double pixelRatio);
double normalLineHeight(const TextStyle& style, double pixelRatio);

// The measurements kept so far, for tests.
struct FaceMetricsCache {
    static int size();
    static int measurements();  // layouts made since the process started
    static void clear();
};

}  // namespace verrin
