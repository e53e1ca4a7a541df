#pragma once
// Every thread of a thread pool taken by a job that waits until the holder lets
// go: what needs that pool waits as long, what does not goes on. If the holder
// is still holding after `mostMs` of real time, it lets go by itself (so a test
// of something that did wait ends instead of hanging) and says so.
//
//     test::HeldPool held(test::HeldPool::qtsGlobalPool());
//     ... work that must not need Qt's global pool ...
//     EXPECT_FALSE(held.wentByItself());

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velan::test {

class HeldPool {
public:
    // Qt's global pool, which the raster engine waits on: the one the tests hold to show that the program's
    // work does not need it (the program itself never names it).
    static QThreadPool& qtsGlobalPool() { return *QThreadPool::globalInstance(); }

    explicit HeldPool(QThreadPool& pool, int mostMs = 60'000) : m_state(std::make_shared<State>())
    {
        const int threads = pool.maxThreadCount();
        m_state->threads = threads;
        QSemaphore started;
        for (int i = 0; i < threads; ++i) {
            pool.start([state = m_state, &started] {
                started.release();
                state->gate.acquire();
            });
        }
        // Each thread holds a job before anything of the test runs.
        started.acquire(threads);
        m_watch = std::thread([state = m_state, mostMs] {
            std::unique_lock lock(state->mutex);
            if (!state->woken.wait_for(lock, std::chrono::milliseconds(mostMs), [&] { return state->let; })) {
                state->byItself = true;
                state->let = true;
                state->gate.release(state->threads);
            }
        });
    }
    ~HeldPool()
    {
        letGo();
        m_watch.join();
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    void letGo()
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->let) return;
        m_state->let = true;
        m_state->gate.release(m_state->threads);
        m_state->woken.notify_all();
    }
    bool wentByItself() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->byItself;
    }

private:
    struct State {
        QSemaphore gate;
        int threads = 0;
        std::mutex mutex;
        std::condition_variable woken;
        bool let = false;
        bool byItself = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_watch;
};

}  // namespace velan::test
