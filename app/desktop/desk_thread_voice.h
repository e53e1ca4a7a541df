#pragma once
// Hands the thread screens the voice controller: who is in a group's channel,
// ringing the group and joining its channel.

namespace velan {

class Voice;

// Installs `voice` for the thread screens; it lives for the rest of the process.
void installThreadVoice(Voice& voice);

}  // namespace velan
