#pragma once
// How the host starts App: it loads the App library and calls this entry with
// App's side of the messenger and the area of the window that App fills.

class QWidget;

namespace velan {
class BinaryMessenger;
}

// The exported name the host looks up in the App library.
#define VELAN_APP_ENTRY_SYMBOL "velan_app_main"

extern "C" {
// Returns 0 when App started; otherwise App could not start (it has shown why in `root`).
typedef int (*VelanAppEntry)(velan::BinaryMessenger* messenger, QWidget* root);
}

// The channel names the two sides share.
namespace velan::channel_names {
inline constexpr const char* kSystem = "velan_desktop/system";
inline constexpr const char* kBonjour = "velan_desktop/bonjour";
inline constexpr const char* kUpdates = "velan_desktop/updates";
inline constexpr const char* kVoiceFx = "velan/voicefx";
}  // namespace velan::channel_names
