#pragma once
// A paragraph cut after a number of lines, the last one ending in an ellipsis:
// page titles (one line) and the choice sheet's title (fourteen).

#include "tokens/text_style.h"

#include <QGlyphRun>
#include <QList>
#include <QStaticText>
#include <QWidget>

namespace velan {

// The beginning of a text, at most `most` characters where a character beyond the
// first plane (the emoji, mostly) counts as twelve, cut where a character ends; the
// whole text when it is shorter. Laying out a longer text would hold the window:
// a colour font decodes its picture again for each emoji laid out.
QString textBeginning(const QString& text, qsizetype most);
// The lines of a text as shown at a width, at most `maxLines`, the last cut with an
// ellipsis when the text goes on. Line feeds break lines. Only the beginning of a
// text too long to show is laid out. With `advances`, each line's advance too (the
// spaces where a line wraps take no room on it).
QStringList clampedLines(const QString& text, const QFont& font, int maxLines, double width,
                         QList<double>* advances = nullptr);
// The distance from one line to the next in a style.
double linePitch(const verrin::TextStyle& style);
// Lines prepared once in a font, for painted rows that draw them on every paint.
QList<QStaticText> shapedLines(const QStringList& lines, const QFont& font);

// One line's glyphs as its paragraph was shaped, for a painted row to draw on every paint.
struct ShapedLine {
    QList<QGlyphRun> runs;  // where the paragraph placed them
    double top = 0;         // the line's top in the paragraph
    double advance = 0;

    // Draws the line with its top left at `at`, in the painter's pen.
    void paint(QPainter& painter, const QPointF& at) const;
};

// A paragraph cut as clampedLines cuts it, shaped once: the lines as texts and as glyphs.
struct ShapedParagraph {
    QStringList lines;
    QList<ShapedLine> shaped;
};
ShapedParagraph shapedParagraph(const QString& text, const QFont& font, int maxLines, double width);
// One line of text, not cut.
ShapedLine shapedLine(const QString& text, const QFont& font);

class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(QString text, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setStyle(const verrin::TextStyle& style);
    void setMaxLines(int maxLines);
    void setAlignment(Qt::Alignment alignment);
    const QString& text() const { return m_text; }
    const verrin::TextStyle& style() const { return m_style; }
    // Made without a style (given one a moment later), it asks for no room and touches no
    // font until it has one or is painted.
    bool hasStyle() const { return !(m_style == verrin::TextStyle{}); }

    // The lines as shown at a width, the last cut with an ellipsis when the text goes on.
    QStringList linesAt(int width) const;
    bool isCut(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double pitch() const;

    QString m_text;
    int m_maxLines;
    verrin::TextStyle m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

}  // namespace velan
