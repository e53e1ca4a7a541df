#pragma once
// The program's icon, drawn from the product's mark at build time in the hicolor sizes.

#include <QIcon>
#include <functional>

class QObject;

namespace velan::host {

// Every size the build drew, decoded on a worker, for `then` on the event loop while `context` lives;
// the desktop entry names the same icon ("velan-desktop"). Each picture read ahead is handed out
// once, to whoever asks first (the window system), and read again for anyone after.
void programIconAway(QObject* context, std::function<void(QIcon)> then);

}  // namespace velan::host
