#pragma once
// The program's call engine is a library of its own, "libvelan_call_engine.so" beside the program,
// opened when App first needs the engine: neither the engine nor the codec, crypto and transport
// libraries behind it are loaded at start.

#include "velan/rtc_engine.h"

#include <memory>

// The library's entry point, with C linkage so that it is found by name: makes the engine with the
// program's options into `made` (left empty when it cannot be made, logged).
#define VELAN_CALL_ENGINE_SYMBOL "velan_call_engine"
extern "C" {
using VelanCallEngineEntry = void (*)(std::shared_ptr<velan::rtc::Engine>* made);
}
