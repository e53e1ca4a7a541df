#pragma once
// Time for all of App: the wall clock, the monotonic clock and every timer.
//
// Code never asks the system for the time or starts a QTimer directly; it goes
// through the current `Clock`, so that a test can install a clock of its own
// and drive time-outs and periodic work without waiting.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>

#include <qcoro/qcorotask.h>

namespace velan {

class Clock {
public:
    using TimerId = quint64;

    Clock();
    virtual ~Clock();
    // True while `clock` exists; timers started on a clock that is gone have nothing to cancel.
    static bool isAlive(const Clock* clock);
    virtual qint64 nowMs() const = 0;        // milliseconds since the epoch
    virtual qint64 elapsedMs() const = 0;    // monotonic milliseconds
    // Monotonic microseconds, for stopwatches of work done in slices.
    virtual qint64 elapsedUs() const { return elapsedMs() * 1000; }
    // Runs `fn` once, `ms` from now, from the event loop. Cancelling an id that already ran is harmless.
    virtual TimerId schedule(qint64 ms, std::function<void()> fn) = 0;
    // Runs `fn` once, from the event loop, when the wall clock reaches `wallMs` (milliseconds since the
    // epoch), however it gets there: time passing, the computer waking from sleep or the clock being set.
    // Timers of `schedule` follow the monotonic clock, which stands still while the computer sleeps.
    virtual TimerId scheduleAtWall(qint64 wallMs, std::function<void()> fn) = 0;
    // Cancels a timer of either kind.
    virtual void cancel(TimerId id) = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    static Clock& current();
    // Installs a clock for the whole process; nullptr goes back to the real one.
    static void install(Clock* clock);
};

// A timer on the current clock, single-shot or periodic.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr) : QObject(parent) {}
    ~Timer() override { stop(); }

    void setSingleShot(bool single) { m_single = single; }
    bool isSingleShot() const { return m_single; }
    void setInterval(qint64 ms) { m_interval = ms; }
    qint64 interval() const { return m_interval; }

    void start(qint64 ms);
    void start() { start(m_interval); }
    void stop();
    bool isActive() const { return m_id != 0; }

    // Runs `fn` once after `ms` unless `context` is gone by then.
    static void singleShot(qint64 ms, QObject* context, std::function<void()> fn);
    // Runs `fn` once when the wall clock reaches `wallMs`, unless `context` is gone by then (`Clock::scheduleAtWall`).
    static void atWall(qint64 wallMs, QObject* context, std::function<void()> fn);

Q_SIGNALS:
    void timeout();

private:
    void arm();
    Clock* m_clock = nullptr;
    Clock::TimerId m_id = 0;
    qint64 m_interval = 0;
    bool m_single = false;
};

// Resumes after `ms` on the current clock.
QCoro::Task<> sleep(qint64 ms);

}  // namespace velan
