// The program's time and date texts, read under a fixed time zone with daylight
// saving (New York's rules, written out so no zone database is needed), on days
// around both of its changes.

#include "fake_clock.h"
#include "shell/ui/common/dates.h"
#include "test_names.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <ctime>

using namespace velan;

namespace {

class Dates : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("TZ");
        m_had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
        tzset();
    }

    void TearDown() override
    {
        if (m_had) {
            qputenv("TZ", m_saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

    // A local time in the fixed zone.
    static QDateTime at(int y, int mo, int d, int h, int mi)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    }

    // Sets the test clock to a local time.
    void now(int y, int mo, int d, int h, int mi) { fakeClock.setWall(at(y, mo, d, h, mi).toMSecsSinceEpoch()); }

    test::FakeClock fakeClock;

private:
    QByteArray m_saved;
    bool m_had = false;
};

TEST_F(Dates, TheZoneIsInForce)
{
    // Winter is five hours behind UTC, summer four.
    EXPECT_EQ(at(2024, 1, 15, 12, 0).offsetFromUtc(), -5 * 3600);
    EXPECT_EQ(at(2024, 7, 15, 12, 0).offsetFromUtc(), -4 * 3600);
}

TEST_F(Dates, ClockIsTwelveHour)
{
    struct Case {
        int hour, minute;
        const char* text;
    };
    for (const Case& c : {Case{0, 5, "12:05 AM"}, Case{13, 7, "1:07 PM"}, Case{12, 0, "12:00 PM"},
                          Case{11, 59, "11:59 AM"}, Case{23, 0, "11:00 PM"}, Case{9, 30, "9:30 AM"}}) {
        EXPECT_EQ(velan::clock(at(2024, 5, 3, c.hour, c.minute)), QString::fromLatin1(c.text)) << c.text;
    }
}

struct DayCase {
    const char* what;
    int nowY, nowMo, nowD, nowH, nowMi;
    int y, mo, d, h, mi;
    const char* list;
    const char* heading;
};

class DayTexts : public Dates, public ::testing::WithParamInterface<DayCase> {};

TEST_P(DayTexts, ListAndHeading)
{
    const DayCase& c = GetParam();
    now(c.nowY, c.nowMo, c.nowD, c.nowH, c.nowMi);
    const QDateTime time = at(c.y, c.mo, c.d, c.h, c.mi);
    EXPECT_EQ(listWhen(time), QString::fromLatin1(c.list)) << c.what;
    EXPECT_EQ(dayHeading(time), QString::fromLatin1(c.heading)) << c.what;
}

// 10 March 2024 (a Sunday) the clocks went forward; 3 November 2024 (a Sunday) back.
INSTANTIATE_TEST_SUITE_P(
    Table, DayTexts,
    ::testing::Values(
        DayCase{"earlier today", 2024, 5, 3, 15, 0, 2024, 5, 3, 9, 30, "9:30 AM", "Today"},
        DayCase{"a minute past midnight, 23:59 the day before", 2024, 5, 3, 0, 1, 2024, 5, 2, 23, 59, "Yesterday",
                "Yesterday"},
        DayCase{"a time in the future", 2024, 5, 3, 10, 0, 2024, 5, 4, 8, 15, "8:15 AM", "Today"},
        DayCase{"six days ago", 2024, 5, 10, 12, 0, 2024, 5, 4, 12, 0, "Sat", "Saturday"},
        DayCase{"seven days ago, same year", 2024, 5, 10, 12, 0, 2024, 5, 3, 12, 0, "May 3", "Fri, May 3"},
        DayCase{"an earlier year", 2024, 5, 10, 12, 0, 2009, 5, 3, 12, 0, "5/3/9", "May 3, 2009"},
        DayCase{"5 January of last year", 2025, 3, 1, 12, 0, 2024, 1, 5, 12, 0, "1/5/24", "Jan 5, 2024"},
        DayCase{"31 December seen on 1 January", 2025, 1, 1, 9, 0, 2024, 12, 31, 22, 0, "Yesterday", "Yesterday"},
        // The night the clocks go forward is an hour short: the day before is still yesterday.
        DayCase{"across the spring change", 2024, 3, 10, 0, 30, 2024, 3, 9, 23, 45, "Yesterday", "Yesterday"},
        DayCase{"the morning after the spring change", 2024, 3, 11, 0, 10, 2024, 3, 10, 1, 59, "Yesterday",
                "Yesterday"},
        DayCase{"the hour after the clocks went forward", 2024, 3, 10, 23, 59, 2024, 3, 10, 3, 0, "3:00 AM", "Today"},
        DayCase{"six days across the spring change", 2024, 3, 14, 0, 5, 2024, 3, 8, 23, 55, "Fri", "Friday"},
        // The night the clocks go back is an hour long.
        DayCase{"across the autumn change", 2024, 11, 3, 23, 30, 2024, 11, 2, 0, 10, "Yesterday", "Yesterday"},
        DayCase{"the repeated hour of the autumn change", 2024, 11, 3, 23, 0, 2024, 11, 3, 1, 30, "1:30 AM",
                "Today"},
        DayCase{"two days across the autumn change", 2024, 11, 4, 0, 5, 2024, 11, 2, 23, 55, "Sat", "Saturday"}),
    velan::test::NamedBy<&DayCase::what>());

TEST_F(Dates, DaysAreCountedOnTheCalendar)
{
    // 23 hours apart across the spring change, yet one calendar day.
    now(2024, 3, 10, 23, 0);
    EXPECT_EQ(daysAgo(at(2024, 3, 9, 23, 0)), 1);
    // 25 hours apart across the autumn change, still one day.
    now(2024, 11, 3, 23, 0);
    EXPECT_EQ(daysAgo(at(2024, 11, 2, 22, 0)), 1);
    EXPECT_EQ(daysAgo(at(2024, 11, 5, 9, 0)), -2);
}

TEST_F(Dates, TimesGivenInAnotherZoneAreReadInLocalTime)
{
    now(2024, 5, 3, 12, 0);
    // 03:30 UTC on 3 May is 23:30 on 2 May in New York.
    const QDateTime utc(QDate(2024, 5, 3), QTime(3, 30), Qt::UTC);
    EXPECT_EQ(listWhen(utc), QStringLiteral("Yesterday"));
    EXPECT_EQ(velan::clock(utc), QStringLiteral("11:30 PM"));
}

}  // namespace
