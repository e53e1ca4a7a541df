#include "plugins/spam_plugin.h"

#include "shell/art/icons.h"

namespace velan {

SpamPlugin::SpamPlugin()
    : NamedPlugin(QStringLiteral("spam"), QStringLiteral("Spam filter"),
                  QStringLiteral("Texts that look like spam, from numbers not in your contacts, go to a Spam "
                                 "section."),
                  icons::triangleAlert)
{
}

QList<ListSection> SpamPlugin::sections() const
{
    ListSection spam;
    spam.isKind = true;
    spam.hiddenByDefault = true;
    spam.id = QStringLiteral("spam");
    spam.title = QStringLiteral("Spam");
    spam.icon = &icons::triangleAlert;
    spam.leavesMessages = true;
    return {spam};
}

}  // namespace velan
