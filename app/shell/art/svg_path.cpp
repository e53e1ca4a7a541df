/*
 * Turns SVG path text into QPainterPath objects and caches the results by text. svgPath asks the
 * single SvgPathCache, which on a miss calls parseSvgPath; that checks the length and runs a fresh
 * Parser. The parser loops over the text, and each step consumes one command's set of arguments
 * and appends to the path, with arcTo turning arcs into cubics. The current point, the subpath
 * start and the last control points carry over between steps. A format error leaves by exception,
 * so no partial path is returned or cached.
 */
#include "shell/art/svg_path.h"

#include <QLineF>
#include <QtMath>
#include <cmath>
#include <optional>

namespace velan {

namespace {

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u',';
}

// The letter e is left out because it belongs to exponents. Other letters pass here, and step
// rejects those it does not know.
bool isCommand(QChar c)
{
    const char16_t u = c.unicode();
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    return letter && u != u'e' && u != u'E';
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Splits an elliptic arc (SVG endpoint form) into cubic curves of at most a quarter turn each.
// False, with nothing drawn, when the arc's geometry is out of a real number's range.
bool arcTo(QPainterPath& path, QPointF from, double rx, double ry, double rotation, bool large,
           bool sweep, QPointF to)
{
    if (from == to) return true;  // SVG omits an arc whose ends coincide
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double phi = qDegreesToRadians(rotation);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);

    // Centre parameterisation (SVG implementation notes, F.6.5 and F.6.6).
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord, turned back by the rotation, so that the ellipse's axes lie along x and y.
    // From (0, 0) to (10, 0) without rotation, x1 is -5 and y1 is 0.
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Above 1 the radii are too short to span the chord, so both grow by the same ratio. Radii of
    // 2 for a chord of 10 give lambda 6.25, a growth of 2.5 and radii of 5.
    if (lambda > 1) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    const double rx2 = rx * rx, ry2 = ry * ry;
    double numerator = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
    const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    if (numerator < 0) numerator = 0;  // radii just grown: the centre is the midpoint
    // Squares of very small values can underflow to a zero denominator; the factor 0 then puts the
    // centre at the chord's midpoint.
    double factor = denominator == 0 ? 0 : std::sqrt(numerator / denominator);
    // Two ellipses of these radii pass through both ends, and the sign picks one. For radius 5
    // from (0, 0) to (5, 5), a small arc with sweep has its centre at (0, 5); a large one with
    // sweep has it at (5, 0).
    if (large == sweep) factor = -factor;
    const double cx1 = factor * rx * y1 / ry;
    const double cy1 = -factor * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;

    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // atan2 gives the shorter turn, so a turn against the sweep direction is replaced by its
    // complement. In the large arc with sweep from (0, 0) to (5, 5), -90 degrees becomes 270.
    if (!sweep && delta > 0) delta -= 2 * M_PI;
    if (sweep && delta < 0) delta += 2 * M_PI;

    // Overflow shows up here as infinity or NaN. It must be caught before the conversion to int
    // below, which is undefined for such values.
    const bool finite = std::isfinite(delta) && std::isfinite(theta1) && std::isfinite(rx) && std::isfinite(ry)
                        && std::isfinite(cx) && std::isfinite(cy);
    if (!finite) return false;
    // The small allowance keeps rounding from adding a piece: a half turn that comes out slightly
    // over still gives 2 segments, not 3.
    const int segments = std::max(1, int(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
    const double step = delta / segments;
    // Length of the control handles relative to the tangent, about 0.5523 for a quarter turn. A
    // negative step makes it negative, so the handles follow the direction of travel.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
        const double ex = rx * std::cos(t), ey = ry * std::sin(t);
        return QPointF(cosPhi * ex - sinPhi * ey + cx, sinPhi * ex + cosPhi * ey + cy);
    };
    auto tangent = [&](double t) {
        const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
        return QPointF(cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey);
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double next = t + step;
        // The last piece ends on the given point itself, so rounding in the angles cannot leave a
        // gap before the next command.
        const QPointF a = point(t), b = i == segments - 1 ? to : point(next);
        const QPointF c1 = a + k * tangent(t), c2 = b - k * tangent(next);
        if (!std::isfinite(c1.x()) || !std::isfinite(c1.y()) || !std::isfinite(c2.x()) || !std::isfinite(c2.y())
            || !std::isfinite(b.x()) || !std::isfinite(b.y()))
            return false;
        path.cubicTo(c1, c2, b);
        t = next;
    }
    return true;
}

// Meant for one parse: position and path are not reset. It holds the text by reference, so the
// text must outlive it.
class Parser {
public:
    explicit Parser(const QString& text) : m_text(text) {}

    QPainterPath parse()
    {
        m_path.setFillRule(Qt::WindingFill);
        while (true) {
            skipSeparators();
            if (m_pos >= m_text.size()) return m_path;
            const QChar next = m_text.at(m_pos);
            // Without a new letter the previous command runs again: "L 1 1 2 2" draws two lines.
            // Text that is empty or all separators gives an empty path.
            if (isCommand(next)) {
                m_command = next;
                ++m_pos;
            } else if (m_command.isNull()) {
                throw SvgFormatError(QStringLiteral("no command in ") + quoted());
            } else if (m_command == u'Z' || m_command == u'z') {
                // A close takes no arguments, so repeating it would read nothing forever.
                throw SvgFormatError(QStringLiteral("no command at %1 in ").arg(m_pos) + quoted());
            }
            step();
        }
    }

private:
    QString quoted() const { return u'"' + m_text + u'"'; }

    void skipSeparators()
    {
        while (m_pos < m_text.size() && isSeparator(m_text.at(m_pos))) ++m_pos;
    }

    // Reads the longest number at the position and moves m_pos only on success. No separator is
    // needed where the next character cannot continue the number: "10-5" reads as 10 and -5, and
    // "1.5.5" as 1.5 and .5.
    double number()
    {
        skipSeparators();
        const qsizetype start = m_pos;
        qsizetype pos = m_pos;
        const qsizetype size = m_text.size();
        if (pos < size && (m_text.at(pos) == u'-' || m_text.at(pos) == u'+')) ++pos;
        bool point = false;
        while (pos < size && (isDigit(m_text.at(pos)) || (m_text.at(pos) == u'.' && !point))) {
            if (m_text.at(pos) == u'.') point = true;
            ++pos;
        }
        if (pos < size && (m_text.at(pos) == u'e' || m_text.at(pos) == u'E')) {
            qsizetype exponent = pos + 1;
            if (exponent < size && (m_text.at(exponent) == u'-' || m_text.at(exponent) == u'+'))
                ++exponent;
            // An exponent counts only with a digit in it. In "2e" the number is 2, and the e is
            // left over, where the next read fails.
            if (exponent < size && isDigit(m_text.at(exponent))) {
                while (exponent < size && isDigit(m_text.at(exponent))) ++exponent;
                pos = exponent;
            }
        }
        if (pos == start) {
            // An exponent letter with no number before it is passed over (with its sign)
            // before the number is found missing.
            qsizetype at = start;
            if (at < size && (m_text.at(at) == u'e' || m_text.at(at) == u'E')) {
                ++at;
                if (at < size && (m_text.at(at) == u'-' || m_text.at(at) == u'+')) ++at;
            }
            throw SvgFormatError(QStringLiteral("no number at %1 in ").arg(at) + quoted());
        }
        bool ok = false;
        const double value = QStringView(m_text).mid(start, pos - start).toDouble(&ok);
        // A lone sign or point gets this far and fails the conversion, as does a value too large
        // for a double, such as 1e999.
        if (!ok || !std::isfinite(value)) {
            throw SvgFormatError(QStringLiteral("bad number \"%1\" at %2 in ")
                                     .arg(m_text.mid(start, pos - start))
                                     .arg(start)
                                 + quoted());
        }
        m_pos = pos;
        return value;
    }

    // Takes exactly one character, since flags may be written without separators: "015 5" is flag
    // 0, flag 1, then the point (5, 5). number() would read 015 as a single value.
    bool flag()
    {
        skipSeparators();
        if (m_pos >= m_text.size())
            throw SvgFormatError(QStringLiteral("no flag at %1 in ").arg(m_pos) + quoted());
        const QChar c = m_text.at(m_pos);
        if (c != u'0' && c != u'1')
            throw SvgFormatError(QStringLiteral("bad flag \"%1\" at %2 in ").arg(c).arg(m_pos) + quoted());
        ++m_pos;
        return c == u'1';
    }

    // A coordinate made relative may leave a real number's range though each number is finite.
    QPointF finite(QPointF p, qsizetype at) const
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            throw SvgFormatError(QStringLiteral("a point out of range at %1 in ").arg(at) + quoted());
        return p;
    }

    void step()
    {
        const QChar command = m_command;
        const bool relative = command.isLower();
        // Fixed before any argument is read, so all points of a relative curve are measured from
        // where the command began, not from each other.
        const QPointF origin = relative ? m_current : QPointF();
        auto pointArg = [&] {
            // Separate statements fix the order x, then y; as arguments of one call, the two reads
            // could happen in either order.
            const double x = number();
            const double y = number();
            return finite(QPointF(x, y) + origin, m_pos);
        };
        // These stay empty unless this command is a curve, and replace the remembered control
        // points at the end. A smooth curve therefore mirrors only the command just before it, and
        // only one of its own kind.
        std::optional<QPointF> cubic, quadratic;

        switch (command.toUpper().unicode()) {
        case u'M': {
            const QPointF p = pointArg();
            m_path.moveTo(p);
            m_current = m_start = p;
            // Further pairs after a move are lines: "m 1 1 2 2" moves to (1, 1) and then draws a
            // line to (3, 3).
            m_command = relative ? u'l' : u'L';
            break;
        }
        case u'L':
            m_current = pointArg();
            m_path.lineTo(m_current);
            break;
        case u'H':
            // Only x takes the origin; y is already absolute in the current point and would be
            // counted twice.
            m_current = finite(QPointF(number() + origin.x(), m_current.y()), m_pos);
            m_path.lineTo(m_current);
            break;
        case u'V':
            m_current = finite(QPointF(m_current.x(), number() + origin.y()), m_pos);
            m_path.lineTo(m_current);
            break;
        case u'C': {
            const QPointF c1 = pointArg(), c2 = pointArg(), end = pointArg();
            m_path.cubicTo(c1, c2, end);
            cubic = c2;
            m_current = end;
            break;
        }
        case u'S': {
            const QPointF c2 = pointArg(), end = pointArg();
            // Mirrors the last control point through the current one: with the current point (10,
            // 0) and control (8, 3) this gives (12, -3). With nothing to mirror, the current point
            // itself serves.
            const QPointF c1 = m_lastCubic ? finite(2 * m_current - *m_lastCubic, m_pos) : m_current;
            m_path.cubicTo(c1, c2, end);
            cubic = c2;
            m_current = end;
            break;
        }
        case u'Q': {
            const QPointF c = pointArg(), end = pointArg();
            m_path.quadTo(c, end);
            quadratic = c;
            m_current = end;
            break;
        }
        case u'T': {
            const QPointF end = pointArg();
            const QPointF c = m_lastQuadratic ? finite(2 * m_current - *m_lastQuadratic, m_pos) : m_current;
            m_path.quadTo(c, end);
            // The derived control point is kept, so a run of T commands goes on mirroring from one
            // to the next.
            quadratic = c;
            m_current = end;
            break;
        }
        case u'A': {
            const double rx = number(), ry = number(), rotation = number();
            const bool large = flag();
            const bool sweep = flag();
            const QPointF end = pointArg();
            // A zero radius means a straight line, and arcTo would divide by it.
            if (rx == 0 || ry == 0) {
                m_path.lineTo(end);
            } else if (!arcTo(m_path, m_current, rx, ry, rotation, large, sweep, end)) {
                throw SvgFormatError(QStringLiteral("an arc out of range at %1 in ").arg(m_pos) + quoted());
            }
            m_current = end;
            break;
        }
        case u'Z':
            m_path.closeSubpath();
            // Closing returns to the subpath's start, so a relative command that follows is
            // measured from there.
            m_current = m_start;
            break;
        default:
            throw SvgFormatError(QStringLiteral("unknown command ") + command + QStringLiteral(" in ")
                                 + quoted());
        }
        m_lastCubic = cubic;
        m_lastQuadratic = quadratic;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    QChar m_command;
    QPointF m_current;
    QPointF m_start;
    std::optional<QPointF> m_lastCubic;
    std::optional<QPointF> m_lastQuadratic;
    QPainterPath m_path;
};

}  // namespace

QPainterPath parseSvgPath(const QString& text)
{
    // Checked before parsing, and reported by length alone, because the other errors quote the
    // whole text.
    if (text.size() > kMostPathLength)
        throw SvgFormatError(QStringLiteral("path data of %1 characters is longer than %2").arg(text.size()).arg(kMostPathLength));
    return Parser(text).parse();
}

SvgPathCache& SvgPathCache::instance()
{
    static SvgPathCache cache;
    return cache;
}

// A hit does not renew an entry's place, so age counts from insertion, not from last use. get
// takes no lock, so calls must not overlap between threads.
SharedPath SvgPathCache::get(const QString& text)
{
    if (auto found = m_paths.constFind(text); found != m_paths.constEnd()) return found.value();
    // At 4096 entries the oldest 1024 go, leaving 3073 once the new one is in. Paths already
    // handed out live on through their shared pointers.
    if (m_paths.size() >= capacity) {
        for (int i = 0; i < dropped && !m_order.empty(); ++i) {
            m_paths.remove(m_order.front());
            m_order.pop_front();
        }
    }
    // Parsing comes before both insertions, so a text that throws is not stored and throws again
    // next time. The map and the order list must gain and lose the same texts, or the size test
    // and the removal would drift apart.
    auto path = std::make_shared<const QPainterPath>(parseSvgPath(text));
    m_paths.insert(text, path);
    m_order.push_back(text);
    return path;
}

// Both containers are emptied together to stay in step; paths still held by callers remain valid.
void SvgPathCache::clear()
{
    m_paths.clear();
    m_order.clear();
}

SharedPath svgPath(const QString& text)
{
    return SvgPathCache::instance().get(text);
}

}  // namespace velan
