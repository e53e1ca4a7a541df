/*
 * Keeps elapsed and wall time as plain numbers, with one timer map keyed by each. Scheduling only
 * files an entry; advance() moves time to each due timer in turn, runs it and drains the Qt event
 * queue around it, while spend() moves both times and runs nothing. The object is the installed
 * clock from construction to destruction, so clocks that overlap must end in reverse order.
 */
#include "fake_clock.h"

#include "run_task.h"

#include <optional>

namespace velan::test {

FakeClock::FakeClock(qint64 startMs) : m_now(startMs)
{
    m_previous = &Clock::current();
    Clock::install(this);
}

FakeClock::~FakeClock()
{
    Clock::install(m_previous == this ? nullptr : m_previous);
}

Clock::TimerId FakeClock::schedule(qint64 ms, std::function<void()> fn)
{
    const TimerId id = m_next++;
    // A negative delay counts as zero. With 2000 ms elapsed, a delay of 500 is keyed 2500.
    m_due.emplace(m_elapsed + std::max<qint64>(0, ms), Entry{id, std::move(fn)});
    return id;
}

Clock::TimerId FakeClock::scheduleAtWall(qint64 wallMs, std::function<void()> fn)
{
    const TimerId id = m_next++;
    m_wallDue.emplace(wallMs, Entry{id, std::move(fn)});
    return id;
}

void FakeClock::cancel(TimerId id)
{
    for (auto* due : {&m_due, &m_wallDue}) {
        for (auto it = due->begin(); it != due->end(); ++it) {
            if (it->second.id == id) {
                // Both maps draw ids from one counter, so at most one entry matches; an unknown id
                // changes nothing.
                due->erase(it);
                return;
            }
        }
    }
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_elapsed + std::max<qint64>(0, ms);
    drainEvents();
    for (;;) {
        // The next timer of either clock, in elapsed time: a wall timer whose time has passed is due now.
        const std::optional<qint64> monotonic = m_due.empty() ? std::nullopt
                                                              : std::optional<qint64>(m_due.begin()->first);
        // Worked out anew each round, since a callback may move the wall clock. With the wall at
        // 4700 and 100 ms elapsed, a timer for wall 5000 is due at elapsed 400.
        const std::optional<qint64> wall = m_wallDue.empty()
                                               ? std::nullopt
                                               : std::optional<qint64>(
                                                   m_elapsed + std::max<qint64>(0, m_wallDue.begin()->first - m_now));
        const bool byWall = wall && (!monotonic || *wall < *monotonic);
        const std::optional<qint64> next = byWall ? wall : monotonic;
        if (!next || *next > target) break;
        auto& due = byWall ? m_wallDue : m_due;
        auto it = due.begin();
        const qint64 at = *next;
        // Taken out and erased before it runs, so the callback may schedule or cancel timers
        // freely.
        std::function<void()> fn = std::move(it->second.fn);
        due.erase(it);
        if (at > m_elapsed) {  // work may have spent time past it already
            m_now += at - m_elapsed;
            m_elapsed = at;
            m_spentUs = 0;
        }
        fn();
        drainEvents();
    }
    if (target > m_elapsed) {
        m_now += target - m_elapsed;
        m_elapsed = target;
        m_spentUs = 0;
    }
    drainEvents();
}

void FakeClock::spend(qint64 us)
{
    // Carries the part below a millisecond: with 700 us left over, spending 1500 makes 2200, so
    // both clocks gain 2 ms and 200 us remain.
    const qint64 total = m_spentUs + std::max<qint64>(0, us);
    m_elapsed += total / 1000;
    m_now += total / 1000;
    m_spentUs = total % 1000;
}

}  // namespace velan::test
