#include "plugins/strangers_plugin.h"

#include "shell/art/icons.h"

namespace velan {

StrangersPlugin::StrangersPlugin()
    : NamedPlugin(QStringLiteral("strangers"), QStringLiteral("Unknown numbers"),
                  QStringLiteral("A conversation with someone not in your contacts says what they likely are, with "
                                 "Save and Block."),
                  icons::userRoundSearch)
{
}

}  // namespace velan
