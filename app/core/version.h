#pragma once
// This build's version, as the phone, the reports and the About page show it.

namespace velan {
inline constexpr const char* kAppVersion = "0.7.25";
}
