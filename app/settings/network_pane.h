#pragma once
// The phone build's friend-network pane: whether the network is on, its
// routes, the relay server, whom it reaches, what happened lately and this
// phone's name on it. Only the phone build lists it; it reads `Net` afresh on
// every build and calls its operations.

#include "core/net/net.h"
#include "settings/kit/settings_sections.h"

#include <QPointer>
#include <QWidget>

namespace verrin {
class VerrinInput;
class VerrinTextController;
}  // namespace verrin

namespace velan {

// The "network" section's summary line.
QString networkSummary(const Net& net);
SettingsPane networkPane(QWidget* context, Net& net);
// How long ago an event of the log was: "just now", "4 min ago", "2 h ago".
QString networkAge(const QDateTime& at);
// Sends a test to `peer` (by `only` that route) and says in a toast how it went.
void testNetworkPeer(QWidget* context, Net& net, const NetPeer& peer, std::optional<QString> only = std::nullopt);

// The relay server's address; stored when submitted or left.
class HubField : public QWidget {
    Q_OBJECT
public:
    explicit HubField(Net& net, QWidget* parent = nullptr);
    ~HubField() override;

    verrin::VerrinInput* input() const { return m_input; }
    verrin::VerrinTextController* text() const { return m_controller; }
    void save();

private:
    QPointer<Net> m_net;
    verrin::VerrinTextController* m_controller;
    verrin::VerrinInput* m_input;
};

}  // namespace velan
