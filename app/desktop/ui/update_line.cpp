/*
 * Turns the updater's state into one sentence to show. The overload that takes the updater reads
 * its parts and passes them to the other, which picks the wording by phase.
 */
#include "desktop/ui/update_line.h"

#include "shell/ui/update_banner/update_banner.h"

namespace velan {

QString updateLine(MacUpdatePhase phase, const QString& version, double progress, const std::optional<QString>& problem,
                   bool checked)
{
    const QString name = updateProductName(version);
    switch (phase) {
    case MacUpdatePhase::idle:
        return checked ? QStringLiteral("Up to date") : QStringLiteral("Not looked for yet");
    case MacUpdatePhase::checking:
        return QStringLiteral("Looking for a newer version…");
    case MacUpdatePhase::downloading:
        // Progress can reach 1 while the phase is still downloading. At 0.4 the line gives a
        // percentage; at 1 it says the version is being put in place.
        if (progress < 1) return QStringLiteral("Getting ") + name + QStringLiteral(" · %1%").arg(updatePercent(progress));
        return QStringLiteral("Putting ") + name + QStringLiteral(" in place…");
    case MacUpdatePhase::ready:
        return name + QStringLiteral(" is ready");
    case MacUpdatePhase::restarting:
        return QStringLiteral("Restarting as ") + name + QStringLiteral("…");
    case MacUpdatePhase::manual:
        // Without a problem text the sentence would end in a space, which the trim removes.
        return (name + QStringLiteral(" is out, and this copy can't update itself. ") + problem.value_or(QString()))
            .trimmed();
    case MacUpdatePhase::failed:
        return QStringLiteral("The update didn't come: ") + problem.value_or(QStringLiteral("no reason given"))
            + QStringLiteral(". It is tried again later.");
    }
    return {};
}

QString updateLine(const MacUpdates& updates)
{
    // With nothing available the version stays empty rather than reading through an empty result.
    const QString version = updates.available() ? updates.available()->version : QString();
    return updateLine(updates.phase(), version, updates.progress(), updates.problem(), updates.checkedAt().has_value());
}

}  // namespace velan
