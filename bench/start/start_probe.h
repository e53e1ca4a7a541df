#pragma once
// For scripts/bench: the application object of a program under measure, which sees each frame
// reach the screen, not only its paint: once Qt has painted a window and handed its pixels to
// the window system, a round trip to the X server returns only after the server has put them
// into its framebuffer. (Offscreen there is no server, and the frame counts once painted.)
//
// StartProbe prints "shown <ns>" (the monotonic clock) when the first frame is on screen and,
// once start-up has settled (VELAN_BENCH_SETTLE_MS, 1500 by default), "rss <kB>" with its
// resident memory, then ends the program.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <xcb/xcb.h>

namespace velan::bench {

inline qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline long long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

class ScreenFramesApplication : public QApplication {
public:
    using QApplication::QApplication;

    // Called with the moment each frame is on screen.
    std::function<void(qint64)> onFrame;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint) m_painted = true;
        const bool done = QApplication::notify(receiver, event);
        // A window's repaint runs inside one of these two; a nested one stamps its own frame first.
        if ((type == QEvent::UpdateRequest || type == QEvent::Expose) && std::exchange(m_painted, false) && onFrame) {
            auto* x11 = nativeInterface<QNativeInterface::QX11Application>();
            if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            onFrame(monotonicNs());
        }
        return done;
    }

private:
    bool m_painted = false;
};

class StartProbe {
public:
    explicit StartProbe(ScreenFramesApplication& app)
    {
        app.onFrame = [this](qint64 at) {
            if (std::exchange(m_shown, true)) return;
            std::printf("shown %lld\n", static_cast<long long>(at));
            std::fflush(stdout);
            bool ok = false;
            const int settle = qEnvironmentVariableIntValue("VELAN_BENCH_SETTLE_MS", &ok);
            QTimer::singleShot(ok ? settle : 1500, qApp, [] {
                std::printf("rss %lld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        };
    }

private:
    bool m_shown = false;
};

}  // namespace velan::bench
