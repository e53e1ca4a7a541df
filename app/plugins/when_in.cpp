/*
 * Finds a day and a clock time in free text, and words such a time as a short label. whenIn
 * lower-cases the text, lets whenDayIn look for a day and hands the result to whenClockIn, which
 * needs it to decide whether a bare hour means the evening and whether a 24-hour time counts. The
 * two halves are then joined into one local date-time, with today or tomorrow standing in when no
 * day was named.
 */
#include "plugins/when_in.h"

#include "plugins/text_patterns.h"

#include <QStringList>

namespace velan {

namespace {

const QRegularExpression& whenPattern(const char16_t* source)
{
    // The source must end in a zero, as no length is passed. Exact case is enough on lower-cased
    // text and avoids the rewriting of k and s that anyCase brings.
    return ecmaPattern(QString::fromUtf16(source), Letters::exact);
}

// Every pattern runs on the lower-cased text.
const char16_t kWhenDayWord[] = u"(?<![a-z])(today|tonight|tomorrow|tmrw|tmr)(?![a-z])";
// The last look-ahead refuses a further digit, so "may 2025" yields neither the 20th nor the 2nd.
const char16_t kWhenMonthDay[] =
    u"(?<![a-z])(january|february|march|april|may|june|july|august|september|october|november|december"
    u"|jan|feb|mar|apr|jun|jul|aug|sept|sep|oct|nov|dec)(?![a-z])\\.? (\\d{1,2})(?:st|nd|rd|th)?(?![\\d])";
// Month first. The look-arounds refuse a neighbouring digit or slash, so "1/2/3/4" gives no date
// instead of a piece of one.
const char16_t kWhenNumericDate[] = u"(?<![\\d/])(\\d{1,2})/(\\d{1,2})(?:/(\\d{2,4}))?(?![\\d/])";
const char16_t kWhenWeekday[] =
    u"(?<![a-z])(?:this |next |on )?(monday|tuesday|wednesday|thursday|friday|saturday|sunday"
    u"|mon|tues|tue|wed|thurs|thur|thu|fri|sat|sun)\\.?(?![a-z])";
const char16_t kWhenAmPm[] = u"(?<![\\d:])(\\d{1,2})(?::(\\d{2}))? ?(am|pm|a\\.m\\.|p\\.m\\.)(?![a-z])";
const char16_t kWhenAt[] = u"(?<![a-z])(?:at|@) (\\d{1,2})(?::(\\d{2}))?(?![\\d:/])";
const char16_t kWhenEvening[] = u"(?<![a-z])(?:tonight|evening|dinner|night|drinks|pm)(?![a-z])";
const char16_t kWhenClock24[] = u"(?<![\\d:])([01]?\\d|2[0-3]):([0-5]\\d)(?![\\d:])";

const QStringList& whenMonths()
{
    // In calendar order, since index + 1 is the month number. Names are cut to three letters
    // before the lookup, so "sept" and "september" both give 9.
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    return months;
}

const QStringList& whenWeekdays()
{
    static const QStringList days{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    return days;
}

// Year, month and day as the calendar reads them: 31 February is a day of March.
QDate whenCalendarDate(int year, int month, int day)
{
    // Counting on from the first keeps the date valid where QDate(2025, 2, 31) would not be: 1
    // February plus 30 days is 3 March 2025.
    return QDate(year, month, 1).addDays(day - 1);
}

// This year's date, or next year's when this year's lies more than a week back.
QDate whenComing(const QDate& today, int month, int day)
{
    const QDate date = whenCalendarDate(today.year(), month, day);
    // Seen from 10 March, "mar 5" stays in this year, while "mar 1" lies nine days back and moves
    // to the next. Exactly seven days back still stays.
    return date < today.addDays(-7) ? whenCalendarDate(today.year() + 1, month, day) : date;
}

struct WhenDay {
    // Empty when no day is named or its numbers are out of range.
    std::optional<QDate> date;
    bool tonight = false;
};

// The first kind of day whose pattern matches decides, even when its numbers are out of range.
WhenDay whenDayIn(const PatternSubject& t, const QDate& today)
{
    WhenDay found;
    if (const QRegularExpressionMatch word = t.match(whenPattern(kWhenDayWord)); word.hasMatch()) {
        const QString w = t.captured(word, 1);
        found.tonight = w == u"tonight";
        found.date = w == u"today" || found.tonight ? today : today.addDays(1);
        return found;
    }
    if (const QRegularExpressionMatch named = t.match(whenPattern(kWhenMonthDay)); named.hasMatch()) {
        const int month = int(whenMonths().indexOf(t.captured(named, 1).left(3))) + 1;
        const int day = t.captured(named, 2).toInt();
        if (day >= 1 && day <= 31) found.date = whenComing(today, month, day);
        return found;
    }
    if (const QRegularExpressionMatch numeric = t.match(whenPattern(kWhenNumericDate)); numeric.hasMatch()) {
        const int month = t.captured(numeric, 1).toInt();
        const int day = t.captured(numeric, 2).toInt();
        if (month < 1 || month > 12 || day < 1 || day > 31) return found;
        const QString year = t.captured(numeric, 3);
        // Only the last two digits of a written year count: 25 and 2025 both give 2025.
        found.date = year.isEmpty() ? whenComing(today, month, day)
                                    : whenCalendarDate(2000 + year.toInt() % 100, month, day);
        return found;
    }
    if (const QRegularExpressionMatch weekday = t.match(whenPattern(kWhenWeekday)); weekday.hasMatch()) {
        const int named = int(whenWeekdays().indexOf(t.captured(weekday, 1).left(3))) + 1;
        // Both sides count Monday as 1. On a Wednesday (3), "mon" gives (1 - 3 + 7) % 7 = 5 days
        // ahead.
        int ahead = (named - today.dayOfWeek() + 7) % 7;
        // Today's own weekday means the one a week from now; "this" and "next" are matched but
        // change nothing.
        if (ahead == 0) ahead = 7;
        found.date = today.addDays(ahead);
    }
    return found;
}

// Hour and minute are set together or not at all. The minute may reach 99 here; whenIn turns that
// away.
struct WhenClock {
    std::optional<int> hour;
    std::optional<int> minute;
};

WhenClock whenClockIn(const PatternSubject& t, const WhenDay& day)
{
    WhenClock found;
    auto minuteOf = [&t](const QRegularExpressionMatch& match, int group) {
        const QString digits = t.captured(match, group);
        return digits.isEmpty() ? 0 : digits.toInt();
    };
    if (const QRegularExpressionMatch marked = t.match(whenPattern(kWhenAmPm)); marked.hasMatch()) {
        const bool afternoon = t.captured(marked, 3).startsWith(u'p');
        // The remainder makes 12 am hour 0 and 12 pm hour 12, and keeps the hour within 0 to 23.
        found.hour = t.captured(marked, 1).toInt() % 12 + (afternoon ? 12 : 0);
        found.minute = minuteOf(marked, 2);
        return found;
    }
    if (const QRegularExpressionMatch at = t.match(whenPattern(kWhenAt)); at.hasMatch()) {
        const int number = t.captured(at, 1).toInt();
        if (number < 1 || number > 12) return found;
        const bool evening = day.tonight || t.found(whenPattern(kWhenEvening));
        // Without am or pm, 1 to 7 are taken as afternoon or evening: "at 7" is 19:00. "at 9"
        // stays 9:00 unless an evening word such as "dinner" makes it 21:00.
        found.hour = number < 8 || evening ? number % 12 + 12 : number;
        found.minute = minuteOf(at, 2);
        return found;
    }
    // A bare "10:12" may be a score or a ratio, so it counts as a time only beside a day.
    if (!day.date) return found;
    if (const QRegularExpressionMatch clock = t.match(whenPattern(kWhenClock24)); clock.hasMatch()) {
        found.hour = t.captured(clock, 1).toInt();
        found.minute = t.captured(clock, 2).toInt();
    }
    return found;
}

}  // namespace

std::optional<FoundTime> whenIn(const QString& text, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    const PatternSubject t(text.toLower());
    const WhenDay day = whenDayIn(t, today);
    const WhenClock clock = whenClockIn(t, day);
    // Rejects the whole text, even with a day named: "friday 7:75 pm" gives nothing, as QTime
    // would be invalid.
    if (clock.minute && *clock.minute >= 60) return std::nullopt;
    if (!day.date && !clock.hour) return std::nullopt;
    // startOfDay gives the first moment that exists, which matters where a clock change skips
    // midnight.
    if (!clock.hour) return FoundTime{true, day.date->startOfDay()};
    const QTime time(*clock.hour, clock.minute.value_or(0));
    QDateTime at(day.date.value_or(today), time);
    // Only a time without a day rolls over: "7pm" read at 20:00 means tomorrow, but "today 9am"
    // read at noon stays in the past. Adding a calendar day keeps the wall-clock hour across a
    // clock change.
    if (!day.date && at < local) at = QDateTime(today.addDays(1), time);
    return FoundTime{false, at};
}

QString whenClock(const QDateTime& at)
{
    const QTime time = at.toLocalTime().time();
    // Hours 0 and 12 both show as 12; the marker tells them apart.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString marker = time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    if (time.minute() != 0)
        return QStringLiteral("%1:%2 %3").arg(hour).arg(time.minute(), 2, 10, QLatin1Char('0')).arg(marker);
    return QStringLiteral("%1 %2").arg(hour).arg(marker);
}

QString whenLabel(const QDateTime& at, bool allDay, const QDateTime& now)
{
    static const QStringList weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = at.toLocalTime().date();
    const qint64 days = now.toLocalTime().date().daysTo(day);
    QString label;
    if (days == 0) {
        label = QStringLiteral("Today");
    } else if (days == 1) {
        label = QStringLiteral("Tomorrow");
    } else if (days >= 2 && days <= 6) {
        // Stops at six days, because the seventh has today's weekday name. Past days also fall
        // through to month and day.
        label = weekdays[day.dayOfWeek() - 1];
    } else {
        label = months[day.month() - 1] + u' ' + QString::number(day.day());
    }
    if (!allDay) label += u' ' + whenClock(at);
    return label;
}

}  // namespace velan
