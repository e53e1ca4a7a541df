/*
 * Paints the logo tile in three layers: a black rounded square, the mark in its middle and a thin
 * border on top. The theme callback supplies the default side and the border colour, while a size
 * given at construction wins over the default. The mark comes from a cache of scaled images that
 * all logos share, so it must be used from the GUI thread only.
 */
#include "shell/ui/common/logo.h"

#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace velan {

VelanLogo::VelanLogo(std::optional<double> size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_default = tokens.lenOf(QStringLiteral("2.75rem"));
        m_border = verrin::qcolorOf(tokens.color(token::rule));
        const int side = int(std::ceil(logoSize()));
        setFixedSize(side, side);
        update();
    });
    // Gives the widget a size even before tokens arrive: the given one, or 44.
    const int side = int(std::ceil(logoSize()));
    setFixedSize(side, side);
}

double VelanLogo::logoSize() const
{
    return m_size.value_or(m_default);
}

QSize VelanLogo::sizeHint() const
{
    const int side = int(std::ceil(logoSize()));
    return {side, side};
}

QImage VelanLogo::mark(double side, double ratio)
{
    // Only the few sizes drawn are kept, each scaled once; the asset itself is many times larger than
    // any of them and goes once they are made.
    static QHash<int, QImage> sizes;
    const double pixelRatio = ratio > 0 ? ratio : 1;
    // The cache is keyed by device pixels: a side of 28.16 at ratio 1.5 is 42.24, rounded up to
    // 43. At least 1 keeps the scaling valid.
    const int pixels = std::max(1, int(std::ceil(side * pixelRatio)));
    if (auto found = sizes.constFind(pixels); found != sizes.constEnd()) return found.value();
    // Read as PNG outright: guessing the format would load every image plugin of the system.
    QImageReader reader(QStringLiteral(":/assets/art/velan-mark.png"), "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    // A failed read is returned but not cached, so the next call tries again.
    if (image.isNull()) return image;
    image = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(pixelRatio);
    // The whole cache is emptied before a ninth size goes in. Images already handed out stay
    // valid, as QImage shares its data by reference count.
    if (sizes.size() >= 8) sizes.clear();
    sizes.insert(pixels, image);
    return image;
}

void VelanLogo::paintEvent(QPaintEvent*)
{
    const double s = logoSize();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = 0.27 * s;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(0, 0, s, s), radius, radius);
    // On a 44 wide tile the mark is 28.16 wide, with 7.92 left on each side.
    const double m = 0.64 * s;
    painter.drawImage(QRectF((s - m) / 2, (s - m) / 2, m, m), mark(m, devicePixelRatioF()));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_border, 1));
    // A pen 1 wide straddles its path, so the path is inset by half to keep the line inside the
    // widget; the radius shrinks equally to follow the tile's corners.
    painter.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), radius - 0.5, radius - 0.5);
}

}  // namespace velan
