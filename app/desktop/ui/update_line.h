#pragma once
// The updates page's one-line summary of the computer's updater.

#include "desktop/mac_updates.h"

#include <QString>
#include <optional>

namespace velan {

QString updateLine(const MacUpdates& updates);
// The same from its parts: the phase, the version found (empty when none), the
// download's progress, the problem text and whether a check has finished yet.
QString updateLine(MacUpdatePhase phase, const QString& version, double progress,
                   const std::optional<QString>& problem, bool checked);

}  // namespace velan
