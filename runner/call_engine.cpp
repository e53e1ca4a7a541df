/*
 * Loads the call engine's library and lets its entry function fill in a shared engine; any failure
 * to load is logged and gives null, so the program runs on without calls.
 */
#include "call_engine.h"

#include "host_log.h"
#include "velan/engine_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace velan::host {

std::shared_ptr<rtc::Engine> openCallEngine(const QString& libraryPath)
{
    const QString path = libraryPath.isEmpty()
                             ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libvelan_call_engine.so"))
                             : libraryPath;
    // Destroying a QLibrary does not unload it, so the engine's code outlives this local.
    QLibrary library(path);
    if (!library.load()) {
        qCWarning(lcHostCalls) << "calls are not available:" << library.errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<VelanCallEngineEntry>(library.resolve(VELAN_CALL_ENGINE_SYMBOL));
    if (!entry) {
        qCWarning(lcHostCalls) << "calls are not available: the engine library has no entry point";
        return nullptr;
    }
    // Stays null if the entry makes no engine.
    std::shared_ptr<rtc::Engine> engine;
    entry(&engine);
    return engine;
}

void provideCallEngine()
{
    rtc::provideEngine([] { return openCallEngine(); });
}

}  // namespace velan::host
