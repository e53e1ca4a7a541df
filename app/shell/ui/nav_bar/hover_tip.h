#pragma once
// The small dark label that shows when the pointer rests on a control for 450 ms.
// It is drawn in the window's overlay above everything and follows the control.

#include "velan/clock.h"

#include <QPointer>
#include <QWidget>

namespace velan {

class ClampedText;

class HoverTip : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 delayMs = 450;

    // `below`: under the child instead of above; `alignEnd`: right edges line up instead of centres.
    HoverTip(QString message, QWidget* child, bool below, bool alignEnd, QWidget* parent = nullptr);
    ~HoverTip() override;

    QWidget* child() const { return m_child; }
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    bool isShowing() const;
    bool isWaiting() const { return m_timer.isActive(); }
    // The tip while it exists (it is made on the first showing), in the window's coordinates.
    QWidget* tip() const { return m_tip; }
    // Where the tip goes for the child's rectangle and the tip's size, in the window's coordinates.
    QRect tipGeometry() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enter();
    void leave();
    void showTip();
    void hideTip();
    void follow();
    void restyle();

    QString m_message;
    QPointer<QWidget> m_child;
    bool m_below;
    bool m_alignEnd;
    Timer m_timer;
    QPointer<QWidget> m_tip;
    ClampedText* m_text = nullptr;
    QList<QPointer<QWidget>> m_watched;
    double m_gapAbove = 12;
    double m_gapBelow = 8;
};

}  // namespace velan
