/*
 * Lays out, paints and describes one conversation in the chat list as a card: avatar, title with
 * status marks, time, a second line of at most two text lines, and an unread dot. Data and look
 * arrive through separate setters, and each drops the old layout. layout() then shapes the texts,
 * places the pieces and returns the height, and paint() draws from those stored results, so the
 * order is style, layout, paint. The look's measures and fonts sit in function-level statics
 * shared by the rows and are recomputed when the tokens change. A separate warm-up shapes and
 * paints sample texts in small steps, so that the first real rows find their fonts loaded.
 */
#include "chat/list/conversation_row.h"

#include "chat/list/list_paint.h"
#include "core/reactions.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/card_fill.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/text.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"
#include "velan/loop_turns.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace velan {

namespace {

// These two stay the same in every look, unlike the colors read from the tokens. Blue marks
// selection and unread; red marks a blocked conversation, a failed message and the draft prefix.
const QColor kRowBlue(0x4f, 0x5b, 0xd5);
const QColor kRowRed(0xdd, 0x3a, 0x30);
constexpr double kRowDot = 9;

// Rounded up to a whole unit, so that what follows the text never starts inside its last fraction.
double rowAdvance(const QFont& font, const QString& text)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// Of a text too long for two lines (a stranger's message can run to a megabyte),
// only the beginning is kept, laid out and read out.
QString rowOneLine(const QString& whole)
{
    // The cut comes before the replacements, so their cost is bounded too, however long the
    // message is.
    constexpr qsizetype kMostShown = 1024;
    QString text = textBeginning(whole, kMostShown);
    if (text.size() < whole.size()) text += QChar(0x2026);
    // The pair goes first: replaced one character at a time, a Windows line end would leave two
    // spaces instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

}  // namespace

// The first case that applies wins: a draft with something besides spaces, then a failure, then
// the summary if there is one, else the snippet. A draft of "  " therefore doesn't hide "Not
// sent". A summary that is present but empty still wins over the snippet and gives an empty line.
RowSecondLine RowSecondLine::of(const Conversation& c, const std::optional<QString>& summary)
{
    if (c.draft() && !c.draft()->trimmed().isEmpty()) return {Kind::draft, rowOneLine(*c.draft())};
    if (c.error()) return {Kind::failed, QStringLiteral("Not sent")};
    if (!summary) return {Kind::snippet, rowOneLine(reactionSnippet(c.snippet()).value_or(c.snippet()))};
    return {Kind::summary, rowOneLine(*summary)};
}

ConversationRowElement::ConversationRowElement(Conversation conversation, std::optional<QString> summary,
                                               ConversationRowState state)
    : m_conversation(std::move(conversation)), m_summary(std::move(summary)), m_state(state)
{
    // Reads the members, since both parameters have been moved from by now. Fonts and measures are
    // still unset; setStyle() has to run before layout().
    m_line = RowSecondLine::of(m_conversation, m_summary);
}

void ConversationRowElement::setConversation(const Conversation& conversation, const std::optional<QString>& summary)
{
    m_conversation = conversation;
    m_summary = summary;
    m_line = RowSecondLine::of(m_conversation, m_summary);
    // The new conversation may have changed between read and unread, which changes weights and
    // inks. Before the first setStyle() there are no tokens to style from, and setStyle() will do
    // it then.
    if (m_tokens) stylePieces();
    m_laidOut = false;
}

void ConversationRowElement::setState(ConversationRowState state)
{
    if (state == m_state) return;
    m_state = state;
    m_laidOut = false;
}

// The tokens must already be owned by a shared_ptr, as shared_from_this() requires. The cache
// holds a single look, so rows alternating between two looks would recompute it at each switch.
void ConversationRowElement::setStyle(const verrin::Tokens& tokens)
{
    m_tokens = tokens.shared_from_this();
    // Every row of a look measures the same: worked out once for the look, not for each row
    // that scrolls into view.
    struct Measures {
        // Weak, so that the cache doesn't keep a discarded look alive. Once that look is gone,
        // lock() gives null, which differs from m_tokens and forces a refill.
        std::weak_ptr<const verrin::Tokens> of;
        double side, vertical, pad, gap, space1, space2, mark, radius, lineGap;
        Colors colors;
    };
    static Measures kept;
    if (kept.of.lock() != m_tokens) {
        auto color = [&](const verrin::TokenName& name) { return verrin::qcolorOf(tokens.color(name)); };
        // Filled by position: the values must stay in the order in which Measures declares its
        // fields, or two lengths would swap without an error.
        kept = {m_tokens,
                tokens.space(2),
                tokens.lenOf(QStringLiteral("0.1875rem")),
                tokens.space(3),
                tokens.space(3),
                tokens.space(1),
                tokens.space(2),
                tokens.lenOf(QStringLiteral("3rem")),
                tokens.lenOf(QStringLiteral("1rem")),
                tokens.lenOf(QStringLiteral("0.15rem")),
                {color(token::paper2),
                 color(token::paper3),
                 color(token::ink),
                 color(token::ink2),
                 color(token::ink3),
                 color(token::ink4),
                 {},
                 {}}};
    }
    m_side = kept.side;
    m_vertical = kept.vertical;
    m_pad = kept.pad;
    m_gap = kept.gap;
    m_space1 = kept.space1;
    m_space2 = kept.space2;
    m_mark = kept.mark;
    m_radius = kept.radius;
    m_lineGap = kept.lineGap;
    m_colors = kept.colors;
    stylePieces();
    m_laidOut = false;
}

// Copies whole pieces out of the cache, and the cached ones carry no lines, shaped text or place.
// This wipes what the last layout stored in them, so a caller must also clear m_laidOut.
void ConversationRowElement::stylePieces()
{
    const bool unread = m_conversation.unread();
    // The pieces' fonts and inks, by the look and whether the row is unread, worked out once.
    static Pieces kept[2];
    Pieces& pieces = kept[unread ? 1 : 0];
    if (pieces.of.lock() != m_tokens) {
        stylePiecesOf(*m_tokens, unread, pieces);
        pieces.of = m_tokens;
    }
    m_title = pieces.title;
    m_time = pieces.time;
    m_body = pieces.body;
    m_prefixFont = pieces.prefixFont;
    m_prefixAscent = pieces.prefixAscent;
}

// Fills in what depends on the look and the unread flag alone, nothing from a particular
// conversation, so the result can be shared between rows.
void ConversationRowElement::stylePiecesOf(const verrin::Tokens& tokens, bool unread, Pieces& out)
{
    auto set = [&](Piece& piece, const verrin::TokenName& color, const QString& weight, const QString& size,
                   std::optional<double> height = std::nullopt) {
        verrin::TextOptions options;
        options.height = height;
        const verrin::TextStyle style = tokens.textAt(tokens.color(color), weight, tokens.fontSize(size), options);
        piece.font = verrin::fontOf(style);
        piece.ink = style.color ? verrin::qcolorOf(*style.color) : QColor(Qt::black);
        piece.pitch = linePitch(style);
        // Splits the spare line height evenly above and below the glyphs: a pitch of 20 with a
        // font height of 16 gives 2. It turns negative if the font is taller than its pitch.
        piece.textTop = (piece.pitch - QFontMetricsF(piece.font).height()) / 2;
    };
    set(out.title, token::ink, unread ? QStringLiteral("bold") : QStringLiteral("semibold"), QStringLiteral("md"));
    set(out.time, unread ? token::ink : token::ink3, unread ? QStringLiteral("semibold") : QStringLiteral("regular"),
        QStringLiteral("xs"));
    set(out.body, unread ? token::ink : token::ink2, unread ? QStringLiteral("medium") : QStringLiteral("regular"),
        QStringLiteral("sm"), 1.35);
    out.prefixFont = out.body.font;
    out.prefixFont.setWeight(QFont::Weight(tokens.weight(QStringLiteral("medium"))));
    // Kept because the prefix is drawn with drawText(), which wants a baseline, while the shaped
    // lines are placed by their top.
    out.prefixAscent = QFontMetricsF(out.prefixFont).ascent();
}

// Does one step and tells whether there was one to do. A step number combines face and sample:
// with 4 samples and 6 faces, step 13 is face 3 (unread title) with sample 1, step 23 is the last,
// and step 24 returns false.
bool ConversationRowElement::warmFaces(const verrin::Tokens& tokens, int step)
{
    // Letters and digits in the rows' own face, then scripts and emoji that fall back to others.
    static const QString samples[] = {QStringLiteral("Ag 09:41"), QStringLiteral(u"\u0645\u0631\u062D\u0628\u0627"),
                                      QStringLiteral(u"\u05E9\u05DC\u05D5\u05DD"), QStringLiteral(u"\U0001F600")};
    constexpr int kSamples = int(std::size(samples));
    const int face = step / kSamples;  // title, time, body; read, then unread
    // Negative steps need their own test, since -1 / 4 is 0 in C++ and would pass as the first
    // face.
    if (step < 0 || face >= 6) return false;
    Pieces pieces;
    stylePiecesOf(tokens, face >= 3, pieces);
    const Piece& piece = face % 3 == 0 ? pieces.title : face % 3 == 1 ? pieces.time : pieces.body;
    const ShapedLine line = shapedLine(samples[step % kSamples], piece.font);
    // Shaping alone doesn't rasterize glyphs, so the line is also painted, into a small picture
    // that is then thrown away.
    QImage scratch(48, 32, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setPen(piece.ink);
    line.paint(painter, QPointF(0, 0));
    return true;
}

void warmRowFaces(std::shared_ptr<const verrin::Tokens> tokens)
{
    static bool warmed = false;
    // The null test comes first, so a call without tokens doesn't use up the single run. Later
    // calls do nothing, even with another look.
    if (!tokens || std::exchange(warmed, true)) return;
    struct Steps {
        static void from(std::shared_ptr<const verrin::Tokens> tokens, int step)
        {
            // Each step queues its successor after finishing, which lets other work of the event
            // loop run in between. The lambda holds the tokens until its step is done; the chain
            // ends when warmFaces() returns false.
            nextTurn().onReady([tokens = std::move(tokens), step] {
                if (ConversationRowElement::warmFaces(*tokens, step)) from(tokens, step + 1);
            });
        }
    };
    Steps::from(std::move(tokens), 0);
}

QString ConversationRowElement::title() const
{
    // An empty name counts as none, so the row falls back to a title made from the people.
    if (m_conversation.name() && !m_conversation.name()->isEmpty()) return *m_conversation.name();
    return Conversation::peopleTitle(m_conversation.people());
}

// Reads what layout() collected: empty before the first layout, and still the previous marks
// between a change of conversation and the next layout.
QStringList ConversationRowElement::marks() const
{
    QStringList out;
    for (const Mark& mark : m_marks) out.append(QString::fromLatin1(mark.icon->name));
    return out;
}

// Returns the row's height for this width, from the stored result when neither the width nor the
// content changed. Needs the fonts and measures of setStyle().
double ConversationRowElement::layout(double width)
{
    if (m_laidOut && width == m_width) return m_height;
    m_width = width;
    // The height stays 0 until the texts are measured. The lower bounds of 1 here and below keep
    // widths positive when the row is narrower than its own padding.
    m_card = QRectF(m_side, m_vertical, std::max(1.0, width - 2 * m_side), 0);
    const double left0 = m_card.left() + m_pad;
    m_avatar = QRectF(left0, m_card.top() + m_pad, m_mark, m_mark);
    const double left = m_avatar.right() + m_gap;
    const double right = m_card.right() - m_pad;
    const double column = std::max(1.0, right - left);
    const double top = m_card.top() + m_pad;

    // First line: the title gives way to its marks and the time.
    // Each text is shaped once here: its advances and glyphs serve the layout and every paint.
    const QString when = listWhen(m_conversation.ms());
    const ShapedLine time = shapedLine(when, m_time.font);
    const double timeWidth = std::ceil(time.advance);
    m_marks.clear();
    // The order here is the order from left to right after the title.
    if (m_conversation.encrypted()) m_marks.append({&icons::lock, m_colors.ink3, 12, 2.4, {}});
    if (m_conversation.pinned()) m_marks.append({&icons::pin, m_colors.ink3, 13, 2, {}});
    if (m_conversation.muted()) m_marks.append({&icons::bellOff, m_colors.ink3, 13, 2, {}});
    if (m_conversation.blocked()) m_marks.append({&icons::ban, kRowRed, 13, 2, {}});
    double marksWidth = 0;
    for (const Mark& mark : std::as_const(m_marks)) marksWidth += m_space1 + mark.size;
    const double lineOne = std::max(m_title.pitch, m_time.pitch);
    // The time and the marks get their full width and the title takes the rest. With a column of
    // 300, a time of 40, a gap of 8 and two marks of 13 with 4 before each, 300 - 40 - 8 - 34
    // leaves 218.
    const double titleRoom = std::max(1.0, column - timeWidth - m_space2 - marksWidth);
    ShapedParagraph titleText = shapedParagraph(title(), m_title.font, 1, titleRoom);
    m_title.lines = std::move(titleText.lines);
    m_title.shaped = std::move(titleText.shaped);
    // Uses the title's real width, not its room, so the marks follow right after a short title.
    // The minimum stops the rounding up from pushing them past the room.
    const double titleWidth = m_title.shaped.isEmpty() ? 0
                                                       : std::min(titleRoom, std::ceil(m_title.shaped.front().advance));
    m_title.place = QRectF(left, top + (lineOne - m_title.pitch) / 2, titleWidth, m_title.pitch);
    double x = left + titleWidth;
    for (Mark& mark : m_marks) {
        x += m_space1;
        mark.place = QRectF(x, top + (lineOne - mark.size) / 2, mark.size, mark.size);
        x += mark.size;
    }
    m_time.lines = {when};
    m_time.shaped = {time};
    m_time.place = QRectF(right - timeWidth, top + (lineOne - m_time.pitch) / 2, timeWidth, m_time.pitch);

    // Second line: a leading icon, the text in at most two lines, the unread dot.
    const double y = top + lineOne + m_lineGap;
    m_leadIcon = nullptr;
    double lead = 0;
    // Tests the error itself, not the kind of line, so a draft written over a failed message still
    // shows the red icon. The lead also narrows the text's room below.
    if (m_conversation.error()) {
        m_leadIcon = &icons::circleAlert;
        m_leadColor = kRowRed;
        lead = 14 + m_space1;
    } else if (m_line.kind == RowSecondLine::Kind::summary) {
        m_leadIcon = &icons::sparkles;
        m_leadColor = m_colors.ink2;
        lead = 14 + m_space1;
    }
    m_lead = m_leadIcon ? QRectF(left, y + (m_body.pitch - 14) / 2, 14, 14) : QRectF();
    const double dot = m_conversation.unread() ? m_space2 + kRowDot : 0;
    const double room = std::max(1.0, column - lead - dot);
    const QString prefix = m_line.kind == RowSecondLine::Kind::draft ? QStringLiteral("Draft: ") : QString();
    m_prefixWidth = prefix.isEmpty() ? 0 : rowAdvance(m_prefixFont, prefix);
    // The prefix is shaped together with the text, so that the line breaks and the two-line limit
    // take it into account.
    ShapedParagraph bodyText = shapedParagraph(prefix + m_line.text, m_body.font, 2, room);
    m_body.lines = std::move(bodyText.lines);
    m_body.shaped = std::move(bodyText.shaped);
    m_body.place = QRectF(left + lead, y, room, m_body.pitch);
    // An empty text still counts as one line, which keeps such a row as tall as one with a short
    // text.
    const double bodyHeight = m_body.pitch * double(std::max<qsizetype>(1, m_body.lines.size()));
    m_dot = dot > 0 ? QRectF(right - kRowDot, y + (m_body.pitch - kRowDot) / 2, kRowDot, kRowDot) : QRectF();

    // In a very narrow row the first line may not hold the whole prefix. Then the width is reset
    // to 0, and paint() draws the lines as they are, in the body's ink. Otherwise the prefix is
    // cut from the shaped line but stays in m_body.lines for shownTexts().
    if (!prefix.isEmpty() && !m_body.lines.isEmpty() && m_body.lines.front().startsWith(prefix)) {
        // The prefix is painted on its own, in red.
        m_body.shaped.front() = shapedLine(m_body.lines.front().mid(prefix.size()), m_body.font);
    } else {
        m_prefixWidth = 0;
    }
    // The taller of avatar and text decides. With an outer margin of 3, padding of 12 and an
    // avatar of 48, the avatar ends at 63; if the text ends at 60, the card is 63 + 12 - 3 = 72
    // high and the row 78.
    const double contentBottom = std::max(m_avatar.bottom(), y + bodyHeight);
    m_card.setHeight(contentBottom + m_pad - m_card.top());
    m_height = std::ceil(m_card.bottom() + m_vertical);
    m_laidOut = true;
    return m_height;
}

// The place covers the first line; each further line is one pitch lower.
void ConversationRowElement::paintPiece(QPainter& painter, const Piece& piece) const
{
    if (piece.shaped.isEmpty()) return;
    painter.setPen(piece.ink);
    for (qsizetype i = 0; i < piece.shaped.size(); ++i)
        piece.shaped[i].paint(painter,
                              QPointF(piece.place.left(), piece.place.top() + piece.textTop + piece.pitch * double(i)));
}

void ConversationRowElement::paint(QPainter& painter, const QPointF& origin, bool pressed) const
{
    // Without a valid layout the places and shaped texts are missing or stale, so nothing is
    // drawn. Callers must run layout() after a setter.
    if (!m_laidOut) return;
    painter.save();
    painter.translate(origin);
    paintCard(painter, m_card, m_radius, pressed ? m_colors.paper3 : m_colors.paper2,
              m_state.selected ? CardBorder{m_colors.ink, 2} : CardBorder{});
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_state.selecting) {
        const bool selected = m_state.selected;
        const QColor ring = selected ? kRowBlue : m_colors.ink4;
        // The key names all that the drawing depends on besides the box: the selected flag and the
        // ring's color. Anything new that changes the picture must join the key, or an old picture
        // would be reused.
        paintCachedPicture(painter, m_avatar, QStringLiteral("list-check:%1:%2").arg(selected).arg(ring.rgba(), 0, 16),
                           [&](QPainter& p, const QRectF& box) {
                               p.setRenderHint(QPainter::Antialiasing);
                               p.setBrush(selected ? kRowBlue : QColor(Qt::transparent));
                               p.setPen(QPen(ring, 2));
                               p.drawEllipse(box.adjusted(1, 1, -1, -1));
                               if (selected) paintListIcon(p, icons::check, box.adjusted(13, 13, -13, -13), Qt::white, 2.6);
                           });
    } else if (m_tokens) {
        paintListAvatar(painter, m_avatar, m_conversation.people(), *m_tokens);
    }
    paintPiece(painter, m_title);
    for (const Mark& mark : m_marks) paintListIcon(painter, *mark.icon, mark.place, mark.color, mark.stroke);
    paintPiece(painter, m_time);
    if (m_leadIcon) paintListIcon(painter, *m_leadIcon, m_lead, m_leadColor, 2);
    if (m_prefixWidth > 0) {
        painter.setFont(m_prefixFont);
        painter.setPen(kRowRed);
        const double top = m_body.textTop;
        painter.drawText(QPointF(m_body.place.left(), m_body.place.top() + top + m_prefixAscent),
                         QStringLiteral("Draft: "));
        painter.setPen(m_body.ink);
        // The first line starts after the prefix; a second line goes back to the left edge.
        for (qsizetype i = 0; i < m_body.shaped.size(); ++i)
            m_body.shaped[i].paint(painter, QPointF(m_body.place.left() + (i == 0 ? m_prefixWidth : 0),
                                                    m_body.place.top() + top + m_body.pitch * double(i)));
    } else {
        paintPiece(painter, m_body);
    }
    if (!m_dot.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRowBlue);
        painter.drawEllipse(m_dot);
    }
    painter.restore();
}

// Also true when no avatar will be drawn: paint() does nothing without a layout, and draws the
// selection ring instead while selecting.
bool ConversationRowElement::picturesReady(QPainter& painter) const
{
    return !m_laidOut || m_state.selecting || listAvatarReady(painter, m_avatar, m_conversation.people());
}

QString ConversationRowElement::accessibleLabel() const
{
    // While selecting, the label is cut down to the title and whether it is chosen.
    if (m_state.selecting)
        return title() + (m_state.selected ? QStringLiteral(", selected") : QStringLiteral(", not selected"));
    QStringList out{title()};
    if (m_conversation.encrypted()) out << QStringLiteral("Encrypted");
    if (m_conversation.pinned()) out << QStringLiteral("Pinned");
    if (m_conversation.muted()) out << QStringLiteral("Muted");
    if (m_conversation.blocked()) out << QStringLiteral("Blocked");
    out << listWhen(m_conversation.date());
    switch (m_line.kind) {
    case RowSecondLine::Kind::draft:
        // The failure's red mark stands before a draft too.
        if (m_conversation.error()) out << QStringLiteral("Not sent");
        out << QStringLiteral("Draft: ") + m_line.text;
        break;
    case RowSecondLine::Kind::summary: out << QStringLiteral("Summary") << m_line.text; break;
    default: out << m_line.text; break;
    }
    if (m_conversation.unread()) out << QStringLiteral("Unread");
    // An empty snippet or title would otherwise be joined in as a stray ", ".
    out.removeAll(QString());
    return out.join(QStringLiteral(", "));
}

// Gives the lines as layout() broke them, with the draft prefix included, not the full source
// texts.
QStringList ConversationRowElement::shownTexts() const
{
    QStringList out = m_title.lines;
    out += m_time.lines;
    out += m_body.lines;
    return out;
}

}  // namespace velan
