#pragma once
// The program's call engine, opened from "libvelan_call_engine.so" beside the program when App first
// needs it (see velan/engine_library.h).

#include "velan/rtc_engine.h"

#include <QString>
#include <memory>

namespace velan::host {

// Opens the engine library (by default the one beside the program) and makes the engine; none when
// the library or its entry cannot be had or the engine cannot be made (logged). The library stays
// loaded for the life of the process: the engine's threads and objects outlive any caller.
std::shared_ptr<rtc::Engine> openCallEngine(const QString& libraryPath = {});

// Offers the engine to App (`rtc::processEngine`), opened on the first call that needs it.
void provideCallEngine();

}  // namespace velan::host
