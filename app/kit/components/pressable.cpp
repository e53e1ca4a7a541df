/*
 * Turns mouse, keyboard and assistive-tool input into calls of one press handler, and paints the
 * widget from the flags that input leaves behind. Setters change the hover, press and focus flags,
 * return early when nothing changed, then repaint and emit pressStateChanged; painting reads the
 * flags masked by the enabled state. That state is derived from the handler and the widget's own
 * enabled flag, so both kinds of change meet in enabledChanged(). One application-wide event
 * filter remembers whether the last input was a key or a press, and pressables and following rings
 * register with it to hear when that flips.
 */
#include "components/pressable.h"

#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace verrin {
namespace {

MotionTiming pressTiming(const Tokens& tokens)
{
    return tokenOr<MotionTiming>({std::chrono::milliseconds(150), Curve()}, [&] { return transition(tokens); });
}

// Stores nothing of its own: each query asks the pressable again, so a changed label, toggle or
// handler shows at the next read. The change events sent elsewhere only tell the reader to ask.
class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(VerrinPressable* pressable)
        : QAccessibleWidget(pressable, pressable->semantics().role)
    {}

    // The cast holds because pressableFactory() builds this node only for an object that
    // qobject_cast has confirmed.
    VerrinPressable* pressable() const { return static_cast<VerrinPressable*>(widget()); }

    // The role given to the base constructor is fixed at creation; this override keeps it current
    // when setButton() or setToggled() is called later.
    QAccessible::Role role() const override { return pressable()->semantics().role; }

    // This count, child() and indexOfChild() must agree: when children are merged they answer 0,
    // null and -1, so a reader cannot reach a part that the count denies.
    int childCount() const override { return pressable()->mergesChildren() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        return pressable()->mergesChildren() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return pressable()->mergesChildren() ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = pressable()->semantics().name;
            // An empty label falls through to the base class, which can still supply the widget's
            // accessibleName. A pressable that skips its semantics takes this path too, as its
            // name is left empty.
            if (!name.isEmpty()) return name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        // The base fills in what it knows of the widget, such as visibility; the lines below
        // overwrite only what the pressable decides itself. A widget without a handler therefore
        // reads as disabled although Qt has it enabled.
        QAccessible::State s = QAccessibleWidget::state();
        const auto semantics = pressable()->semantics();
        s.disabled = !semantics.enabled;
        s.focusable = semantics.enabled && pressable()->isFocusable();
        // This is the real focus, not the highlight: after a mouse press the focused look is gone,
        // yet a reader must still learn where the focus is.
        s.focused = pressable()->hasFocus();
        s.pressed = pressable()->pressState().pressed;
        // An empty optional means the control cannot be checked at all, while false means
        // checkable and off. The selected state below follows the same rule.
        if (semantics.checked) {
            s.checkable = true;
            s.checked = *semantics.checked;
        }
        if (semantics.selected) {
            s.selectable = true;
            s.selected = *semantics.selected;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        if (!pressable()->isPressEnabled()) return {};
        QStringList names{pressAction()};
        if (pressable()->semantics().checked) names << toggleAction();
        return names;
    }

    // Both action names lead to the same activate(), as a toggle is only a press whose handler
    // flips a value. The pressed flag is not touched, so the face does not shrink.
    void doAction(const QString& name) override
    {
        if ((name == pressAction() || name == toggleAction()) && pressable()->isPressEnabled()) {
            pressable()->activate();
        }
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction() && pressable()->isPressEnabled()) {
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        }
        return {};
    }
};

// The ring overlay is decoration: no reader should meet it.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// Returning null passes the object on to the other factories, which is how ordinary widgets keep
// their standard nodes. The casts match subclasses as well.
QAccessibleInterface* pressableFactory(const QString&, QObject* object)
{
    if (auto* pressable = qobject_cast<VerrinPressable*>(object)) return new PressableAccessible(pressable);
    if (auto* ring = qobject_cast<VerrinFocusRing*>(object)) return new HiddenAccessible(ring);
    return nullptr;
}

void installPressableAccessibility()
{
    // A function-local static runs the installation once, when the first pressable or ring is
    // constructed.
    static const bool installed = [] {
        QAccessible::installFactory(pressableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

// Whether focus is shown: after keyboard use it is; after a pointer or touch press it is not. The
// program moves the focus itself when a screen changes, and a click that opened the screen
// should not leave a ring on it.
class FocusHighlight : public QObject {
public:
    static FocusHighlight& instance()
    {
        // Never deleted, so that a widget destroyed late in shutdown can still deregister itself.
        static FocusHighlight* highlight = new FocusHighlight();  // lives for the process
        return *highlight;
    }

    bool keyboard() const { return m_keyboard; }
    void add(VerrinPressable* pressable) { m_pressables.insert(pressable); }
    void remove(VerrinPressable* pressable) { m_pressables.remove(pressable); }
    void add(VerrinFocusRing* ring) { m_rings.insert(ring); }
    void remove(VerrinFocusRing* ring) { m_rings.remove(ring); }

protected:
    // As a filter on the application it sees input before the receiving widget does, so the mode
    // is already right when that widget's handler moves the focus. It consumes nothing. Any key
    // counts, a lone modifier included.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: set(true); break;
        case QEvent::TouchBegin:
        case QEvent::MouseButtonPress: set(false); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FocusHighlight()
    {
        // The filter is installed only here, so the application object must exist before the first
        // use of instance().
        if (qApp) qApp->installEventFilter(this);
    }

    void set(bool keyboard)
    {
        if (m_keyboard == keyboard) return;
        m_keyboard = keyboard;
        // Iterates over a copy because updateFocused() emits a signal whose slots may create or
        // delete pressables, changing the set. The contains() test then skips those that
        // deregistered in the meantime.
        const auto pressables = m_pressables;
        for (VerrinPressable* p : pressables) {
            if (m_pressables.contains(p)) p->updateFocused();
        }
        const auto rings = m_rings;
        for (VerrinFocusRing* r : rings) {
            if (m_rings.contains(r)) r->followFocus();
        }
    }

    // Starts true, so focus given before any input at all is shown.
    bool m_keyboard = true;
    QSet<VerrinPressable*> m_pressables;
    QSet<VerrinFocusRing*> m_rings;
};

std::shared_ptr<const Tokens> componentTokens(QWidget* widget)
{
    if (auto found = VerrinTheme::maybeOf(widget)) return found;
    return baseTokens();
}

VerrinPressable::VerrinPressable(QWidget* parent) : QWidget(parent)
{
    installPressableAccessibility();
    FocusHighlight::instance().add(this);
    // A frame only repaints: paintEvent() reads the scale, and the widget's geometry stays put, so
    // the area that takes the mouse does not shrink with the face.
    m_scale.setOnFrame([this]() { update(); });
    setAttribute(Qt::WA_Hover);
    // There is no handler yet, so this gives NoFocus. The pressable starts out disabled, and
    // setOnPress() brings it to life through enabledChanged().
    updateFocusPolicy();
    setCursor(Qt::ArrowCursor);
    HapticTarget::mark(this, m_haptic, false);
}

VerrinPressable::~VerrinPressable()
{
    // The registry holds raw pointers, so a widget left in it would be called after its death.
    FocusHighlight::instance().remove(this);
}

void VerrinPressable::setOnPress(std::function<void()> onPress)
{
    // Only a flip between enabled and disabled has anything to refresh. Swapping one handler for
    // another, or setting one while the widget is disabled, passes silently.
    const bool was = isPressEnabled();
    m_onPress = std::move(onPress);
    if (was != isPressEnabled()) enabledChanged();
}

void VerrinPressable::enabledChanged()
{
    // Clearing the tracking flag keeps a press in progress from activating at its release. The
    // hover flag is kept: pressState() hides it while disabled, and it shows again once enabled if
    // the pointer is still there.
    if (!isPressEnabled()) {
        m_tracking = false;
        m_pressed = false;
        updateScaleTarget();
    }
    setCursor(isPressEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    HapticTarget::mark(this, m_haptic, isPressEnabled());
    updateFocusPolicy();
    updateFocused();
    announceState();
    update();
    Q_EMIT pressStateChanged();
    optionsChanged();
}

void VerrinPressable::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt sends this event for a disabled ancestor too, which is how such a change reaches the
    // cursor, the haptic mark and the focus policy.
    if (event->type() == QEvent::EnabledChange) enabledChanged();
}

void VerrinPressable::setFace(Face face)
{
    m_face = std::move(face);
    update();
}

void VerrinPressable::setHaptic(HapticKind kind)
{
    m_haptic = kind;
    HapticTarget::mark(this, m_haptic, isPressEnabled());
}

void VerrinPressable::setPressScale(std::optional<PressScale> scale)
{
    m_pressScale = scale;
    updateScaleTarget();
}

void VerrinPressable::setLabel(const QString& label)
{
    if (m_label == label) return;
    m_label = label;
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void VerrinPressable::setButton(bool button)
{
    m_button = button;
}

void VerrinPressable::setToggled(std::optional<bool> toggled)
{
    // Compares optionals, so going from none to false counts as a change: the control has become
    // checkable.
    if (m_toggled == toggled) return;
    m_toggled = toggled;
    announceState();
}

void VerrinPressable::setSelected(std::optional<bool> selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    announceState();
}

void VerrinPressable::setAutofocus(bool autofocus)
{
    m_autofocus = autofocus;
}

void VerrinPressable::setFocusable(bool focusable)
{
    if (m_focusable == focusable) return;
    m_focusable = focusable;
    updateFocusPolicy();
    updateFocused();
    optionsChanged();
}

void VerrinPressable::setSkipSemantics(bool skip)
{
    m_skipSemantics = skip;
}

void VerrinPressable::setMergesChildren(bool merges)
{
    m_mergesChildren = merges;
}

// Focus already held is kept, since updateFocusPolicy() clears it only from a pressable that
// cannot take focus at all.
void VerrinPressable::setTraversable(bool traversable)
{
    if (m_traversable == traversable) return;
    m_traversable = traversable;
    updateFocusPolicy();
}

PressState VerrinPressable::pressState() const
{
    const bool enabled = isPressEnabled();
    // While disabled, a hovered and focused pressable yields false, false, false, true.
    return {m_hovered && enabled, m_pressed && enabled, m_focused && enabled, !enabled};
}

// Tests only for a handler, not for the enabled state, so callers check that first;
// mouseReleaseEvent() relies on the tracking flag, which enabledChanged() clears.
void VerrinPressable::activate()
{
    if (m_onPress) {
        // The handler may replace itself or delete this widget's owner state.
        const auto onPress = m_onPress;
        // The last step here, and callers in this class do nothing with the widget after
        // activate() either; keep it so, as the handler may have changed anything.
        onPress();
    }
}

VerrinPressable::Semantics VerrinPressable::semantics() const
{
    Semantics s;
    s.enabled = isPressEnabled();
    // Only the enabled flag survives, which is what still lets the node offer its press action.
    if (m_skipSemantics) {
        s.role = QAccessible::Client;
        return s;
    }
    s.name = m_label;
    s.checked = m_toggled;
    s.selected = m_selected;
    // The toolkit has no switch role: an on/off control that is no button reads as a check box.
    s.role = m_button ? QAccessible::Button : (m_toggled ? QAccessible::CheckBox : QAccessible::Client);
    return s;
}

void VerrinPressable::paintFace(QPainter& painter, const QRectF& rect, const PressState& state)
{
    if (m_face) m_face(painter, rect, state);
}

bool VerrinPressable::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        // The new tokens may have animations switched on or off, which changes whether a held
        // press shrinks.
        updateScaleTarget();
        optionsChanged();
        return true;
    }
    return QWidget::event(event);
}

void VerrinPressable::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    const double s = m_scale.value();
    // Moving the centre to the origin and back makes the scale act about it. For a 100 by 40 face
    // at 0.96, the left edge lands at 50 - 48 = 2 and the top at 20 - 19.2 = 0.8. The face still
    // receives the unscaled rectangle.
    if (s != 1) {
        const QPointF centre = face.center();
        painter.translate(centre);
        painter.scale(s, s);
        painter.translate(-centre);
    }
    paintFace(painter, face, pressState());
}

void VerrinPressable::mousePressEvent(QMouseEvent* event)
{
    if (!isPressEnabled() || event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget, so other buttons can still serve it.
        event->ignore();
        return;
    }
    m_tracking = true;
    setPressed(true);
    event->accept();
}

// Qt keeps sending moves to the pressed widget when the pointer is outside. Positions are rounded
// first: in a width of 100, holding x from 0 to 99, 99.4 is inside and 99.6 is out. Coming back
// does not resume the press.
void VerrinPressable::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking && !rect().contains(event->position().toPoint())) {
        // Dragged off: the press is cancelled and will not activate.
        m_tracking = false;
        setPressed(false);
    }
    event->accept();
}

void VerrinPressable::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The press is ended before the handler runs, so the handler finds the pressable released.
    m_tracking = false;
    setPressed(false);
    event->accept();
    // Tested again because the release itself may be the first event outside the rectangle.
    if (rect().contains(event->position().toPoint())) activate();
}

void VerrinPressable::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is left out of the mask, because the keypad's Enter arrives with it set.
    const auto held = event->modifiers()
        & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (isPressEnabled() && activates && !held) {
        event->accept();
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VerrinPressable::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    updateFocused();
}

void VerrinPressable::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    updateFocused();
}

void VerrinPressable::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void VerrinPressable::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void VerrinPressable::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce) return;
    // Set even when the focus is not taken, so hiding and showing the pressable again never pulls
    // the focus back to it.
    m_shownOnce = true;
    if (m_autofocus && isPressEnabled() && m_focusable) setFocus(Qt::OtherFocusReason);
}

void VerrinPressable::announceState()
{
    if (!QAccessible::isActive()) return;
    // These flags name what may have changed, not the new values; the reader fetches those from
    // state().
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void VerrinPressable::setHovered(bool value)
{
    if (m_hovered == value) return;
    m_hovered = value;
    update();
    Q_EMIT pressStateChanged();
}

void VerrinPressable::setPressed(bool value)
{
    if (m_pressed == value) return;
    m_pressed = value;
    updateScaleTarget();
    update();
    Q_EMIT pressStateChanged();
}

void VerrinPressable::updateFocused()
{
    // Tab to a pressable and then click elsewhere on something that takes no focus: hasFocus()
    // stays true, the keyboard flag turns false, and the highlight goes.
    const bool value = hasFocus() && FocusHighlight::instance().keyboard();
    if (m_focused == value) return;
    m_focused = value;
    update();
    Q_EMIT pressStateChanged();
}

void VerrinPressable::updateFocusPolicy()
{
    const bool canFocus = isPressEnabled() && m_focusable;
    // TabFocus excludes focus by click, so a mouse press does not move the focus here by itself.
    setFocusPolicy(canFocus && m_traversable ? Qt::TabFocus : Qt::NoFocus);
    if (!canFocus && hasFocus()) clearFocus();
}

void VerrinPressable::updateScaleTarget()
{
    const auto tokens = componentTokens(this);
    // With animations disabled the target stays at 1, so a press never shrinks the face.
    const bool shrink = m_pressScale && pressState().pressed && !tokens->disableAnimations();
    m_scale.animateTo(shrink ? pressScaleFactor(*m_pressScale) : 1.0, pressTiming(*tokens));
}

FocusRingGeometry focusRingGeometry(const QRectF& child, const FocusRingStyle& style)
{
    // The 1 is half the default stroke width, which puts the stroke's inner edge at the gap. With
    // gap 2, a 100 by 40 child gets a 106 by 46 centre line; a child radius of 8 becomes 11, and
    // no radius gives 46 / 2 = 23.
    const double grow = style.gap + 1;
    const QRectF ring = child.adjusted(-grow, -grow, grow, grow);
    const double radius = style.radius ? *style.radius + grow : std::min(ring.width(), ring.height()) / 2;
    // A negative gap draws the ring inside the child and can push the radius below zero: gap -4
    // and radius 2 give -1, held at 0.
    return {ring, std::max(0.0, radius)};
}

void paintFocusRing(QPainter& painter, const QRectF& child, const FocusRingStyle& style, const Tokens& tokens)
{
    const auto geometry = focusRingGeometry(child, style);
    const Color color = style.color ? *style.color
                                    : colorOr(tokens, token::focusRing);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(qcolorOf(color), style.width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(geometry.rect, geometry.radius, geometry.radius);
    painter.restore();
}

VerrinFocusRing::VerrinFocusRing(QWidget* target, const FocusRingStyle& style)
    : QWidget(target ? target->parentWidget() : nullptr), m_target(target), m_style(style)
{
    installPressableAccessibility();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // The ring is a sibling of its target, not a child, so it has to watch the target's events and
    // tie its own deletion to the target's end.
    if (target) {
        target->installEventFilter(this);
        connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    }
    sync();
}

VerrinFocusRing::~VerrinFocusRing()
{
    FocusHighlight::instance().remove(this);
}

void VerrinFocusRing::setFollowsFocus(bool follows)
{
    if (m_follows == follows) return;
    m_follows = follows;
    if (follows)
        FocusHighlight::instance().add(this);
    else
        FocusHighlight::instance().remove(this);
    // Turning it on applies the present focus at once. Turning it off leaves the ring as it was,
    // for setRingVisible() to decide.
    followFocus();
}

void VerrinFocusRing::followFocus()
{
    if (m_follows) setRingVisible(m_target && m_target->hasFocus() && FocusHighlight::instance().keyboard());
}

bool keyboardFocusShown()
{
    return FocusHighlight::instance().keyboard();
}

VerrinFocusRing* ringOnKeyboardFocus(QWidget* target, const FocusRingStyle& style)
{
    auto* ring = new VerrinFocusRing(target, style);
    ring->setFollowsFocus(true);
    return ring;
}

void VerrinFocusRing::setRingVisible(bool visible)
{
    if (m_visible == visible) return;
    m_visible = visible;
    sync();
}

void VerrinFocusRing::setStyle(const FocusRingStyle& style)
{
    if (m_style == style) return;
    m_style = style;
    sync();
    update();
}

double VerrinFocusRing::margin() const
{
    // Reaches the stroke's outer edge plus one pixel for its soft border: gap 2 and width 2 give 2
    // + 1 + 1 + 1 = 5. A ring lying wholly inside the child still gets 1.
    return std::max(0.0, m_style.gap + 1 + m_style.width / 2) + 1;
}

void VerrinFocusRing::sync()
{
    QWidget* parent = m_target ? m_target->parentWidget() : nullptr;
    if (!parent) {
        hide();
        return;
    }
    // Comes before the geometry, which is in the parent's coordinates. setParent() also hides the
    // widget, and the end of this method shows it again if due.
    if (parentWidget() != parent) setParent(parent);
    const int m = int(std::ceil(margin()));
    setGeometry(m_target->geometry().adjusted(-m, -m, m, m));
    const bool show = m_visible && m_target->isVisible();
    if (show) {
        raise();
        // Qualified because the local variable show hides the method's name.
        QWidget::show();
        update();
    } else {
        hide();
    }
}

bool VerrinFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        // A target raised among its siblings would cover the ring, so sync() raises the ring
        // again. That raise does not come back here, since the filter watches only the target.
        case QEvent::ZOrderChange:
            sync();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: followFocus(); break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool VerrinFocusRing::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        // Tokens affect only the colour; the size comes from the style, so no sync() is needed.
        update();
        return true;
    }
    return QWidget::event(event);
}

void VerrinFocusRing::paintEvent(QPaintEvent*)
{
    if (!m_target || !m_visible) return;
    QPainter painter(this);
    const int m = int(std::ceil(margin()));
    // The overlay starts m pixels before the target on both axes, so the target lies at (m, m) in
    // it. This must be the same rounding as in sync(), or the ring would sit off its target.
    const QRectF child(m, m, m_target->width(), m_target->height());
    paintFocusRing(painter, child, m_style, *componentTokens(this));
}

}  // namespace verrin
