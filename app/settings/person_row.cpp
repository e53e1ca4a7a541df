/*
 * Lays out one person as a single pressable line and paints only its highlight. The constructor
 * builds the children once; sizes and text styles come later from the theme callback, which also
 * runs again for a new look.
 */
#include "settings/person_row.h"

#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/view/typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velan {

PersonRow::PersonRow(Options options, QWidget* parent)
    : VerrinPressable(parent), m_person(options.person), m_avatar(new Avatar({options.person}, 40, this)),  // 2.5rem
      m_first(new ClampedText(options.first, 1, this)), m_trailing(options.trailing)
{
    setHaptic(verrin::HapticKind::light);
    setButton(true);
    setFocusable(true);
    setPressScale(std::nullopt);
    setLabel(options.label);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setOnPress(std::move(options.onTap));

    auto* line = new QHBoxLayout(this);
    line->setSpacing(0);
    // A widget instead of layout spacing, so that the theme callback can set its width.
    auto* gap = new QWidget(this);
    line->addWidget(m_avatar, 0, Qt::AlignVCenter);
    line->addWidget(gap);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_first);
    if (options.second) {
        m_second = new ClampedText(*options.second, 1, this);
        column->addWidget(m_second);
    }
    line->addLayout(column, 1);
    QWidget* endGap = nullptr;
    if (m_trailing) {
        endGap = new QWidget(this);
        // The mark is handed in from outside; from here on the row is its parent and deletes it.
        m_trailing->setParent(this);
        line->addWidget(endGap);
        line->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
    // Has to come after the last child is added. Mouse events then pass through to the row, so a
    // press on the name or the avatar counts as a press on the person. Direct children are enough,
    // as the attribute covers what is inside them.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    onLook(this, [this, line, gap, endGap](const verrin::Tokens& t) {
        gap->setFixedWidth(px(t.space(3)));
        if (endGap) endGap->setFixedWidth(px(t.space(2)));
        const int down = px(t.space(2) + 2);
        line->setContentsMargins(px(t.space(4)), down, px(t.space(4)), down);
        PageTextOptions first;
        first.color = t.color(token::ink);
        first.weight = QStringLiteral("medium");
        m_first->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), first));
        if (m_second) {
            PageTextOptions second;
            second.color = t.color(token::ink3);
            m_second->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), second));
        }
        m_lit = verrin::qcolorOf(t.color(token::paper2));
        update();
    });
}

// At rest nothing is filled, and the background behind the row shows through.
void PersonRow::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    if (state.hovered || state.pressed) painter.fillRect(rect, m_lit);
}

}  // namespace velan
