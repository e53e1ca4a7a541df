#pragma once
// A broadcast stream: each event goes to the listeners attached when it was
// added, later, from the event loop, in the order the events were added.
// An event without listeners is lost.

#include "velan/future.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velan {

// The payload of streams that carry no value.
struct Nothing {
    bool operator==(const Nothing&) const = default;
};

// A listener's hold on a stream; cancel() (or destroying every copy) detaches it.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_hold(std::make_shared<Hold>(std::move(cancel)))
    {}
    void cancel()
    {
        if (m_hold) m_hold->run();
        m_hold.reset();
    }
    bool isActive() const { return m_hold && m_hold->cancel; }

private:
    struct Hold {
        explicit Hold(std::function<void()> c) : cancel(std::move(c)) {}
        ~Hold() { run(); }
        void run()
        {
            if (auto c = std::move(cancel)) {
                cancel = nullptr;
                c();
            }
        }
        std::function<void()> cancel;
    };
    std::shared_ptr<Hold> m_hold;
};

template <typename T>
class Broadcast {
public:
    Broadcast() : m_shared(std::make_shared<Shared>()) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    // The subscription must be kept; letting every copy go cancels it.
    [[nodiscard]] Subscription listen(std::function<void(const T&)> fn)
    {
        const quint64 id = m_shared->next++;
        m_shared->listeners.emplace(id, std::move(fn));
        std::weak_ptr<Shared> weak = m_shared;
        return Subscription([weak, id]() {
            if (auto s = weak.lock()) s->listeners.erase(id);
        });
    }

    // Listens for as long as `context` lives.
    void listen(QObject* context, std::function<void(const T&)> fn)
    {
        // The connection holds the subscription and goes with the context.
        auto sub = std::make_shared<Subscription>(listen(std::move(fn)));
        QObject::connect(context, &QObject::destroyed, [sub]() { sub->cancel(); });
    }

    void add(T value)
    {
        if (m_shared->listeners.empty()) return;
        std::vector<quint64> ids;
        ids.reserve(m_shared->listeners.size());
        for (const auto& entry : m_shared->listeners) ids.push_back(entry.first);
        std::weak_ptr<Shared> weak = m_shared;
        detail::postToLoop([weak, ids = std::move(ids), value = std::move(value)]() {
            for (quint64 id : ids) {
                auto s = weak.lock();
                if (!s) return;
                auto it = s->listeners.find(id);
                if (it == s->listeners.end()) continue;
                auto fn = it->second;  // the listener may cancel itself while running
                fn(value);
            }
        });
    }

    template <typename U = T>
        requires std::is_same_v<U, Nothing>
    void add()
    {
        add(Nothing{});
    }

    bool hasListeners() const { return !m_shared->listeners.empty(); }

    // The next event, for code that waits for one.
    Future<T> next()
    {
        Completer<T> done;
        auto sub = std::make_shared<Subscription>();
        *sub = listen([done, sub](const T& v) mutable {
            done.complete(v);
            sub->cancel();
        });
        return done.future();
    }

private:
    struct Shared {
        std::map<quint64, std::function<void(const T&)>> listeners;
        quint64 next = 1;
    };
    std::shared_ptr<Shared> m_shared;
};

}  // namespace velan
