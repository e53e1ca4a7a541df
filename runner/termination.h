#pragma once
// The session ends programs with a signal: those signals quit the event loop,
// so the termination work (the media sweep) runs as after a normal quit.

namespace velan::host {

// Call once, after the application object exists.
void quitOnTerminationSignals();

}  // namespace velan::host
