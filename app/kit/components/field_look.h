#pragma once
// The drawing pieces of the kit's text fields: the look of a field box for one
// status, with its blend, and the painter of rounded boxes with outside shadows, an
// outer ring, a fill, a border and a thin inner top line.

#include "tokens/values.h"

#include <QList>
#include <QSizeF>
#include <optional>

class QPainter;

namespace verrin {

// Colours left out are transparent.
struct FieldLook {
    Color fill{0, 0, 0, 0};
    Color border{0, 0, 0, 0};
    Color ring{0, 0, 0, 0};
    double ringWidth = 0;
    Color inset{0, 0, 0, 0};
    Color tint{0, 0, 0, 0};
    Color sheen{0, 0, 0, 0};
    bool glass = false;

    // Colours that come or go fade in their own hue; tint, sheen and glass switch at once.
    static FieldLook lerp(const FieldLook& a, const FieldLook& b, double t);
    bool operator==(const FieldLook&) const = default;
};

size_t qHash(const FieldLook& look, size_t seed = 0);

// The fade between two colours: a fully transparent end takes the other's hue.
Color fadeColor(const Color& from, const Color& to, double t);

class KitBoxPainter {
public:
    double radius = 0;
    std::optional<Color> fill;
    std::optional<Color> border;
    double borderWidth = 0;
    std::optional<Color> ring;
    double ringWidth = 0;
    QList<BoxShadow> shadows;
    std::optional<Color> inset;
    double insetWidth = 0;
    bool insetInside = false;  // the inset line follows the border's inner edge

    // Paints into the box (0, 0, size); shadows and the ring reach beyond it.
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const KitBoxPainter& old) const;
    // How far beyond the box this painter draws.
    double overhang() const;
};

}  // namespace verrin
