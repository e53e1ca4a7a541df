#include "chat/chat_log.h"

namespace velan {

Q_LOGGING_CATEGORY(lcChat, "velan.chat")

}  // namespace velan
