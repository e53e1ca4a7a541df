#pragma once
// The loading spinner: an arc turning on its track, with an optional label
// under it that assistive tools read. It turns only while it is shown.

#include "motion/motion.h"

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

namespace velan {

class ClampedText;

// The spinner's period: one turn of its arc.
constexpr qint64 kSpinnerTurnMs = 900;
// Draws a spinner in `box` (its width is the size): the track and the arc, turned by `turn` (0 to 1 of a
// turn). Views that paint their own rows draw theirs with it.
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& track, const QColor& arc, double turn);
// How far a painted spinner has turned now, on the app's clock.
double spinnerTurnNow();

// Whether a spinner shows what it waits for under it, or only says it to assistive tools (a spinner
// beside a line of its own).
enum class SpinnerLabel { shown, spoken };

class VelanSpinner : public QWidget {
    Q_OBJECT
public:
    // `waitsFor` is what it waits for ("Loading your conversations…"): every spinner says it, as a
    // bare "Loading" tells a reader nothing of what is coming.
    VelanSpinner(double size, QString waitsFor, SpinnerLabel label, QWidget* parent = nullptr);
    ~VelanSpinner() override;

    double turn() const { return m_turn.progress(); }
    bool isTurning() const { return m_turn.isAnimating(); }
    QWidget* drawing() const { return m_drawing; }

    // What assistive tools read: what it waits for.
    QString liveText() const { return m_waitsFor; }

protected:
    bool event(QEvent* event) override;

private:
    friend class SpinnerDrawing;
    void sync();

    double m_size;
    QString m_waitsFor;
    QWidget* m_drawing;
    ClampedText* m_text = nullptr;
    verrin::LoopMotion m_turn;
    QColor m_track;
    QColor m_arc;
};

}  // namespace velan
