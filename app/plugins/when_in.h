#pragma once
// The day and time a text speaks of ("friday at 7", "tomorrow 9:30am", "Nov 20"),
// and the short label of such a time ("Tomorrow 9:30 AM", "Fri", "Nov 20").
// Days are counted on the calendar, never as periods of 24 hours, so the day on
// which the clocks change still lies one day after the day before it. Only whole
// day and month names and their usual abbreviations count as such: "my friend" is
// no Friday and "maybe 5" no fifth of May.

#include <QDateTime>
#include <QString>
#include <optional>

namespace velan {

struct FoundTime {
    bool allDay = false;
    QDateTime at;  // local time; midnight of the day when all-day

    bool operator==(const FoundTime&) const = default;
};

// The first day and the first time `text` names, seen from `now` (local time); none
// when it names neither, or names a minute past 59.
std::optional<FoundTime> whenIn(const QString& text, const QDateTime& now);

// "Today", "Tomorrow", a weekday within the week ahead, else the month and day;
// then the time of day unless `allDay`.
QString whenLabel(const QDateTime& at, bool allDay, const QDateTime& now);

// The time of day on a 12-hour clock without ":00": "7 PM", "9:30 AM", "12 AM".
QString whenClock(const QDateTime& at);

}  // namespace velan
