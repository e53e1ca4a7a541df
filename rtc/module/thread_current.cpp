// The native library's "current task queue" and "yield policy" of each thread. Its own definitions
// use the local-exec thread-local model, which only a program can hold; these, in the general model,
// take their place when the engine is linked into a shared library.
#include "api/task_queue/task_queue_base.h"
#include "rtc_base/synchronization/yield_policy.h"

namespace webrtc {

namespace {
thread_local TaskQueueBase* threadCurrentQueue = nullptr;
}  // namespace

TaskQueueBase* TaskQueueBase::Current()
{
    return threadCurrentQueue;
}

TaskQueueBase::CurrentTaskQueueSetter::CurrentTaskQueueSetter(TaskQueueBase* task_queue)
    : previous_(threadCurrentQueue)
{
    threadCurrentQueue = task_queue;
}

TaskQueueBase::CurrentTaskQueueSetter::~CurrentTaskQueueSetter()
{
    threadCurrentQueue = previous_;
}

}  // namespace webrtc

namespace rtc {

namespace {
thread_local YieldInterface* threadYieldPolicy = nullptr;
}  // namespace

ScopedYieldPolicy::ScopedYieldPolicy(YieldInterface* policy) : previous_(threadYieldPolicy)
{
    threadYieldPolicy = policy;
}

ScopedYieldPolicy::~ScopedYieldPolicy()
{
    threadYieldPolicy = previous_;
}

void ScopedYieldPolicy::YieldExecution()
{
    if (YieldInterface* current = threadYieldPolicy) current->YieldExecution();
}

}  // namespace rtc
