#pragma once
// The kit's scroll bar: a thin thumb laid over the end edge of a scroll area's
// content, taking no room and drawing no arrows or track. It shows while there
// is something to scroll, follows the area's own (hidden) bar and can be dragged.

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;

namespace verrin {

class VerrinOverlayScrollBar : public QWidget {
    Q_OBJECT
public:
    // Hides `area`'s classic bars and lays the kit's bar over it; the area owns it.
    static VerrinOverlayScrollBar* install(QAbstractScrollArea* area);
    // The bar installed on `area`, if any.
    static VerrinOverlayScrollBar* of(const QAbstractScrollArea* area);

    // The thumb, in this widget's coordinates; empty when nothing scrolls.
    QRectF thumb() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    explicit VerrinOverlayScrollBar(QAbstractScrollArea* area);
    void place();
    void follow();

    QPointer<QAbstractScrollArea> m_area;
    QScrollBar* m_bar;
    double m_grab = -1;  // where on the thumb a drag holds it; below 0: no drag
};

}  // namespace verrin
