#pragma once
// Turns of the event loop: code that wants to know whether it runs in the same turn as
// something it did earlier (before anything that earlier code posted has run).

#include "velan/future.h"

#include <QtGlobal>

namespace velan {

// Completes in a later turn of the event loop, once its timers, sockets and input have had theirs:
// work split across turns lets the window answer in between.
Future<void> nextTurn();

}  // namespace velan

namespace velan::detail {

// The current turn of this thread's event loop, counted from 1; 0 when the thread has none.
quint64 loopTurn();

}  // namespace velan::detail
