#pragma once
// Text styles as the token scope builds them, and the line box that puts
// lines on whole device pixels. Font measurement is supplied from outside
// (the widget layer), so nothing here needs a font engine.

#include "tokens/values.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace verrin {

struct FontFeature {
    QString tag;  // four letters
    int value = 1;
    bool operator==(const FontFeature&) const = default;
};

struct FontVariation {
    QString axis;
    double value = 0;
    bool operator==(const FontVariation&) const = default;
};

struct TextStyle {
    bool inherit = false;
    std::optional<Color> color;
    double fontSize = 0;
    int fontWeight = 400;                  // 100 to 900
    double letterSpacing = 0;
    std::optional<double> height;          // a multiple of the font size
    bool evenLeading = true;               // leading split evenly above and below
    std::optional<QList<FontFeature>> fontFeatures;
    QList<FontVariation> fontVariations;
    std::optional<QString> fontFamily;
    std::optional<QStringList> fontFamilyFallback;

    bool operator==(const TextStyle&) const = default;
};

// Font features and fallbacks of a theme. Compared by identity.
struct VerrinTypography {
    QList<FontFeature> features;                // applied to sans text
    QHash<QString, QStringList> fallbacks;      // family name to extra fallback families
};

// A face's natural ascent and descent, as fractions of the font size.
struct FaceMetrics {
    double ascent = 0;
    double descent = 0;
    // The metrics of the app's sans face, for when no measurement is at hand.
    static FaceMetrics typical() { return {0.96875, 0.2421875}; }
};

// Measures the face a style names; the widget layer gives one that lays out text.
using FaceMeasure = std::function<FaceMetrics(const TextStyle&)>;

struct LineBox {
    double ascent = 0;
    double height = 0;
};

// The natural line box of a face at `fontSize`, snapped to device pixels; when the
// descent rounds down, one pixel moves from the ascent so the total stays.
LineBox normalLineBox(const FaceMetrics& face, double fontSize, double pixelRatio);

}  // namespace verrin
