/*
 * Puts a "Clean up" action in the list's header and explains it in Settings. The function given to
 * the header's slot returns either no action or one, and running that action presents a
 * CleanerSheet. The sheet does the work through callbacks into the plugin host, so the plugin
 * keeps no state of its own.
 */
#include "plugins/cleaner_plugin.h"

#include "core/sms.h"
#include "plugins/cleaner_sheet.h"
#include "shell/art/icons.h"

namespace velan {

CleanerPlugin::CleanerPlugin()
    : NamedPlugin(QStringLiteral("cleaner"), QStringLiteral("Cleaner"),
                  QStringLiteral("Delete conversations in bulk by kind: spam, codes, sales, deliveries and the "
                                 "rest."),
                  icons::brushCleaning)
{}

QList<PluginSetting> CleanerPlugin::settings() const
{
    return {
        PluginSetting{std::nullopt, QStringLiteral("Where it is"),
                      QStringLiteral("The brush in the list's header. Tick the kinds to delete, press Delete, and say "
                                     "yes."),
                      false, &icons::brushCleaning},
        PluginSetting{std::nullopt, QStringLiteral("What it deletes"),
                      QStringLiteral("Whole conversations, from the phone, for every app. It can't be undone. Archived "
                                     "conversations are left alone."),
                      false, &icons::trash},
    };
}

PluginSettingsPage CleanerPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("mint");
    page.summary = [](const PluginPrefs&) { return QStringLiteral("From the list's header"); };
    page.blurb = QStringLiteral("Delete conversations in bulk, by kind.");
    return page;
}

SlotFills CleanerPlugin::fills() const
{
    return {slot::listHeader.fill([](const ListPlace& place, const PluginPrefs&) {
        // Inside a section, with no groups to tick, or where conversations can't be deleted, the
        // header gets no brush.
        if (place.sectionId || place.groups.isEmpty() || !Sms::can(QStringLiteral("deleteThreads")))
            return QList<PluginAction>();
        PluginAction clean;
        clean.label = QStringLiteral("Clean up");
        clean.icon = &icons::brushCleaning;
        clean.quiet = true;
        // The action runs after this call has returned, so it takes its own copy of the groups and
        // not the reference `place`.
        const QList<ListGroup> groups = place.groups;
        clean.run = [groups](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
            host->present([groups, host](QWidget* parent) -> QWidget* {
                return new CleanerSheet(
                    groups, [host](qint64 thread) { return host->deleteThread(thread); },
                    [host] { return host->reload(); }, [host](qint64 thread) { return host->listed(thread); }, parent);
            });
            // Nothing is awaited here, so this line is what makes the lambda a coroutine. The task
            // ends once the sheet has been presented, not when it closes.
            co_return;
        };
        return QList<PluginAction>{clean};
    })};
}

}  // namespace velan
