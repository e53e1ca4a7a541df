#include "chat/chat_routes.h"

#include "chat/chat_log.h"
#include "velan/log_line.h"

namespace velan {

void openChatSettings(QWidget* from, qint64 thread)
{
    // The conversation settings screen is not part of this build yet.
    Q_UNUSED(from)
    logLine(lcChat(), QtInfoMsg, QStringLiteral("Conversation settings asked for thread %1").arg(thread));
}

}  // namespace velan
