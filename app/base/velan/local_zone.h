#pragma once
// Local time for display. Asking the system for the local time of an instant
// reads its zone settings each time (with TZ unset, a look at /etc/localtime);
// here the offset of each quarter hour is kept once known. What is kept is
// dropped when TZ changes and, with TZ unset, once a minute on the current
// clock, so a change of the computer's zone shows within a minute.

#include <QDateTime>
#include <functional>

namespace velan {

class LocalZone {
public:
    static constexpr qint64 recheckMs = 60'000;

    // The wall time of an instant in the local zone (its offset from UTC fixed at that instant).
    static QDateTime wallTime(qint64 msSinceEpoch);
    static QDateTime wallTime(const QDateTime& time) { return time.isValid() ? wallTime(time.toMSecsSinceEpoch()) : time; }
    // Seconds east of UTC at an instant.
    static int offsetAt(qint64 msSinceEpoch);

    // For tests: where offsets come from instead of the system; nullptr restores the system.
    static void setSource(std::function<int(qint64 msSinceEpoch)> source);
};

}  // namespace velan
