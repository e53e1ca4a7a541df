/*
 * Draws a network's mark in a small fixed-size widget. The restyle step settles the colour and
 * either keeps a LogoPainter for the id's glyph or clears it, and paintEvent draws the logo or the
 * letter by what that step left. It runs once with black in the constructor, then with the ink
 * token each time onLook calls back.
 */
#include "settings/network_mark.h"

#include "plugins/brands/brand_glyphs.h"
#include "shell/art/svg_path.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/typography.h"

#include <QPainter>
#include <algorithm>

namespace velan {

void LogoPainter::paint(QPainter& painter, const QSizeF& size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit square onto the given size: at 18 by 18 the factor is 0.75. The save and
    // restore around it keep the scale from leaking into the caller's later drawing.
    painter.scale(size.width() / 24.0, size.height() / 24.0);
    painter.fillPath(*svgPath(m_path), m_color);
    painter.restore();
}

std::optional<QString> networkLogo(const QString& id)
{
    const QByteArray key = id.toLatin1();
    const auto& table = brands::networkGlyphs;
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&key](const brands::ServiceGlyph& glyph) { return key == glyph.service; });
    if (it == table.end()) return std::nullopt;
    return QString::fromLatin1(it->path);
}

std::optional<QColor> networkColor(const QString& id)
{
    if (id == QLatin1String("discord")) return QColor(0x58, 0x65, 0xf2);
    if (id == QLatin1String("telegram")) return QColor(0x26, 0xa5, 0xe4);
    if (id == QLatin1String("bluesky")) return QColor(0x11, 0x85, 0xfe);
    if (id == QLatin1String("mastodon")) return QColor(0x63, 0x64, 0xff);
    return std::nullopt;
}

NetworkMark::NetworkMark(const Network& network, QWidget* parent) : QWidget(parent), m_network(network)
{
    setFixedSize(18, 18);
    setAccessibleName(network.label);
    restyle(QColor(Qt::black));
    onLook(this, [this](const verrin::Tokens& t) { restyle(verrin::qcolorOf(t.color(token::ink))); });
}

void NetworkMark::restyle(const QColor& ink)
{
    m_ink = ink;
    QColor color = networkColor(m_network.id).value_or(ink);
    // The brand colours are opaque, so they take the ink's alpha and a faded ink fades the logo
    // equally.
    color.setAlphaF(ink.alphaF());
    if (const std::optional<QString> path = networkLogo(m_network.id)) {
        const LogoPainter fresh(*path, color);
        // A look change that leaves path and colour alike, as when only the ink's hue changes
        // under a brand colour, costs no repaint.
        if (!m_logo || fresh.shouldRepaint(*m_logo)) {
            m_logo = fresh;
            update();
        }
    } else {
        m_logo.reset();
        update();
    }
}

void NetworkMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_logo) {
        m_logo->paint(painter, size());
        return;
    }
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(m_ink);
    painter.drawText(rect(), Qt::AlignCenter, m_network.letter);
}

}  // namespace velan
