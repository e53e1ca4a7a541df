#pragma once
// A result that arrives later and that any number of callers may await.
//
// `Completer<T>` sets it once; `Future<T>` is a cheap shared handle to await it
// (`co_await future` gives the value or rethrows the failure). Waiters resume
// from the event loop, after the code that completed it has gone on, so
// completing never runs someone else's code in the middle of ours; the one
// exception is `completeNow`, for code at the very end of an event-loop call.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace velan {

namespace detail {

inline void postToLoop(std::function<void()> fn)
{
    QObject* ctx = QCoreApplication::instance();
    if (!ctx) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(ctx, std::move(fn), Qt::QueuedConnection);
}

struct Unit {};

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <typename T>
struct FutureState {
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> callbacks;

    // Resumes the waiters inside this call (see Completer::completeNow).
    void finishNow()
    {
        done = true;
        auto handles = std::move(waiters);
        auto cbs = std::move(callbacks);
        waiters.clear();
        callbacks.clear();
        for (auto& cb : cbs) cb();
        for (auto h : handles) h.resume();
    }

    void finish(const std::shared_ptr<FutureState>& self)
    {
        done = true;
        auto handles = std::move(waiters);
        auto cbs = std::move(callbacks);
        waiters.clear();
        callbacks.clear();
        if (handles.empty() && cbs.empty()) return;
        postToLoop([self, handles = std::move(handles), cbs = std::move(cbs)]() {
            for (auto& cb : cbs) cb();
            for (auto h : handles) h.resume();
        });
    }
};

}  // namespace detail

template <typename T>
class Future {
public:
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> s) : m_state(std::move(s)) {}

    bool isValid() const { return bool(m_state); }
    bool isReady() const { return m_state && m_state->done; }
    bool hasFailed() const { return isReady() && m_state->error; }
    std::exception_ptr error() const { return m_state ? m_state->error : nullptr; }
    // Only when ready and not failed.
    const detail::Stored<T>& peek() const { return *m_state->value; }

    // Two handles are the same pending result.
    bool sameAs(const Future& other) const { return m_state == other.m_state; }

    // Runs `fn` from the event loop once the result is there.
    void onReady(std::function<void()> fn) const
    {
        if (m_state->done) {
            detail::postToLoop([s = m_state, fn = std::move(fn)] { fn(); });
        } else {
            m_state->callbacks.push_back(std::move(fn));
        }
    }

    // Awaiting.
    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> h) const { m_state->waiters.push_back(h); }
    auto await_resume() const
    {
        if (m_state->error) std::rethrow_exception(m_state->error);
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            return T(*m_state->value);
        }
    }

private:
    std::shared_ptr<detail::FutureState<T>> m_state;
};

template <typename T>
class Completer {
public:
    Completer() : m_state(std::make_shared<detail::FutureState<T>>()) {}

    Future<T> future() const { return Future<T>(m_state); }
    bool isCompleted() const { return m_state->done; }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value)
    {
        if (m_state->done) return;
        m_state->value.emplace(std::move(value));
        m_state->finish(m_state);
    }
    // Only for code that the event loop called straight and that has nothing left to do after
    // this call (nothing of it runs after the waiters): they resume inside this call instead of
    // a turn later. Everything else uses complete().
    template <typename U = T>
        requires(!std::is_void_v<U>)
    void completeNow(U value)
    {
        if (m_state->done) return;
        m_state->value.emplace(std::move(value));
        const auto keep = m_state;
        keep->finishNow();
    }
    template <typename U = T>
        requires std::is_void_v<U>
    void completeNow()
    {
        if (m_state->done) return;
        m_state->value.emplace();
        const auto keep = m_state;
        keep->finishNow();
    }
    template <typename U = T>
        requires std::is_void_v<U>
    void complete()
    {
        if (m_state->done) return;
        m_state->value.emplace();
        m_state->finish(m_state);
    }
    void fail(std::exception_ptr e)
    {
        if (m_state->done) return;
        m_state->error = std::move(e);
        m_state->finish(m_state);
    }
    template <typename E>
    void failWith(E e)
    {
        fail(std::make_exception_ptr(std::move(e)));
    }

private:
    std::shared_ptr<detail::FutureState<T>> m_state;
};

namespace detail {
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, Completer<T> done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            done.complete();
        } else {
            done.complete(co_await std::move(task));
        }
    } catch (...) {
        done.fail(std::current_exception());
    }
}
}  // namespace detail

// Runs a task on its own and gives a handle that many may await.
template <typename T>
Future<T> share(QCoro::Task<T> task)
{
    Completer<T> done;
    detail::drive(std::move(task), done);
    return done.future();
}

// A future that is already there.
template <typename T>
Future<T> ready(T value)
{
    Completer<T> c;
    c.complete(std::move(value));
    return c.future();
}

// Starts a task and lets it run on its own; a failure it ends with is dropped.
template <typename T>
void spawn(QCoro::Task<T> task)
{
    share(std::move(task));
}

// What a reader of events loops on: `next()` resumes at the following `wake()`; a
// wake with nobody waiting is dropped, so the reader looks at its state before it
// waits again.
class Wakeup {
public:
    void wake()
    {
        if (!m_waiting) return;
        Completer<void> waiting = std::move(*m_waiting);
        m_waiting.reset();
        waiting.complete();
    }

    QCoro::Task<> next()
    {
        Completer<void> waiting;
        m_waiting = waiting;
        auto ready = waiting.future();
        co_await ready;
    }

private:
    std::optional<Completer<void>> m_waiting;
};

}  // namespace velan
