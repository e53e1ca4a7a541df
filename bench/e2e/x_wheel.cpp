/*
 * Plays a paced run of wheel notches over an X connection of its own, opened and closed within the
 * call.
 */
#include "x_wheel.h"

#include "../start/start_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <thread>

namespace velan::bench {

QList<qint64> wheelDownThroughX(int x, int y, int steps, qint64 intervalNs)
{
    QList<qint64> sent;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return sent;
    int event = 0, error = 0, major = 0, minor = 0;
    if (XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        const qint64 start = monotonicNs() + intervalNs;
        // Button 5 is a notch down.
        for (int i = 0; i < steps; ++i) {
            // Due times count from `start`, so one late notch does not shift the rest: at 10 ms, i
            // = 3 is due at start + 30 ms; an overdue one waits 0.
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::max<qint64>(0, start + i * intervalNs - monotonicNs())));
            XTestFakeButtonEvent(display, 5, True, CurrentTime);
            XTestFakeButtonEvent(display, 5, False, CurrentTime);
            XFlush(display);
            sent.append(monotonicNs());
        }
        // Waits until the server has processed the requests before the connection closes.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return sent;
}

}  // namespace velan::bench
