#pragma once
// What the program does before its main window: its names, how it quits, how it matches patterns, and
// whether another start already runs on its data folder.

namespace velan::host {

// Call once, after the application object exists and before any pattern is compiled.
void setUpApplication();

// Takes the data folder before any window is built, for App to keep. When another start holds it, asks
// that one to bring its window forward, says so, and gives true: this start ends without a window.
// Call after setUpApplication, which names the folder's place.
bool handOverToRunning();

}  // namespace velan::host
