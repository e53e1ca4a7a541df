#include "velan/local_zone.h"

#include "velan/clock.h"

#include <QHash>
#include <cstdlib>
#include <string>

namespace velan {

namespace {

constexpr qint64 kQuarterMs = 15 * 60'000;
constexpr qsizetype kMostKept = 8192;

struct ZoneCache {
    QHash<qint64, int> offsets;  // by quarter hour since the epoch (UTC)
    std::function<int(qint64)> source;
    std::string tz;              // TZ as it was when the offsets were kept
    bool tzSet = false;
    const Clock* clock = nullptr;
    qint64 keptAt = 0;
};

ZoneCache& cache()
{
    static ZoneCache c;  // App reads dates on the UI thread only
    return c;
}

int systemOffset(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
}

int sourceOffset(const ZoneCache& c, qint64 ms)
{
    return c.source ? c.source(ms) : systemOffset(ms);
}

// Drops what is kept when the zone may have changed.
void recheck(ZoneCache& c)
{
    const char* tz = std::getenv("TZ");
    const bool tzSet = tz != nullptr;
    Clock& clock = Clock::current();
    const qint64 now = clock.elapsedMs();
    bool stale = tzSet != c.tzSet || (tzSet && c.tz != tz) || &clock != c.clock;
    // With TZ unset the zone is the system's, which may change under a running program.
    if (!tzSet && now - c.keptAt >= LocalZone::recheckMs) stale = true;
    if (!stale && c.offsets.size() < kMostKept) return;
    c.offsets.clear();
    c.tzSet = tzSet;
    c.tz = tzSet ? tz : "";
    c.clock = &clock;
    c.keptAt = now;
}

// Floor division: quarters before the epoch count down too.
qint64 quarterOf(qint64 ms)
{
    return ms >= 0 ? ms / kQuarterMs : -((-ms + kQuarterMs - 1) / kQuarterMs);
}

}  // namespace

int LocalZone::offsetAt(qint64 ms)
{
    ZoneCache& c = cache();
    recheck(c);
    const qint64 quarter = quarterOf(ms);
    if (const auto it = c.offsets.constFind(quarter); it != c.offsets.constEnd()) return *it;
    const qint64 start = quarter * kQuarterMs;
    const int first = sourceOffset(c, start);
    const int last = sourceOffset(c, start + kQuarterMs - 1);
    // A quarter with a change of offset inside it is asked about each time.
    if (first != last) return sourceOffset(c, ms);
    c.offsets.insert(quarter, first);
    return first;
}

QDateTime LocalZone::wallTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetAt(ms));
}

void LocalZone::setSource(std::function<int(qint64)> source)
{
    ZoneCache& c = cache();
    c.source = std::move(source);
    c.offsets.clear();
    c.clock = nullptr;
}

}  // namespace velan
