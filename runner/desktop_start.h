#pragma once
// What the program does before its main window: its names, how it quits.

namespace velan::host {

// Call once, after the application object exists.
void setUpApplication();

}  // namespace velan::host
