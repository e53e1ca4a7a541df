#pragma once
// The method names of the host channels (velan/app_entry.h names the channels),
// spoken alike by App and by the host.

namespace velan {

// "velan_desktop/system": App asks the host.
namespace system_methods {
inline constexpr const char* kName = "name";
inline constexpr const char* kKeyRead = "keyRead";
inline constexpr const char* kKeyWrite = "keyWrite";
inline constexpr const char* kKeyDelete = "keyDelete";
inline constexpr const char* kPickPictures = "pickPictures";
inline constexpr const char* kEmoji = "emoji";
inline constexpr const char* kVoiceStart = "voiceStart";
inline constexpr const char* kVoiceLevel = "voiceLevel";
inline constexpr const char* kVoiceCancel = "voiceCancel";
inline constexpr const char* kVoiceStop = "voiceStop";
inline constexpr const char* kVoicePlay = "voicePlay";
inline constexpr const char* kVoicePause = "voicePause";
inline constexpr const char* kVoiceHalt = "voiceHalt";
inline constexpr const char* kVoiceLength = "voiceLength";
inline constexpr const char* kVideoPreview = "videoPreview";
inline constexpr const char* kVideoPlay = "videoPlay";
inline constexpr const char* kBrowse = "browse";
inline constexpr const char* kStopBrowsing = "stopBrowsing";
// The other way: the host tells App how a voice message's playback goes.
inline constexpr const char* kVoice = "voice";
}  // namespace system_methods

// "velan_desktop/updates": App asks the host's stager.
namespace updates_methods {
inline constexpr const char* kInstalled = "installed";
inline constexpr const char* kInstall = "install";
inline constexpr const char* kRestart = "restart";
}  // namespace updates_methods

// "velan/voicefx": App asks the host's voice effects.
namespace voice_fx_methods {
inline constexpr const char* kModes = "modes";
inline constexpr const char* kConfigure = "configure";
}  // namespace voice_fx_methods

}  // namespace velan
