/*
 * Gives a page a fixed place whose single child can be swapped while its neighbours in the parent
 * layout stay put.
 */
#include "chat/settings/settings_slot.h"

#include <QVBoxLayout>
#include <QWidget>

namespace velan {

QWidget* settingsSlot()
{
    auto* slot = new QWidget();
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return slot;
}

void fillSettingsSlot(QWidget* slot, QWidget* child)
{
    QLayout* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Deletion waits for the event loop, so the old part is hidden at once.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (child) layout->addWidget(child);
    slot->setVisible(child != nullptr);
}

}  // namespace velan
