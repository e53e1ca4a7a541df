#pragma once
// What the program does before its main window: its names, how it quits, how it matches patterns.

namespace velan::host {

// Call once, after the application object exists and before any pattern is compiled.
void setUpApplication();

}  // namespace velan::host
