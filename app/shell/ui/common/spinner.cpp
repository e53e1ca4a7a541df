/*
 * Draws a turning arc over a ring, either as a widget with an optional label or straight into
 * another view's painter. VelanSpinner owns the loop motion and the colours, while its child
 * SpinnerDrawing reads both back whenever it paints. Each frame of the motion repaints only that
 * child. The look callback and the show and hide events all end in sync(), which decides whether
 * the motion runs. Views that paint their own spinner take the turn from spinnerTurnNow() instead,
 * so those share one phase.
 */
#include "shell/ui/common/spinner.h"

#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace velan {

namespace spinner_access {

// Read as a busy indicator named by what it waits for: an animation that is busy, as
// the desktop's own spinners are; a progress bar would promise a value. The arc and the label
// under it are parts of it, not objects of their own.
class SpinnerAccessible final : public QAccessibleWidget {
public:
    explicit SpinnerAccessible(VelanSpinner* spinner) : QAccessibleWidget(spinner, QAccessible::Animation) {}
    QAccessible::Role role() const override { return QAccessible::Animation; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        // The name comes straight from the spinner, whatever accessible name the widget has been
        // given.
        if (t == QAccessible::Name) return static_cast<VelanSpinner*>(widget())->liveText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* spinnerAccessFactory(const QString&, QObject* object)
{
    // Returning null for other objects lets Qt go on to the remaining factories.
    if (auto* spinner = qobject_cast<VelanSpinner*>(object)) return new SpinnerAccessible(spinner);
    return nullptr;
}

}  // namespace spinner_access

void paintSpinner(QPainter& painter, const QRectF& box, const QColor& track, const QColor& arc, double turn)
{
    const double size = box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving to the centre, rotating and moving back by half the size turns the drawing about the
    // middle of the box; afterwards it can be drawn from 0 to size.
    painter.translate(box.center());
    painter.rotate(360.0 * turn);
    painter.translate(-size / 2, -size / 2);
    const double w = 0.12 * size;
    // The pen straddles its path, so the ring is inset by half the stroke. At size 50 the stroke
    // is 6 and the ring runs from 3 to 47, its outer edge touching the box.
    const QRectF ring = QRectF(0, 0, size, size).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    QPen pen(track, w, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    pen.setColor(arc);
    painter.setPen(pen);
    // From the top, 1.9 rad clockwise; Qt counts angles the other way round.
    QPainterPath path;
    // Without this move, arcTo would first draw a line from the path's origin to the ring. The
    // sweep comes to about -108.9 degrees.
    path.arcMoveTo(ring, 90);
    path.arcTo(ring, 90, -1.9 * 180 / std::numbers::pi);
    painter.drawPath(path);
    painter.restore();
}

double spinnerTurnNow()
{
    // With a period of 900, 2250 ms leaves 450 and gives 0.5. The casts matter: whole-number
    // division would give 0 throughout.
    return double(Clock::current().elapsedMs() % kSpinnerTurnMs) / double(kSpinnerTurnMs);
}

class SpinnerDrawing : public QWidget {
public:
    SpinnerDrawing(VelanSpinner* spinner, double size) : QWidget(spinner), m_spinner(spinner)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // Widgets have whole-pixel sizes, so 14.5 takes a side of 15; painting still uses the
        // exact size.
        const int side = int(std::ceil(size));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double size = m_spinner->m_size;
        QPainter painter(this);
        paintSpinner(painter, QRectF(0, 0, size, size), m_spinner->m_track, m_spinner->m_arc, m_spinner->turn());
    }

private:
    VelanSpinner* m_spinner;
};

VelanSpinner::VelanSpinner(double size, QString waitsFor, SpinnerLabel label, QWidget* parent)
    : QWidget(parent), m_size(size), m_waitsFor(std::move(waitsFor)), m_turn(std::chrono::milliseconds(kSpinnerTurnMs))
{
    // A static initialiser runs once, so the factory is installed with the first spinner and not
    // again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(spinner_access::spinnerAccessFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_drawing = new SpinnerDrawing(this, size);
    column->addWidget(m_drawing, 0, Qt::AlignHCenter);
    if (label == SpinnerLabel::shown) {
        m_text = new ClampedText(m_waitsFor, 1000, this);
        m_text->setAlignment(Qt::AlignHCenter);
        m_text->setAccessibleName(QString());
        column->addWidget(m_text, 0, Qt::AlignHCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(liveText());
    m_turn.setOnFrame([this]() { m_drawing->update(); });
    // Capturing the column is sound because the layout and the watcher holding this callback both
    // belong to the spinner.
    onLook(this, [this, column](const verrin::Tokens& tokens) {
        m_track = verrin::qcolorOf(tokens.color(token::rule));
        m_arc = verrin::qcolorOf(tokens.color(token::ink2));
        if (m_text) {
            column->setSpacing(px(tokens.space(3)));
            PageTextOptions options;
            options.color = tokens.color(token::ink3);
            m_text->setStyle(pageText(tokens, tokens.fontSize(QStringLiteral("sm")), options));
        }
        // The tokens also say whether animations are disabled, so new ones may have to stop or
        // start the turning.
        sync();
        // A still spinner gets no frames, so new colours would not show without this repaint.
        m_drawing->update();
    });
}

VelanSpinner::~VelanSpinner() = default;

bool VelanSpinner::event(QEvent* event)
{
    // A spinner nobody sees asks for no frames: it turns from where it was once shown again.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) sync();
    return QWidget::event(event);
}

// A show can arrive here twice, through the look's event filter and then through event(), so
// start() and stop() may be called again in the state they set.
void VelanSpinner::sync()
{
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    // With no theme above, animations count as allowed.
    const bool still = tokens && tokens->disableAnimations();
    if (still || !isVisible()) {
        m_turn.stop();  // a still arc at the top
    } else {
        m_turn.start();
    }
}

}  // namespace velan
