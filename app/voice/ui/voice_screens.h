#pragma once
// Puts the voice screens where the shell and the settings find them.

namespace velan {

class Voice;

// The voice page, the new-channel page, the call banner, the ring card and the
// channels of the conversation list, with the shell; the body of the "voice"
// settings section.
void registerVoiceScreens(Voice& voice);

}  // namespace velan
