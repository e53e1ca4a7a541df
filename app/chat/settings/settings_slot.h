#pragma once
// A place on a settings page whose one part is made again when its structure
// changes (a section that gains a row, a card that appears): the old part goes,
// the new one stands where it stood.
//
//     QWidget* slot = settingsSlot();
//     column->addWidget(slot);
//     fillSettingsSlot(slot, new PaneSection(...));  // or nullptr: the place is hidden

class QWidget;

namespace velan {

QWidget* settingsSlot();
// Puts `child` in the slot in place of what was there; without a child the slot hides.
void fillSettingsSlot(QWidget* slot, QWidget* child);

}  // namespace velan
