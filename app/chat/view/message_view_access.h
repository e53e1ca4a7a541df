#pragma once
// What assistive tools reach of the painted message list. The list is a list
// whose children are the rows in view, top to bottom: each is read as who wrote
// it, what it holds, its text, its reactions, edited label and status; a press
// reveals invisible ink or sends a failed message again, and its menu action
// opens the message menu. A row's children are the parts it can press: its
// links, the reaction chip, pictures and stickers, a voice message's play button
// and its track, a video's tile, "Try again" under a picture that did not come
// and the edited label, which shows the original.
//
//     QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
//     QAccessibleInterface* row = list->child(0);
//     row->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

#include <QString>

class QAccessibleInterface;

namespace velan {

class MessageView;

// Lets assistive tools find the list's interface; the first list installs it.
void installMessageViewAccess();

// The interface of a row of `view`, or none.
QAccessibleInterface* messageRowAccessible(MessageView* view, const QString& key);

}  // namespace velan
