#include "fake_clock.h"
#include "velan/freed_memory.h"

#include <gtest/gtest.h>

using namespace velan;
using velan::test::FakeClock;

namespace {

TEST(FreedMemory, ABurstOfReleasesGoesBackOnceWhenItEnds)
{
    FakeClock clock;
    const int before = freedMemoryReturns();
    // Threads closed one after another, each sooner than the quiet time after the last.
    for (int i = 0; i < 5; ++i) {
        returnFreedMemorySoon();
        clock.advance(kFreedMemoryQuietMs / 2);
    }
    EXPECT_EQ(freedMemoryReturns(), before);
    clock.advance(kFreedMemoryQuietMs);
    EXPECT_EQ(freedMemoryReturns(), before + 1);

    // A later release is a burst of its own.
    returnFreedMemorySoon();
    clock.advance(kFreedMemoryQuietMs);
    EXPECT_EQ(freedMemoryReturns(), before + 2);
    clock.advance(10 * kFreedMemoryQuietMs);
    EXPECT_EQ(freedMemoryReturns(), before + 2);
}

}  // namespace
