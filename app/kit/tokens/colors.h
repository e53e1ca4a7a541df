#pragma once
// Colours are computed in OKLCH and become sRGB only when shown, clipped per channel.

#include "tokens/values.h"

#include <optional>

namespace verrin {

struct Oklch {
    double l = 0;      // lightness, 0 black to 1 white; not clamped
    double c = 0;      // chroma, 0 for greys; not clamped
    double h = 0;      // hue in degrees, 0 up to 360
    double alpha = 1;  // opacity, 0 to 1

    static Oklch fromSrgb(double red, double green, double blue, double alpha = 1);
    static Oklch fromColor(const Color& color);
    static Oklch transparent() { return {0, 0, 0, 0}; }

    // sRGB, each channel clipped to 0..1 on its own (no chroma reduction).
    Color toColor() const;
    // Premultiplied, along the shorter hue arc; the weights sum to 1.
    static Oklch mix(const Oklch& a, const Oklch& b, double weightA, double weightB);
    Oklch withAlpha(double value) const { return {l, c, h, value}; }

    // "oklch(l c h / alpha)" in shortest round-trip decimals.
    QString toString() const;
    bool operator==(const Oklch&) const = default;
};

// Names (transparent, white, black, currentcolor), hex, rgb()/rgba(), oklch()
// with the relative form, and color-mix(). `current` stands for currentcolor.
// A malformed hex pair raises std::invalid_argument.
Oklch evalColor(const QString& text, const CssContext& context = {},
                const std::optional<Oklch>& current = std::nullopt);

}  // namespace verrin
