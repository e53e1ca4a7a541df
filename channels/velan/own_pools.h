#pragma once
// The program's own worker pools, shared by the host and App (one process).
//
// Qt's raster engine splits a large fill over Qt's global thread pool and waits
// for it on the UI thread, and so do Qt's smooth scaling and many of its image
// conversions: a slow job of the program on that pool would hold the window.
// No work of the program runs there; each kind of slow work runs on a small pool
// of its own, so a flood of one kind neither starves the others nor the window:
//
//     ownPool(OwnPool::reads).start([path, app] { ... QMetaObject::invokeMethod(app, ...); });
//     watcher->setFuture(QtConcurrent::run(&ownPool(OwnPool::media), work));

class QThreadPool;

namespace velan {

enum class OwnPool {
    reads,     // the disk cache's files and the pages of long lists: short, but many
    media,     // video previews, sound lengths and effects, pictures made for the screen
    slow,      // what may take seconds and nobody waits on with the window: installs, the program's icons
    matching,  // patterns run over long lists: the conversation list's classifiers
};

// Created on first use, owned by the application object (which waits for its jobs as it goes).
QThreadPool& ownPool(OwnPool which);

}  // namespace velan
