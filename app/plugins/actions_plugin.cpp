#include "plugins/actions_plugin.h"

#include "shell/art/icons.h"

namespace velan {

ActionsPlugin::ActionsPlugin()
    : NamedPlugin(QStringLiteral("actions"), QStringLiteral("Quick actions"),
                  QStringLiteral("A date, an address, a tracking number or a phone number in a message gets a "
                                 "button: Add to calendar, Open in Maps, Track, Call."),
                  icons::sparkles)
{
}

}  // namespace velan
