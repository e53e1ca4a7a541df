#pragma once

class QWidget;

namespace velan {
class BinaryMessenger;

// Builds App inside `root`, talking to the host through `messenger`. Returns 0 on success.
int desktopMain(BinaryMessenger* messenger, QWidget* root);
}  // namespace velan
