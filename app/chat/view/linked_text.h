#pragma once
// A message's text with its web links underlined: laid out for a width,
// painted, and asked which link lies under a point. The links are found again
// only when the text changes; the layout is kept until the text, the font or
// the width changes.
//
//     LinkedText text;
//     text.set(body, look.body.font, look.body.pitch, ink, ink);
//     const QSizeF size = text.layout(maxWidth);
//     text.paint(painter, topLeft);
//     if (auto link = text.linkAt(point)) Sms::instance().openLink(link->url());

#include "core/message_link.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>

class QPainter;

namespace velan {

class LinkedText {
public:
    LinkedText();
    ~LinkedText();
    LinkedText(const LinkedText&) = delete;
    LinkedText& operator=(const LinkedText&) = delete;

    // A text equal to the one held keeps its links; any change of the font or
    // the pitch lays it out again at the next `layout`.
    void set(const QString& text, const QFont& font, double pitch, const QColor& ink, const QColor& linkColor);

    const QString& text() const { return m_text; }
    const QList<MessageLink>& links() const { return m_links; }
    // "Link: " and the link's text, one per link, in order.
    QStringList linkLabels() const;

    // Lays the text out within `maxWidth`; the size taken (the widest line and
    // the lines' height). Free when nothing changed since the last call.
    QSizeF layout(double maxWidth);
    QSizeF size() const { return m_size; }
    int lineCount() const;

    void paint(QPainter& painter, const QPointF& topLeft) const;
    // The box around the link at `index` (of `links`), relative to the text's top
    // left: the lines it spans; empty before a layout or for no such link.
    QRectF linkRect(qsizetype index) const;
    // The link under a point given relative to the text's top left.
    std::optional<MessageLink> linkAt(const QPointF& point) const;

    // How many times the text was laid out (for tests of the cache).
    int layouts() const { return m_layouts; }

private:
    void reformat();

    QString m_text;
    QFont m_font;
    double m_pitch = 0;
    QColor m_ink;
    QColor m_linkColor;
    QList<MessageLink> m_links;
    std::unique_ptr<QTextLayout> m_layout;
    double m_width = -1;
    QSizeF m_size;
    int m_layouts = 0;
};

}  // namespace velan
