#pragma once
// Memory the program let go of, given back to the system at a quiet moment.
//
// The allocator keeps what is freed for later allocations: after a burst that freed much (a
// thread's view went with its rows and layouts, the list came to rest and was kept on disk) the
// pages left free between what is still held stay resident until something asks for them again,
// megabytes of them after the list's large transient texts. Such moments are gathered: once none
// came for `kFreedMemoryQuietMs`, the free pages of every heap go back at once, on the UI thread
// while it has nothing else to do.
//
//     MessageView::~MessageView() { returnFreedMemorySoon(); }

#include <QtGlobal>

namespace velan {

inline constexpr qint64 kFreedMemoryQuietMs = 1500;

// Called on the UI thread after letting go of much; the last call of a burst decides when.
void returnFreedMemorySoon();

// How many times the free pages went back, for tests.
int freedMemoryReturns();

}  // namespace velan
