#pragma once
// A line over the composer of a conversation with someone not in the contacts:
// what they likely are (spam, a business, someone one may know), with Save, Block
// and Not now. The line is the phone's: only it can save or block a number.

#include "components/pressable.h"
#include "plugins/velan_plugin.h"

#include <QString>
#include <functional>

namespace velan {

class AppIcon;
class ClampedText;

// "spam", "business" or "person".
QString strangerGuess(const QString& number, const QString& text);

class StrangerLine : public QWidget {
    Q_OBJECT
public:
    // `putAway` puts the line away for the conversation (Not now).
    StrangerLine(QString number, QString guess, std::function<void()> putAway, QWidget* parent = nullptr);

    const QString& number() const { return m_number; }
    const QString& guess() const { return m_guess; }
    ClampedText* text() const { return m_text; }
    QList<verrin::VerrinPressable*> buttons() const { return m_buttons; }

    // What the three buttons do.
    void save();
    void block();
    void notNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_number;
    QString m_guess;
    std::function<void()> m_notNow;
    AppIcon* m_icon;
    ClampedText* m_text;
    QList<verrin::VerrinPressable*> m_buttons;
    QColor m_paper, m_rule;
    double m_radius = 12;
};

class StrangersPlugin final : public NamedPlugin {
public:
    StrangersPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    SlotFills fills() const override;
};

}  // namespace velan
