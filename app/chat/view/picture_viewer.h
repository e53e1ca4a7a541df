#pragma once
// A message's picture full screen over the window: centred on a nearly black
// ground, moved by dragging and zoomed by the wheel or a pinch. A tap anywhere
// that did not move the picture, the close button or Escape closes it.

#include "motion/motion.h"

#include <QPointer>
#include <QWidget>

namespace velan {

class IconTap;
class MessagePictures;

class PictureViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 8;
    // It fades in over the window as a page of the navigator comes.
    static constexpr qint64 kFadeInMs = 300;

    // Opens over the window of `host`, which keeps it no longer than itself.
    static PictureViewer* open(QWidget* host, qint64 part, MessagePictures* pictures);

    qint64 part() const { return m_part; }
    bool showsPicture() const;
    // Where the picture is drawn, in this widget's coordinates.
    QRectF pictureRect() const;
    double zoom() const { return m_zoom; }
    IconTap* closeButton() const { return m_close; }
    // How far it has faded in, 0 to 1.
    double shown() const { return m_fade.value(); }

    // Pops the viewer: hidden at once, deleted from the event loop.
    void dismiss();

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PictureViewer(QWidget* window, qint64 part, MessagePictures* pictures);
    void fit();
    void zoomBy(double factor, const QPointF& at);
    QSize bound() const;

    qint64 m_part;
    QPointer<MessagePictures> m_pictures;
    IconTap* m_close;
    double m_zoom = 1;
    QPointF m_pan;
    QPointF m_pressAt;
    QPointF m_panAtPress;
    bool m_pressed = false;
    bool m_moved = false;
    bool m_dismissed = false;
    verrin::TimedMotion m_fade;
};

}  // namespace velan
