#include "tokens/view/typography.h"

#include <algorithm>
#include <cmath>

namespace verrin {

QFont fontOf(const TextStyle& style)
{
    QFont font;
    QStringList families;
    if (style.fontFamily) families << *style.fontFamily;
    if (style.fontFamilyFallback) families << *style.fontFamilyFallback;
    if (!families.isEmpty()) font.setFamilies(families);
    // QFont sizes in whole pixels; the kit's type steps are whole pixels too.
    if (style.fontSize > 0) font.setPixelSize(std::max(1, int(std::lround(style.fontSize))));
    font.setWeight(QFont::Weight(std::clamp(style.fontWeight, 100, 900)));
    if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    font.setKerning(true);
    return font;
}

QColor qcolorOf(const Color& color)
{
    auto unit = [](double x) { return float(std::clamp(x, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue), unit(color.alpha));
}

}  // namespace verrin
