#pragma once
// A system library opened on the first call of one of its functions rather than at the program's
// start. A program defines the few functions it calls (with the library's own declarations) as stubs
// that look the real one up here and hand over to it; linked with --as-needed, the program then
// records no need of the library, and neither it nor what it needs is loaded until then.

#include <QLoggingCategory>
#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace velan {

class LazyLibrary {
public:
    explicit LazyLibrary(const char* soname) : m_soname(soname) {}

    // The library's own definition of `name`, found once into `cached`; null when the library or the
    // name cannot be had, with `*failed` (if given) set to why the first time that happens.
    void* symbol(const char* name, std::atomic<void*>& cached, const char** failed = nullptr)
    {
        if (void* known = cached.load(std::memory_order_acquire)) return known;
        std::call_once(m_opened, [this] {
            m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
            if (!m_handle) m_error = dlerror();
        });
        if (!m_handle) {
            if (failed && !m_told.exchange(true)) *failed = m_error;
            return nullptr;
        }
        // Looked up through the handle, so the library's own definition answers, never the stub.
        void* found = dlsym(m_handle, name);
        if (!found && failed) *failed = name;
        cached.store(found, std::memory_order_release);
        return found;
    }

    // As above, with why the library or the name cannot be had logged once in `log`, after `what`.
    void* symbol(const char* name, std::atomic<void*>& cached, const QLoggingCategory& log, const char* what)
    {
        const char* failed = nullptr;
        void* found = symbol(name, cached, &failed);
        if (failed) qCWarning(log) << what << failed;
        return found;
    }

private:
    const char* m_soname;
    std::once_flag m_opened;
    void* m_handle = nullptr;
    const char* m_error = nullptr;
    std::atomic<bool> m_told{false};
};

}  // namespace velan

// The body of a stub of `name`: `resolver(name, cached)` finds the real function, called with the
// stub's arguments; `failed` is answered when it cannot be had (empty for a function without result).
#define VELAN_LAZY_FORWARD(resolver, name, failed, ...)                                      \
    static std::atomic<void*> velanLazyCached;                                               \
    auto* real = reinterpret_cast<decltype(&name)>(resolver(#name, velanLazyCached));        \
    if (!real) return failed;                                                                \
    return real(__VA_ARGS__);
