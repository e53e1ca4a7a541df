#pragma once
// The controls of a running call: the floating dock (microphone pill, output
// pill, video, leave), the two-part device pill and the volume slider that
// snaps to 100 %.

#include "components/pressable.h"
#include "shell/art/lucide_icon.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace verrin {
class KeptBackdrop;
class VerrinMenu;
}

namespace velan {

class Voice;
class VoiceSession;
struct LucideIcon;

// A horizontal slider from 0 to `max` (1.0 is 100 %). It keeps no value of its
// own beyond what its owner passes back with setValue.
class VolumeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr double height = 32;
    static constexpr double step = 0.1;
    // Closer than this to 1.0 becomes 1.0.
    static constexpr double snap = 0.04;

    VolumeSlider(double value, double max, QString label, std::function<void(double)> onChanged,
                 QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    double max() const { return m_max; }
    const QString& label() const { return m_label; }

    // What a press or drag at `x` of a `width` wide track gives.
    static double valueAt(double x, double width, double max);
    // One assistive step from `value` (`up` or down), within 0..max.
    static double stepped(double value, bool up, double max);
    // The whole percent and "%".
    static QString percent(double value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class VolumeSliderAccessible;
    void take(double x);
    void say();

    double m_value;
    double m_max;
    QString m_label;
    std::function<void(double)> m_onChanged;
    QColor m_track, m_fill, m_mark, m_thumb;
    bool m_keyFocus = false;  // reached or moved from the keyboard: the focus ring shows
};

// One round button of the dock.
class DockButton : public verrin::VerrinPressable {
    Q_OBJECT
public:
    // `scale`: the dock's (see CallDock::scaleFor).
    DockButton(const LucideIcon& icon, const QString& label, std::function<void()> action, double scale,
               bool danger = false, QWidget* parent = nullptr);

    void setState(const LucideIcon& icon, const QString& label, bool on);
    const LucideIcon& icon() const { return *m_icon; }
    bool isOn() const { return m_on; }
    // The diameter the look gives.
    void setDiameter(double diameter);

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    const LucideIcon* m_icon;
    bool m_danger;
    double m_scale;
    bool m_on = false;
    QColor m_ink, m_paper, m_paper3, m_bg, m_border;
};

// A two-part pill: the left part toggles, the right part opens the menu of
// devices of one kind ("audioinput" or "audiooutput").
class DevicePill : public QWidget {
    Q_OBJECT
public:
    DevicePill(Voice& voice, QString kind, QWidget* parent = nullptr);

    void setState(const LucideIcon& icon, const QString& label, bool on, std::function<void()> onPressed);
    bool isOn() const { return m_on; }
    bool isInput() const;
    verrin::VerrinPressable* toggle() const { return m_toggle; }
    verrin::VerrinPressable* chooser() const { return m_chooser; }
    verrin::VerrinMenu* menu() const { return m_menu; }
    // The device id chosen in the preferences; empty: the system's own.
    QString chosen() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setOpen(bool open);
    void fill();

    QPointer<Voice> m_voice;
    QString m_kind;
    const LucideIcon* m_icon = nullptr;
    bool m_on = false;
    bool m_open = false;
    quint64 m_loads = 0;
    verrin::VerrinPressable* m_toggle = nullptr;
    verrin::VerrinPressable* m_chooser = nullptr;
    verrin::VerrinMenu* m_menu = nullptr;
    QList<QPair<QString, QString>> m_choices;  // id, label
    QColor m_ink, m_paper, m_bg, m_border;
    double m_scale;
};

// The floating bar of the in-call page, drawn at 0.8 of its size on the computer.
class CallDock : public QWidget {
    Q_OBJECT
public:
    // 0.8 on the computer; the phone build draws it at full size.
    static double scaleFor(const Voice& voice);

    CallDock(Voice& voice, VoiceSession* session, QWidget* parent = nullptr);

    DevicePill* microphone() const { return m_mic; }
    DevicePill* output() const { return m_out; }
    DockButton* video() const { return m_video; }
    DockButton* leave() const { return m_leave; }
    verrin::KeptBackdrop* backdrop() const { return m_backdrop; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    QPointer<Voice> m_voice;
    QPointer<VoiceSession> m_session;
    double m_scale;
    DevicePill* m_mic;
    DevicePill* m_out;
    DockButton* m_video;
    DockButton* m_leave;
    verrin::KeptBackdrop* m_backdrop;
    QColor m_ground, m_border;
};

}  // namespace velan
