#include "host_media.h"

#include "host_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <atomic>

namespace velan::host {

namespace {
std::atomic<HostMedia*> g_hostMedia{nullptr};
}  // namespace

HostMedia* hostMedia()
{
    if (HostMedia* opened = g_hostMedia.load()) return opened;
    static bool tried = false;
    if (tried) return nullptr;
    tried = true;
    // Stays loaded for the life of the process: its objects and threads outlive any caller.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libvelan_host_media.so")));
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

}  // namespace velan::host
