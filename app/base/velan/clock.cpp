#include "velan/clock.h"

#include "velan/future.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>

#include <sys/timerfd.h>
#include <unistd.h>

namespace velan {
namespace {

Q_LOGGING_CATEGORY(lcClock, "velan.clock")

// One system timer serves every deadline: it is armed for the earliest, and deadlines come and
// go as entries in an ordered queue. A request's time-out thus costs no timer object of its own.
class RealClock : public Clock {
public:
    RealClock() { m_since.start(); }
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 elapsedMs() const override { return m_since.elapsed(); }
    qint64 elapsedUs() const override { return m_since.nsecsElapsed() / 1000; }

    TimerId schedule(qint64 ms, std::function<void()> fn) override
    {
        const TimerId id = m_next++;
        if (!onOwnThread()) return scheduleElsewhere(id, ms, std::move(fn));
        const qint64 due = m_since.nsecsElapsed() + std::clamp<qint64>(ms, 0, kLongest) * 1'000'000;
        m_queue.emplace(Key{due, id}, std::move(fn));
        m_due.insert(id, due);
        arm();
        return id;
    }
    // A timer on the wall clock is a timer file of the system's real-time clock, set for an absolute time:
    // the system fires it as soon as that time has passed, also right after the computer woke from sleep.
    TimerId scheduleAtWall(qint64 wallMs, std::function<void()> fn) override
    {
        const qint64 wait = std::max<qint64>(0, wallMs - nowMs());
        if (!onOwnThread()) return schedule(wait, std::move(fn));
        const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) {
            qCWarning(lcClock) << "no timer on the wall clock, one on the monotonic clock instead:" << errno;
            return schedule(wait, std::move(fn));
        }
        const qint64 at = std::max<qint64>(1, wallMs);
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(at / 1000);
        spec.it_value.tv_nsec = long(at % 1000) * 1'000'000;
        if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
            qCWarning(lcClock) << "a timer on the wall clock could not be set, one on the monotonic clock instead:"
                               << errno;
            ::close(fd);
            return schedule(wait, std::move(fn));
        }
        const TimerId id = m_next++;
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, id]() { fireWall(id); });
        m_wall.insert(id, WallTimer{fd, notifier, std::move(fn)});
        return id;
    }

    void cancel(TimerId id) override
    {
        if (const auto it = m_wall.find(id); it != m_wall.end()) {
            WallTimer timer = std::move(*it);
            m_wall.erase(it);
            closeWall(timer);
            return;
        }
        if (onOwnThread()) {
            if (const auto it = m_due.constFind(id); it != m_due.constEnd()) {
                m_queue.erase(Key{*it, id});
                m_due.erase(it);
                return;  // the system timer stays armed; when it fires early it is armed again
            }
        }
        QTimer* t = nullptr;
        {
            const std::lock_guard lock(m_elsewhereLock);
            t = m_elsewhere.take(id);
        }
        if (t) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    using Key = std::pair<qint64, TimerId>;  // due (ns on the monotonic clock), then the order of scheduling
    struct WallTimer {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        std::function<void()> fn;
    };

    static void closeWall(WallTimer& timer)
    {
        // Let go of before its file is closed; deleted later, as it may be the one calling.
        timer.notifier->setEnabled(false);
        timer.notifier->deleteLater();
        ::close(timer.fd);
    }

    void fireWall(TimerId id)
    {
        const auto it = m_wall.find(id);
        if (it == m_wall.end()) return;
        WallTimer timer = std::move(*it);
        m_wall.erase(it);
        closeWall(timer);
        timer.fn();
    }
    static constexpr qint64 kLongest = std::numeric_limits<int>::max();

    bool onOwnThread()
    {
        if (!m_timer) {
            m_timer = new QTimer();  // lives with the clock, for the process
            m_timer->setSingleShot(true);
            m_timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [this]() { fire(); });
        }
        return m_timer->thread() == QThread::currentThread();
    }

    void arm()
    {
        if (m_queue.empty()) return;
        const qint64 due = m_queue.begin()->first.first;
        if (m_timer->isActive() && m_armedFor <= due) return;
        const qint64 wait = std::max<qint64>(0, due - m_since.nsecsElapsed());
        m_armedFor = due;
        m_timer->start(int(std::min<qint64>((wait + 999'999) / 1'000'000, kLongest)));
    }

    // Runs what is due, in order; what is scheduled meanwhile waits for the next time.
    void fire()
    {
        const qint64 now = m_since.nsecsElapsed();
        const TimerId last = m_next - 1;
        for (auto it = m_queue.begin(); it != m_queue.end() && it->first.first <= now;) {
            if (it->first.second > last) {
                ++it;
                continue;
            }
            std::function<void()> fn = std::move(it->second);
            m_due.remove(it->first.second);
            m_queue.erase(it);
            fn();
            it = m_queue.begin();  // the step may have cancelled or added entries
        }
        arm();
    }

    // Another thread with an event loop of its own gets a timer object in that thread.
    TimerId scheduleElsewhere(TimerId id, qint64 ms, std::function<void()> fn)
    {
        auto* t = new QTimer();
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        {
            const std::lock_guard lock(m_elsewhereLock);
            m_elsewhere.insert(id, t);
        }
        QObject::connect(t, &QTimer::timeout, t, [this, id, fn = std::move(fn)]() {
            QTimer* timer = nullptr;
            {
                const std::lock_guard lock(m_elsewhereLock);
                timer = m_elsewhere.take(id);
            }
            if (timer) timer->deleteLater();
            fn();
        });
        t->start(int(std::clamp<qint64>(ms, 0, kLongest)));
        return id;
    }

    QElapsedTimer m_since;
    std::atomic<TimerId> m_next{1};
    std::map<Key, std::function<void()>> m_queue;
    QHash<TimerId, qint64> m_due;
    QTimer* m_timer = nullptr;
    qint64 m_armedFor = 0;
    std::mutex m_elsewhereLock;
    QHash<TimerId, QTimer*> m_elsewhere;
    QHash<TimerId, WallTimer> m_wall;
};

RealClock& realClock()
{
    static RealClock* clock = new RealClock();  // lives for the process
    return *clock;
}

Clock* g_current = nullptr;

QSet<const Clock*>& liveClocks()
{
    static QSet<const Clock*> live;
    return live;
}

}  // namespace

Clock::Clock()
{
    liveClocks().insert(this);
}

Clock::~Clock()
{
    liveClocks().remove(this);
    if (g_current == this) g_current = nullptr;
}

bool Clock::isAlive(const Clock* clock)
{
    return liveClocks().contains(clock);
}

Clock& Clock::current()
{
    return g_current ? *g_current : realClock();
}

void Clock::install(Clock* clock)
{
    g_current = clock;
}

void Timer::start(qint64 ms)
{
    stop();
    m_interval = ms;
    m_clock = &Clock::current();
    arm();
}

void Timer::arm()
{
    QPointer<Timer> self(this);
    m_id = m_clock->schedule(m_interval, [self]() {
        if (!self) return;
        self->m_id = 0;
        if (!self->m_single) self->arm();
        Q_EMIT self->timeout();
    });
}

void Timer::stop()
{
    if (m_id && m_clock && Clock::isAlive(m_clock)) m_clock->cancel(m_id);
    m_id = 0;
}

void Timer::singleShot(qint64 ms, QObject* context, std::function<void()> fn)
{
    QPointer<QObject> ctx(context);
    const bool hasContext = context != nullptr;
    Clock::current().schedule(ms, [ctx, hasContext, fn = std::move(fn)]() {
        if (hasContext && !ctx) return;
        fn();
    });
}

void Timer::atWall(qint64 wallMs, QObject* context, std::function<void()> fn)
{
    QPointer<QObject> ctx(context);
    const bool hasContext = context != nullptr;
    Clock::current().scheduleAtWall(wallMs, [ctx, hasContext, fn = std::move(fn)]() {
        if (hasContext && !ctx) return;
        fn();
    });
}

QCoro::Task<> sleep(qint64 ms)
{
    Completer<void> done;
    Clock::current().schedule(ms, [done]() mutable { done.complete(); });
    co_await done.future();
}

}  // namespace velan
