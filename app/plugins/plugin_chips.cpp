/*
 * Builds a pressable pill from an optional icon and a clamped label, and paints its face by hand.
 * The constructor sets up the children once, while colours, font and spacing are filled in by the
 * look callback. The painting reads the colours kept there, so a new colour has to be set in that
 * callback and not in the painting.
 */
#include "plugins/plugin_chips.h"

#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QHBoxLayout>
#include <QPainter>

namespace velan {

// The label also serves as the accessible name when none is given.
PluginChip::PluginChip(const QString& label, Look look, std::function<void()> onPress, const QString& accessible,
                       QWidget* parent)
    : verrin::VerrinPressable(parent), m_look(std::move(look))
{
    setHaptic(verrin::HapticKind::light);
    setButton(true);
    setPressScale(std::nullopt);
    verrin::ringOnKeyboardFocus(this, verrin::FocusRingStyle{std::nullopt, 1, 2, std::nullopt});
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(accessible.isEmpty() ? label : accessible);
    auto* line = new QHBoxLayout(this);
    // The layout holds the widget at its size hint, so the chip follows its content when the font
    // or the label changes size.
    line->setSizeConstraint(QLayout::SetFixedSize);
    if (m_look.icon) {
        m_icon = new AppIcon(*m_look.icon, verrin::token::iconSm, 2.2, false, this);
        // Icon and label let mouse events through to the chip; otherwise a press on them would
        // land on the child.
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    m_label = new ClampedText(label, 1, this);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(m_label, 0, Qt::AlignVCenter);
    setOnPress(std::move(onPress));
    onLook(this, [this, line](const verrin::Tokens& t) {
        verrin::TextOptions options;
        m_label->setStyle(
            t.textAt(t.color(token::ink), m_look.weight, t.fontSize(m_look.size), options));
        // A chip without an icon leaves m_icon null for good.
        if (m_icon) m_icon->setColor(verrin::qcolorOf(t.color(token::ink2)));
        m_paper = verrin::qcolorOf(t.color(token::paper2));
        m_pressed = verrin::qcolorOf(t.color(token::paper3));
        m_rule = verrin::qcolorOf(t.color(token::rule));
        line->setContentsMargins(px(t.space(3)), px(t.space(2)), px(t.space(3)), px(t.space(2)));
        line->setSpacing(px(t.space(1)) + 2);
        update();
    });
}

QString PluginChip::text() const
{
    return m_label->text();
}

void PluginChip::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide is centred on the outline, so the outline moves in by half a unit to
    // keep the border inside the rectangle. A face of 100 by 30 gives a pill of 99 by 29 with
    // radius 14.5.
    const QRectF pill = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = pill.height() / 2;
    painter.setPen(QPen(m_rule, 1));
    painter.setBrush(state.pressed ? m_pressed : m_paper);
    painter.drawRoundedRect(pill, radius, radius);
}

}  // namespace velan
