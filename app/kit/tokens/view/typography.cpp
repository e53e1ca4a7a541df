#include "tokens/view/typography.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QResource>
#include <algorithm>
#include <cmath>

namespace verrin {

namespace {

Q_LOGGING_CATEGORY(lcTypography, "verrin.typography")

// The copies of Inter whose plain digits are its tabular ones (kit/fonts/tabular_faces.cmake).
const QLatin1String kTabularFamily("Velan Inter Tabular");
constexpr const char* kTabularFaces[] = {
    ":/fonts/tabular/inter-Regular.otf",
    ":/fonts/tabular/inter-Medium.otf",
    ":/fonts/tabular/inter-SemiBold.otf",
    ":/fonts/tabular/inter-Bold.otf",
};

// Registered the first time a style asks for tabular figures; read where they lie in the library.
bool tabularFacesLoaded()
{
    if (!qGuiApp) return false;
    static const bool loaded = [] {
        bool any = false;
        for (const char* path : kTabularFaces) {
            const QResource stored(QString::fromLatin1(path));
            const int id = stored.isValid() && stored.data()
                               ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                   reinterpret_cast<const char*>(stored.data()), qsizetype(stored.size())))
                               : -1;
            if (id < 0)
                qCWarning(lcTypography) << "The tabular face" << path << "could not be loaded";
            else
                any = true;
        }
        return any;
    }();
    return loaded;
}

bool asksTabularFigures(const TextStyle& style)
{
    if (!style.fontFeatures) return false;
    bool tabular = false;
    for (const FontFeature& feature : *style.fontFeatures)
        if (feature.tag == QLatin1String("tnum")) tabular = feature.value != 0;
    return tabular;
}

}  // namespace

QFont fontOf(const TextStyle& style)
{
    QFont font;
    QStringList families;
    if (style.fontFamily) families << *style.fontFamily;
    if (style.fontFamilyFallback) families << *style.fontFamilyFallback;
    // Only the sans face has a copy; a style in another family keeps its own figures.
    const bool sans = !families.isEmpty() && families.front().startsWith(QLatin1String("Inter"));
    if (sans && asksTabularFigures(style) && tabularFacesLoaded()) families.prepend(kTabularFamily);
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
