#include "plugins/spam_plugin.h"

#include "shell/art/icons.h"

namespace velan {

QString SpamPlugin::id() const
{
    return QStringLiteral("spam");
}

QString SpamPlugin::name() const
{
    return QStringLiteral("Spam filter");
}

QString SpamPlugin::description() const
{
    return QStringLiteral("Texts that look like spam, from numbers not in your contacts, go to a Spam section.");
}

const LucideIcon& SpamPlugin::icon() const
{
    return icons::triangleAlert;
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
