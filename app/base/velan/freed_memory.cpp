#include "velan/freed_memory.h"

#include "velan/clock.h"

#include <algorithm>
#include <malloc.h>

namespace velan {

namespace {

// Only the UI thread asks and answers.
quint64 g_freedMemoryAsked = 0;
int g_freedMemoryReturns = 0;

}  // namespace

void returnFreedMemorySoon()
{
    const quint64 asked = ++g_freedMemoryAsked;
    Timer::singleShot(kFreedMemoryQuietMs, nullptr, [asked] {
        if (asked != g_freedMemoryAsked) return;  // a later one of the same burst decides
        ++g_freedMemoryReturns;
#ifdef __GLIBC__
        // Every arena, the worker threads' too: the pages wholly free inside them go back, what is
        // held stays where it is. A few milliseconds for a heap of a hundred megabytes.
        malloc_trim(0);
#endif
    });
}

int freedMemoryReturns()
{
    return g_freedMemoryReturns;
}

qsizetype transientRoom(qsizetype bytes)
{
    // Below this a buffer is one of many and the heaps take it as ever.
    constexpr qsizetype kLarge = qsizetype(1) << 20;
    // Past the largest size the allocator ever takes into a heap of its own accord.
    constexpr qsizetype kMapped = (qsizetype(32) << 20) + 4096;
    return bytes < kLarge ? bytes : std::max(bytes, kMapped);
}

}  // namespace velan
