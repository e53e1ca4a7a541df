#include "chat/view/reaction_chip.h"

#include "haptics/haptics.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace velan {

ReactionChipText ReactionChipText::of(const QList<Reaction>& reactions)
{
    QStringList distinct;
    for (const Reaction& reaction : reactions) {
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
    static const QStringList list{
        QStringLiteral("\u2764\uFE0F"), QString::fromUcs4(U"\U0001F44D"), QString::fromUcs4(U"\U0001F44E"),
        QString::fromUcs4(U"\U0001F602"), QStringLiteral("\u203C\uFE0F"), QStringLiteral("\u2753"),
        QString::fromUcs4(U"\U0001F62E"), QString::fromUcs4(U"\U0001F622"), QString::fromUcs4(U"\U0001F64F"),
        QString::fromUcs4(U"\U0001F389"), QString::fromUcs4(U"\U0001F525"),
    };
    return list;
}

ReactionRow::ReactionRow(QSet<QString> mine, QWidget* parent)
    : QWidget(parent), m_mine(std::move(mine)), m_grow(0, [this] { update(); })
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Quick reactions"));
    verrin::HapticTarget::mark(this, verrin::HapticKind::light, true);
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_m.side = tokens.lenOf(QStringLiteral("2.75rem"));
        m_m.gap = tokens.len(verrin::token::space1);
        m_m.ends = tokens.len(verrin::token::space3);
        m_m.above = tokens.len(verrin::token::space3);
        m_m.below = tokens.len(verrin::token::space1);
        m_m.emoji = tokens.lenOf(QStringLiteral("1.35rem"));
        m_m.fill = verrin::qcolorOf(tokens.color(token::paper3));
        m_m.ring = QColor(0x4f, 0x5b, 0xd5);
        m_m.chosenFill = m_m.ring;
        m_m.chosenFill.setAlphaF(0.22f);
        updateGeometry();
        update();
    });
}

void ReactionRow::setMine(const QSet<QString>& mine)
{
    if (mine == m_mine) return;
    m_mine = mine;
    update();
}

QString ReactionRow::labelOf(int index) const
{
    const QString emoji = quickReactions().value(index);
    return (m_mine.contains(emoji) ? QStringLiteral("Remove ") : QStringLiteral("React ")) + emoji;
}

double ReactionRow::contentWidth() const
{
    const int n = int(quickReactions().size());
    return 2 * m_m.ends + n * m_m.side + (n - 1) * m_m.gap;
}

QRectF ReactionRow::circleOf(int index) const
{
    return QRectF(m_m.ends + index * (m_m.side + m_m.gap) - m_offset, m_m.above, m_m.side, m_m.side);
}

QSize ReactionRow::sizeHint() const
{
    return QSize(int(std::ceil(contentWidth())), int(std::ceil(m_m.above + m_m.side + m_m.below)));
}

int ReactionRow::indexAt(const QPointF& point) const
{
    for (int i = 0; i < quickReactions().size(); ++i) {
        const QRectF circle = circleOf(i);
        const QPointF d = point - circle.center();
        if (d.x() * d.x() + d.y() * d.y() <= circle.width() * circle.width() / 4) return i;
    }
    return -1;
}

void ReactionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = verrin::fontOf(pageText(*verrin::VerrinTheme::of(this), m_m.emoji));
    painter.setFont(font);
    for (int i = 0; i < quickReactions().size(); ++i) {
        QRectF circle = circleOf(i);
        if (!circle.intersects(QRectF(rect()))) continue;
        painter.save();
        if (i == m_pressed) {
            const double s = 1 + 0.25 * m_grow.value();
            painter.translate(circle.center());
            painter.scale(s, s);
            painter.translate(-circle.center());
        }
        const bool mine = ringed(i);
        painter.setPen(mine ? QPen(m_m.ring, 2) : Qt::NoPen);
        painter.setBrush(mine ? m_m.chosenFill : m_m.fill);
        painter.drawEllipse(mine ? circle.adjusted(1, 1, -1, -1) : circle);
        painter.setPen(Qt::black);
        painter.drawText(circle, Qt::AlignCenter, quickReactions().at(i));
        painter.restore();
    }
}

void ReactionRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = indexAt(event->position());
    if (m_pressed < 0) return;
    m_grow.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(120), {}});
}

void ReactionRow::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = std::exchange(m_pressed, -1);
    m_grow.jumpTo(0);
    update();
    if (pressed >= 0 && indexAt(event->position()) == pressed) Q_EMIT chosen(quickReactions().at(pressed));
}

void ReactionRow::scrollBy(double dx)
{
    const double most = std::max(0.0, contentWidth() - width());
    const double next = std::clamp(m_offset + dx, 0.0, most);
    if (next == m_offset) return;
    m_offset = next;
    update();
}

void ReactionRow::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
    scrollBy(-(delta.x() != 0 ? delta.x() : delta.y()));
}

void ReactionRow::resizeEvent(QResizeEvent*)
{
    scrollBy(0);
}

}  // namespace velan
