#pragma once
// The speaking avatar of the voice screens: a letter on a disc whose border turns
// green while the person talks, with three wavy rings breathing out around it.
// The rings follow a smoothed level (a quick rise, a slow fall) and their clock
// stops once the level has decayed, so a silent screen does not animate.

#include "motion/motion.h"
#include "tokens/text_style.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace velan {

class RippleAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 rippleMs = 1800;

    RippleAvatar(QString name, double level, double size, bool muted = false, QWidget* parent = nullptr);
    ~RippleAvatar() override;

    void setName(const QString& name);
    void setLevel(double level);
    void setMuted(bool muted);

    double level() const { return m_level; }
    bool muted() const { return m_muted; }
    double smoothed() const { return m_smoothed; }
    double target() const;
    bool isRippling() const { return m_clock.isAnimating(); }
    double ripplePhase() const { return m_clock.progress(); }
    QString letter() const;
    // The widget beside the avatar that draws the rings beyond its square.
    QWidget* rings() const { return m_rings; }

    // The letter of a name: its first user-perceived character without "@", upper-cased; "?" for none.
    static QString letterOf(const QString& name);
    // One ring's outline around `centre` of base radius `radius`, for ring `i`, clock `t` and level `level`.
    static QPainterPath ringPath(QPointF centre, double radius, int i, double t, double level);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class RippleRings;
    void follow();
    void smooth();
    void frame();
    void placeRings();

    QString m_name;
    double m_level;
    double m_size;
    bool m_muted;
    double m_smoothed = 0;
    bool m_followPending = false;
    verrin::LoopMotion m_clock;
    QPointer<QWidget> m_rings;
    QColor m_paper3;
    QColor m_rule;
    QColor m_ink;
    QColor m_speaking;
    verrin::TextStyle m_text;
};

}  // namespace velan
