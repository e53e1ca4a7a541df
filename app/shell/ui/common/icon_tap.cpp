/*
 * Draws a round icon button and turns theme, press and focus changes into its look. The theme
 * callback runs restyle, which caches colours and lengths so that painting reads no tokens. Press
 * state changes run sync, which starts the scale motion and shows or hides the focus ring; each
 * motion frame asks for a repaint, and paintFace uses the scale of that moment. Whether a tap
 * handler is set also decides the look, so it is kept in the options as well as in the base class.
 */
#include "shell/ui/common/icon_tap.h"

#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/fallback.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QPainter>
#include <cmath>

namespace velan {

IconTap::IconTap(Options options, QWidget* parent) : verrin::VerrinPressable(parent), m_options(std::move(options))
{
    setHaptic(verrin::HapticKind::light);
    setLabel(m_options.label);
    setButton(true);
    setFocusable(true);
    // The shrink on press is drawn by paintFace from m_scale, so the base class is given no press
    // scale of its own.
    setPressScale(std::nullopt);
    setOnPress(m_options.onTap);
    m_glyph = verrin::baseLength(m_options.iconSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_scale.setOnFrame([this]() { update(); });
    // Must exist before the theme callback is registered, since restyle and sync use the ring
    // without a null check.
    m_ring = new verrin::VerrinFocusRing(this, verrin::FocusRingStyle{diameter(), 2, 2, std::nullopt});
    connect(this, &VerrinPressable::pressStateChanged, this, [this]() { sync(); });
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
    // Rounded up so that a fractional diameter is not cut: 41.6 gives a 42 pixel widget.
    const int side = int(std::ceil(diameter()));
    setFixedSize(side, side);
}

void IconTap::setOnTap(std::function<void()> onTap)
{
    // The copy comes before the move, which may leave the argument empty. fill and glyphOpacity
    // read this copy, hence the repaint.
    m_options.onTap = onTap;
    setOnPress(std::move(onTap));
    update();
}

void IconTap::setColorToken(const verrin::TokenName& token)
{
    m_colorToken = token;
    // Drops the colour of the earlier token; restyle fills in the new one, and until then glyph
    // falls through to the options' colour.
    m_colors.token = QColor();
    restyleNow(this);
    update();
}

double IconTap::diameter() const
{
    return m_options.size.value_or(m_default);
}

QSize IconTap::sizeHint() const
{
    const int side = int(std::ceil(diameter()));
    return {side, side};
}

void IconTap::restyle(const verrin::Tokens& tokens)
{
    m_default = tokens.lenOf(QStringLiteral("2.75rem"));
    m_glyph = tokens.len(m_options.iconSize);
    m_colors.accent = verrin::qcolorOf(tokens.color(token::accent));
    m_colors.ink4 = verrin::qcolorOf(tokens.color(token::ink4));
    m_colors.paper3 = verrin::qcolorOf(tokens.color(token::paper3));
    m_colors.onAccent = verrin::qcolorOf(tokens.color(token::onAccent));
    m_colors.ink = verrin::qcolorOf(tokens.color(token::ink));
    m_colors.ink3 = verrin::qcolorOf(tokens.color(token::ink3));
    if (m_colorToken) m_colors.token = verrin::qcolorOf(tokens.color(*m_colorToken));
    const int side = int(std::ceil(diameter()));
    setFixedSize(side, side);
    // The diameter may follow the default length read above, so the ring is sized after it.
    m_ring->setStyle(verrin::FocusRingStyle{diameter(), 2, 2, std::nullopt});
    update();
}

void IconTap::sync()
{
    const verrin::PressState state = pressState();
    m_scale.animateTo(state.pressed ? 0.92 : 1.0, verrin::MotionTiming{std::chrono::milliseconds(120), {}});
    m_ring->setRingVisible(state.focused);
}

QColor IconTap::fill(const verrin::PressState& state) const
{
    if (m_options.filled) return m_options.onTap ? m_colors.accent : m_colors.ink4;
    return state.pressed ? m_colors.paper3 : QColor(Qt::transparent);
}

QColor IconTap::glyph(const verrin::PressState& state) const
{
    if (m_options.filled) return m_colors.onAccent;
    // An invalid colour means no token has been resolved, so the next choice applies.
    if (m_colors.token.isValid()) return m_colors.token;
    if (m_options.color) return *m_options.color;
    return state.pressed ? m_colors.ink3 : m_colors.ink;
}

double IconTap::glyphOpacity() const
{
    // Only a plain button fades without a handler; a filled one shows it through its ink4 disc
    // instead.
    return !m_options.onTap && !m_options.filled ? 0.4 : 1.0;
}

void IconTap::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    const double d = diameter();
    const QPointF centre = rect.center();
    // Moving the origin to the centre and back keeps the centre fixed while scaling: at 0.92 a 44
    // wide disc is drawn 40.48 wide, and the widget keeps its size.
    painter.translate(centre);
    painter.scale(m_scale.value(), m_scale.value());
    painter.translate(-centre);
    const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(state));
    painter.drawEllipse(circle);
    if (!m_options.icon) return;
    QStringList paths;
    QStringList wash;
    for (const char* path : m_options.icon->paths) paths.append(QString::fromLatin1(path));
    // The icon's `filled` list holds indices into its own paths, so each must be within that
    // array.
    for (int index : m_options.icon->filled) wash.append(QString::fromLatin1(m_options.icon->paths[size_t(index)]));
    const double g = m_glyph;
    // Set after the disc is drawn, so only the glyph fades.
    painter.setOpacity(glyphOpacity());
    painter.translate(centre.x() - g / 2, centre.y() - g / 2);
    DrawnIconPainter(paths, wash, glyph(state), 2).paint(painter, QSizeF(g, g));
}

}  // namespace velan
