#pragma once
// A clock that moves only when the test says so.

#include "velan/clock.h"

#include <map>

namespace velan::test {

class FakeClock : public Clock {
public:
    // Installs itself for the life of the object.
    explicit FakeClock(qint64 startMs = 1'700'000'000'000);
    ~FakeClock() override;

    qint64 nowMs() const override { return m_now; }
    qint64 elapsedMs() const override { return m_elapsed; }
    qint64 elapsedUs() const override { return m_elapsed * 1000 + m_spentUs; }
    TimerId schedule(qint64 ms, std::function<void()> fn) override;
    TimerId scheduleAtWall(qint64 wallMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward, firing due timers in order and letting queued work run around each.
    void advance(qint64 ms);
    // Time taken by the work running now: both clocks move by `us` microseconds and
    // no timer fires; timers that fell due meanwhile fire at the next advance.
    void spend(qint64 us);
    // Sets the wall clock without moving the monotonic clock, as a computer waking from sleep finds
    // it: timers on the monotonic clock stay where they are, those on the wall clock that fell due
    // fire at the next advance (advance(0) included).
    void setWall(qint64 ms) { m_now = ms; }
    int pendingTimers() const { return int(m_due.size() + m_wallDue.size()); }
    // When the earliest pending timer on the monotonic clock falls due, in elapsed time; -1 with none.
    qint64 nextDueMs() const { return m_due.empty() ? -1 : m_due.begin()->first; }

private:
    struct Entry {
        TimerId id;
        std::function<void()> fn;
    };
    Clock* m_previous = nullptr;
    qint64 m_now;
    qint64 m_elapsed = 0;
    qint64 m_spentUs = 0;  // microseconds past m_elapsed
    TimerId m_next = 1;
    std::multimap<qint64, Entry> m_due;  // by elapsed time, then by order of scheduling
    std::multimap<qint64, Entry> m_wallDue;  // by wall time, then by order of scheduling
};

}  // namespace velan::test
