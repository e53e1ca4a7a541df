#pragma once
// For the end-to-end probe: wheel steps sent through the window system (the XTest extension), as a
// mouse sends them, from a thread of its own, so that their pace does not wait on the program's
// UI thread.

#include <QList>
#include <QtGlobal>

namespace velan::bench {

// Moves the pointer to (x, y) on the screen of DISPLAY and sends `steps` notches down, one every
// `intervalNs`; the moments each was sent (the monotonic clock). Empty when the display or the
// extension cannot be reached. Blocks until the last one is sent.
QList<qint64> wheelDownThroughX(int x, int y, int steps, qint64 intervalNs);

}  // namespace velan::bench
