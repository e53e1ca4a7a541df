#pragma once
// Two small display components: the pill, a compact rounded label, and the
// progress bar, a thin rounded bar that shows an amount or, with no amount to
// show, a looping activity animation.

#include "motion/motion.h"

#include <QWidget>
#include <optional>

namespace verrin {

enum class VerrinPillTone { neutral };
enum class VerrinPillVariant { soft, solid, outline };
enum class VerrinPillSize { sm };

class VerrinPill : public QWidget {
    Q_OBJECT
public:
    explicit VerrinPill(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTone(VerrinPillTone tone);
    void setVariant(VerrinPillVariant variant);
    VerrinPillVariant variant() const { return m_variant; }
    void setSize(VerrinPillSize size);

    struct Colors {
        std::optional<Color> fill;
        Color border;
        Color text;
    };
    Colors colors() const;
    // The text as drawn in the width the pill has: shortened, never wrapped.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    double padding() const;
    double border() const;

    QString m_text;
    VerrinPillTone m_tone = VerrinPillTone::neutral;
    VerrinPillVariant m_variant = VerrinPillVariant::soft;
    VerrinPillSize m_size = VerrinPillSize::sm;
};

enum class VerrinProgressBarTone { accent, success, warning, danger };
enum class VerrinProgressBarSize { sm, md, lg };

// Determinate while it has a value and is not asked to be indeterminate; the value
// is read on the scale 0 to `max` and clamped to it. The loop runs while the bar is shown.
class VerrinProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit VerrinProgressBar(QWidget* parent = nullptr);

    void setValue(std::optional<double> value);
    void setMax(double max);
    void setIndeterminate(bool indeterminate);
    void setSize(VerrinProgressBarSize size);
    void setTone(VerrinProgressBarTone tone);
    void setLabel(const QString& label);

    std::optional<double> value() const { return m_value; }
    QString label() const { return m_label; }
    bool isLooping() const { return m_indeterminate || !m_value; }
    // The scale's upper end as used: `max`, or 100 when it is no positive number.
    double effectiveMax() const;
    // The value clamped to 0…max, as reported to readers.
    double shownValue() const;
    // The fill's drawn share of the track (determinate), 0 to 1.
    double fillFraction() const { return m_fill.value(); }
    double loopProgress() const { return m_loop.progress(); }
    bool isLoopRunning() const { return m_loop.isAnimating(); }
    // Where the fill is drawn and how opaque it is, as painted now.
    QRectF trackRect() const;
    QRectF fillRect() const;
    double fillOpacity() const;

    // 42 for 42.0, 42.5 for 42.5: the shortest text that reads back as the number.
    static QString numberText(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    double trackHeight() const;
    Color toneColor() const;

    std::optional<double> m_value;
    double m_max = 100;
    bool m_indeterminate = false;
    VerrinProgressBarSize m_size = VerrinProgressBarSize::md;
    VerrinProgressBarTone m_tone = VerrinProgressBarTone::accent;
    QString m_label;
    bool m_determinateShown = false;  // the fill has been placed once since the loop
    TimedMotion m_fill{0};
    LoopMotion m_loop{std::chrono::milliseconds(1400)};
};

}  // namespace verrin
