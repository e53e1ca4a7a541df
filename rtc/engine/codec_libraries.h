#pragma once
// FFmpeg, opened on the first video decoded rather than at the program's start.

namespace velan::rtc {

// Does nothing; referring to it keeps the stubs beside the engine, linked ahead of the native library.
void keepCodecLibraryStubs();

}  // namespace velan::rtc
