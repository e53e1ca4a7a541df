#include "host_media.h"

#include "host_log.h"
#include "velan/own_pools.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QRunnable>
#include <QThreadPool>
#include <atomic>
#include <vector>

namespace velan::host {

namespace {
std::atomic<HostMedia*> g_hostMedia{nullptr};

QString hostMediaPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libvelan_host_media.so"));
}

// What waits for the library while a worker maps it (main thread only).
struct HostMediaWaiters {
    bool opening = false;
    std::vector<std::function<void(HostMedia*)>> waiting;
};

HostMediaWaiters& hostMediaWaiters()
{
    static HostMediaWaiters waiters;
    return waiters;
}
}  // namespace

HostMedia* hostMedia()
{
    if (HostMedia* opened = g_hostMedia.load()) return opened;
    static bool tried = false;
    if (tried) return nullptr;
    tried = true;
    // Stays loaded for the life of the process: its objects and threads outlive any caller.
    QLibrary library(hostMediaPath());
    if (!library.load()) {
        qCWarning(lcHostMedia) << "sound and video are not available:" << library.errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<VelanHostMediaEntry>(library.resolve(VELAN_HOST_MEDIA_SYMBOL));
    HostMedia* media = entry ? entry() : nullptr;
    if (!media) qCWarning(lcHostMedia) << "sound and video are not available: the library has no entry point";
    g_hostMedia.store(media);
    return media;
}

HostMedia* openedHostMedia() { return g_hostMedia.load(); }

void hostMediaAway(std::function<void(HostMedia*)> then)
{
    HostMediaWaiters& waiters = hostMediaWaiters();
    if (!waiters.opening) {
        if (HostMedia* opened = g_hostMedia.load()) {
            then(opened);
            return;
        }
    }
    waiters.waiting.push_back(std::move(then));
    if (waiters.opening) return;
    waiters.opening = true;
    // Mapping the library and all it links, and relocating them, takes a while; its objects are still made
    // on the main thread, once it is mapped (the library stays loaded: a QLibrary never unloads by itself).
    ownPool(OwnPool::slow).start(QRunnable::create([path = hostMediaPath()] {
        QLibrary library(path);
        if (!library.load())
            qCInfo(lcHostMedia) << "the media library was not mapped on a worker:" << library.errorString();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                HostMediaWaiters& waiters = hostMediaWaiters();
                HostMedia* media = hostMedia();
                waiters.opening = false;
                // Those waiting now, in order; one that asks again meanwhile is given the opened services at once.
                std::vector<std::function<void(HostMedia*)>> waiting = std::exchange(waiters.waiting, {});
                for (auto& then : waiting) then(media);
            },
            Qt::QueuedConnection);
    }));
}

bool hostMediaOpening()
{
    return hostMediaWaiters().opening;
}

}  // namespace velan::host
