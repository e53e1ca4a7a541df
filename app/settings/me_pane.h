#pragma once
// The Me pane: the verified number, the accounts linked on other networks,
// whether watchers are told the user is here, and removing all of it; and the
// friends pane: who of the watched people joined and the watch list by network.
// On this computer every directory request goes to the phone, which the pane's
// invisible wake control arranges once the pane is shown.

#include "settings/account_page.h"
#include "settings/kit/settings_sections.h"

#include <QString>
#include <optional>

namespace velan {

// "Number verified", then each linked network in table order; "Link your accounts" with none.
QString meSummary(const Me& me);
// The unseen count, else the watch list's size and who joined.
QString friendsSummary(const Me& me);

SettingsPane mePane(QWidget* context, SettingsModel& model, const MeFacts& facts);
SettingsPane friendsPane(QWidget* context, SettingsModel& model, const MeFacts& facts);

// The invisible control whose life starts the directory work (after its first
// frame) and, with `markSeen`, marks every joined entry seen once it goes.
PaneItem meWake(const MeFacts& facts, bool markSeen);
// The "Number" row for the phone's own number as the settings model knows it.
PaneItem meNumberRow(QWidget* context, const std::optional<QString>& ownNumber, const MeFacts& facts);
// The row of one network in "Linked accounts".
PaneItem meLinkRow(QWidget* context, const Network& network, const MeFacts& facts);

// The two panes and their summaries under "me" and "friends-joining".
void registerMePanes();

}  // namespace velan
