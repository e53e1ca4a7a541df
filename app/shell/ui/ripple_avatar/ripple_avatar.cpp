/*
 * Draws a round avatar with the first letter of a name and, while its level is high enough, three
 * waving rings around it. The level sets a target; `smooth` moves `m_smoothed` towards it at each
 * setter call and clock frame, and both the border and the rings are painted from that value.
 * `follow` starts the clock when sound begins and stops it once the fade has ended. The rings live
 * in a sibling widget, so `placeRings` has to bring it along whenever the avatar moves, is shown
 * or changes parent.
 */
#include "shell/ui/ripple_avatar/ripple_avatar.h"

#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/typography.h"

#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <cmath>
#include <numbers>

namespace velan {

namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

// The rings are drawn by a sibling under the avatar, large enough for them to
// reach beyond the avatar's square.
class RippleRings : public QWidget {
public:
    explicit RippleRings(RippleAvatar* avatar) : QWidget(nullptr), m_avatar(avatar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // From the centre to the outermost reach of a ring: a ring runs out to 1.85 radii,
    // waves by up to a tenth of that and has its stroke around it.
    static double reach(double radius) { return radius * 1.85 * 1.1 + 4; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_avatar) return;
        const double level = m_avatar->m_smoothed;
        // The same threshold as in `follow` and `smooth`: below it nothing is drawn, so the clock
        // can stop without a visible cut.
        if (level < 0.02) return;
        const double t = m_avatar->m_clock.progress();
        const double radius = m_avatar->m_size / 2;
        const QPointF centre(width() / 2.0, height() / 2.0);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            // The rings run a third of a cycle apart. At t = 0.5 they stand at 0.5, 0.83 and 0.17,
            // so one is always starting as another fades. At full level and p = 0.5 the opacity is
            // 0.35 and the stroke 1.7 wide.
            const double p = std::fmod(i / 3.0 + t, 1.0);
            QColor color = m_avatar->m_speaking;
            color.setAlphaF(float(std::clamp(0.7 * level * (1 - p), 0.0, 1.0)));
            painter.setPen(QPen(color, 0.6 + 2.2 * (1 - p)));
            painter.drawPath(RippleAvatar::ringPath(centre, radius, i, t, level));
        }
    }

private:
    QPointer<RippleAvatar> m_avatar;
};

RippleAvatar::RippleAvatar(QString name, double level, double size, bool muted, QWidget* parent)
    : QWidget(parent),
      m_name(std::move(name)),
      m_level(level),
      m_size(size),
      m_muted(muted),
      m_clock(std::chrono::milliseconds(rippleMs))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    m_rings = new RippleRings(this);
    m_clock.setOnFrame([this]() { frame(); });
    onLook(this, [this](const verrin::Tokens& t) {
        m_paper3 = verrin::qcolorOf(t.color(token::paper3));
        m_rule = verrin::qcolorOf(t.color(token::rule));
        m_ink = verrin::qcolorOf(t.color(token::ink));
        m_speaking = verrin::qcolorOf(t.colorOf(QStringLiteral("#2fb35a")));
        PageTextOptions text;
        text.weight = QStringLiteral("bold");
        text.color = t.color(token::ink);
        // The letter scales with the avatar: a size of 40 gives text of 16.
        m_text = pageText(t, 0.4 * m_size, text);
        update();
        if (m_rings) m_rings->update();
    });
    follow();
    smooth();
}

RippleAvatar::~RippleAvatar()
{
    // The rings are a child of the avatar's parent, or of nothing, so they would not go with the
    // avatar by themselves.
    delete m_rings;
}

void RippleAvatar::setName(const QString& name)
{
    m_name = name;
    update();
}

void RippleAvatar::setLevel(double level)
{
    // `follow` comes first so that the clock is running for the steps after this one; `smooth`
    // then takes one step at once.
    m_level = level;
    follow();
    smooth();
}

void RippleAvatar::setMuted(bool muted)
{
    m_muted = muted;
    follow();
    smooth();
}

double RippleAvatar::target() const
{
    if (m_muted) return 0;
    // Quiet sound already gives a clear ring: 0.05 maps to 0.43 and 0.1 to 0.51, and from about
    // 0.41 the result stays at 1. At 0.04 and below it is 0.
    if (m_level > 0.04) return std::clamp(1.6 * m_level + 0.35, 0.0, 1.0);
    return 0;
}

QString RippleAvatar::letterOf(const QString& name)
{
    QString rest = name;
    rest.remove(QLatin1Char('@'));
    rest = rest.trimmed();
    if (rest.isEmpty()) return QStringLiteral("?");
    // Cut at a grapheme boundary, so an emoji or a letter with combining marks stays whole. "@bob"
    // gives "B", and a name of spaces or "@" alone gives "?".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rest);
    const qsizetype end = graphemes.toNextBoundary();
    return rest.left(end > 0 ? end : 1).toUpper();
}

QString RippleAvatar::letter() const
{
    return letterOf(m_name);
}

QPainterPath RippleAvatar::ringPath(QPointF centre, double radius, int i, double t, double level)
{
    // Must match the phase in `RippleRings::paintEvent`, which sets the fade and stroke for the
    // same ring. With a radius of 20, p = 0.5 puts the ring at 28.5.
    const double p = std::fmod(i / 3.0 + t, 1.0);
    const double ring = radius + p * radius * 0.85;
    const double a = 0.06 * level * (1 - 0.5 * p);
    QPainterPath path;
    for (int j = 0; j <= 64; ++j) {
        const double theta = 2 * kPi * j / 64;
        // The angle is multiplied by whole numbers, so the outline meets itself after a full turn.
        // The time terms make whole turns too, so the waves do not jump when t wraps from 1 to 0.
        const double r = ring * (1 + a * std::sin(5 * theta + 4 * kPi * t + i) + 0.6 * a * std::sin(3 * theta - 6 * kPi * t));
        const QPointF point(centre.x() + r * std::cos(theta), centre.y() + r * std::sin(theta));
        if (j == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

void RippleAvatar::follow()
{
    m_followPending = false;
    const bool active = !m_muted && m_level > 0.04;
    if (active && !m_clock.isAnimating()) {
        // Going silent does not stop the clock at once: it keeps running until `m_smoothed` is
        // under 0.02, as its frames drive the fade.
        m_clock.start();
    } else if (!active && m_smoothed < 0.02 && m_clock.isAnimating()) {
        m_clock.stop();
        if (m_rings) m_rings->update();
    }
}

void RippleAvatar::smooth()
{
    const double goal = target();
    // Rises fast and falls slowly. From 0 towards 1 the first two steps give 0.35 and 0.58; from 1
    // down to below 0.02 takes 47 steps.
    const double k = m_smoothed < goal ? 0.35 : 0.08;
    m_smoothed += (goal - m_smoothed) * k;
    if (m_smoothed < 0.02 && goal == 0 && m_clock.isAnimating() && !m_followPending) {
        // `smooth` also runs from the clock's own frame callback, so the stop waits until after
        // the frame. The flag keeps it to one pending call, and `follow` checks the level again in
        // case sound has come back.
        m_followPending = true;
        afterFrame(this, [this]() { follow(); });
    }
    update();
    if (m_rings) m_rings->update();
}

void RippleAvatar::frame()
{
    smooth();
}

QSize RippleAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

bool RippleAvatar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        if (m_rings) {
            m_rings->setParent(parentWidget());
            // The parent is watched for new children and changes of stacking, after which the
            // rings may no longer lie directly under the avatar.
            if (parentWidget()) parentWidget()->installEventFilter(this);
        }
        placeRings();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        placeRings();
        break;
    case QEvent::Hide:
        if (m_rings) m_rings->hide();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool RippleAvatar::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ZOrderChange) placeRings();
    return false;
}

void RippleAvatar::placeRings()
{
    if (!m_rings || !parentWidget()) return;
    // The rings do not exist yet while the `QWidget` constructor takes a parent, so an avatar
    // built with one gets them attached here.
    if (m_rings->parentWidget() != parentWidget()) m_rings->setParent(parentWidget());
    // A size of 40 has a reach of 44.7, rounded up to 45, which makes a square of 90 around the
    // avatar's centre.
    const int reach = int(std::ceil(RippleRings::reach(m_size / 2)));
    const QPoint middle(geometry().x() + width() / 2, geometry().y() + height() / 2);
    m_rings->setGeometry(middle.x() - reach, middle.y() - reach, 2 * reach, 2 * reach);
    // Changing the parent hides a widget, so visibility is set again after it. `stackUnder` needs
    // both to share a parent, which is settled by now.
    m_rings->setVisible(isVisible());
    m_rings->stackUnder(this);
}

void RippleAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool speaking = m_smoothed > 0.05;
    QColor border = m_rule;
    double width = 1;
    if (speaking) {
        border = m_speaking;
        border.setAlphaF(float(std::clamp(0.4 + 0.6 * m_smoothed, 0.0, 1.0)));
        width = 2.5;
    }
    // Inset by half the stroke, which is drawn centred on the outline, so the border stays within
    // the widget. For a size of 40 and a width of 2.5, the circle starts at 1.25 and is 37.5
    // across.
    const QRectF circle(width / 2, width / 2, m_size - width, m_size - width);
    painter.setBrush(m_paper3);
    painter.setPen(QPen(border, width));
    painter.drawEllipse(circle);
    painter.setFont(verrin::fontOf(m_text));
    painter.setPen(m_ink);
    painter.drawText(QRectF(0, 0, m_size, m_size), Qt::AlignCenter, letter());
}

}  // namespace velan
