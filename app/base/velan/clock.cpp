#include "velan/clock.h"

#include "velan/future.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace velan {
namespace {

class RealClock : public Clock {
public:
    RealClock() { m_since.start(); }
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 elapsedMs() const override { return m_since.elapsed(); }
    qint64 elapsedUs() const override { return m_since.nsecsElapsed() / 1000; }

    TimerId schedule(qint64 ms, std::function<void()> fn) override
    {
        const TimerId id = m_next++;
        auto* t = new QTimer();
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        m_timers.insert(id, t);
        QObject::connect(t, &QTimer::timeout, t, [this, id, fn = std::move(fn)]() {
            if (QTimer* timer = m_timers.take(id)) timer->deleteLater();
            fn();
        });
        t->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        return id;
    }
    void cancel(TimerId id) override
    {
        if (QTimer* t = m_timers.take(id)) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    QElapsedTimer m_since;
    TimerId m_next = 1;
    QHash<TimerId, QTimer*> m_timers;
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

QCoro::Task<> sleep(qint64 ms)
{
    Completer<void> done;
    Clock::current().schedule(ms, [done]() mutable { done.complete(); });
    co_await done.future();
}

}  // namespace velan
