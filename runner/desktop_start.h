#pragma once
// What the program does before its main window: its names, how it quits, how it matches patterns and
// keeps large blocks of memory, and whether another start already runs on its data folder.

#include <cstddef>

namespace velan::host {

// Blocks of this size and more are mapped apart from the heaps, and go back to the system when freed.
inline constexpr std::size_t kMappedBlockBytes = 32 * 1024 * 1024;
// Free room at the top of a heap beyond this goes back to the system when a block there is freed.
inline constexpr std::size_t kHeapTopBytes = 1024 * 1024;

// Call once, after the application object exists and before any pattern is compiled.
void setUpApplication();

// Takes the data folder before any window is built, for App to keep. When another start holds it, asks
// that one to bring its window forward, says so, and gives true: this start ends without a window.
// Call after setUpApplication, which names the folder's place.
bool handOverToRunning();

}  // namespace velan::host
