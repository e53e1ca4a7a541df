#pragma once
// Turns of the event loop: code that wants to know whether it runs in the same turn as
// something it did earlier (before anything that earlier code posted has run).

#include <QtGlobal>

namespace velan::detail {

// The current turn of this thread's event loop, counted from 1; 0 when the thread has none.
quint64 loopTurn();

}  // namespace velan::detail
