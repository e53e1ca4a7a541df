#include "plugins/replies_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString RepliesPlugin::id() const
{
    return QStringLiteral("replies");
}

QString RepliesPlugin::name() const
{
    return QStringLiteral("Replies");
}

QString RepliesPlugin::description() const
{
    return QStringLiteral("A Needs a reply tab, replies to choose from over the composer, and reminders to follow up.");
}

const LucideIcon& RepliesPlugin::icon() const
{
    return icons::reply;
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
