#pragma once
// The body of the settings' voice section: the call devices, the input and
// output volume, the sound options and the video quality. Built once; every
// preference change updates its rows in place, and every change the pane makes
// is passed on to a running call.

#include "voice/voice_settings.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace verrin {
class VerrinSwitch;
}

namespace velan {

class AppState;
class ClampedText;
struct LucideIcon;
class SettingRow;
class VoiceFx;
class Voice;
class VolumeSlider;

// One volume line: icon, label, slider to 200 %, and the percent (bold orange above 100).
class VoiceLevelLine : public QWidget {
    Q_OBJECT
public:
    VoiceLevelLine(const LucideIcon& icon, const QString& label, std::function<void(int)> onChanged,
                   QWidget* parent = nullptr);

    void setValue(int percent);
    VolumeSlider* slider() const { return m_slider; }
    ClampedText* percentText() const { return m_percent; }
    bool boosted() const { return m_boosted; }

private:
    void restyle();

    VolumeSlider* m_slider;
    ClampedText* m_percent;
    int m_value = -1;
    bool m_boosted = false;
};

class VoicePane : public QWidget {
    Q_OBJECT
public:
    // `fx` gives the host's noise modes; none: the process's own client.
    VoicePane(Voice& voice, AppState& state, VoiceFx* fx = nullptr, QWidget* parent = nullptr);

    // "The system's own" for the empty id, the device's label ("A device" without one), or "Not connected now".
    static QString deviceName(const QList<QPair<QString, QString>>& devices, const QString& id);
    QString noiseName(const VoiceSettings& settings) const;
    // The rows by title, for the sheets and tests.
    SettingRow* row(const QString& title) const;
    verrin::VerrinSwitch* toggle(const QString& title) const;
    VoiceLevelLine* inputLevel() const { return m_inLevel; }
    VoiceLevelLine* outputLevel() const { return m_outLevel; }
    QWidget* callout() const { return m_callout; }
    bool devicesRead() const { return m_devicesRead; }

    // The sheets.
    void pickDevice(bool input);
    void pickNoise();
    void pickBitRate();
    void pickVideo();

private:
    void sync();
    void readDevices();
    void store(const QString& key, const QString& value);
    void storeFlag(const QString& key, bool on);
    SettingRow* addRow(QList<QWidget*>& rows, const LucideIcon& icon, const QString& title,
                       const QString& subtitle, std::function<void()> onTap, bool withSwitch,
                       std::function<void(bool)> onSwitch = {});

    QPointer<Voice> m_voice;
    QPointer<AppState> m_state;
    VoiceFx* m_fx;
    QList<QPair<QString, QString>> m_inputs;
    QList<QPair<QString, QString>> m_outputs;
    bool m_modesKnown = false;
    bool m_devicesRead = false;
    QList<QPair<QString, SettingRow*>> m_rows;
    QList<QPair<QString, verrin::VerrinSwitch*>> m_switches;
    VoiceLevelLine* m_inLevel = nullptr;
    VoiceLevelLine* m_outLevel = nullptr;
    QWidget* m_callout = nullptr;
};

}  // namespace velan
