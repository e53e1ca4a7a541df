#pragma once
// Evaluation of CSS value texts: numbers with units and calc/min/max/clamp,
// durations, easing curves and shadow lists. Every evaluator is a pure function
// of its text and context and fails with CssFormatException.

#include "velan/error.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <chrono>

namespace verrin {

// A displayable colour: gamma-encoded sRGB channels and alpha, 0 to 1, not premultiplied.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Color&) const = default;
};

struct CssContext {
    double rem = 16;              // the same everywhere in the program
    double em = 16;               // for "em" and "ch"
    double viewportWidth = 390;   // "vw"
    double viewportHeight = 844;  // "vh"
    double pixelRatio = 1;        // device pixels per logical pixel, for hairlines
    double textPixelRatio = 1;    // for the normal line height of text styles

    CssContext withEm(double value) const
    {
        CssContext copy = *this;
        copy.em = value;
        return copy;
    }
    // rem takes no part: it is the same in every context.
    friend bool operator==(const CssContext& a, const CssContext& b)
    {
        return a.em == b.em && a.viewportWidth == b.viewportWidth
            && a.viewportHeight == b.viewportHeight && a.pixelRatio == b.pixelRatio
            && a.textPixelRatio == b.textPixelRatio;
    }
};
size_t qHash(const CssContext& context, size_t seed = 0);

// A malformed or missing token value. `text()` is the bare message.
class CssFormatException : public velan::Error {
public:
    explicit CssFormatException(const QString& message) : velan::Error(message) {}
    const QString& message() const { return text(); }
    QString toString() const { return QStringLiteral("CssFormatException: ") + text(); }
};

// The bounds of the engine: how deep parentheses, var() references and @media
// blocks may nest, how long a value may grow once var() and env() are put in, and
// how long a sheet may be.
inline constexpr int kMostNesting = 32;
inline constexpr qsizetype kMostValueLength = 64 * 1024;
inline constexpr qsizetype kMostSheetLength = 4 * 1024 * 1024;

namespace css_detail {
// How every value error quotes the text it could not read.
inline QString quoted(QStringView text)
{
    return u'"' + text.toString() + u'"';
}

[[noreturn]] inline void fail(const QString& message)
{
    throw CssFormatException(message);
}

// Fails when parentheses or brackets nest deeper than the engine goes.
void checkNesting(QStringView text);
}  // namespace css_detail


// Lengths in logical pixels, times in milliseconds, angles in degrees, "50%" as 50.
double evalNumber(const QString& text, const CssContext& context = {});

// The number read as milliseconds, to the nearest microsecond.
std::chrono::microseconds evalDuration(const QString& text);

// An easing curve: linear, or a cubic Bézier from (0, 0) to (1, 1).
class Curve {
public:
    Curve() = default;  // linear
    static Curve cubic(double x1, double y1, double x2, double y2);

    bool isLinear() const { return m_linear; }
    double x1() const { return m_x1; }
    double y1() const { return m_y1; }
    double x2() const { return m_x2; }
    double y2() const { return m_y2; }

    // Progress at time t (0 to 1): solves the curve's x for t and gives its y.
    double transform(double t) const;

    bool operator==(const Curve&) const = default;

private:
    bool m_linear = true;
    double m_x1 = 0, m_y1 = 0, m_x2 = 1, m_y2 = 1;
};

// CSS keywords or cubic-bezier(); a cubic-bezier argument that is no number
// raises std::invalid_argument.
Curve evalCurve(const QString& text);

// One outer shadow as a painter draws it.
struct BoxShadow {
    Color color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
    bool operator==(const BoxShadow&) const = default;
};

struct CssShadow {
    QPointF offset;
    double blur = 0;
    double spread = 0;
    Color color;
    bool inset = false;

    // The blur becomes a radius whose painted Gaussian has the deviation blur / 2, as CSS asks.
    BoxShadow toBoxShadow() const;
    bool operator==(const CssShadow&) const = default;
};

QList<CssShadow> evalShadows(const QString& text, const CssContext& context = {});

}  // namespace verrin
