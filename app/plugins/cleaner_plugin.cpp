#include "plugins/cleaner_plugin.h"

#include "shell/art/icons.h"

namespace velan {

CleanerPlugin::CleanerPlugin()
    : NamedPlugin(QStringLiteral("cleaner"), QStringLiteral("Cleaner"),
                  QStringLiteral("Delete conversations in bulk by kind: spam, codes, sales, deliveries and the "
                                 "rest."),
                  icons::brushCleaning)
{
}

}  // namespace velan
