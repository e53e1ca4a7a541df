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

// The room to ask for a transient buffer of about `bytes` that a worker fills (a kept file's text
// and its sealed form): a large one gets room enough to be mapped apart from every heap, whatever
// sizes the allocator has met before, so that it is unmapped whole when freed. Filled in a worker's
// own heap instead, it would leave that heap's top megabytes large and resident for good: freed
// memory goes back from there only past a bound the allocator raises as it meets large buffers,
// and `returnFreedMemorySoon` gives back pages between what is held, not a worker heap's top.
// The room beyond what is written is never touched, and costs no memory.
qsizetype transientRoom(qsizetype bytes);

}  // namespace velan
