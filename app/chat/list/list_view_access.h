#pragma once
// What assistive tools reach of the painted conversation list: a list whose
// children are its rows (conversations, voice rooms, the hidden line and the
// archive row), each read as what it shows with its unread, pinned and muted
// marks; a press opens the row as a tap does, and a conversation's menu action
// opens its row menu.
//
//     QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
//     list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

#include <QString>

class QAccessibleInterface;

namespace velan {

class ConversationListView;

// Lets assistive tools find the list's interface; the first list installs it.
void installConversationListAccess();

// The node of the row with that key, or null when the list has no such row.
QAccessibleInterface* conversationListRowAccessible(ConversationListView* view, const QString& key);

}  // namespace velan
