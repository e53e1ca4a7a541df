#include "plugins/embeds_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString EmbedsPlugin::id() const
{
    return QStringLiteral("embeds");
}

QString EmbedsPlugin::name() const
{
    return QStringLiteral("Link previews");
}

QString EmbedsPlugin::description() const
{
    return QStringLiteral("A link to YouTube, Spotify and the like, or any web page, is shown as a card with its picture and title.");
}

const LucideIcon& EmbedsPlugin::icon() const
{
    return icons::link;
}

}  // namespace velan
