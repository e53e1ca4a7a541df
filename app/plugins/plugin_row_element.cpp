/*
 * Lays out, paints and hit-tests one conversation row whose look comes from a plugin. `setStyle`
 * turns the design tokens into fonts, inks and sizes, `layout` clamps the texts to a width and
 * places them, and `paint` and `hitTest` read those stored rectangles, so the calls belong in that
 * order. Until a layout exists, `paint` draws nothing and `hitTest` finds no part. `press` takes
 * the part that a hit test found and runs the plugin's action through the host or hands the tap
 * back to the caller.
 */
#include "plugins/plugin_row_element.h"

#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/card_fill.h"
#include "shell/ui/common/text.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

const QColor kElementBlue(0x4f, 0x5b, 0xd5);
// The dot and one gap take 15 from the title's room on an unread row; the same gap also keeps the
// title or dot away from the time.
constexpr double kElementDot = 9;
constexpr double kElementDotGap = 6;
constexpr double kElementLineGap = 2;
constexpr double kElementButtonIcon = 19;

// Rounded up so that a box made from the result is never narrower than the text: 41.2 becomes 42.
double elementAdvance(const QFont& font, const QString& text)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

}  // namespace

PluginRowElement::PluginRowElement(Conversation conversation, RowLook look, std::shared_ptr<PluginHost> host,
                                   PluginRowState state)
    : m_conversation(std::move(conversation)), m_look(std::move(look)), m_host(std::move(host)), m_state(state)
{
}

// Before the first `setStyle` there are no tokens to style from, so only the data is stored here
// and `setStyle` does the styling later.
void PluginRowElement::setConversation(const Conversation& conversation, const RowLook& look)
{
    m_conversation = conversation;
    m_look = look;
    if (m_tokens) stylePieces();  // the styles follow the unread state and the headline
    invalidate();
}

// An equal state returns early and keeps the finished layout. A real change needs a new one,
// because selecting hides the button and the link and so widens the text column.
void PluginRowElement::setState(PluginRowState state)
{
    if (state == m_state) return;
    m_state = state;
    invalidate();
}

void PluginRowElement::setStyle(const verrin::Tokens& tokens)
{
    // Shares ownership of the tokens, since `setConversation` styles from them again later; the
    // caller's tokens must therefore already be owned by a shared pointer.
    m_tokens = tokens.shared_from_this();
    m_pad = tokens.space(3);
    m_gap = tokens.space(3);
    m_markSide = tokens.lenOf(QStringLiteral("3rem"));
    m_buttonSide = tokens.lenOf(QStringLiteral("2.75rem"));
    m_radius = tokens.lenOf(QStringLiteral("1rem"));
    auto color = [&](const verrin::TokenName& name) { return verrin::qcolorOf(tokens.color(name)); };
    // The values are positional: paper2, paper3, ink, ink2, ink3, ink4, rule.
    m_colors = {color(token::paper2), color(token::paper3), color(token::ink), color(token::ink2),
                color(token::ink3),   color(token::ink4),   color(token::rule)};
    // The letter font is made for the mark's side, so `m_markSide` has to be set before this.
    m_letterFont = BrandFace::letterFont(tokens, m_markSide);
    stylePieces();
    invalidate();
}

// Picks font, ink and line pitch for each piece from the unread state and from whether the look
// has a headline; with one, the title and body step down a size so that the headline leads. Needs
// `m_tokens` to be set.
void PluginRowElement::stylePieces()
{
    const verrin::Tokens& tokens = *m_tokens;
    const bool unread = m_conversation.unread();
    const bool big = m_look.headline.has_value();
    // A style without a colour of its own is painted black.
    auto set = [](Piece& piece, const verrin::TextStyle& style) {
        piece.style = style;
        piece.font = verrin::fontOf(style);
        piece.ink = style.color ? verrin::qcolorOf(*style.color) : QColor(Qt::black);
        piece.pitch = linePitch(style);
    };
    set(m_title, pluginRowText(tokens, big ? token::ink2 : token::ink,
                             unread ? QStringLiteral("bold") : QStringLiteral("semibold"),
                             big ? QStringLiteral("sm") : QStringLiteral("md")));
    set(m_time, pluginRowText(tokens, unread ? token::ink : token::ink3,
                            unread ? QStringLiteral("semibold") : QStringLiteral("regular"), QStringLiteral("xs")));
    set(m_headline, pluginRowText(tokens, token::ink, QStringLiteral("semibold"), QStringLiteral("2xl"), 1.2,
                                true, 2.0));
    if (big) {
        set(m_body, pluginRowText(tokens, token::ink3, QStringLiteral("regular"), QStringLiteral("xs"), 1.35));
    } else {
        set(m_body, pluginRowText(tokens, unread ? token::ink : token::ink2,
                                unread ? QStringLiteral("medium") : QStringLiteral("regular"), QStringLiteral("sm"), 1.35));
    }
    const verrin::TextStyle small = pluginRowText(tokens, token::ink3, QStringLiteral("regular"), QStringLiteral("xs"));
    set(m_note, small);
    set(m_separator, small);
    set(m_linkText, pluginRowText(tokens, token::ink, QStringLiteral("semibold"), QStringLiteral("xs")));
    // Must follow `set`, which replaces the whole font and would drop the underline.
    m_linkText.font.setUnderline(true);
}

// Places everything relative to the row's own top left corner and returns the row's height. A
// second call with the same width returns the stored height without measuring again.
double PluginRowElement::layout(double width)
{
    if (m_laidOut && width == m_width) return m_height;
    m_width = width;
    const bool selecting = m_state.selecting;
    m_buttonShown = m_look.button.has_value() && !selecting;
    m_linkShown = m_look.link.has_value() && !selecting;

    // The selection border's 2 come out of the inner spacing, so nothing moves when it shows.
    const double pad = m_pad;
    m_mark = QRectF(pad, pad, m_markSide, m_markSide);
    const double left = m_mark.right() + m_gap;
    // The button takes its side and a gap from the column only when it is shown. With pad and gap
    // 12, mark 48, button 44 and width 360, the text runs from 72 to 292, a column of 220; without
    // the button it runs to 348.
    const double right = width - pad - (m_buttonShown ? m_buttonSide + m_gap : 0);
    // A very narrow row would give zero or a negative width here; 1 is the least that the clamping
    // is asked to fit.
    const double column = std::max(1.0, right - left);

    // First line: the title gives way before the dot and the time do.
    const QString when = listWhen(m_conversation.ms());
    const double timeWidth = elementAdvance(m_time.font, when);
    const double dot = m_conversation.unread() ? kElementDot + kElementDotGap : 0;
    // In a column of 220 with a time of 40, an unread title gets 220 - 40 - 6 - 15 = 159. A title
    // that fills it puts the dot at 165 to 174, which leaves the gap of 6 before the time at 180.
    const double titleRoom = std::max(1.0, column - timeWidth - kElementDotGap - dot);
    const double top = std::max(m_title.pitch, m_time.pitch);
    m_title.lines = clampedLines(title(), m_title.font, 1, titleRoom);
    const double titleWidth = m_title.lines.isEmpty() ? 0 : elementAdvance(m_title.font, m_title.lines.front());
    // The box hugs the text instead of filling its room, because the dot is placed from its right
    // edge. The smaller pitch is centred in the taller one, so title and time share a middle.
    m_title.place = QRectF(left, pad + (top - m_title.pitch) / 2, std::min(titleWidth, titleRoom), m_title.pitch);
    m_dot = dot > 0 ? QRectF(m_title.place.right() + kElementDotGap, pad + (top - kElementDot) / 2, kElementDot, kElementDot)
                    : QRectF();
    m_time.lines = {when};
    m_time.place = QRectF(right - timeWidth, pad + (top - m_time.pitch) / 2, timeWidth, m_time.pitch);
    double y = pad + top;

    // An earlier layout may have left lines here; a look without a headline must not keep them.
    m_headline.lines.clear();
    if (m_look.headline) {
        y += kElementLineGap;
        m_headline.lines = clampedLines(*m_look.headline, m_headline.font, 1, column);
        m_headline.place = QRectF(left, y, column, m_headline.pitch);
        y += m_headline.pitch;
    }
    y += kElementLineGap;
    // A headline costs the snippet its second line.
    m_body.lines = clampedLines(snippet(), m_body.font, m_look.headline ? 1 : 2, column);
    m_body.place = QRectF(left, y, column, m_body.pitch);
    // An empty snippet still takes one line of height. `m_body.place` is only one pitch high;
    // `paintPiece` steps down from it for the second line.
    y += m_body.pitch * std::max<qsizetype>(1, m_body.lines.size());

    m_note.lines.clear();
    m_separator.lines.clear();
    m_linkText.lines.clear();
    m_link = QRectF();
    if (m_look.note || m_linkShown) {
        y += kElementLineGap;
        const double pitch = std::max({m_note.pitch, m_linkText.pitch});
        const QString linkLabel = m_linkShown ? m_look.link->label : QString();
        const QString separator = QStringLiteral("  \u00b7  ");
        // The link's box is 1 wider than its measured label.
        const double linkWidth = m_linkShown ? elementAdvance(m_linkText.font, linkLabel) + 1 : 0;
        const double sepWidth = m_look.note && m_linkShown ? elementAdvance(m_separator.font, separator) : 0;
        double x = left;
        if (m_look.note) {
            // The note gives way before the link does: in a column of 220, a link box of 61 and a
            // separator of 12 leave the note 147.
            const double room = std::max(1.0, column - linkWidth - sepWidth);
            m_note.lines = clampedLines(*m_look.note, m_note.font, 1, room);
            const double noteWidth = m_note.lines.isEmpty() ? 0 : std::min(room, elementAdvance(m_note.font, m_note.lines.front()));
            m_note.place = QRectF(x, y, noteWidth, pitch);
            x += noteWidth;
        }
        if (sepWidth > 0) {
            m_separator.lines = {separator};
            m_separator.place = QRectF(x, y, sepWidth, pitch);
            x += sepWidth;
        }
        if (m_linkShown) {
            // When even the link has too little room, its label is clamped to what is left of the
            // column.
            m_linkText.lines = clampedLines(linkLabel, m_linkText.font, 1, std::max(1.0, right - x));
            m_link = QRectF(x, y, std::min(linkWidth, std::max(1.0, right - x)), pitch);
            // The painted place and the rectangle that `hitTest` checks are the same.
            m_linkText.place = m_link;
        }
        y += pitch;
    }

    // The emptied pieces are shaped as well, because painting looks at `shaped` and not at
    // `lines`.
    for (Piece* piece : {&m_title, &m_time, &m_headline, &m_body, &m_note, &m_separator, &m_linkText}) shape(*piece);
    // The taller of mark and text decides: with pad 12, a mark ending at 60 and text ending at
    // 66.5 give 78.5, rounded up to 79. The button is placed last because it is centred in this
    // final height.
    m_height = std::ceil(std::max(m_mark.bottom(), y) + pad);
    m_button = m_buttonShown ? QRectF(width - pad - m_buttonSide, (m_height - m_buttonSide) / 2, m_buttonSide, m_buttonSide)
                             : QRectF();
    m_laidOut = true;
    return m_height;
}

// Shaping happens once per layout, so a repaint for hover or press only draws prepared text.
void PluginRowElement::shape(Piece& piece)
{
    piece.shaped = shapedLines(piece.lines, piece.font);
}

// The ink is passed apart from the piece so that the link can change colour under the pointer
// without a new style. A box taller than the font centres the first line: height 18 and font
// height 16 start it 1 down, and each further line is one pitch lower.
void PluginRowElement::paintPiece(QPainter& painter, const Piece& piece, const QColor& ink) const
{
    if (piece.shaped.isEmpty()) return;
    painter.setFont(piece.font);
    painter.setPen(ink);
    const double pitch = piece.place.height() > 0 ? piece.place.height() : piece.pitch;
    // The line's box is centred on its pitch.
    const double top = (pitch - QFontMetricsF(piece.font).height()) / 2;
    for (qsizetype i = 0; i < piece.shaped.size(); ++i)
        painter.drawStaticText(QPointF(piece.place.left(), piece.place.top() + top + piece.pitch * double(i)), piece.shaped[i]);
}

void PluginRowElement::paint(QPainter& painter, const QPointF& origin, Pointer pointer,
                             const PaintAvatar& paintAvatar) const
{
    if (!m_laidOut) return;
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);

    // The button and the link count too, so the card stays lit while the pointer is on them.
    const bool hovered = pointer.part != Part::none;
    // Cached corner pieces: an antialiased rounded rectangle per row cost most of the paint.
    paintCard(painter, QRectF(0, 0, m_width, m_height), m_radius, hovered ? m_colors.paper3 : m_colors.paper2,
              m_state.selected ? CardBorder{m_colors.ink, 2} : CardBorder{});

    // The marks are drawn once into pixmaps and copied after (see paintCachedPicture).
    auto hex = [](const QColor& color) { return QString::number(color.rgba(), 16); };
    // The first that applies fills the mark: the selection check, the plugin's face, the caller's
    // avatar painter, then plain initials.
    if (m_state.selecting) {
        const bool selected = m_state.selected;
        paintCachedPicture(painter, m_mark, QStringLiteral("row-check:%1:").arg(selected) + hex(m_colors.ink4),
                           [&](QPainter& p, const QRectF& box) { paintRowSelectionMark(p, box, selected, m_colors.ink4); });
    } else if (m_look.face) {
        const RowFace& face = *m_look.face;
        const QString key = QStringLiteral("brand-face:%1:").arg(face.color, 0, 16) + hex(m_colors.rule) + u':' +
                            m_letterFont.key() + u':' + face.domain + u':' + face.name + u':' + face.glyph.value_or(QString());
        paintCachedPicture(painter, m_mark, key, [&](QPainter& p, const QRectF& box) {
            BrandFace::paint(p, box, face, m_colors.rule, m_letterFont);
        });
    } else if (paintAvatar) {
        // Whatever the callback changes on the painter is undone before the title is drawn.
        painter.save();
        paintAvatar(painter, m_mark, avatarPeople());
        painter.restore();
    } else {
        QFont font = m_letterFont;
        // A mark of 48 gives 17.28, so 17 pixels. The floor of 1 is there because Qt does not
        // accept a pixel size of 0. The size is set before the key is built, as `font.key()`
        // contains it.
        font.setPixelSize(std::max(1, int(std::lround(0.36 * m_markSide))));
        const QList<Person> people = avatarPeople();
        // A single person gives their own initials; several people, or none, fall back on the
        // title.
        const QString letters = initials(people.size() == 1 ? people.front().label() : title());
        const QString key = QStringLiteral("row-letters:") + hex(m_colors.paper3) + u':' + hex(m_colors.ink2) + u':' +
                            font.key() + u':' + letters;
        paintCachedPicture(painter, m_mark, key, [&](QPainter& p, const QRectF& box) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_colors.paper3);
            p.drawEllipse(box);
            p.setFont(font);
            p.setPen(m_colors.ink2);
            p.drawText(box, Qt::AlignCenter, letters);
        });
    }

    paintPiece(painter, m_title, m_title.ink);
    if (!m_dot.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kElementBlue);
        painter.drawEllipse(m_dot);
    }
    paintPiece(painter, m_time, m_time.ink);
    paintPiece(painter, m_headline, m_headline.ink);
    paintPiece(painter, m_body, m_body.ink);
    paintPiece(painter, m_note, m_note.ink);
    paintPiece(painter, m_separator, m_separator.ink);
    paintPiece(painter, m_linkText, pointer.part == Part::link ? m_colors.ink3 : m_linkText.ink);

    if (m_buttonShown) {
        if (pointer.part == Part::button && pointer.pressed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_colors.paper3);
            painter.drawEllipse(m_button);
        }
        if (const LucideIcon* icon = m_look.button->icon) {
            QStringList paths;
            QStringList wash;
            for (const char* path : icon->paths) paths.append(QString::fromLatin1(path));
            // `filled` holds indexes into `paths`, so a filled path is in both lists.
            for (int index : icon->filled) wash.append(QString::fromLatin1(icon->paths[size_t(index)]));
            const double g = kElementButtonIcon;
            painter.save();
            // Centres the icon: in a button of 44, an icon of 19 starts 12.5 from the left and the
            // top.
            painter.translate(m_button.center() - QPointF(g / 2, g / 2));
            DrawnIconPainter(paths, wash, m_colors.ink2, 2).paint(painter, QSizeF(g, g));
            painter.restore();
        }
    }
    painter.restore();
}

// Takes a point relative to the row's top left corner. The button and the link lie inside the row,
// so they are asked first; otherwise each hit on them would count as the row.
PluginRowElement::Part PluginRowElement::hitTest(const QPointF& point) const
{
    if (!m_laidOut || !QRectF(0, 0, m_width, m_height).contains(point)) return Part::none;
    if (m_buttonShown && m_button.contains(point)) return Part::button;
    if (m_linkShown && m_link.contains(point)) return Part::link;
    return Part::row;
}

QString PluginRowElement::tipAt(const QPointF& point) const
{
    return hitTest(point) == Part::button ? m_look.button->label : QString();
}

// Runs what a press on `part` means. A button or link that the last layout did not show does
// nothing.
void PluginRowElement::press(Part part, const std::function<void()>& onTap) const
{
    switch (part) {
    case Part::none:
        return;
    case Part::link:
        if (m_linkShown) runRowAction(m_look.link, m_host);
        return;
    case Part::button:
        if (m_buttonShown) runRowAction(m_look.button, m_host);
        return;
    case Part::row:
        // While selecting, a tap goes to the caller even when the look has a tap action of its
        // own, so choosing rows does not set off the plugin.
        if (m_state.selecting || !m_look.tap) {
            if (onTap) onTap();
            return;
        }
        runRowAction(m_look.tap, m_host);
        return;
    }
}

// The texts as clamped by the last layout, in reading order and without the separator; cleared
// pieces add nothing.
QStringList PluginRowElement::shownTexts() const
{
    QStringList out;
    for (const Piece* piece : {&m_title, &m_time, &m_headline, &m_body, &m_note, &m_linkText}) out += piece->lines;
    return out;
}

}  // namespace velan
