/*
 * Shapes a message into lines of equal pitch and maps between its links' character ranges and
 * places on those lines. Setting a text stores its links and makes a fresh layout, but lines exist
 * only once a width is given, so a caller sets, lays out, then paints or asks about points. A
 * stored width of -1 marks the lines as stale, and both a new shape and new link formats write it.
 * Painting and hit tests read whatever lines the last layout left.
 */
#include "chat/view/linked_text.h"

#include <QPainter>
#include <QTextCharFormat>
#include <QTextOption>
#include <cmath>

namespace velan {

LinkedText::LinkedText() = default;
LinkedText::~LinkedText() = default;

void LinkedText::set(const QString& text, const QFont& font, double pitch, const QColor& ink,
                     const QColor& linkColor)
{
    // The three tests are nested by cost: new text searches for links again, a new font or pitch
    // rebuilds the layout, and a new colour goes no further than the formats.
    const bool textChanged = !m_layout || text != m_text;
    const bool shapeChanged = textChanged || font != m_font || pitch != m_pitch;
    const bool paintChanged = ink != m_ink || linkColor != m_linkColor;
    if (!shapeChanged && !paintChanged) return;
    if (textChanged) {
        m_text = text;
        m_links = MessageLink::find(m_text);
    }
    m_font = font;
    m_pitch = pitch;
    m_ink = ink;
    m_linkColor = linkColor;
    if (shapeChanged) {
        m_layout = std::make_unique<QTextLayout>(m_text, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        m_layout->setTextOption(option);
        m_layout->setCacheEnabled(true);
        m_width = -1;
    }
    reformat();
}

void LinkedText::reformat()
{
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(m_links.size());
    for (const MessageLink& link : m_links) {
        QTextLayout::FormatRange range;
        range.start = int(link.start());
        range.length = int(link.end() - link.start());
        range.format.setFontUnderline(true);
        range.format.setUnderlineColor(m_linkColor);
        formats.append(range);
    }
    // Formats change the shaped text: the lines are made again.
    if (!formats.isEmpty() || !m_layout->formats().isEmpty()) {
        // Reached with an empty list too when old formats must be cleared. A text without links
        // skips this, so a change of ink alone keeps its lines.
        m_layout->setFormats(formats);
        m_width = -1;
    }
}

QStringList LinkedText::linkLabels() const
{
    QStringList out;
    for (const MessageLink& link : m_links)
        out.append(QStringLiteral("Link: ") + m_text.mid(link.start(), link.end() - link.start()));
    return out;
}

QSizeF LinkedText::layout(double maxWidth)
{
    if (!m_layout) return {};
    if (maxWidth == m_width) return m_size;
    m_width = maxWidth;
    ++m_layouts;
    double widest = 0;
    int lines = 0;
    m_layout->beginLayout();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth);
        // Every line sits on its own pitch, centred in it.
        line.setPosition(QPointF(0, lines * m_pitch + (m_pitch - line.height()) / 2));
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    m_layout->endLayout();
    // The width is rounded up so the widest line still fits, and no lines still take one pitch of
    // height.
    m_size = QSizeF(std::min(maxWidth, std::ceil(widest)), std::max(1, lines) * m_pitch);
    return m_size;
}

int LinkedText::lineCount() const
{
    return m_layout ? m_layout->lineCount() : 0;
}

void LinkedText::paint(QPainter& painter, const QPointF& topLeft) const
{
    if (!m_layout || m_layout->lineCount() == 0) return;
    painter.setPen(m_ink);
    m_layout->draw(&painter, topLeft);
}

QRectF LinkedText::linkRect(qsizetype index) const
{
    if (!m_layout || index < 0 || index >= m_links.size()) return {};
    const MessageLink& link = m_links[index];
    QRectF out;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // The link is cut to this line: characters 10 to 30 over a line holding 0 to 20 give 10 to
        // 20, and the next line gives the rest.
        const qsizetype from = std::max<qsizetype>(link.start(), line.textStart());
        const qsizetype to = std::min<qsizetype>(link.end(), line.textStart() + line.textLength());
        if (from >= to) continue;
        const double left = line.cursorToX(int(from));
        const double right = line.cursorToX(int(to));
        // In right-to-left text the end can lie left of the start, hence the minimum and the
        // absolute width.
        out = out.united(QRectF(std::min(left, right), i * m_pitch, std::abs(right - left), m_pitch));
    }
    return out;
}

std::optional<MessageLink> LinkedText::linkAt(const QPointF& point) const
{
    if (!m_layout || m_links.isEmpty() || m_pitch <= 0 || point.y() < 0) return std::nullopt;
    const int index = int(point.y() / m_pitch);
    if (index >= m_layout->lineCount()) return std::nullopt;
    const QTextLine line = m_layout->lineAt(index);
    if (point.x() < line.x() || point.x() > line.x() + line.naturalTextWidth()) return std::nullopt;
    // This asks for the character under the point, not the nearest gap between two, so it compares
    // directly with the link's half-open range.
    const int cursor = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    for (const MessageLink& link : m_links) {
        if (cursor >= link.start() && cursor < link.end()) return link;
    }
    return std::nullopt;
}

}  // namespace velan
