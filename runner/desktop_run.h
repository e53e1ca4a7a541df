#pragma once
// The program's run after the application object exists: shared by main and the start-up
// benchmark, so the benchmark starts exactly what the program starts.

#include "call_engine.h"
#include "desktop_start.h"
#include "main_window.h"

#include <QApplication>
#include <QLoggingCategory>

namespace velan::host {

inline int runDesktop(QApplication& app)
{
    // The areas' debug lines (expected failures, such as a phone that is away) only when QT_LOGGING_RULES asks.
    QLoggingCategory::setFilterRules(QStringLiteral("velan.*.debug=false\nverrin.*.debug=false"));
    setUpApplication();
    // A second start hands over to the running one before it builds, let alone shows, a window.
    if (handOverToRunning()) return 0;
    // Calls run on the program's engine, opened and made when the first call needs it.
    provideCallEngine();

    int code = 0;
    {
        MainWindow window;
        window.show();
        code = app.exec();
    }
    // Players closed on the way out go now, while the application lives: a queued call can hold the
    // last reference to a media pipeline, and freeing that while Qt tears its event queue down deadlocks.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return code;
}

}  // namespace velan::host
