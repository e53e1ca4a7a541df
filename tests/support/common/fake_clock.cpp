#include "fake_clock.h"

#include "run_task.h"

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
    m_due.emplace(m_elapsed + std::max<qint64>(0, ms), Entry{id, std::move(fn)});
    return id;
}

void FakeClock::cancel(TimerId id)
{
    for (auto it = m_due.begin(); it != m_due.end(); ++it) {
        if (it->second.id == id) {
            m_due.erase(it);
            return;
        }
    }
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_elapsed + std::max<qint64>(0, ms);
    drainEvents();
    while (!m_due.empty() && m_due.begin()->first <= target) {
        auto it = m_due.begin();
        const qint64 at = it->first;
        std::function<void()> fn = std::move(it->second.fn);
        m_due.erase(it);
        m_now += at - m_elapsed;
        m_elapsed = at;
        fn();
        drainEvents();
    }
    m_now += target - m_elapsed;
    m_elapsed = target;
    drainEvents();
}

}  // namespace velan::test
