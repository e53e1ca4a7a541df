#include "plugins/replies_plugin.h"

#include "shell/art/icons.h"

namespace velan {

RepliesPlugin::RepliesPlugin()
    : NamedPlugin(QStringLiteral("replies"), QStringLiteral("Replies"),
                  QStringLiteral("A Needs a reply tab, replies to choose from over the composer, and reminders to "
                                 "follow up."),
                  icons::reply)
{
}

QList<ListSection> RepliesPlugin::sections() const
{
    ListSection reply;
    reply.id = QStringLiteral("reply");
    reply.title = QStringLiteral("Needs a reply");
    reply.icon = &icons::reply;
    reply.leavesMessages = false;  // its conversations show in Messages too
    return {reply};
}

}  // namespace velan
