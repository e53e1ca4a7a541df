#pragma once
// Copies, inside the call engine's library, of the runtime variables the native library's archive
// reaches directly (see copied_data.cpp).

namespace velan::rtc {

// The first variable that could not be copied (missing, or of another size than the archive was
// built against), or null when all were: without it the engine must not run.
const char* uncopiedData();

}  // namespace velan::rtc
