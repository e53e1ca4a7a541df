/*
 * Parses CSS colour text into OKLCH and converts between OKLCH and sRGB. evalColor recognises
 * keywords, hex digits and functions, and passes a function's arguments to the parser for that
 * form; relative colours and mixes call evalColor again for the colours inside them. Hex and rgb()
 * input is converted to OKLCH straight away. Channels are clipped to the displayable range only in
 * toColor, so a colour outside sRGB keeps its full chroma until it is shown or mixed in sRGB.
 */
#include "tokens/colors.h"

#include "tokens/sheet.h"

#include <QLocale>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace verrin {

namespace {

using css_detail::fail;
using css_detail::quoted;

double decode(double x)
{
    // Undoes the sRGB transfer curve, giving linear light: 0.5 becomes about 0.214. Negative input
    // takes the linear branch, so pow never gets a negative base.
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double encode(double x)
{
    // Colours outside sRGB can yield negative light, for which pow with a fractional exponent
    // would give NaN.
    if (x <= 0) return 0;
    return x > 0.0031308 ? 1.055 * std::pow(x, 1 / 2.4) - 0.055 : 12.92 * x;
}

// Clipping for display; an undefined channel shows as 0 rather than as garbage.
double clip(double x)
{
    if (std::isnan(x)) return 0;
    return std::clamp(x, 0.0, 1.0);
}

double wrapHue(double h)
{
    // fmod keeps the sign of its input, so -30 stays -30 and needs the added turn to become 330,
    // while 725 becomes 5 directly.
    double r = std::fmod(h, 360.0);
    if (r < 0) r += 360;
    if (r >= 360) r -= 360;  // fmod of a tiny negative can round up to 360
    return r;
}

QString decimal(double v)
{
    // The shortest digits that read back as the same double, so putting a channel into text and
    // parsing it again loses no precision.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

bool endsWithPercent(const QString& text)
{
    return text.trimmed().endsWith(u'%');
}

double alphaOf(const QString& text, const CssContext& context)
{
    const QString t = text.trimmed();
    const double value = evalNumber(t, context);
    return t.endsWith(u'%') ? value / 100 : value;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

Oklch hexColor(const QString& trimmed)
{
    QString digits = trimmed.mid(1);
    if (digits.size() == 3 || digits.size() == 4) {
        QString wide;
        // Each short digit is doubled, so #f80 becomes ff8800, and a fourth digit becomes the
        // alpha pair.
        for (QChar c : digits) wide += QString(2, c);
        digits = wide;
    }
    if (digits.size() != 6 && digits.size() != 8) {
        fail(QStringLiteral("not a colour: %1").arg(quoted(trimmed)));
    }
    // Alpha starts at 255, which leaves six-digit colours opaque.
    double channel[4] = {0, 0, 0, 255};
    for (int i = 0; i < digits.size() / 2; ++i) {
        const QString pair = digits.mid(i * 2, 2);
        // Checked by hand because toInt without a success flag returns 0 for bad digits, which
        // would pass as a valid channel.
        if (!isHex(pair[0]) || !isHex(pair[1])) {
            throw std::invalid_argument(("not a hexadecimal number: \"" + pair + "\"").toStdString());
        }
        channel[i] = pair.toInt(nullptr, 16);
    }
    return Oklch::fromSrgb(channel[0] / 255, channel[1] / 255, channel[2] / 255, channel[3] / 255);
}

Oklch rgbColor(const QString& args, const CssContext& context)
{
    const QStringList parts = splitTop(args, u'/');
    const QString& first = parts.front();
    QStringList channels = splitTop(first, first.contains(u',') ? u',' : u' ');
    double alpha = 1;
    if (parts.size() > 1) alpha = alphaOf(parts[1], context);
    // Covers the form with alpha as a fourth channel; it overrides one given after a slash.
    if (channels.size() == 4) alpha = alphaOf(channels.takeLast(), context);
    if (channels.size() != 3) fail(QStringLiteral("rgb() takes three channels: %1").arg(quoted(args)));
    double value[3];
    for (int i = 0; i < 3; ++i) {
        // Percentages are scaled by 100 and plain numbers by 255, so 50% gives 0.5 and 128 about
        // 0.502.
        value[i] = evalNumber(channels[i], context) / (endsWithPercent(channels[i]) ? 100 : 255);
    }
    return Oklch::fromSrgb(value[0], value[1], value[2], alpha);
}

bool isKeywordEdge(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

// In the relative form, "l", "c", "h" and "alpha" standing alone become the origin's values.
QString replaceKeywords(const QString& text, const Oklch& origin)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        // A word may start only where no letter, digit, underscore, hyphen or dot precedes it,
        // which keeps the e of 1e3 out. With an origin lightness of 0.7, "calc(l * 0.5)" becomes
        // "calc(0.7 * 0.5)": calc is followed by a bracket and stays. Since hyphens belong to
        // words, "l-0.1" is not substituted, but "l - 0.1" is.
        if (c.isLetter() && (i == 0 || !(isKeywordEdge(text[i - 1]) || text[i - 1] == u'.'))) {
            qsizetype end = i;
            while (end < text.size() && isKeywordEdge(text[end])) ++end;
            const QStringView word = QStringView(text).mid(i, end - i);
            const bool standsAlone = end >= text.size() || text[end] != u'(';
            std::optional<double> value;
            if (standsAlone) {
                if (word == u"l") value = origin.l;
                if (word == u"c") value = origin.c;
                if (word == u"h") value = origin.h;
                if (word == u"alpha") value = origin.alpha;
            }
            out += value ? decimal(*value) : word.toString();
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

Oklch oklchColor(const QString& args, const CssContext& context, const std::optional<Oklch>& current)
{
    const QStringList parts = splitTop(args, u'/');
    QStringList words = splitTop(parts.front(), u' ');
    std::optional<Oklch> origin;
    if (!words.isEmpty() && words.front().compare(QLatin1String("from"), Qt::CaseInsensitive) == 0
        && words.size() >= 2) {
        // The origin is itself evaluated as a colour, so it may be a keyword, a hex colour or
        // another function.
        origin = evalColor(words[1], context, current);
        words = words.mid(2);
    }
    if (words.size() != 3) fail(QStringLiteral("oklch() takes three channels: %1").arg(quoted(args)));
    if (origin) {
        for (QString& w : words) w = replaceKeywords(w, *origin);
    }
    Oklch out;
    out.l = evalNumber(words[0], context);
    if (words[0].endsWith(u'%')) out.l /= 100;
    out.c = evalNumber(words[1], context);
    // For chroma, 100% stands for 0.4, so 50% gives 0.2; lightness percentages map to 0 to 1.
    if (words[1].endsWith(u'%')) out.c = out.c / 100 * 0.4;
    out.h = words[2].compare(QLatin1String("none"), Qt::CaseInsensitive) == 0
        ? 0
        : wrapHue(evalNumber(words[2], context));
    out.alpha = 1;
    if (parts.size() > 1) out.alpha = alphaOf(origin ? replaceKeywords(parts[1], *origin) : parts[1], context);
    return out;
}

struct MixPart {
    Oklch color;
    // Empty when no percentage was written, which colorMix treats differently from 0%.
    std::optional<double> weight;
};

MixPart mixPart(const QString& piece, const CssContext& context, const std::optional<Oklch>& current)
{
    QStringList words = splitTop(piece, u' ');
    QString colourText = piece;
    std::optional<double> weight;
    // The percentage may stand on either side of the colour: "white 30%" and "30% white" give the
    // same part.
    if (words.size() >= 2 && words.back().endsWith(u'%')) {
        weight = evalNumber(words.takeLast(), context) / 100;
        colourText = words.join(u' ');
    } else if (words.size() >= 2 && words.front().endsWith(u'%')) {
        weight = evalNumber(words.takeFirst(), context) / 100;
        colourText = words.join(u' ');
    }
    return {evalColor(colourText, context, current), weight};
}

Oklch colorMix(const QString& args, const CssContext& context, const std::optional<Oklch>& current)
{
    const QStringList pieces = splitTop(args, u',');
    if (pieces.size() != 3) {
        fail(QStringLiteral("color-mix() takes a space and two colours: %1").arg(quoted(args)));
    }
    const QString space = pieces[0].toLower();
    const MixPart a = mixPart(pieces[1], context, current);
    const MixPart b = mixPart(pieces[2], context, current);
    // A single given weight leaves the rest to the other colour, and with none both get half.
    // Weights are then scaled to add up to 1, and a sum below 1 also lowers the alpha: 30% and 50%
    // become 0.375 and 0.625 with alpha times 0.8, while 60% and 60% become halves with alpha
    // unchanged.
    double p1 = a.weight ? *a.weight : (b.weight ? 1 - *b.weight : 0.5);
    double p2 = b.weight ? *b.weight : 1 - p1;
    const double sum = p1 + p2;
    if (!(sum > 0)) return Oklch::transparent();
    const double alphaFactor = sum < 1 ? sum : 1;
    p1 /= sum;
    p2 /= sum;

    Oklch out;
    if (space.contains(QLatin1String("srgb"))) {
        const Color ca = a.color.toColor();
        const Color cb = b.color.toColor();
        const double alpha = ca.alpha * p1 + cb.alpha * p2;
        if (!(alpha > 0)) return Oklch::transparent();
        // Channels are weighted by their alpha, so a transparent colour does not tint the result:
        // opaque white mixed evenly with transparent gives 0.5 / 0.5 = 1 in each channel at alpha
        // 0.5, not grey.
        auto channel = [&](double x, double y) { return (x * ca.alpha * p1 + y * cb.alpha * p2) / alpha; };
        out = Oklch::fromSrgb(channel(ca.red, cb.red), channel(ca.green, cb.green), channel(ca.blue, cb.blue),
                              alpha);
    } else {
        out = Oklch::mix(a.color, b.color, p1, p2);
    }
    if (alphaFactor != 1) out.alpha *= alphaFactor;
    return out;
}

}  // namespace

Oklch Oklch::fromSrgb(double red, double green, double blue, double alpha)
{
    const double r = decode(red), g = decode(green), b = decode(blue);
    // Linear light goes through a matrix and a cube root to three cone-like responses, and a
    // second matrix turns those into lightness and two opponent axes. Chroma is the length of the
    // axis pair and hue its angle.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    double c = std::sqrt(A * A + B * B);
    double h = std::atan2(B, A) * 180 / std::numbers::pi;
    if (h < 0) h += 360;
    // Rounding leaves greys with a tiny chroma, which is snapped to 0. Their hue is still just the
    // angle of that residue, so code that uses hue must look at chroma first.
    if (c < 0.0000001) c = 0;
    return {L, c, h, alpha};
}

Oklch Oklch::fromColor(const Color& color)
{
    return fromSrgb(color.red, color.green, color.blue, color.alpha);
}

Color Oklch::toColor() const
{
    const double radians = h * std::numbers::pi / 180;
    const double A = c * std::cos(radians);
    const double B = c * std::sin(radians);
    // The steps of fromSrgb in reverse: axes to cube-rooted responses, cubes, linear light, then
    // the transfer curve. The two sets of matrices must be changed together or colours stop
    // surviving a round trip.
    const double l_ = l + 0.3963377774 * A + 0.2158037573 * B;
    const double m_ = l - 0.1055613458 * A - 0.0638541728 * B;
    const double s_ = l - 0.0894841775 * A - 1.2914855480 * B;
    const double L = l_ * l_ * l_, M = m_ * m_ * m_, S = s_ * s_ * s_;
    const double r = 4.0767416621 * L - 3.3077115913 * M + 0.2309699292 * S;
    const double g = -1.2684380046 * L + 2.6097574011 * M - 0.3413193965 * S;
    const double b = -0.0041960863 * L - 0.7034186147 * M + 1.7076147010 * S;
    return {clip(encode(r)), clip(encode(g)), clip(encode(b)), clip(alpha)};
}

Oklch Oklch::mix(const Oklch& a, const Oklch& b, double weightA, double weightB)
{
    // The weights are expected to add up to 1, as colorMix ensures; they are not normalised here.
    const double alpha = a.alpha * weightA + b.alpha * weightB;
    if (!(alpha > 0)) return transparent();
    double l, c;
    // A fully transparent side contributes nothing but its alpha, so the other side's lightness
    // and chroma are taken exactly.
    if (a.alpha == 0) {
        l = b.l;
        c = b.c;
    } else if (b.alpha == 0) {
        l = a.l;
        c = a.c;
    } else {
        l = (a.l * a.alpha * weightA + b.l * b.alpha * weightB) / alpha;
        c = (a.c * a.alpha * weightA + b.c * b.alpha * weightB) / alpha;
    }
    // The hue of a grey or invisible colour is meaningless, so the other side's hue is used
    // instead of an average that would shift it.
    const bool aGrey = a.alpha == 0 || a.c < 0.00001;
    const bool bGrey = b.alpha == 0 || b.c < 0.00001;
    double h;
    if (aGrey && bGrey) {
        h = 0;
    } else if (aGrey) {
        h = b.h;
    } else if (bGrey) {
        h = a.h;
    } else {
        // Hue follows the shorter way round: from 350 to 20 the difference -330 becomes 30, and a
        // weight of 0.5 gives 365, wrapped to 5.
        double d = b.h - a.h;
        if (d > 180) d -= 360;
        if (d < -180) d += 360;
        h = wrapHue(a.h + d * weightB);
    }
    return {l, c, h, alpha};
}

QString Oklch::toString() const
{
    return QStringLiteral("oklch(%1 %2 %3 / %4)").arg(decimal(l), decimal(c), decimal(h), decimal(alpha));
}

Oklch evalColor(const QString& text, const CssContext& context, const std::optional<Oklch>& current)
{
    // Colours nest through their arguments ("color-mix", "oklch(from …)"): the depth is bounded first.
    css_detail::checkNesting(text);
    const QString t = text.trimmed();
    const QString lower = t.toLower();
    if (lower == u"transparent") return Oklch::transparent();
    if (lower == u"white") return {1, 0, 0, 1};
    if (lower == u"black") return {0, 0, 0, 1};
    if (lower == u"currentcolor") return current ? *current : Oklch{0, 0, 0, 1};
    if (t.startsWith(u'#')) return hexColor(t);

    const qsizetype open = t.indexOf(u'(');
    if (open >= 1 && t.endsWith(u')')) {
        bool nameOk = true;
        for (qsizetype i = 0; i < open && nameOk; ++i) nameOk = t[i].isLetter() || t[i] == u'-';
        // Finds the bracket that closes the first one. It has to be the last character, otherwise
        // two functions in a row, such as "rgb(1 2 3) rgb(4 5 6)", would be taken for one.
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype i = open; nameOk && i < t.size(); ++i) {
            if (t[i] == u'(') {
                ++depth;
            } else if (t[i] == u')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (nameOk && close == t.size() - 1) {
            const QString name = lower.left(open);
            const QString args = t.mid(open + 1, close - open - 1);
            if (name == u"oklch") return oklchColor(args, context, current);
            if (name == u"rgb" || name == u"rgba") return rgbColor(args, context);
            if (name == u"color-mix") return colorMix(args, context, current);
        }
    }
    fail(QStringLiteral("not a colour: %1").arg(quoted(text)));
}

}  // namespace verrin
