/*
 * Holds the process's capture hook and its engine. The hook is a lone atomic pointer, so reading
 * it takes no lock. The engine shares a mutex-guarded slot with its maker, which runs on the first
 * request.
 */
#include "velan/capture_hook.h"
#include "velan/rtc_engine.h"

#include <atomic>
#include <mutex>

namespace velan::rtc {

namespace {

std::atomic<CaptureHook*> bindingHook{nullptr};

struct BindingSlot {
    std::mutex lock;
    std::function<std::shared_ptr<Engine>()> make;
    std::shared_ptr<Engine> engine;
    bool tried = false;
};

BindingSlot& bindingSlot()
{
    static BindingSlot* slot = new BindingSlot;  // the engine's threads may outlive static destruction
    return *slot;
}

}  // namespace

void setCaptureHook(CaptureHook* hook)
{
    bindingHook.store(hook);
}

CaptureHook* captureHook()
{
    return bindingHook.load(std::memory_order_acquire);
}

void provideEngine(std::function<std::shared_ptr<Engine>()> make)
{
    BindingSlot& slot = bindingSlot();
    const std::lock_guard<std::mutex> hold(slot.lock);
    slot.make = std::move(make);
    slot.engine.reset();
    slot.tried = false;
}

// The maker runs at most once per provideEngine call, even if it returns null. It runs under the
// lock, so it must not call processEngine or provideEngine itself.
std::shared_ptr<Engine> processEngine()
{
    BindingSlot& slot = bindingSlot();
    const std::lock_guard<std::mutex> hold(slot.lock);
    if (!slot.tried && slot.make) {
        slot.tried = true;
        slot.engine = slot.make();
    }
    return slot.engine;
}

}  // namespace velan::rtc
