#include "plugins/quiet_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QuietPlugin::QuietPlugin()
    : NamedPlugin(QStringLiteral("quiet"), QStringLiteral("Quiet hours"),
                  QStringLiteral("Texts from strangers are silent at night, and spam, political texts, debt "
                                 "collectors and sales never make a sound."),
                  icons::bell)
{
}

}  // namespace velan
