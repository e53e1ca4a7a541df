#include "plugins/embeds_plugin.h"

#include "shell/art/icons.h"

namespace velan {

EmbedsPlugin::EmbedsPlugin()
    : NamedPlugin(QStringLiteral("embeds"), QStringLiteral("Link previews"),
                  QStringLiteral("A link to YouTube, Spotify and the like, or any web page, is shown as a card "
                                 "with its picture and title."),
                  icons::link)
{
}

}  // namespace velan
