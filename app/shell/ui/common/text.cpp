#include "shell/ui/common/text.h"

#include "tokens/view/heading.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace velan {

namespace {

// Read as its whole text, also where it is cut; a heading once marked as one.
class ClampedTextAccessible final : public QAccessibleWidget {
public:
    explicit ClampedTextAccessible(QWidget* text) : QAccessibleWidget(text, QAccessible::StaticText) {}
    QAccessible::Role role() const override
    {
        return verrin::isHeading(widget()) ? QAccessible::Heading : QAccessible::StaticText;
    }
};

QAccessibleInterface* clampedTextAccessFactory(const QString&, QObject* object)
{
    if (auto* text = qobject_cast<ClampedText*>(object)) return new ClampedTextAccessible(text);
    return nullptr;
}

}  // namespace

ClampedText::ClampedText(QString text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_maxLines(std::max(1, maxLines))
{
    static const bool accessible = [] {
        QAccessible::installFactory(clampedTextAccessFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(m_text);
}

void ClampedText::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setStyle(const verrin::TextStyle& style)
{
    if (style == m_style) return;
    m_style = style;
    updateGeometry();
    update();
}

void ClampedText::setMaxLines(int maxLines)
{
    m_maxLines = std::max(1, maxLines);
    updateGeometry();
    update();
}

void ClampedText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

double linePitch(const verrin::TextStyle& style)
{
    if (style.height && style.fontSize > 0) return std::round(*style.height * style.fontSize);
    return std::ceil(QFontMetricsF(verrin::fontOf(style)).height());
}

QString textBeginning(const QString& text, qsizetype most)
{
    constexpr qsizetype astral = 12;
    qsizetype end = 0;
    qsizetype cost = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        cost += pair ? astral : 1;
        if (cost > most) break;
        end += pair ? 2 : 1;
    }
    if (end == text.size()) return text;
    // The finder reads every character it is given: it gets only the stretch around the cut.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.left(end + 64));
    graphemes.setPosition(int(end));
    qsizetype cut = graphemes.isAtBoundary() ? graphemes.position() : graphemes.toPreviousBoundary();
    // One cluster of marks can run the whole length: then the cut falls inside it, between code points.
    if (cut < end / 2) cut = end;
    return text.left(cut);
}

namespace {

// What a line shows of its paragraph, and its glyphs.
ShapedLine shapedOf(const QTextLine& line)
{
    ShapedLine out;
    out.runs = line.glyphRuns();
    out.top = line.y();
    out.advance = line.horizontalAdvance();
    return out;
}

QTextOption clampedOption(int maxLines)
{
    QTextOption option;
    option.setWrapMode(maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Each line starts at the left, whichever way its text runs, as a line drawn on its own does.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    return option;
}

// The paragraph cut at `maxLines`; with `glyphs`, each line's glyphs too. A line's advance comes
// from its layout: measuring its text again would shape it again, and a colour emoji's glyph is
// read again from its font each time it is shaped.
ShapedParagraph clampParagraph(const QString& source, const QFont& font, int maxLines, double width, bool glyphs)
{
    maxLines = std::max(1, maxLines);
    width = std::max(1.0, width);
    // No line a screen shows holds more than this.
    constexpr qsizetype kMostALine = 512;
    // Line feeds break lines, as they do in a paragraph.
    QString text = textBeginning(source, qsizetype(maxLines) * kMostALine);
    const bool cut = text.size() < source.size();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    layout.setTextOption(clampedOption(maxLines));
    // The glyphs are read after the layout ends; without its cache they would be shaped again.
    layout.setCacheEnabled(glyphs);
    ShapedParagraph out;
    QList<QTextLine> shown;
    bool more = cut;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (out.lines.size() == maxLines) {
            more = true;
            break;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QChar::LineSeparator)) part.chop(1);
        out.lines.append(part);
        shown.append(line);
    }
    layout.endLayout();
    for (const QTextLine& line : std::as_const(shown)) {
        if (glyphs) {
            out.shaped.append(shapedOf(line));
        } else {
            ShapedLine measured;
            measured.advance = line.horizontalAdvance();
            out.shaped.append(measured);
        }
    }
    if (out.lines.isEmpty()) return out;
    QString& last = out.lines.last();
    if (more || out.shaped.last().advance > width) {
        const QFontMetricsF metrics(font);
        // More text follows: the last line shown ends in an ellipsis.
        last = more ? metrics.elidedText(last.trimmed() + QChar(0x2026), Qt::ElideRight, width)
                    : metrics.elidedText(last, Qt::ElideRight, width);
        // Shaped on its own: its glyphs lie where a paragraph of that one line puts them.
        out.shaped.last() = shapedLine(last, font);
        if (!glyphs) out.shaped.last().runs.clear();
    }
    return out;
}

}  // namespace

QStringList clampedLines(const QString& source, const QFont& font, int maxLines, double width, QList<double>* advances)
{
    ShapedParagraph paragraph = clampParagraph(source, font, maxLines, width, false);
    if (advances) {
        advances->clear();
        for (const ShapedLine& line : std::as_const(paragraph.shaped)) advances->append(line.advance);
    }
    return paragraph.lines;
}

namespace {

// A text shaped in a font, cut to `lines` at `width` (a line not cut has no lines and no width).
struct ShapedKey {
    QString text;
    QString font;
    int lines = 0;
    double width = 0;
    bool operator==(const ShapedKey&) const = default;
};

ShapedLine shapeLine(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.setTextOption(clampedOption(1));
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(std::numeric_limits<int>::max() / 4);
    layout.endLayout();
    return line.isValid() ? shapedOf(line) : ShapedLine{};
}

size_t qHash(const ShapedKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.lines, key.width);
}

// Shaping is the dearest part of a row coming into view (a colour emoji's glyph is read again
// from its font each time), and a list scrolled back and forth, or one whose rows share a name,
// a time or a text, shapes the same texts again: the last ones are kept, their glyphs shared
// with the rows that hold them. Rows are shaped on the UI thread only.
template <typename T>
class ShapedCache {
public:
    template <typename Shape>
    T get(ShapedKey key, Shape shape)
    {
        if (const T* kept = m_kept.object(key)) return *kept;
        T made = shape();
        // A text longer than a row shows of it is not worth its room.
        if (key.text.size() <= kMostKeptText) m_kept.insert(std::move(key), new T(made));
        return made;
    }

private:
    static constexpr qsizetype kMostKeptText = 1024;
    static constexpr int kMostKept = 400;
    QCache<ShapedKey, T> m_kept{kMostKept};
};

}  // namespace

ShapedParagraph shapedParagraph(const QString& text, const QFont& font, int maxLines, double width)
{
    static ShapedCache<ShapedParagraph> cache;
    return cache.get({text, font.key(), maxLines, width},
                     [&] { return clampParagraph(text, font, maxLines, width, true); });
}

ShapedLine shapedLine(const QString& text, const QFont& font)
{
    static ShapedCache<ShapedLine> cache;
    return cache.get({text, font.key()}, [&] { return shapeLine(text, font); });
}

void ShapedLine::paint(QPainter& painter, const QPointF& at) const
{
    const QPointF origin(at.x(), at.y() - top);
    for (const QGlyphRun& run : runs) painter.drawGlyphRun(origin, run);
}

double ClampedText::pitch() const
{
    return linePitch(m_style);
}

QStringList ClampedText::linesAt(int width) const
{
    return clampedLines(m_text, verrin::fontOf(m_style), m_maxLines, width);
}

bool ClampedText::isCut(int width) const
{
    const QStringList lines = linesAt(width);
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !m_text.trimmed().endsWith(QChar(0x2026));
}

int ClampedText::heightForWidth(int width) const
{
    if (!hasStyle()) return 0;
    return int(std::ceil(pitch() * std::max<qsizetype>(1, linesAt(width).size())));
}

QSize ClampedText::sizeHint() const
{
    if (!hasStyle()) return {0, 0};
    const QFontMetricsF metrics(verrin::fontOf(m_style));
    const int width = int(std::ceil(metrics.horizontalAdvance(m_text))) + 1;
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const
{
    if (!hasStyle()) return {0, 0};
    return {0, int(std::ceil(pitch()))};
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(verrin::fontOf(m_style));
    painter.setPen(m_style.color ? verrin::qcolorOf(*m_style.color) : palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(painter.font());
    const double step = pitch();
    const double baseline = (step - metrics.height()) / 2 + metrics.ascent();
    const QStringList lines = linesAt(width());
    for (int i = 0; i < lines.size(); ++i) {
        const double advance = metrics.horizontalAdvance(lines[i]);
        double x = 0;
        if (m_alignment & Qt::AlignHCenter) x = (width() - advance) / 2;
        if (m_alignment & Qt::AlignRight) x = width() - advance;
        painter.drawText(QPointF(x, baseline + step * i), lines[i]);
    }
}

QList<QStaticText> shapedLines(const QStringList& lines, const QFont& font)
{
    QList<QStaticText> shaped;
    shaped.reserve(lines.size());
    for (const QString& line : lines) {
        QStaticText text(line);
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        text.prepare(QTransform(), font);
        shaped.append(text);
    }
    return shaped;
}

}  // namespace velan
