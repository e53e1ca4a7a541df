/*
 * Turns CSS value text into numbers, durations, easing curves and shadow lists. A
 * recursive-descent reader computes the result while it parses, without a syntax tree, and folds
 * each unit into one plain double, so the caller must know whether it asked for pixels,
 * milliseconds or degrees. Durations and shadow lengths go through that same reader, while colours
 * are handed to evalColor and lists are cut by splitTop. Unreadable text raises
 * CssFormatException, except a cubic-bezier argument that is no number, which raises
 * std::invalid_argument.
 */
#include "tokens/values.h"

#include "tokens/colors.h"
#include "tokens/sheet.h"

#include <QHashFunctions>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace verrin {

namespace {

using css_detail::fail;
using css_detail::quoted;

// min and max as the platform's reals have them: NaN wins, -0 is below 0.
double lesser(double a, double b)
{
    // Tested first because comparisons with NaN are false: without this, lesser(NaN, 1) would fall
    // through to the last line and return 1.
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    // -0.0 == 0.0 holds, so the sign bit decides; lesser(0, -0) and lesser(-0, 0) both give -0.
    if (a == b) return std::signbit(a) ? a : b;
    return a < b ? a : b;
}

double greater(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    // The mirror case: of two zeros with different signs, the positive one is returned.
    if (a == b) return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

bool isDigit(QChar c)
{
    // Tests the ASCII range directly, since QChar::isDigit also accepts the decimal digits of
    // other scripts.
    return c >= u'0' && c <= u'9';
}

// Recursive descent over one expression; left-associative.
class NumberReader {
public:
    NumberReader(const QString& original, const CssContext& context)
        : m_original(original), m_text(original.trimmed()), m_context(context)
    {}

    double read()
    {
        const double value = sum();
        skipBlanks();
        // The whole text must be used up: "1px 2px" reads 1, then fails on the leftover "2px".
        if (m_at < m_text.size()) {
            fail(QStringLiteral("unexpected %1 in %2").arg(quoted(rest()), quoted(m_original)));
        }
        return value;
    }

private:
    QStringView rest() const { return QStringView(m_text).mid(m_at); }
    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek() const { return m_text[m_at]; }

    void skipBlanks()
    {
        while (!atEnd() && (peek() == u' ' || peek() == u'\n' || peek() == u'\t')) ++m_at;
    }

    // Precedence comes from the call order, sum over product over unary, so "2 + 3 * 4" is 14. The
    // loop folds each term in at once, so "10 - 4 - 3" is 3.
    double sum()
    {
        double value = product();
        for (;;) {
            skipBlanks();
            if (atEnd() || (peek() != u'+' && peek() != u'-')) return value;
            const bool add = peek() == u'+';
            ++m_at;
            const double right = product();
            value = add ? value + right : value - right;
        }
    }

    // Units are already gone here, so "2px * 3px" is simply 6. Division by zero raises nothing and
    // yields infinity or NaN, which the caller has to expect.
    double product()
    {
        double value = unary();
        for (;;) {
            skipBlanks();
            if (atEnd() || (peek() != u'*' && peek() != u'/')) return value;
            const bool times = peek() == u'*';
            ++m_at;
            const double right = unary();
            value = times ? value * right : value / right;
        }
    }

    // Every level of parentheses and every sign goes one level deeper.
    struct Deeper {
        // Holds m_depth by reference and gives the level back on scope exit, so nested parts add
        // up but neighbours do not. The limit keeps hostile or runaway input from exhausting the
        // stack: 32 levels pass, the 33rd fails.
        explicit Deeper(NumberReader& reader) : depth(reader.m_depth)
        {
            if (++depth > kMostNesting)
                fail(QStringLiteral("nested deeper than %1 in %2").arg(kMostNesting).arg(quoted(reader.m_text)));
        }
        ~Deeper() { --depth; }
        int& depth;
    };

    // Signs may repeat and bind tighter than "*": "--5" is 5 and "2 * -3" is -6.
    double unary()
    {
        skipBlanks();
        if (!atEnd() && (peek() == u'-' || peek() == u'+')) {
            const bool negate = peek() == u'-';
            ++m_at;
            const Deeper deeper(*this);
            const double value = unary();
            return negate ? -value : value;
        }
        return primary();
    }

    double primary()
    {
        skipBlanks();
        if (atEnd()) fail(QStringLiteral("%1 ends early").arg(quoted(m_text)));
        const QChar c = peek();
        if (c == u'(') {
            ++m_at;
            const Deeper deeper(*this);
            const double value = sum();
            closeParen();
            return value;
        }
        // A "." starts a number only when a digit follows, so ".5" is read here and a lone "."
        // ends in the error below.
        if (isDigit(c) || (c == u'.' && m_at + 1 < m_text.size() && isDigit(m_text[m_at + 1]))) {
            return number();
        }
        if (c.isLetter() || c == u'%') {
            const QString name = identifier();
            // The parenthesis must touch the name: "calc(1)" is a call, while "calc (1)" fails as
            // a bare word.
            if (!atEnd() && peek() == u'(') return function(name);
            fail(QStringLiteral("%1 is not a number in %2").arg(quoted(name), quoted(m_text)));
        }
        fail(QStringLiteral("unexpected %1 in %2").arg(quoted(rest()), quoted(m_text)));
    }

    void closeParen()
    {
        skipBlanks();
        if (atEnd() || peek() != u')') fail(QStringLiteral("expected \")\" in %1").arg(quoted(m_text)));
        ++m_at;
    }

    // A letter or "%" followed by letters or "-", in lower case.
    QString identifier()
    {
        // The first character is taken untested because both callers have already seen a letter or
        // "%". A "-" right after a unit joins the name, so "3px - 1px" is 2 but "3px-1px" fails on
        // the unit "px-".
        const qsizetype start = m_at++;
        while (!atEnd() && (peek().isLetter() || peek() == u'-')) ++m_at;
        return m_text.mid(start, m_at - start).toLower();
    }

    void digits()
    {
        while (!atEnd() && isDigit(peek())) ++m_at;
    }

    double number()
    {
        const qsizetype start = m_at;
        digits();
        // A point without a digit after it stays unread, so "1." stops after the 1 and read()
        // rejects the rest.
        if (!atEnd() && peek() == u'.' && m_at + 1 < m_text.size() && isDigit(m_text[m_at + 1])) {
            ++m_at;
            digits();
        }
        // An exponent only when digits follow, so "1em" is 1 with the unit "em".
        if (!atEnd() && (peek() == u'e' || peek() == u'E')) {
            qsizetype i = m_at + 1;
            if (i < m_text.size() && (m_text[i] == u'+' || m_text[i] == u'-')) ++i;
            if (i < m_text.size() && isDigit(m_text[i])) {
                // The position moves only once a digit is confirmed; "2e3px" becomes 2000, while
                // "1em" leaves the "e" for the unit.
                m_at = i;
                digits();
            }
        }
        double value = QStringView(m_text).mid(start, m_at - start).toDouble();
        if (!atEnd() && (peek().isLetter() || peek() == u'%')) value *= unitFactor(identifier());
        return value;
    }

    // With em 20, "1.5em" is 30 and "2ch" is 20; with a viewport 390 wide, "50vw" is 195. "0.2s"
    // becomes 200 and "0.25turn" 90.
    double unitFactor(const QString& unit) const
    {
        if (unit == u"px" || unit == u"ms" || unit == u"deg" || unit == u"%") return 1;
        // Uses the constant and not context.rem, in step with the equality and hash of CssContext,
        // which leave rem out.
        if (unit == u"rem") return 16;
        if (unit == u"em") return m_context.em;
        if (unit == u"ch") return 0.5 * m_context.em;
        if (unit == u"vw") return m_context.viewportWidth / 100;
        if (unit == u"vh") return m_context.viewportHeight / 100;
        if (unit == u"s") return 1000;
        if (unit == u"turn") return 360;
        fail(QStringLiteral("unit %1 in %2").arg(quoted(unit), quoted(m_text)));
    }

    double function(const QString& name)
    {
        ++m_at;  // "("
        const Deeper deeper(*this);
        // The arguments are read before the name is checked, and at least one is required, so
        // "min()" fails inside sum().
        std::vector<double> args{sum()};
        for (;;) {
            skipBlanks();
            if (atEnd() || peek() != u',') break;
            ++m_at;
            args.push_back(sum());
        }
        closeParen();
        if (name == u"calc") return args.front();
        if (name == u"min" || name == u"max") {
            const bool min = name == u"min";
            double value = args.front();
            for (size_t i = 1; i < args.size(); ++i) value = min ? lesser(value, args[i]) : greater(value, args[i]);
            return value;
        }
        if (name == u"clamp") {
            if (args.size() != 3) fail(QStringLiteral("clamp() takes three in %1").arg(quoted(m_text)));
            // The lower bound is applied last and so wins when the bounds cross: clamp(10, 20, 8)
            // takes 8 first, then returns 10.
            return greater(args[0], lesser(args[1], args[2]));
        }
        fail(QStringLiteral("%1 is not a number in %2").arg(quoted(name + QStringLiteral("()")), quoted(m_text)));
    }

    // A reference, like m_context, so both arguments must outlive the reader; m_at indexes the
    // trimmed copy, not this text.
    const QString& m_original;
    const QString m_text;
    const CssContext& m_context;
    qsizetype m_at = 0;
    int m_depth = 0;
};

// The platform's number reading for cubic-bezier arguments: a plain finite real.
double plainReal(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        throw std::invalid_argument(("not a number: \"" + text + "\"").toStdString());
    }
    return value;
}

// One call "name(...)" whose closing parenthesis ends the text; gives the
// arguments, or none when the text is no such call.
std::optional<QString> callArguments(const QString& text, const QString& name)
{
    const qsizetype open = text.indexOf(u'(');
    // Below 1 covers both a missing parenthesis (-1) and an empty name (0).
    if (open < 1 || !text.endsWith(u')')) return std::nullopt;
    if (text.left(open).compare(name, Qt::CaseInsensitive) != 0) return std::nullopt;
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == u'(') {
            ++depth;
        } else if (text[i] == u')' && --depth == 0) {
            // The first parenthesis must close at the very end; "a(1) b(2)" ends in ")" but closes
            // early, so it is not one call.
            if (i != text.size() - 1) return std::nullopt;
            return text.mid(open + 1, i - open - 1);
        }
    }
    return std::nullopt;
}

bool isCallShape(const QString& text)
{
    const qsizetype open = text.indexOf(u'(');
    if (open < 1 || !text.endsWith(u')')) return false;
    for (qsizetype i = 0; i < open; ++i) {
        if (!text[i].isLetter() && text[i] != u'-') return false;
    }
    // Passing the text's own name makes the name comparison succeed, which leaves just the check
    // on the parentheses.
    return callArguments(text, text.left(open)).has_value();
}

// One coordinate of a cubic Bézier whose end points are 0 and 1, which is why the first term is
// missing. It serves x and y alike; a = b = 0.25 at u = 0.5 gives 0.3125.
double bezier(double a, double b, double u)
{
    const double v = 1 - u;
    return 3 * a * v * v * u + 3 * b * v * u * u + u * u * u;
}

// The derivative of bezier() by u, needed for the Newton steps; change the two together.
double bezierSlope(double a, double b, double u)
{
    const double v = 1 - u;
    return 3 * a * v * v + 6 * (b - a) * v * u + 3 * (1 - b) * u * u;
}

}  // namespace

void css_detail::checkNesting(QStringView text)
{
    int depth = 0;
    for (const QChar c : text) {
        // Both kinds of bracket share one count, so "([" is two levels.
        if (c == u'(' || c == u'[') {
            if (++depth > kMostNesting)
                fail(QStringLiteral("nested deeper than %1 in %2").arg(kMostNesting).arg(quoted(text)));
        } else if (c == u')' || c == u']') {
            --depth;
        }
    }
}

size_t qHash(const CssContext& context, size_t seed)
{
    // The constant stands in for rem. Hashing context.rem instead could give different hashes to
    // contexts that compare equal and break lookups in a QHash.
    return qHashMulti(seed, 16.0, context.em, context.viewportWidth, context.viewportHeight,
                      context.pixelRatio, context.textPixelRatio);
}

double evalNumber(const QString& text, const CssContext& context)
{
    return NumberReader(text, context).read();
}

std::chrono::microseconds evalDuration(const QString& text)
{
    // evalNumber gives milliseconds, so "0.2s" is 200 and then 200000 microseconds; a bare "150"
    // means 150 ms. The 9.0e18 limit below lies just under the largest 64-bit integer, which keeps
    // llround in range.
    const double micros = evalNumber(text) * 1000;
    // An infinite or undefined time cannot be a duration; say so instead of overflowing.
    if (!std::isfinite(micros) || std::abs(micros) > 9.0e18) {
        fail(QStringLiteral("not a duration: %1").arg(quoted(text)));
    }
    return std::chrono::microseconds(std::llround(micros));
}

Curve Curve::cubic(double x1, double y1, double x2, double y2)
{
    Curve curve;
    curve.m_linear = false;
    curve.m_x1 = x1;
    curve.m_y1 = y1;
    curve.m_x2 = x2;
    curve.m_y2 = y2;
    return curve;
}

double Curve::transform(double t) const
{
    // Written as a negation so that NaN also gives 0. The two ends are returned exactly, without
    // solving.
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    if (m_linear) return t;
    // Newton from the straight-line guess, then bisection where it strays.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(m_x1, m_x2, u) - t;
        if (std::abs(error) < 1e-9) return bezier(m_y1, m_y2, u);
        const double slope = bezierSlope(m_x1, m_x2, u);
        // A nearly flat x would make error / slope huge, as near u = 0 when x1 is 0; bisection
        // takes over instead.
        if (std::abs(slope) < 1e-6) break;
        u -= error / slope;
        if (u < 0 || u > 1) break;
    }
    // Starts afresh, also when eight Newton steps were not enough. x is 0 at u = 0 and 1 at u = 1,
    // so the interval encloses a solution for t, and 64 halvings use up the precision of a double.
    double low = 0, high = 1;
    u = t;
    for (int i = 0; i < 64; ++i) {
        const double x = bezier(m_x1, m_x2, u);
        if (std::abs(x - t) < 1e-9) break;
        if (x < t) {
            low = u;
        } else {
            high = u;
        }
        u = (low + high) / 2;
    }
    return bezier(m_y1, m_y2, u);
}

Curve evalCurve(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == u"linear") return Curve();
    if (t == u"ease") return Curve::cubic(0.25, 0.1, 0.25, 1);
    if (t == u"ease-in") return Curve::cubic(0.42, 0, 1, 1);
    if (t == u"ease-out") return Curve::cubic(0, 0, 0.58, 1);
    if (t == u"ease-in-out") return Curve::cubic(0.42, 0, 0.58, 1);
    // The text is already lower case here. A call with another name, such as "steps(4)", passes
    // this test but not the next, and ends in the error at the bottom.
    if (isCallShape(t)) {
        if (auto args = callArguments(t, QStringLiteral("cubic-bezier"))) {
            const QStringList pieces = splitTop(*args, u',');
            if (pieces.size() != 4) fail(QStringLiteral("cubic-bezier() takes four: %1").arg(quoted(text)));
            return Curve::cubic(plainReal(pieces[0]), plainReal(pieces[1]), plainReal(pieces[2]),
                                plainReal(pieces[3]));
        }
    }
    fail(QStringLiteral("not an easing: %1").arg(quoted(text)));
}

BoxShadow CssShadow::toBoxShadow() const
{
    const double sigma = blur / 2;
    // Inverts deviation = radius * 0.57735 + 0.5. A blur of 8 has deviation 4 and gives a radius
    // of about 6.06; a blur of 1 or less gives 0. The inset flag has no place in the result, so
    // read it beforehand.
    return {color, offset, sigma > 0.5 ? (sigma - 0.5) / 0.57735 : 0.0, spread};
}

QList<CssShadow> evalShadows(const QString& text, const CssContext& context)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) return {};
    static const QLatin1String lengthFunctions[] = {QLatin1String("calc("), QLatin1String("clamp("),
                                                    QLatin1String("min("), QLatin1String("max(")};
    QList<CssShadow> out;
    // Depends on splitTop keeping parentheses whole, or the commas in "rgba(0, 0, 0, 0.5)" would
    // break one layer into several.
    for (const QString& layer : splitTop(t, u',')) {
        CssShadow shadow;
        std::vector<double> lengths;
        QStringList colourWords;
        for (const QString& word : splitTop(layer, u' ')) {
            if (word.compare(QLatin1String("inset"), Qt::CaseInsensitive) == 0) {
                shadow.inset = true;
                continue;
            }
            bool isLength = false;
            // Once a colour word is seen, all later words except "inset" belong to the colour.
            // Lengths therefore come first: "0 1px 2px red" has three, while "red 0 1px" has none
            // and fails.
            if (colourWords.isEmpty()) {
                const QChar first = word.isEmpty() ? QChar() : word[0];
                isLength = isDigit(first) || first == u'+' || first == u'-' || first == u'.';
                for (const auto& f : lengthFunctions) isLength = isLength || word.startsWith(f);
            }
            if (isLength) {
                lengths.push_back(evalNumber(word, context));
            } else {
                colourWords.append(word);
            }
        }
        // Both offsets are required; blur and spread default to 0, and a missing colour to opaque
        // black.
        if (lengths.size() < 2) fail(QStringLiteral("not a shadow: %1").arg(quoted(layer)));
        shadow.offset = QPointF(lengths[0], lengths[1]);
        shadow.blur = lengths.size() > 2 ? lengths[2] : 0;
        shadow.spread = lengths.size() > 3 ? lengths[3] : 0;
        shadow.color = colourWords.isEmpty() ? Color{0, 0, 0, 1}
                                             : evalColor(colourWords.join(u' '), context).toColor();
        out.append(shadow);
    }
    return out;
}

}  // namespace verrin
