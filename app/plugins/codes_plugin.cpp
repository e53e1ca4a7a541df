#include "plugins/codes_plugin.h"

#include "shell/art/icons.h"

namespace velan {

CodesPlugin::CodesPlugin()
    : NamedPlugin(QStringLiteral("codes"), QStringLiteral("Codes"),
                  QStringLiteral("Sign-in codes get a section of their own, newest first. Tap one to copy it."),
                  icons::keyRound)
{
}

QList<ListSection> CodesPlugin::sections() const
{
    ListSection codes;
    codes.id = QStringLiteral("codes");
    codes.title = QStringLiteral("Codes");
    codes.icon = &icons::keyRound;
    codes.leavesMessages = true;  // a tab: its conversations show under it, not in Messages
    return {codes};
}

}  // namespace velan
