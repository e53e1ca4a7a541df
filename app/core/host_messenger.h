#pragma once
// App's side of the messenger to the host, set once by the desktop start-up.
// Null means there is no host: channel calls then fail like an unserved channel.

namespace velan {
class BinaryMessenger;

void setHostMessenger(BinaryMessenger* messenger);
BinaryMessenger* hostMessenger();
}  // namespace velan
