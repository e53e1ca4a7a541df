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
    TimerId schedule(qint64 ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward, firing due timers in order and letting queued work run around each.
    void advance(qint64 ms);
    // Sets the wall clock without moving the timers.
    void setWall(qint64 ms) { m_now = ms; }
    int pendingTimers() const { return int(m_due.size()); }

private:
    struct Entry {
        TimerId id;
        std::function<void()> fn;
    };
    Clock* m_previous = nullptr;
    qint64 m_now;
    qint64 m_elapsed = 0;
    TimerId m_next = 1;
    std::multimap<qint64, Entry> m_due;  // by elapsed time, then by order of scheduling
};

}  // namespace velan::test
