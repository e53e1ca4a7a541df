#include "plugins/cleaner_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString CleanerPlugin::id() const
{
    return QStringLiteral("cleaner");
}

QString CleanerPlugin::name() const
{
    return QStringLiteral("Cleaner");
}

QString CleanerPlugin::description() const
{
    return QStringLiteral("Delete conversations in bulk by kind: spam, codes, sales, deliveries and the rest.");
}

const LucideIcon& CleanerPlugin::icon() const
{
    return icons::brushCleaning;
}

}  // namespace velan
