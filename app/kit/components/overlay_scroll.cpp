/*
 * Draws a thin scroll thumb over a scroll area and keeps it in step with the area's own vertical
 * bar, which stays the one holder of range, page step and value. Signals from that bar lead to a
 * repaint, while resize, move and show events of the area or its viewport lead to a new placement.
 * Painting and mouse handling both work the thumb out afresh from the bar, and dragging writes
 * back to it, so the only state kept here is where a drag holds the thumb.
 */
#include "components/overlay_scroll.h"

#include "components/pressable.h"
#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/tokens.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace verrin {

namespace {

const char* const kOverlayScrollProperty = "verrinOverlayScrollBar";
// Logical pixels: the thumb's thickness, its gap to the edge, its least length.
constexpr double kOverlayScrollThickness = 6;
constexpr double kOverlayScrollInset = 2;
// A preferred minimum: thumb() lowers it when the whole track is shorter than this.
constexpr double kOverlayScrollLeast = 24;

}  // namespace

VerrinOverlayScrollBar* VerrinOverlayScrollBar::install(QAbstractScrollArea* area)
{
    if (!area) return nullptr;
    // A second install gives back the first bar, so an area never gets two thumbs.
    if (auto* existing = of(area)) return existing;
    return new VerrinOverlayScrollBar(area);
}

VerrinOverlayScrollBar* VerrinOverlayScrollBar::of(const QAbstractScrollArea* area)
{
    // An area without the property yields a null object, and the cast passes that on as null.
    return area ? qobject_cast<VerrinOverlayScrollBar*>(area->property(kOverlayScrollProperty).value<QObject*>())
                : nullptr;
}

VerrinOverlayScrollBar::VerrinOverlayScrollBar(QAbstractScrollArea* area)
    : QWidget(area), m_area(area), m_bar(area->verticalScrollBar())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    area->setProperty(kOverlayScrollProperty, QVariant::fromValue<QObject*>(this));
    // The area's own bars take no room; the hidden one still keeps the range and the value.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_bar, &QScrollBar::rangeChanged, this, [this]() { follow(); });
    connect(m_bar, &QScrollBar::valueChanged, this, [this]() { update(); });
    // Both are watched because the viewport can move or resize inside the area while the area
    // keeps its size.
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    place();
    follow();
}

bool VerrinOverlayScrollBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) place();
    return QWidget::eventFilter(watched, event);
}

void VerrinOverlayScrollBar::place()
{
    if (!m_area) return;
    const QRect port = m_area->viewport()->geometry();
    const int width = int(kOverlayScrollThickness + 2 * kOverlayScrollInset);
    // QRect::right() is the last pixel inside, hence the + 1: a port 300 wide at 0 and a bar 10
    // wide give x = 290.
    const int x = layoutDirection() == Qt::RightToLeft ? port.left() : port.right() + 1 - width;
    setGeometry(x, port.top(), width, port.height());
    raise();
}

void VerrinOverlayScrollBar::follow()
{
    setVisible(m_bar->maximum() > m_bar->minimum());
    place();
    update();
}

QRectF VerrinOverlayScrollBar::thumb() const
{
    const int range = m_bar->maximum() - m_bar->minimum();
    if (range <= 0 || height() <= 0) return {};
    const double track = height() - 2 * kOverlayScrollInset;
    const double page = std::max(1, m_bar->pageStep());
    // The thumb takes the page's share of the whole content. With height 204 the track is 200; a
    // page of 100 and a range of 300 give 200 * 100 / 400 = 50, and value 150 above the minimum
    // puts it at 150 * 150 / 300 = 75. The inner min keeps clamp's lower bound from exceeding its
    // upper one on a short track.
    const double length = std::clamp(track * page / (range + page), std::min(kOverlayScrollLeast, track), track);
    const double at = (track - length) * (m_bar->value() - m_bar->minimum()) / range;
    return {kOverlayScrollInset, kOverlayScrollInset + at, kOverlayScrollThickness, length};
}

void VerrinOverlayScrollBar::paintEvent(QPaintEvent*)
{
    const QRectF box = thumb();
    if (box.isEmpty()) return;
    const auto tokens = componentTokens(this);
    Color colour = colorOr(*tokens, token::textSubtle);
    colour.alpha *= m_grab >= 0 || underMouse() ? 0.8 : 0.5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(colour));
    painter.drawRoundedRect(box, box.width() / 2, box.width() / 2);
}

void VerrinOverlayScrollBar::mousePressEvent(QMouseEvent* event)
{
    const QRectF box = thumb();
    if (box.isEmpty() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const double y = event->position().y();
    if (y < box.top() || y > box.bottom()) {
        // A press beside the thumb pages towards it, as the classic bar does.
        m_bar->triggerAction(y < box.top() ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
        return;
    }
    // Remembering the offset within the thumb keeps it from jumping under the pointer when the
    // drag begins.
    m_grab = y - box.top();
    update();
}

void VerrinOverlayScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_grab < 0) return QWidget::mouseMoveEvent(event);
    const QRectF box = thumb();
    const double room = height() - 2 * kOverlayScrollInset - box.height();
    // A thumb that fills the track has nowhere to go, and the division below needs a positive
    // room.
    if (room <= 0) return;
    const double top = event->position().y() - m_grab - kOverlayScrollInset;
    const int range = m_bar->maximum() - m_bar->minimum();
    // The inverse of thumb(): in a room of 150, a top of 75 is half way, so a range of 300 gives
    // 150 above the minimum. The clamp holds the value at the ends when the pointer leaves the
    // track.
    m_bar->setValue(m_bar->minimum() + int(std::lround(std::clamp(top / room, 0.0, 1.0) * range)));
}

void VerrinOverlayScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_grab < 0) return QWidget::mouseReleaseEvent(event);
    m_grab = -1;
    update();
}

}  // namespace verrin
