#pragma once
// Screens of the chat area that other screens open by name.

#include <QtGlobal>

class QWidget;

namespace velan {

// Opens the conversation settings of `thread` over `from`'s navigator.
void openChatSettings(QWidget* from, qint64 thread);

}  // namespace velan
