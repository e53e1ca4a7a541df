// Local time for display from the kept zone: the same wall time as the system's
// local time around both changes of a zone with daylight saving, a new TZ at
// once, and a change of the system's zone within a minute on the test clock.

#include "fake_clock.h"
#include "velan/local_zone.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

using namespace velan;
using velan::test::FakeClock;

namespace {

// Sets TZ for a test and puts back what was there.
class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_had = tz != nullptr;
        if (m_had) m_saved = tz;
    }
    void TearDown() override
    {
        LocalZone::setSource(nullptr);
        if (m_had) {
            ::setenv("TZ", m_saved.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    static void setZone(const char* tz)
    {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    static QDateTime system(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime); }

    FakeClock clock;

private:
    bool m_had = false;
    std::string m_saved;
};

TEST_F(ZoneTest, WallTimesMatchTheSystemsAroundBothChanges)
{
    // New York's rules written out, so no zone database is needed.
    setZone("EST5EDT,M3.2.0,M11.1.0");
    const struct {
        const char* what;
        qint64 from;  // UTC
    } nights[] = {
        {"the spring change, 2024-03-10 07:00 UTC", 1'710'054'000'000},
        {"the autumn change, 2024-11-03 06:00 UTC", 1'730'613'600'000},
    };
    for (const auto& night : nights) {
        // Every seven minutes and a second, three hours either side, and the change's own millisecond.
        for (qint64 ms = night.from - 3 * 3'600'000; ms <= night.from + 3 * 3'600'000; ms += 421'000) {
            const QDateTime wall = LocalZone::wallTime(ms);
            EXPECT_EQ(wall.toMSecsSinceEpoch(), ms) << night.what;
            EXPECT_EQ(wall.date(), system(ms).date()) << night.what << " at " << ms;
            EXPECT_EQ(wall.time(), system(ms).time()) << night.what << " at " << ms;
        }
        for (qint64 ms : {night.from - 1, night.from}) EXPECT_EQ(LocalZone::offsetAt(ms), system(ms).offsetFromUtc());
    }
}

TEST_F(ZoneTest, ANewTzCountsAtOnce)
{
    const qint64 noonUtc = 1'718'452'800'000;  // 2024-06-15 12:00 UTC
    setZone("UTC0");
    EXPECT_EQ(LocalZone::wallTime(noonUtc).time().hour(), 12);
    setZone("<+0530>-5:30");
    EXPECT_EQ(LocalZone::wallTime(noonUtc).time(), QTime(17, 30));
    EXPECT_EQ(LocalZone::offsetAt(noonUtc), 5 * 3600 + 1800);
}

TEST_F(ZoneTest, WithoutTzTheSystemsZoneIsLookedAtAgainWithinAMinute)
{
    ::unsetenv("TZ");
    ::tzset();
    int offset = 3600;
    int asked = 0;
    LocalZone::setSource([&](qint64) {
        ++asked;
        return offset;
    });
    const qint64 ms = 1'718'452'800'000;
    EXPECT_EQ(LocalZone::wallTime(ms).time(), QTime(13, 0));
    const int first = asked;
    for (int i = 0; i < 100; ++i) LocalZone::offsetAt(ms + i * 1000);
    EXPECT_EQ(asked, first);  // one quarter hour, looked up once

    offset = 7200;  // the computer moved on
    clock.advance(LocalZone::recheckMs - 1);
    EXPECT_EQ(LocalZone::wallTime(ms).time(), QTime(13, 0));
    clock.advance(1);
    EXPECT_EQ(LocalZone::wallTime(ms).time(), QTime(14, 0));
}

}  // namespace
