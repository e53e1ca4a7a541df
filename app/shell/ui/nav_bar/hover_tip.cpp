/*
 * Wraps one control in a plain widget that times how long the pointer rests on it, then shows a
 * text bubble in the window. Enter starts the timer, its timeout runs showTip, and a leave, a hide
 * or a press ends both the wait and the bubble. While the bubble is up, event filters on the
 * wrapper and its ancestors report moves and resizes to follow, which places it by tipGeometry.
 * The bubble is kept between showings, so showTip runs restyle each time to pick up the current
 * theme.
 */
#include "shell/ui/nav_bar/hover_tip.h"

#include "components/layer.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/guard.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QCursor>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

// The tip itself: the message on one line on the ink colour. It takes no pointer
// and says nothing to assistive tools: the control carries its own label.
class TipBubble : public QWidget {
public:
    explicit TipBubble(QWidget* window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // Has no colour of its own until restyle sets it, which showTip does before the bubble is
    // shown.
    QColor fill;
    double radius = 6;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

}  // namespace

HoverTip::HoverTip(QString message, QWidget* child, bool below, bool alignEnd, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_child(child), m_below(below), m_alignEnd(alignEnd)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
        // Presses on the control go to the control and not to this wrapper, so they are picked up
        // by a filter.
        child->installEventFilter(this);
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &Timer::timeout, this, [this]() { showTip(); });
}

HoverTip::~HoverTip()
{
    m_timer.stop();
    // The bubble is a child of the window, so it would outlive this widget if it were not deleted
    // here. The QPointer is null when the window went first.
    if (m_tip) delete m_tip;
}

void HoverTip::setMessage(const QString& message)
{
    m_message = message;
    if (m_text) {
        m_text->setText(message);
        restyle();
    }
}

bool HoverTip::isShowing() const
{
    return m_tip && m_tip->isVisible();
}

bool HoverTip::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        enter();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        leave();
        break;
    case QEvent::MouseButtonPress:
        leave();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool HoverTip::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt sends the second of two quick presses as a double click, so both types have to end the
    // tip.
    if (watched == m_child && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        leave();
    } else if (watched != m_child && (type == QEvent::Move || type == QEvent::Resize)) {
        follow();
    } else if (watched == m_child && (type == QEvent::Move || type == QEvent::Resize)) {
        follow();
    }
    return false;
}

void HoverTip::enter()
{
    m_timer.stop();
    m_timer.start(delayMs);
}

void HoverTip::leave()
{
    m_timer.stop();
    hideTip();
}

void HoverTip::showTip()
{
    // Only while the control is still in place in a window and the pointer still
    // over it: a screen that changed under a resting pointer sends no leave.
    if (!m_child || !isVisible() || !window()) return;
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) return;
    QWidget* top = window();
    if (!m_tip) {
        auto* bubble = new TipBubble(top);
        m_tip = bubble;
        verrin::setOpener(bubble, this);
        auto* layout = new QVBoxLayout(bubble);
        m_text = new ClampedText(m_message, 1, bubble);
        m_text->setAccessibleName(QString());
        layout->addWidget(m_text);
    }
    verrin::VerrinOverlay::of(top)->add(m_tip);
    // Follow the control: every move of it or anything above it moves the tip.
    for (const auto& w : std::as_const(m_watched)) {
        // The ancestors may have changed since the last showing, and follow can hide the tip
        // without clearing this list, so old filters go before the chain is walked again.
        if (w) w->removeEventFilter(this);
    }
    m_watched.clear();
    for (QWidget* w = this; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
    }
    // The order matters: restyle fixes the size, and follow does nothing until the tip is visible.
    restyle();
    m_tip->show();
    m_tip->raise();
    follow();
}

void HoverTip::hideTip()
{
    if (!m_tip) return;
    m_tip->hide();
    if (auto* overlay = verrin::VerrinOverlay::of(m_tip->window())) overlay->remove(m_tip);
    for (const auto& w : std::as_const(m_watched)) {
        if (w && w != m_child.data()) w->removeEventFilter(this);
    }
    m_watched.clear();
}

void HoverTip::restyle()
{
    if (!m_tip) return;
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    if (!tokens) return;
    // A token that cannot be read is reported instead of thrown on into the event loop; what was
    // set before it stays set.
    try {
        const verrin::Tokens& t = *tokens;
        auto* bubble = static_cast<TipBubble*>(m_tip.data());
        bubble->fill = verrin::qcolorOf(t.color(token::ink));
        bubble->radius = t.radius(QStringLiteral("sm"));
        m_gapAbove = t.space(3);
        m_gapBelow = t.space(2);
        bubble->layout()->setContentsMargins(px(t.space(2)), px(t.space(1)), px(t.space(2)), px(t.space(1)));
        PageTextOptions text;
        text.weight = QStringLiteral("medium");
        text.color = t.color(token::paper);
        text.height = 1.3;
        m_text->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), text));
        bubble->adjustSize();
        bubble->resize(bubble->sizeHint());
        bubble->update();
    } catch (const std::exception& error) {
        verrin::reportTokenFailure(error);
    }
}

// For a control at x 100, 40 wide, a 60 wide tip starts at 90 when centred and at 80 with right
// edges lined up. QRect's bottom() is the last row inside the rectangle, hence the 1 added for a
// tip below.
QRect HoverTip::tipGeometry() const
{
    if (!m_tip || !m_child) return {};
    QWidget* top = m_tip->parentWidget();
    const QRect child(m_child->mapTo(top, QPoint(0, 0)), m_child->size());
    const QSize size = m_tip->sizeHint();
    const int x = m_alignEnd ? child.x() + child.width() - size.width()
                             : int(std::lround(child.x() + (child.width() - size.width()) / 2.0));
    const int y = m_below ? child.bottom() + 1 + px(m_gapBelow) : child.top() - px(m_gapAbove) - size.height();
    return {QPoint(x, y), size};
}

void HoverTip::follow()
{
    if (!isShowing()) return;
    // Not drawn while the control is not laid out.
    if (!m_child->isVisible() || m_child->size().isEmpty()) {
        // Hides only the bubble: it stays away until the pointer enters again, since follow
        // ignores a hidden tip.
        m_tip->hide();
        return;
    }
    m_tip->setGeometry(tipGeometry());
}

}  // namespace velan
