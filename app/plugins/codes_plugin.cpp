#include "plugins/codes_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString CodesPlugin::id() const
{
    return QStringLiteral("codes");
}

QString CodesPlugin::name() const
{
    return QStringLiteral("Codes");
}

QString CodesPlugin::description() const
{
    return QStringLiteral("Sign-in codes get a section of their own, newest first. Tap one to copy it.");
}

const LucideIcon& CodesPlugin::icon() const
{
    return icons::keyRound;
}

QList<ListSection> CodesPlugin::sections() const
{
    ListSection codes;
    codes.id = QStringLiteral("codes");
    codes.title = QStringLiteral("Codes");
    codes.icon = &icons::keyRound;
    codes.leavesMessages = true;  // a tab: its conversations show under it, not in Messages
    return {codes};
}

}  // namespace velan
