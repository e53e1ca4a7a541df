/*
 * Sums up a message's reactions as chip text and lays out a scrolling row of buttons for choosing
 * one. ReactionRow holds the emoji, the set that is mine, the measures and the scroll offset; its
 * buttons keep an index and read the rest from the row. The theme callback fills the measures and
 * places the buttons, and wheel, focus and resize all move them through scrollTo(). A press comes
 * out as the row's chosen signal.
 */
#include "chat/view/reaction_chip.h"

#include "haptics/haptics.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace velan {

// Reactions A, A, B give two distinct emoji and a total of 3, so the chip shows "A B" with count 3
// and the label reads "3 reactions: A B". When no emoji repeats, count keeps its default. The chip
// text stops at four emoji, while the label names each distinct one.
ReactionChipText ReactionChipText::of(const QList<Reaction>& reactions)
{
    QStringList distinct;
    for (const Reaction& reaction : reactions) {
        // A list rather than a set, to keep the order in which the emoji first appear.
        if (!distinct.contains(reaction.emoji)) distinct.append(reaction.emoji);
    }
    ReactionChipText out;
    out.emoji = distinct.mid(0, 4).join(u' ');
    const int total = int(reactions.size());
    if (distinct.size() < total) out.count = total;
    out.label = QString::number(total) + QStringLiteral(" reaction") + (total == 1 ? QString() : QStringLiteral("s"))
                + QStringLiteral(": ") + distinct.join(u' ');
    return out;
}

const QStringList& quickReactions()
{
    // Built on first use and kept for the life of the program, so the returned reference stays
    // good. The order here is the order in the row.
    static const QStringList list{
        QStringLiteral("\u2764\uFE0F"), QString::fromUcs4(U"\U0001F44D"), QString::fromUcs4(U"\U0001F44E"),
        QString::fromUcs4(U"\U0001F602"), QStringLiteral("\u203C\uFE0F"), QStringLiteral("\u2753"),
        QString::fromUcs4(U"\U0001F62E"), QString::fromUcs4(U"\U0001F622"), QString::fromUcs4(U"\U0001F64F"),
        QString::fromUcs4(U"\U0001F389"), QString::fromUcs4(U"\U0001F525"),
    };
    return list;
}

// One quick reaction: a circle with the emoji, tinted and ringed when it is mine,
// growing while held where the kit's pressables shrink.
class ReactionRow::Button : public verrin::VerrinPressable {
public:
    // The row must have filled m_reactions and m_mine before it makes a button: relabel() reads
    // them at once, and the press handler uses at(), which requires a valid index.
    Button(ReactionRow* row, int index) : VerrinPressable(row), m_row(row), m_index(index), m_grow(0, [this] { update(); })
    {
        setHaptic(verrin::HapticKind::light);
        setOnPress([row, index] { Q_EMIT row->chosen(row->m_reactions.at(index)); });
        connect(this, &VerrinPressable::pressStateChanged, this, [this] {
            // Growth is animated on the way in, but letting go drops it back at once.
            if (pressState().pressed) m_grow.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(120), {}});
            else m_grow.jumpTo(0);
            update();
        });
        // Lets the row see this button gain focus and scroll it into view.
        installEventFilter(row);
        relabel();
    }

    void relabel() { setLabel(m_row->labelOf(m_index)); }

protected:
    void paintFace(QPainter& p, const QRectF& r, const verrin::PressState& state) override
    {
        const Measures& m = m_row->m_m;
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the centre to the origin, scaling and moving back makes the circle grow around
        // its middle; fully held it is 1.25 times its size.
        if (const double s = 1 + 0.25 * m_grow.value(); s != 1) {
            p.translate(r.center());
            p.scale(s, s);
            p.translate(-r.center());
        }
        const bool mine = m_row->ringed(m_index);
        const QColor fill = mine ? m.chosenFill : m.fill;
        QPen ring = Qt::NoPen;
        // The focus ring takes the place of the ring for mine; the tinted fill still shows that it
        // is mine.
        if (state.focused) ring = QPen(m.focus, 2);
        else if (mine) ring = QPen(m.ring, 2);
        p.setPen(ring);
        p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        // A pen 2 wide is centred on the outline, so drawing 1 further in keeps the whole ring
        // inside r.
        p.drawEllipse(ring.style() == Qt::NoPen ? r : r.adjusted(1, 1, -1, -1));
        QFont font = verrin::fontOf(pageText(*verrin::VerrinTheme::of(this), m.emoji));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, m_row->m_reactions.at(m_index));
    }

private:
    ReactionRow* m_row;
    int m_index;
    verrin::TimedMotion m_grow;
};

ReactionRow::ReactionRow(QSet<QString> mine, QWidget* parent)
    : ReactionRow(quickReactions(), std::move(mine), Shape::sheet, parent)
{
}

ReactionRow::ReactionRow(QStringList reactions, QSet<QString> mine, Shape shape, QWidget* parent)
    : QWidget(parent), m_reactions(std::move(reactions)), m_mine(std::move(mine)), m_shape(shape)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Quick reactions"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Made before onLook is called, because its callback ends in place(), which walks m_buttons.
    for (int i = 0; i < m_reactions.size(); ++i) m_buttons.append(new Button(this, i));
    onLook(this, [this](const verrin::Tokens& tokens) {
        if (m_shape == Shape::sheet) {
            m_m.side = tokens.lenOf(QStringLiteral("2.75rem"));
            m_m.gap = tokens.len(verrin::token::space1);
            m_m.ends = tokens.len(verrin::token::space3);
            m_m.above = tokens.len(verrin::token::space3);
            m_m.below = tokens.len(verrin::token::space1);
            m_m.emoji = tokens.lenOf(QStringLiteral("1.35rem"));
            m_m.fill = verrin::qcolorOf(tokens.color(token::paper3));
        } else {
            // The capsule: 0.1rem on either side of each circle, its own padding around them.
            m_m.side = tokens.lenOf(QStringLiteral("2.5rem"));
            // The margins of two neighbouring circles add up, so the gap is twice 0.1rem while the
            // ends get it once.
            m_m.gap = 2 * tokens.lenOf(QStringLiteral("0.1rem"));
            m_m.ends = tokens.lenOf(QStringLiteral("0.1rem"));
            m_m.above = 0;
            m_m.below = 0;
            m_m.emoji = tokens.lenOf(QStringLiteral("1.4rem"));
            // An invalid colour tells paintFace to leave the circle unfilled unless it is mine.
            m_m.fill = QColor();
        }
        m_m.ring = QColor(0x4f, 0x5b, 0xd5);
        m_m.chosenFill = m_m.ring;
        m_m.chosenFill.setAlphaF(0.22f);
        m_m.focus = verrin::qcolorOf(verrin::colorOr(tokens, verrin::token::focusRing));
        // The size hints come from these measures, so the layout has to ask for them again.
        updateGeometry();
        place();
    });
    place();
}

ReactionRow::~ReactionRow() = default;

// Besides the repaint, the labels need renewing, since they switch between "React" and "Remove".
void ReactionRow::setMine(const QSet<QString>& mine)
{
    if (mine == m_mine) return;
    m_mine = mine;
    for (Button* button : std::as_const(m_buttons)) {
        button->relabel();
        button->update();
    }
}

// An index out of range gives null.
verrin::VerrinPressable* ReactionRow::button(int index) const
{
    return m_buttons.value(index);
}

QString ReactionRow::labelOf(int index) const
{
    const QString emoji = m_reactions.value(index);
    return (m_mine.contains(emoji) ? QStringLiteral("Remove ") : QStringLiteral("React ")) + emoji;
}

// Eleven circles of 44 with gaps of 4 and ends of 12 take 24 + 484 + 40 = 548. An empty row is
// handled apart, as n - 1 would subtract a gap.
double ReactionRow::contentWidth() const
{
    const auto n = double(m_reactions.size());
    return n == 0 ? 0 : 2 * m_m.ends + n * m_m.side + (n - 1) * m_m.gap;
}

// In the row's own coordinates after scrolling: with those measures, circle 2 starts at 12 + 2 *
// 48 = 108, or at 78 once scrolled by 30.
QRectF ReactionRow::circleOf(int index) const
{
    return QRectF(m_m.ends + index * (m_m.side + m_m.gap) - m_offset, m_m.above, m_m.side, m_m.side);
}

QSize ReactionRow::sizeHint() const
{
    return QSize(int(std::ceil(contentWidth())), int(std::ceil(m_m.above + m_m.side + m_m.below)));
}

QSize ReactionRow::minimumSizeHint() const
{
    // As narrow as one circle: the rest scrolls.
    return QSize(int(std::ceil(2 * m_m.ends + m_m.side)), sizeHint().height());
}

void ReactionRow::place()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        const QRectF circle = circleOf(i);
        m_buttons[i]->setGeometry(QRect(QPoint(int(std::lround(circle.left())), int(std::lround(circle.top()))),
                                        QSize(int(std::lround(circle.width())), int(std::lround(circle.height())))));
    }
}

// The offset stays between 0 and what doesn't fit: 548 of content in a width of 300 scrolls by 248
// at most, and a row that fits doesn't scroll.
void ReactionRow::scrollTo(double offset)
{
    const double most = std::max(0.0, contentWidth() - width());
    const double next = std::clamp(offset, 0.0, most);
    if (next == m_offset) return;
    m_offset = next;
    place();
}

void ReactionRow::wheelEvent(QWheelEvent* event)
{
    // Touchpads report pixels, which are used as they are; a wheel notch of 120 becomes 30.
    // Sideways movement wins when there is any, and vertical movement scrolls the row otherwise.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
    scrollTo(m_offset - (delta.x() != 0 ? delta.x() : delta.y()));
    // Accepted even at either end, so a scrolling parent doesn't start moving instead.
    event->accept();
}

void ReactionRow::keyPressEvent(QKeyEvent* event)
{
    // The keys a button passes on: Left and Right step along the row.
    int at = -1;
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->hasFocus()) at = i;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Left: next = at - 1; break;
    case Qt::Key_Right: next = at + 1; break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = int(m_buttons.size()) - 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // The focus stops at the ends and doesn't wrap: Left on the first button gives -1 and is
    // refused. If no button has the focus, nothing moves, but the key is still accepted.
    if (at >= 0 && next >= 0 && next < m_buttons.size()) m_buttons[next]->setFocus(Qt::TabFocusReason);
    event->accept();
}

bool ReactionRow::eventFilter(QObject* watched, QEvent* event)
{
    // The button stepped on comes into view.
    if (event->type() == QEvent::FocusIn) {
        int index = -1;
        for (int i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i] == watched) index = i;
        if (index >= 0) {
            // With a width of 300 and the measures above, circle 6 spans 300 to 344, past the
            // limit of 288. The offset grows by 344 - 300 + 12 = 56, which puts its right edge at
            // 288 and leaves the end margin clear.
            const QRectF circle = circleOf(index);
            if (circle.left() < m_m.ends) scrollTo(m_offset + circle.left() - m_m.ends);
            else if (circle.right() > width() - m_m.ends) scrollTo(m_offset + circle.right() - width() + m_m.ends);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReactionRow::resizeEvent(QResizeEvent*)
{
    // The clamp cannot give -1, so scrollTo won't return early. Growing from 300 to 500 wide with
    // 548 of content pulls an offset of 248 back to 48, which leaves no empty space at the end.
    const double offset = m_offset;
    m_offset = -1;  // placed again whatever the clamp gives
    scrollTo(offset);
}

}  // namespace velan
