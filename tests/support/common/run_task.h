#pragma once
// Running asynchronous code to its end inside a test, within a bounded time.

#include "velan/future.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <functional>
#include <stdexcept>
#include <string>

namespace velan::test {

class TimedOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lets the event loop run until `done` answers true, or throws TimedOut after `ms` of real time.
void waitUntil(const std::function<bool()>& done, int ms = 10000, const char* what = "condition");

// Lets queued work run: posted events, answers and stream deliveries, without waiting for timers.
void drainEvents(int rounds = 20);

// Runs the task to its end and gives its value (or rethrows its failure).
template <typename T>
T runTask(QCoro::Task<T> task, int ms = 10000)
{
    Future<T> f = share(std::move(task));
    waitUntil([&] { return f.isReady(); }, ms, "task");
    if (f.hasFailed()) std::rethrow_exception(f.error());
    if constexpr (!std::is_void_v<T>) return T(f.peek());
}

template <typename T>
T await(Future<T> f, int ms = 10000)
{
    waitUntil([&] { return f.isReady(); }, ms, "future");
    if (f.hasFailed()) std::rethrow_exception(f.error());
    if constexpr (!std::is_void_v<T>) return T(f.peek());
}

}  // namespace velan::test
