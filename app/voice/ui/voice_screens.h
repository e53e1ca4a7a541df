#pragma once
// Puts the voice screens where the shell and the settings find them.

namespace velan {

class Voice;
struct SettingsSection;

// The voice page, the new-channel page, the call banner and the ring card, with
// the shell; the voice section, with the settings.
void registerVoiceScreens(Voice& voice);

// The settings section "voice" whose only content is the voice pane.
SettingsSection voiceSettingsSection(Voice& voice);

}  // namespace velan
