/*
 * Turns presses, drags and arrow keys during a call into requests, and redraws only from the state
 * that comes back, so no control here flips itself. CallDock::sync runs at the end of construction
 * and again on VoiceSession::changed; it reads mute, deafen and video and pushes them into the
 * pills and the video button through setState. DevicePill asks Voice for the device list when its
 * menu opens and rebuilds the entries once the answer arrives. VolumeSlider works the same way
 * with its owner: it reports a wanted value through its callback and moves only on setValue.
 * Colours are taken from the tokens in onLook callbacks.
 */
#include "voice/ui/call_dock.h"

#include "components/glass.h"
#include "components/menu.h"
#include "components/pressable.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "voice/ui/voice_look.h"
#include "voice/voice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace velan {

namespace {

QColor dockColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

}  // namespace

// ---- volume slider

// A reader meets the slider as one: its label, its value in percent, and steps it can set.
class VolumeSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumeSliderAccessible(VolumeSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    VolumeSlider* slider() const { return static_cast<VolumeSlider*>(widget()); }

    QAccessible::Role role() const override { return QAccessible::Slider; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the value interface is the second base, so its address differs from
        // `this`, and a void pointer made from plain `this` would be read as the wrong type.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // Rounded the same way as VolumeSlider::percent, so the number and the spoken description
    // agree: 1.284 gives 128 in both.
    QVariant currentValue() const override { return qRound(slider()->value() * 100); }
    void setCurrentValue(const QVariant& value) override
    {
        // Readers speak in percent, the slider in fractions. With a max of 2, a request for 250
        // becomes 2.5 and is clamped to 2.0; text that is no number converts to 0.
        const double wanted = std::clamp(value.toDouble() / 100, 0.0, slider()->max());
        // Goes to the owner like a drag does, so the reader hears a new value only after the owner
        // calls setValue.
        if (slider()->m_onChanged) slider()->m_onChanged(wanted);
    }
    QVariant maximumValue() const override { return qRound(slider()->max() * 100); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return qRound(VolumeSlider::step * 100); }
};

// Returning null for other objects lets Qt go on to its other factories. The interface made here
// belongs to Qt's accessibility cache from then on.
QAccessibleInterface* volumeSliderAccessFactory(const QString&, QObject* object)
{
    if (auto* slider = qobject_cast<VolumeSlider*>(object)) return new VolumeSliderAccessible(slider);
    return nullptr;
}

VolumeSlider::VolumeSlider(double value, double max, QString label, std::function<void(double)> onChanged,
                           QWidget* parent)
    : QWidget(parent), m_value(value), m_max(max), m_label(std::move(label)), m_onChanged(std::move(onChanged))
{
    // A static initialiser runs once per process, so the factory is installed by the first slider
    // and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(volumeSliderAccessFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_label);
    // Needed here because setValue returns early on an equal value and would leave the first
    // description empty.
    say();
    onLook(this, [this](const verrin::Tokens& t) {
        m_track = dockColor(t, token::paper3);
        m_fill = dockColor(t, token::accent);
        m_mark = dockColor(t, token::ink4);
        m_thumb = dockColor(t, token::paper);
        update();
    });
}

void VolumeSlider::setValue(double value)
{
    // An equal value costs no repaint and no accessibility event. The callback is not called from
    // here either, so an owner can answer it with setValue without starting a loop.
    if (value == m_value) return;
    m_value = value;
    say();
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, qRound(m_value * 100));
        QAccessible::updateAccessibility(&changed);
    }
}

// Maps a position to a value in proportion, then pulls it to 1.0 when near. For a width of 200 and
// a max of 2, x = 97 gives 0.97, which is 0.03 away and becomes 1.0, while x = 90 gives 0.90 and
// stays. Positions outside the track count as its ends, and a track without width gives 0 instead
// of a division by zero.
double VolumeSlider::valueAt(double x, double width, double max)
{
    if (width <= 0) return 0;
    const double v = std::clamp(x / width, 0.0, 1.0) * max;
    return std::abs(v - 1.0) < snap ? 1.0 : v;
}

// No snapping here, only the clamp: with a max of 2, a step up from 1.95 ends at 2.0, and a step
// down from 0.05 ends at 0.
double VolumeSlider::stepped(double value, bool up, double max)
{
    return std::clamp(value + (up ? step : -step), 0.0, max);
}

QString VolumeSlider::percent(double value)
{
    return QString::number(qRound(value * 100)) + QLatin1Char('%');
}

QSize VolumeSlider::sizeHint() const
{
    return {160, int(height)};
}

void VolumeSlider::say()
{
    setAccessibleDescription(percent(m_value));
}

// Leaves m_value alone. If the owner does not pass the value back, the thumb stays where it was.
void VolumeSlider::take(double x)
{
    if (m_onChanged) m_onChanged(valueAt(x, width(), m_max));
}

void VolumeSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double mid = height / 2;
    // Guards the division when max is 0 and keeps the fill inside the track when the owner passes
    // a value beyond max.
    const double fraction = m_max > 0 ? std::clamp(m_value / m_max, 0.0, 1.0) : 0.0;
    p.setPen(Qt::NoPen);
    p.setBrush(m_track);
    p.drawRoundedRect(QRectF(0, mid - 3, w, 6), 3, 3);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(0, mid - 3, fraction * w, 6), 3, 3);
    p.setBrush(m_mark);
    // The mark stands at half the width, which is the 100 % point when max is 2.
    p.drawRect(QRectF(w / 2 - 1, mid - 6, 2, 12));
    // Centres the 22 wide thumb on the end of the fill but keeps it inside the widget, so within
    // 11 of either end the two drift apart. The inner max keeps the upper bound from going below 0
    // on a narrow widget, as std::clamp needs ordered bounds.
    const double left = std::clamp(fraction * w - 11, 0.0, std::max(0.0, w - 22));
    const QRectF thumb(left, mid - 11, 22, 22);
    p.setBrush(QColor(0, 0, 0, 51));
    p.drawEllipse(thumb.translated(0, 1).adjusted(-1, -1, 1, 1));
    p.setBrush(m_thumb);
    p.setPen(QPen(m_fill, 2));
    p.drawEllipse(thumb.adjusted(1, 1, -1, -1));
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    // The ring needs focus, keyboard use and a theme to draw from; it comes last so that it lies
    // over the thumb.
    if (!hasFocus() || !m_keyFocus || !tokens) return;
    verrin::FocusRingStyle ring;
    ring.radius = thumb.height() / 2;
    ring.gap = 1;
    verrin::paintFocusRing(p, thumb, ring, *tokens);
}

void VolumeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A click on a slider that already has focus brings no focusInEvent, so the keyboard flag has
    // to be cleared here as well.
    m_keyFocus = false;
    take(event->position().x());
}

void VolumeSlider::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Every reason but the mouse counts as keyboard focus, including the window becoming active
    // again.
    m_keyFocus = event->reason() != Qt::MouseFocusReason;
    update();
}

void VolumeSlider::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void VolumeSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry no single button, so the held ones are tested. A drag past the edge still
    // works, as valueAt clamps it.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    take(event->position().x());
}

void VolumeSlider::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool up = key == Qt::Key_Right || key == Qt::Key_Up;
    const bool down = key == Qt::Key_Left || key == Qt::Key_Down;
    // Other keys go to the base class, which leaves them unhandled so that a parent can use them.
    if (!up && !down) return QWidget::keyPressEvent(event);
    // Using the arrows after a click brings the ring back. It needs its own update, because at
    // either end of the range the value may not change and setValue would then not repaint.
    if (!m_keyFocus) {
        m_keyFocus = true;
        update();
    }
    // Steps from the last value the owner set, so repeated presses advance only if the owner
    // answers each one.
    if (m_onChanged) m_onChanged(stepped(m_value, up, m_max));
}

// ---- dock button

DockButton::DockButton(const LucideIcon& icon, const QString& label, std::function<void()> action, double scale,
                       bool danger, QWidget* parent)
    : VerrinPressable(parent), m_icon(&icon), m_danger(danger), m_scale(scale)
{
    setButton(true);
    setFocusable(true);
    setHaptic(verrin::HapticKind::light);
    setLabel(label);
    setOnPress(std::move(action));
    onLook(this, [this](const verrin::Tokens& t) {
        m_ink = dockColor(t, token::ink);
        m_paper = dockColor(t, token::paper);
        m_paper3 = dockColor(t, token::paper3);
        m_bg = dockColor(t, verrin::token::bg);
        m_border = dockColor(t, verrin::token::borderSubtle);
        setDiameter(t.len(token::ring) * m_scale);
        update();
    });
}

void DockButton::setDiameter(double diameter)
{
    setFixedSize(px(diameter), px(diameter));
}

void DockButton::setState(const LucideIcon& icon, const QString& label, bool on)
{
    // Icons are compared by address, which is enough as long as each is one shared object. Nothing
    // is repainted when all three are unchanged.
    if (m_icon == &icon && this->label() == label && m_on == on) return;
    m_icon = &icon;
    m_on = on;
    setLabel(label);
    setToggled(on);
    update();
}

// Danger wins over on, and on wins over pressed: a pressed danger button fades to 0.8, while a
// button that is on keeps its fill when pressed.
void DockButton::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d);
    QColor fill = m_bg;
    QColor glyph = m_ink;
    bool border = true;
    if (m_danger) {
        fill = voice_look::red;
        if (state.pressed) fill.setAlphaF(0.8);
        glyph = Qt::white;
        border = false;
    } else if (m_on) {
        fill = m_ink;
        glyph = m_paper;
        border = false;
    } else if (state.pressed) {
        fill = m_paper3;
    }
    painter.setPen(border ? QPen(m_border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    // The inset of half a pixel keeps the 1 wide outline within the rectangle instead of being cut
    // at its edge.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    const double icon = 18.4 * m_scale;
    voice_look::paintIcon(painter, *m_icon,
                          QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon), glyph);
}

// ---- device pill

DevicePill::DevicePill(Voice& voice, QString kind, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_kind(std::move(kind)), m_scale(CallDock::scaleFor(voice))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_toggle = new verrin::VerrinPressable(this);
    m_toggle->setButton(true);
    m_toggle->setFocusable(true);
    m_toggle->setHaptic(verrin::HapticKind::light);
    m_toggle->setFace([this](QPainter& p, const QRectF& rect, const verrin::PressState&) {
        // There is no icon until the first setState.
        if (!m_icon) return;
        const double icon = 18.4 * m_scale;
        voice_look::paintIcon(p, *m_icon,
                              QRectF(rect.center().x() - icon / 2, rect.center().y() - icon / 2, icon, icon),
                              m_on ? m_paper : m_ink);
    });
    row->addWidget(m_toggle);

    m_menu = new verrin::VerrinMenu(this);
    m_menu->setPlacement(verrin::Placement::top);
    m_menu->setLabel(isInput() ? QStringLiteral("Microphone") : QStringLiteral("Speaker"));
    m_menu->setMenuStyle({240, 320, std::nullopt});
    m_menu->setOnOpenChange([this](bool open) { setOpen(open); });
    // The chooser is made inside the builder, so m_chooser stays null until the menu has called
    // it; the code that uses it checks for that.
    m_menu->setBuilder([this](const verrin::VerrinTrigger& trigger) {
        m_chooser = new verrin::VerrinPressable();
        m_chooser->setButton(true);
        m_chooser->setFocusable(true);
        m_chooser->setLabel(isInput() ? QStringLiteral("Choose a microphone") : QStringLiteral("Choose a speaker"));
        m_chooser->setOnPress(trigger.toggle);
        m_chooser->setFace([this](QPainter& p, const QRectF& rect, const verrin::PressState&) {
            // Both parts lie on one background painted by the pill, so the chevron has to switch
            // to the paper colour along with the toggle's icon.
            QColor ink = m_on ? m_paper : m_ink;
            ink.setAlphaF(ink.alphaF() * 0.75);
            const double icon = 14 * m_scale;
            voice_look::paintIcon(p, icons::chevronUp,
                                  QRectF(rect.center().x() - icon / 2, rect.center().y() - icon / 2, icon, icon), ink);
        });
        return static_cast<QWidget*>(m_chooser);
    });
    row->addWidget(m_menu);
    // Gives the menu its entries before any device list was read: the system's own device and the
    // way to the settings.
    fill();

    onLook(this, [this](const verrin::Tokens& t) {
        m_ink = dockColor(t, token::ink);
        m_paper = dockColor(t, token::paper);
        m_bg = dockColor(t, verrin::token::bg);
        m_border = dockColor(t, verrin::token::borderSubtle);
        const double h = t.len(token::ring) * m_scale;
        // Both parts derive from one height. If h is 40, the toggle is 42 wide and the chooser 24.
        m_toggle->setFixedSize(px(h * 1.05), px(h));
        if (m_chooser) m_chooser->setFixedSize(px(h * 0.6), px(h));
        setFixedHeight(px(h));
        update();
    });
}

bool DevicePill::isInput() const
{
    return m_kind == QLatin1String("audioinput");
}

QString DevicePill::chosen() const
{
    // With Voice gone, default settings stand in for the real ones.
    const VoiceSettings settings = m_voice ? m_voice->settings() : VoiceSettings();
    return isInput() ? settings.input : settings.output;
}

void DevicePill::setState(const LucideIcon& icon, const QString& label, bool on, std::function<void()> onPressed)
{
    m_icon = &icon;
    m_toggle->setLabel(label);
    m_toggle->setToggled(on);
    // Replaced on each call, since the handler is built for the state being shown.
    m_toggle->setOnPress(std::move(onPressed));
    if (m_on != on) {
        m_on = on;
        update();
    }
    // Both children are redrawn even when m_on is the same, because the icon may have changed and
    // their faces read the pill's members.
    m_toggle->update();
    if (m_chooser) m_chooser->update();
}

void DevicePill::setOpen(bool open)
{
    m_open = open;
    m_menu->setOpen(open);
    if (!open) return;
    // Numbers each opening so that only the newest answer counts. If the menu is opened twice
    // before the first list arrives, m_loads is 2 and the answer carrying 1 is dropped. Closing
    // does not raise the number, so a late answer still refreshes the entries.
    const quint64 load = ++m_loads;
    QPointer<DevicePill> self(this);
    // Takes parameters rather than captures: a coroutine copies its parameters into its own frame,
    // while captures live in the lambda object, which is gone once setOpen returns.
    auto reading = [](QPointer<DevicePill> self, quint64 load) -> QCoro::Task<> {
        if (!self || !self->m_voice) co_return;
        auto listing = self->m_voice->devices(self->m_kind);
        const QList<MediaDevice> devices = co_await std::move(listing);
        // The pill may have been destroyed during the wait, so it is tested again before any
        // member is touched.
        if (!self || self->m_loads != load) co_return;
        self->m_choices.clear();
        for (const MediaDevice& d : devices) self->m_choices.append({d.deviceId, d.label});
        self->fill();
    };
    spawn(reading(self, load));
}

// Rebuilds the whole menu from m_choices and the current setting. The check mark is fixed at this
// moment; a later change of device shows at the next rebuild.
void DevicePill::fill()
{
    const bool input = isInput();
    const QString chosenId = chosen();
    QList<verrin::VerrinMenuEntry> items;
    items.append(verrin::VerrinMenuLabel{input ? QStringLiteral("Microphone") : QStringLiteral("Speaker or headset")});
    // The empty id stands for the system's own device, as in chosen(), so that row is marked when
    // nothing was picked. If the chosen device is no longer listed, no row is marked.
    QList<QPair<QString, QString>> rows{{QString(), QStringLiteral("The system's own")}};
    for (const auto& choice : std::as_const(m_choices)) {
        rows.append({choice.first, choice.second.isEmpty() ? QStringLiteral("A device") : choice.second});
    }
    QPointer<DevicePill> self(this);
    for (const auto& choice : rows) {
        const QString id = choice.first;
        const QString label = choice.second;
        verrin::VerrinMenuItem item;
        item.label = label;
        item.icon = [input]() -> QWidget* { return new AppIcon(input ? icons::mic : icons::headphones, 16, 2, false); };
        const bool mark = id == chosenId;
        item.trailing = [mark]() -> QWidget* {
            // A blank of the same width keeps the labels in line.
            auto* check = new AppIcon(icons::check, 16, 2, false);
            if (!mark) check->setColor(QColor(Qt::transparent));
            return check;
        };
        item.semanticLabel = mark ? label + QStringLiteral(", chosen") : label;
        // Holds the pill weakly and the id by value, since the entry can be selected long after
        // this loop has ended.
        item.onSelect = [self, id, input]() {
            if (!self || !self->m_voice) return;
            voicePressed(self,
                         input ? QStringLiteral("Couldn't change the microphone: ")
                               : QStringLiteral("Couldn't change the speaker: "),
                         input ? self->m_voice->useInput(id) : self->m_voice->useOutput(id));
        };
        items.append(item);
    }
    items.append(verrin::VerrinMenuSeparator{});
    verrin::VerrinMenuItem settings;
    settings.label = QStringLiteral("Voice settings…");
    settings.icon = []() -> QWidget* { return new AppIcon(icons::settings, 16, 2, false); };
    settings.onSelect = [self]() {
        if (!self) return;
        if (AppShellState* shell = AppShell::maybeOf(self)) shell->settings(QStringLiteral("voice"));
    };
    items.append(settings);
    m_menu->setItems(items);
}

void DevicePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = box.height() / 2;
    p.setPen(m_on ? Qt::NoPen : QPen(m_border, 1));
    p.setBrush(m_on ? m_ink : m_bg);
    // One shape under both parts, with half the height as radius, makes them look like a single
    // pill.
    p.drawRoundedRect(box, r, r);
}

// ---- dock

CallDock::CallDock(Voice& voice, VoiceSession* session, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_session(session), m_scale(scaleFor(voice))
{
    m_backdrop = new verrin::KeptBackdrop(this, verrin::BackdropFilter{voice_look::barBlur, std::nullopt});
    auto* row = new QHBoxLayout(this);
    m_mic = new DevicePill(voice, QStringLiteral("audioinput"), this);
    m_out = new DevicePill(voice, QStringLiteral("audiooutput"), this);
    // The button handlers hold the dock weakly and test it before use, so a late press does
    // nothing.
    QPointer<CallDock> self(this);
    m_video = new DockButton(
        icons::videoOff, QStringLiteral("Turn video on"),
        [self]() {
            if (!self || !self->m_session) return;
            // Read at the time of the press, so the request is the opposite of the session's
            // present state even if the button has not caught up.
            const bool on = !self->m_session->video();
            voicePressed(self,
                         on ? QStringLiteral("Couldn't turn video on: ") : QStringLiteral("Couldn't turn video off: "),
                         self->m_session->setVideo(on));
        },
        m_scale);
    m_leave = new DockButton(
        icons::phoneOff, QStringLiteral("Leave"),
        [self]() {
            if (self && self->m_voice) voicePressed(self, QStringLiteral("Couldn't leave: "), self->m_voice->leave());
        },
        m_scale, true);
    row->addWidget(m_mic);
    row->addWidget(m_out);
    row->addWidget(m_video);
    row->addWidget(m_leave);
    // The session may be null; sync then shows everything as off.
    if (session) connect(session, &VoiceSession::changed, this, &CallDock::sync);
    onLook(this, [this, row](const verrin::Tokens& t) {
        m_ground = dockColor(t, verrin::token::bg);
        m_ground.setAlphaF(0.82);
        m_border = dockColor(t, verrin::token::borderSubtle);
        const int pad = px(t.space(2) * m_scale);
        row->setContentsMargins(pad, pad, pad, pad);
        row->setSpacing(px(t.space(2) * m_scale));
        update();
    });
    sync();
}

// Redraws the three switches from the session and binds fresh handlers to the pills. Those
// handlers ask for the opposite of the state captured here: if muted was true, the next press
// calls setMuted(false). They therefore depend on changed being emitted after each change, so that
// this runs again.
void CallDock::sync()
{
    VoiceSession* s = m_session;
    const bool muted = s && s->muted();
    const bool deafened = s && s->deafened();
    const bool video = s && s->video();
    // Weak, because the handlers stay in the pills and may outlive the session.
    QPointer<VoiceSession> session(s);
    m_mic->setState(muted ? icons::micOff : icons::mic, muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
                    muted, [session, muted]() {
                        if (session) session->setMuted(!muted);
                    });
    m_out->setState(deafened ? icons::headphoneOff : icons::headphones,
                    deafened ? QStringLiteral("Hear again") : QStringLiteral("Deafen"), deafened,
                    [session, deafened]() {
                        if (session) session->setDeafened(!deafened);
                    });
    m_video->setState(video ? icons::video : icons::videoOff,
                      video ? QStringLiteral("Turn video off") : QStringLiteral("Turn video on"), video);
}

// Static and fed by Voice alone, so that a DevicePill can find the same scale without a dock. At
// 0.8 an icon of 18.4 is drawn at 14.72.
double CallDock::scaleFor(const Voice& voice)
{
    return voice.onPhone() ? 1.0 : 0.8;
}

void CallDock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The backdrop goes first, with the same rounding as the outline; the ground painted over it
    // has an opacity of 0.82 and lets it show through.
    m_backdrop->paint(p, height() / 2.0);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_border, 1));
    p.setBrush(m_ground);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

}  // namespace velan
