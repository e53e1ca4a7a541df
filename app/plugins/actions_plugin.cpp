#include "plugins/actions_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString ActionsPlugin::id() const
{
    return QStringLiteral("actions");
}

QString ActionsPlugin::name() const
{
    return QStringLiteral("Quick actions");
}

QString ActionsPlugin::description() const
{
    return QStringLiteral("A date, an address, a tracking number or a phone number in a message gets a button: Add to calendar, Open in Maps, Track, Call.");
}

const LucideIcon& ActionsPlugin::icon() const
{
    return icons::sparkles;
}

}  // namespace velan
