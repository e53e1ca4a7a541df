#pragma once
// For scripts/bench: the application object of a program under measure, which sees each frame
// reach the screen, not only its paint: once Qt has painted a window and handed its pixels to
// the window system, a round trip to the X server returns only after the server has put them
// into its framebuffer. (Offscreen there is no server, and the frame counts once painted.)
//
// StartProbe prints "shown <ns>" (the monotonic clock) when the first frame that shows the
// window's content is on screen (each of the parts it is given drawn: more than one colour in
// its place, not a flat fill) and, once start-up has settled
// (VELAN_BENCH_SETTLE_MS, 1500 by default), "rss <kB>" with its resident memory, then ends the
// program.

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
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

// What the window system was last handed of a top-level widget's window: the raster backing
// store's image, in device pixels; none when it is not an image.
inline const QImage* shownImage(QWidget* top)
{
    QBackingStore* store = top ? top->backingStore() : nullptr;
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
}

// A widget's part of the window as last shown, in device pixels.
inline QRect shownRect(QWidget* widget, const QImage& image)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect logical(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)))
        .intersected(image.rect());
}

// Whether a shown widget's part of the window holds more than one colour: drawn, not a flat fill.
inline bool drawnOnScreen(QWidget* widget)
{
    if (!widget || !widget->isVisible()) return false;
    const QImage* image = shownImage(widget->window());
    if (!image || image->depth() != 32) return false;
    const QRect r = shownRect(widget, *image);
    if (r.isEmpty()) return false;
    const QRgb first = reinterpret_cast<const QRgb*>(image->constScanLine(r.top()))[r.left()];
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image->constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (line[x] != first) return true;
    }
    return false;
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
    // `content`: the widgets the first window is not shown without; none yet while it gives none.
    StartProbe(ScreenFramesApplication& app, std::function<QList<QWidget*>()> content)
    {
        app.onFrame = [this, content = std::move(content)](qint64 at) {
            if (m_shown) return;
            const QList<QWidget*> parts = content();
            if (parts.isEmpty() || !std::all_of(parts.begin(), parts.end(), drawnOnScreen)) return;
            m_shown = true;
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
