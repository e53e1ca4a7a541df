#include "plugins/kinds_plugin.h"

#include "shell/art/icons.h"

namespace velan {

KindsPlugin::KindsPlugin()
    : NamedPlugin(QStringLiteral("kinds"), QStringLiteral("Kinds of text"),
                  QStringLiteral("Texts from numbers not in your contacts are sorted by what they are about, for "
                                 "the filter beside the tabs."),
                  icons::listFilter)
{
}

namespace {

struct KindsSectionRow {
    const char* id;
    const char* title;
    const LucideIcon* icon;
    bool hiddenByDefault;
};

// The nine kinds in the order they are tried.
const KindsSectionRow kKindsSections[] = {
    {"debt", "Debt collectors", &icons::circleDollarSign, true},
    {"political", "Political", &icons::landmark, true},
    {"sales", "Sales & solicitors", &icons::megaphone, true},
    {"scams", "Likely scams", &icons::triangleAlert, true},
    {"reminders", "Payment reminders", &icons::receipt, false},
    {"food", "Food delivery", &icons::utensils, false},
    {"deliveries", "Deliveries & tracking", &icons::package, false},
    {"appointments", "Appointments", &icons::calendarCheck, false},
    {"notices", "Notifications & receipts", &icons::bell, false},
};

}  // namespace

QList<ListSection> KindsPlugin::sections() const
{
    QList<ListSection> out;
    for (const KindsSectionRow& row : kKindsSections) {
        ListSection kind;
        kind.isKind = true;
        kind.hiddenByDefault = row.hiddenByDefault;
        kind.id = QString::fromLatin1(row.id);
        kind.title = QString::fromLatin1(row.title);
        kind.icon = row.icon;
        kind.leavesMessages = true;
        out.append(kind);
    }
    return out;
}

}  // namespace velan
