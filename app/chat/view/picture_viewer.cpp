/*
 * Covers the window with a child widget that shows one picture, asking MessagePictures for it at
 * the widget's size in device pixels whenever it is needed. Drag, wheel and pinch change just
 * m_pan and m_zoom; pictureRect turns these into the drawn rectangle. open() creates the viewer,
 * starts the fade and takes the focus, and the ways of closing end in dismiss(). An event filter
 * on the window keeps the viewer as large as its parent.
 */
#include "chat/view/picture_viewer.h"

#include "chat/view/message_pictures.h"
#include "shell/art/icons.h"
#include "shell/ui/common/icon_tap.h"
#include "tokens/view/theme.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace velan {

namespace {

// Travel below this still counts as a tap, which closes the viewer: a move of (3, 4) is 5 long and
// a tap, one of (6, 0) starts a drag.
constexpr double kViewerMoveSlop = 6;

}  // namespace

PictureViewer* PictureViewer::open(QWidget* host, qint64 part, MessagePictures* pictures)
{
    QWidget* window = host->window();
    auto* viewer = new PictureViewer(window, part, pictures);
    const auto tokens = verrin::VerrinTheme::maybeOf(window);
    // Without a theme, or with animations off, the viewer appears at full opacity. Otherwise the
    // effect is set to 0 before show(), so the picture doesn't flash up before the fade.
    if (tokens && !tokens->disableAnimations()) {
        // Drawn through an opacity effect while it fades, so the close button fades with it.
        auto* fade = new QGraphicsOpacityEffect(viewer);
        fade->setOpacity(0);
        viewer->setGraphicsEffect(fade);
        viewer->m_fade.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(kFadeInMs), {}});
    } else {
        viewer->m_fade.jumpTo(1);
    }
    viewer->show();
    viewer->raise();
    // Escape reaches keyPressEvent only while the viewer has the focus.
    viewer->setFocus(Qt::PopupFocusReason);
    return viewer;
}

PictureViewer::PictureViewer(QWidget* window, qint64 part, MessagePictures* pictures)
    : QWidget(window), m_part(part), m_pictures(pictures), m_fade(0, [this] {
          auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
          if (!fade) return;
          // Once fully shown, the effect is removed, which also deletes it, so later paints skip
          // the detour through it. After jumpTo(1) there is no effect and the check above returns.
          if (m_fade.value() >= 1) {
              setGraphicsEffect(nullptr);
          } else {
              fade->setOpacity(m_fade.value());
          }
      })
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Picture"));
    setGeometry(window->rect());
    // No layout manages the viewer, so it watches the window to follow its size.
    window->installEventFilter(this);
    IconTap::Options options;
    options.icon = &icons::x;
    options.label = QStringLiteral("Close");
    options.color = QColor(Qt::white);
    options.iconSize = verrin::token::iconXl;
    options.onTap = [this] { dismiss(); };
    m_close = new IconTap(options, this);
    if (m_pictures) {
        // The picture may become ready after the viewer opens; this repaints it then, and ignores
        // changes to other parts.
        connect(m_pictures, &MessagePictures::changed, this, [this](qint64 changed) {
            if (changed == m_part) update();
        });
    }
    fit();
}

// The size is in device pixels so the picture stays sharp: 800 by 600 at a ratio of 1.5 asks for
// 1200 by 900.
QSize PictureViewer::bound() const
{
    const double ratio = std::max(1.0, devicePixelRatioF());
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

bool PictureViewer::showsPicture() const
{
    return m_pictures && m_pictures->picture(m_part, bound(), PictureFit::contain).state == PictureShown::ready;
}

QRectF PictureViewer::pictureRect() const
{
    if (!m_pictures) return {};
    const PictureShown shown = m_pictures->picture(m_part, bound(), PictureFit::contain);
    if (shown.state != PictureShown::ready) return {};
    const double ratio = std::max(1.0, devicePixelRatioF());
    const QSizeF size = QSizeF(shown.image.size()) / ratio * m_zoom;
    return QRectF(QPointF(width() / 2.0, height() / 2.0) + m_pan - QPointF(size.width() / 2, size.height() / 2), size);
}

void PictureViewer::fit()
{
    // The close button sits 8 from the right edge and 8 below the top.
    const QSize button = m_close->sizeHint();
    m_close->setGeometry(width() - 8 - button.width(), 8, button.width(), button.height());
    m_close->raise();
}

// deleteLater leaves the object alive until the event loop runs, so a second tap or Escape could
// still arrive; the flag keeps closed() to one emission. Deleting at once would destroy the viewer
// inside its own event handler or the close button's callback.
void PictureViewer::dismiss()
{
    if (m_dismissed) return;
    m_dismissed = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

void PictureViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0xF2));
    if (!m_pictures) return;
    const PictureShown shown = m_pictures->picture(m_part, bound(), PictureFit::contain);
    if (shown.state != PictureShown::ready) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), shown.image);
}

void PictureViewer::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    m_moved = false;
    m_pressAt = event->position();
    m_panAtPress = m_pan;
}

// The pan is computed from where the press began, not from the last move, so errors don't add up.
// m_moved stays set, so dragging back to the start doesn't turn into a tap.
void PictureViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) return;
    const QPointF delta = event->position() - m_pressAt;
    if (!m_moved && std::hypot(delta.x(), delta.y()) < kViewerMoveSlop) return;
    m_moved = true;
    m_pan = m_panAtPress + delta;
    update();
}

void PictureViewer::mouseReleaseEvent(QMouseEvent*)
{
    const bool tap = m_pressed && !m_moved;
    m_pressed = false;
    if (tap) dismiss();
}

// With the centre at 400 and the pointer at 500, going from zoom 1 to 2 adds 100 * (1 - 2) = -100
// to the pan. The centre moves to 300 and the point that was 100 to its right is now 200 to its
// right, still at 500.
void PictureViewer::zoomBy(double factor, const QPointF& at)
{
    const double next = std::clamp(m_zoom * factor, 1.0, kMaxZoom);
    if (next == m_zoom) return;
    // The point under the pointer stays where it is.
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    m_pan += (at - centre) * (1 - next / m_zoom);
    m_zoom = next;
    // Back at zoom 1 the picture is centred again, even if that moves the point under the pointer.
    // The exact comparison works because the clamp returns 1.0 itself.
    if (m_zoom == 1) m_pan = {};
    update();
}

void PictureViewer::wheelEvent(QWheelEvent* event)
{
    // A common wheel notch is 120 units and zooms by 1.2, two by 1.44. A notch back divides by the
    // same amount, so the zoom returns to where it was unless a limit cut it.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) zoomBy(std::pow(1.2, steps), event->position());
}

void PictureViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PictureViewer::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change, so 0.1 means a factor of 1.1.
            zoomBy(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

bool PictureViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        fit();
    }
    // The event is passed on, not consumed, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

}  // namespace velan
