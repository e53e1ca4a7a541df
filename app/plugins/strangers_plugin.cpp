#include "plugins/strangers_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString StrangersPlugin::id() const
{
    return QStringLiteral("strangers");
}

QString StrangersPlugin::name() const
{
    return QStringLiteral("Unknown numbers");
}

QString StrangersPlugin::description() const
{
    return QStringLiteral("A conversation with someone not in your contacts says what they likely are, with Save and Block.");
}

const LucideIcon& StrangersPlugin::icon() const
{
    return icons::userRoundSearch;
}

}  // namespace velan
