#pragma once
// Chips under a message for what it speaks of: a sign-in code to copy, a parcel
// to track, a day to add to the calendar, a street address, a phone number. All
// found in the words alone. This program offers only the code and tracking chips;
// the calendar, map and call chips are the phone's.

#include "plugins/velan_plugin.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

namespace velan {

class PluginChip;

// One chip: "code", "track", "event", "map" or "call".
struct MessageAction {
    QString kind;
    QString label;
    QString value;        // the code, the tracking page, the whole text, the address, the number
    QDateTime time;       // "event" only
    bool allDay = false;  // "event" only

    bool operator==(const MessageAction&) const = default;
};

struct Tracking {
    QString carrier;  // "UPS", "USPS", "FedEx"
    QString page;     // the carrier's tracking page for the number

    bool operator==(const Tracking&) const = default;
};

std::optional<Tracking> trackingIn(const QString& text);
// A North-American phone number, as written.
std::optional<QString> numberIn(const QString& text);
// A street address with its optional unit, city, state and ZIP code, as written.
std::optional<QString> addressIn(const QString& text);
// In the order code, track, event, map, call.
QList<MessageAction> actionsIn(const QString& text, const QDateTime& now);

// The chips of one message, wrapping onto further lines.
class ActionChips : public QWidget {
    Q_OBJECT
public:
    ActionChips(QList<MessageAction> actions, QWidget* parent = nullptr);

    const QList<MessageAction>& actions() const { return m_actions; }
    const QList<PluginChip*>& chips() const { return m_chips; }

    // What a press of the action's chip does.
    void run(const MessageAction& action);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the chips in lines at `width`; answers the height they take.
    int arrange(int width, bool place) const;

    QList<MessageAction> m_actions;
    QList<PluginChip*> m_chips;
    int m_gap = 8;
};

class ActionsPlugin final : public NamedPlugin {
public:
    ActionsPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    SlotFills fills() const override;
};

}  // namespace velan
