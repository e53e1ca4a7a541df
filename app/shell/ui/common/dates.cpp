/*
 * Turns instants into the fixed English texts of clock times, list rows and day headings. Each
 * formatter moves its time into the local zone and then, except for the plain clock time, counts
 * calendar days to today and tests the ranges from nearest to farthest, so the first match wins.
 * Today is read from the clock at each call, so a text kept on screen past midnight goes stale
 * until it is asked for again.
 */
#include "shell/ui/common/dates.h"

#include "velan/clock.h"
#include "velan/local_zone.h"

namespace velan {

namespace {

const char* const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kLongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QDateTime nowHere()
{
    return LocalZone::wallTime(Clock::current().nowMs());
}

QString shortDay(const QDate& date)
{
    // Qt numbers days from 1 for Monday to 7 for Sunday, hence the minus one. An invalid date
    // gives 0, so callers must pass a valid one.
    return QString::fromLatin1(kShortDays[date.dayOfWeek() - 1]);
}

QString monthDay(const QDate& date)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kMonths[date.month() - 1])).arg(date.day());
}

}  // namespace

qint64 daysAgo(const QDateTime& time)
{
    // Dates are compared, not spans of 24 hours: 23:50 seen at 00:10 the next day is already 1 day
    // ago.
    return LocalZone::wallTime(time).date().daysTo(nowHere().date());
}

QString clock(const QDateTime& time)
{
    const QTime at = LocalZone::wallTime(time).time();
    const int hour = at.hour();
    // Hours 0 and 12 both leave 0 and are written as 12; 13 leaves 1, so 13:07 reads 1:07 PM.
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(twelve)
        .arg(at.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

QString listWhen(const QDateTime& time)
{
    const qint64 n = daysAgo(time);
    const QDate date = LocalZone::wallTime(time).date();
    // A later day gives a negative count and so also shows as a bare time.
    if (n < 1) return clock(time);
    if (n == 1) return QStringLiteral("Yesterday");
    // Stops at six because a date seven days back has the same weekday name as today.
    if (n <= 6) return shortDay(date);
    if (date.year() == nowHere().date().year()) return monthDay(date);
    // The two-digit year is not padded: 5 January 2005 reads 1/5/5.
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year() % 100);
}

QString listWhen(qint64 msSinceEpoch)
{
    const QDateTime here = LocalZone::wallTime(msSinceEpoch);
    const QDate date = here.date();
    const qint64 n = date.daysTo(nowHere().date());
    if (n < 1) return clock(here);
    if (n == 1) return QStringLiteral("Yesterday");
    if (n <= 6) return shortDay(date);
    if (date.year() == nowHere().date().year()) return monthDay(date);
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year() % 100);
}

QString dayHeading(const QDateTime& time)
{
    const qint64 n = daysAgo(time);
    const QDate date = LocalZone::wallTime(time).date();
    if (n < 1) return QStringLiteral("Today");
    if (n == 1) return QStringLiteral("Yesterday");
    if (n <= 6) return QString::fromLatin1(kLongDays[date.dayOfWeek() - 1]);
    // The calendar year decides, not the distance: on 10 January, 28 December is 13 days back yet
    // takes the form with the year.
    if (date.year() == nowHere().date().year()) return shortDay(date) + QStringLiteral(", ") + monthDay(date);
    return QStringLiteral("%1, %2").arg(monthDay(date)).arg(date.year());
}

}  // namespace velan
