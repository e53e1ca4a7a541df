#pragma once
// The three ways the program writes a time or a date, in fixed English forms.

#include <QDateTime>
#include <QString>

namespace velan {

// 12-hour time: 12:05 AM, 1:07 PM.
QString clock(const QDateTime& time);
// The short date of list rows: the time today, "Yesterday", a weekday, Jan 5, or 1/5/24.
QString listWhen(const QDateTime& time);
// The same of an instant: no trip through the system's zone (the local zone's offsets are kept).
QString listWhen(qint64 msSinceEpoch);
// The day heading of a thread: "Today", "Yesterday", a weekday, Mon, Jan 5, or Jan 5, 2024.
QString dayHeading(const QDateTime& time);
// Calendar days from the time's local date to today's (negative for a later day).
qint64 daysAgo(const QDateTime& time);

}  // namespace velan
