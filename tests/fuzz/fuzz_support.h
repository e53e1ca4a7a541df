#pragma once
// What the harnesses share: one Qt application object for the whole run, input
// cut into lines, and a few turns of the event loop.

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <cstddef>
#include <cstdint>

namespace velan::fuzz {

inline void needApplication()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input cut at line feeds; the line feeds themselves are dropped.
inline QList<QByteArray> linesOf(const uint8_t* data, size_t size)
{
    return bytesOf(data, size).split('\n');
}

// Lets posted work and deferred deletes run.
inline void turnLoop(int turns = 6)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace velan::fuzz
