#pragma once
// One conversation as the painted list draws it, with no widget of its own: the
// avatar (or the check circle while selecting), the title with its marks and
// the time, the second line (draft, failure, summary or snippet) and the unread
// dot. It lays itself out for a width, keeps its size and shaped lines until its
// conversation, summary, state, style or width change, and paints into its place.
//
//     ConversationRowElement row(conversation, summary, {selecting, selected});
//     row.setStyle(tokens);
//     const double height = row.layout(width);
//     row.paint(painter, place.topLeft(), pressed);

#include "core/model.h"
#include "shell/ui/common/text.h"
#include "tokens/text_style.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStringList>
#include <memory>
#include <optional>

class QPainter;

namespace verrin {
class Tokens;
}

namespace velan {

struct LucideIcon;

struct ConversationRowState {
    bool selecting = false;
    bool selected = false;
    bool operator==(const ConversationRowState&) const = default;
};

// What the second line says, before it is laid out.
struct RowSecondLine {
    enum class Kind { draft, failed, summary, snippet };
    Kind kind = Kind::snippet;
    QString text;
    bool operator==(const RowSecondLine&) const = default;
    static RowSecondLine of(const Conversation& conversation, const std::optional<QString>& summary);
};

class ConversationRowElement {
public:
    ConversationRowElement(Conversation conversation, std::optional<QString> summary = std::nullopt,
                           ConversationRowState state = {});

    void setConversation(const Conversation& conversation, const std::optional<QString>& summary);
    void setState(ConversationRowState state);
    void setStyle(const verrin::Tokens& tokens);

    double layout(double width);
    double width() const { return m_width; }
    double height() const { return m_height; }
    bool isLaidOut() const { return m_laidOut; }
    void paint(QPainter& painter, const QPointF& origin, bool pressed = false) const;
    // Whether the photos it shows are at hand; those that are not are asked for, and what
    // `painter` draws on is repainted when they come. A row drawn once and copied waits for them.
    bool picturesReady(QPainter& painter) const;
    // Opens and draws, off screen, one of the faces rows are drawn in with one of the texts that
    // take a face of their own (other scripts, emoji), step by step from 0: the first rows on
    // screen then find them open. False once every step was taken.
    static bool warmFaces(const verrin::Tokens& tokens, int step);

    const Conversation& conversation() const { return m_conversation; }
    const ConversationRowState& state() const { return m_state; }
    QString title() const;
    const RowSecondLine& secondLine() const { return m_line; }
    // What readers hear: while selecting the title and whether it is selected; otherwise the
    // title, the marks drawn as pictures in words, the time, the second line and whether it is unread.
    QString accessibleLabel() const;
    // What the laid-out row shows: title, time, then the second line's lines.
    QStringList shownTexts() const;
    // The marks drawn after the title, by icon name.
    QStringList marks() const;
    bool showsDot() const { return m_conversation.unread(); }
    QRectF card() const { return m_card; }

private:
    struct Piece {
        QFont font;
        QColor ink;
        double pitch = 0;
        double textTop = 0;  // where a line's text starts below its top, for the pitch
        QStringList lines;
        QList<ShapedLine> shaped;
        QRectF place;
    };
    struct Mark {
        const LucideIcon* icon;
        QColor color;
        double size;
        double stroke;
        QRectF place;
    };
    struct Pieces {
        std::weak_ptr<const verrin::Tokens> of;
        Piece title, time, body;
        QFont prefixFont;
        double prefixAscent = 0;
    };
    void stylePieces();
    static void stylePiecesOf(const verrin::Tokens& tokens, bool unread, Pieces& out);
    void paintPiece(QPainter& painter, const Piece& piece) const;

    Conversation m_conversation;
    std::optional<QString> m_summary;
    RowSecondLine m_line;
    ConversationRowState m_state;
    std::shared_ptr<const verrin::Tokens> m_tokens;
    bool m_laidOut = false;
    double m_width = 0;
    double m_height = 0;

    double m_side = 8, m_vertical = 3, m_pad = 12, m_gap = 12, m_space1 = 4, m_space2 = 8;
    double m_mark = 48, m_radius = 16, m_lineGap = 2.4;
    struct Colors {
        QColor paper2, paper3, ink, ink2, ink3, ink4, wash, hue;
    } m_colors;
    QFont m_initialsFont;
    QFont m_prefixFont;
    double m_prefixAscent = 0;

    Piece m_title, m_time, m_body;
    QList<Mark> m_marks;
    QRectF m_card, m_avatar, m_dot, m_lead;
    const LucideIcon* m_leadIcon = nullptr;
    QColor m_leadColor;
    double m_prefixWidth = 0;
};

// Opens the faces rows are drawn in (ConversationRowElement::warmFaces), a step a turn of the
// event loop from the next one on, once a process: the first rows, whenever they come, find them open.
void warmRowFaces(std::shared_ptr<const verrin::Tokens> tokens);

}  // namespace velan
