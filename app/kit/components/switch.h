#pragma once
// The kit's on/off control: a pill-shaped track with a round thumb that slides
// on the spring. It shows the value it is given and reports a press as a request
// for the opposite value; the owner stores it and sets it back.
// A disabled switch (QWidget::setEnabled) shows its value at half opacity.

#include "components/pressable.h"

namespace verrin {

enum class VerrinSwitchSize { sm, md };

class VerrinSwitch : public VerrinPressable {
    Q_OBJECT
public:
    explicit VerrinSwitch(QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const { return m_value; }
    void setOnChanged(std::function<void(bool)> onChanged);
    void setSize(VerrinSwitchSize size);
    VerrinSwitchSize switchSize() const { return m_size; }

    // How far the thumb travels when on, in logical pixels.
    static double travel(VerrinSwitchSize size);

    double thumbOffset() const { return m_offset.value(); }
    double thumbVelocity() const { return m_offset.velocity(); }
    double thumbTarget() const { return m_target; }
    bool isMoving() const { return m_offset.isAnimating(); }
    Color trackColor() const { return m_track.value(); }
    // Where the track and the thumb are drawn.
    QRectF trackRect() const;
    QRectF thumbRect() const;
    VerrinFocusRing* focusRing() const { return m_ring; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QRectF faceRect() const override { return trackRect(); }
    void paintFace(QPainter& painter, const QRectF& rect, const PressState& state) override;
    void optionsChanged() override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Geometry {
        QSizeF track;
        double padding = 0;
        double thumb = 0;
    };
    Geometry metrics() const;
    void toggle();
    void settle();
    // Fades to the track colour of the value; a hidden switch takes it at once.
    void syncTrack(bool animate);

    bool m_value = false;
    std::function<void(bool)> m_onChanged;
    VerrinSwitchSize m_size = VerrinSwitchSize::md;
    SpringMotion m_offset{0};
    double m_target = 0;
    ColorFade m_track;
    VerrinFocusRing* m_ring;
};

}  // namespace verrin
