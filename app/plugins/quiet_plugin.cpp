#include "plugins/quiet_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString QuietPlugin::id() const
{
    return QStringLiteral("quiet");
}

QString QuietPlugin::name() const
{
    return QStringLiteral("Quiet hours");
}

QString QuietPlugin::description() const
{
    return QStringLiteral("Texts from strangers are silent at night, and spam, political texts, debt collectors and sales never make a sound.");
}

const LucideIcon& QuietPlugin::icon() const
{
    return icons::bell;
}

}  // namespace velan
