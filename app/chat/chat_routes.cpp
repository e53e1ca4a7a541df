/*
 * Passes the request on to the settings screen's own push function.
 */
#include "chat/chat_routes.h"

#include "chat/settings/chat_settings_screen.h"

namespace velan {

void openChatSettings(QWidget* from, qint64 thread)
{
    pushChatSettings(from, thread);
}

}  // namespace velan
