// For scripts/bench: the program's own start (as runner/main.cpp makes it) with a probe that
// prints, on the monotonic clock, what the screen shows and what the UI thread went through:
//
//   content <ns>                         the first frame on screen
//   rows <ns> <rows>                     the first frame on screen with rows in the conversation list
//   rest <ns> cpu <ns> stall <ns> rss <kB> list <ns> rows <n> stallat <ns> rowsstall <ns>
//                                        once told "served" (the phone answered the list's last page),
//                                        the last frame that changed what the window shows, or the end
//                                        of the last tenth of a second in which the program worked (its
//                                        UI thread or the whole process over 30 ms of CPU time), before
//                                        two seconds with neither; the process's CPU time then (the
//                                        probe's own reading of frames left out); the longest stall of
//                                        the UI thread from the event loop's first turn on, seen by a
//                                        timer asking for a turn every millisecond, and when it began;
//                                        the frame after which the list's area no longer changed; the
//                                        rows the list shows; the longest stall from the first frame
//                                        with rows on, which the window's own start leaves out
//
// A frame changed what the window shows when its pixels (every other line of them, as the window
// system was handed them) differ from the frame before.
//
// Then it waits on its input, a command a line, each answered when the screen is quiet again:
//
//   threads <n>   opens the first n conversations one after another, as a press on each row does,
//                 then presses Escape                                       -> "threads <n>"
//   scroll <n> [stall]
//                 n wheel notches down the list, sent through the window system one every 60th of
//                 a second          -> "scrolled frames <n> cpu <ns> stall <ns> dropped <n> unpainted <n>":
//                 frames on screen, CPU time, longest stall; the 60ths of a second from the first
//                 notch to a 60th after the last in which no frame reached the screen, and the notches
//                 after which no frame came before the next; the stall is watched only when asked,
//                 as the watching costs CPU time of its own
//   quit          ends the program as a quit does
//
// Once at rest the probe asks for no turn of its own, so the idle process is the program's.

#include "../start/start_probe.h"
#include "x_wheel.h"

#include "desktop_run.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace velan::bench {

constexpr qint64 kFrameNs = 16'666'667;

class EndToEndProbe : public QObject {
public:
    explicit EndToEndProbe(ScreenFramesApplication& app) : m_app(app), m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        app.onFrame = [this](qint64 at) { frame(at); };
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, &EndToEndProbe::tick);
        m_tick.start();
        m_quiet.setSingleShot(true);
        connect(&m_quiet, &QTimer::timeout, this, [this] { std::exchange(m_whenQuiet, nullptr)(); });
        connect(&m_input, &QSocketNotifier::activated, this, &EndToEndProbe::read);
    }
    ~EndToEndProbe() override
    {
        m_app.onFrame = nullptr;
        if (m_wheel.joinable()) m_wheel.join();
    }

private:
    static qint64 cpuNs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    static void say(const QByteArray& line)
    {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // A hash of every other line of a part of the window as shown.
    static size_t shownHash(const QImage& image, const QRect& part)
    {
        size_t h = 0;
        const QRect r = part.intersected(image.rect());
        const int bytes = r.width() * image.depth() / 8;
        for (int y = r.top(); y <= r.bottom(); y += 2)
            h = qHashBits(image.constScanLine(y) + r.left() * image.depth() / 8, size_t(bytes), h);
        return h;
    }

    void frame(qint64 at)
    {
        const qint64 probeBefore = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        ++m_frames;
        if (m_scrolling) m_scrollFrames.append(at);
        if (!m_content) {
            m_content = true;
            say("content " + QByteArray::number(at));
        }
        // Whether this frame changed what the window, and the list's area, show.
        bool changed = true;
        if (const QImage* image = shownImage(mainWindow())) {
            const size_t whole = shownHash(*image, image->rect());
            changed = whole != m_shownHash;
            m_shownHash = whole;
            if (changed && list() && list()->isVisible()) {
                const size_t area = shownHash(*image, shownRect(list()->viewport(), *image));
                if (area != m_listHash && !m_atRest) m_listChanged = at;
                m_listHash = area;
            }
        }
        if (changed) active(at);
        if (!m_atRest) {
            const int rows = shownRows();
            if (rows > 0 && !m_rowsShown) {
                m_rowsShown = true;
                say("rows " + QByteArray::number(at) + ' ' + QByteArray::number(rows));
            }
        }
        m_probeNs += cpuNs(CLOCK_THREAD_CPUTIME_ID) - probeBefore;
        mayRest();
    }

    void mayRest()
    {
        if (!m_atRest && m_served && m_rowsShown && !m_whenQuiet) afterQuiet(2000, [this] { rest(); });
    }

    void rest()
    {
        m_atRest = true;
        m_tick.stop();
        say("rest " + QByteArray::number(m_lastActive) + " cpu " + QByteArray::number(m_cpuAtLastActive) + " stall "
            + QByteArray::number(m_stall) + " rss " + QByteArray::number(residentKb()) + " list "
            + QByteArray::number(m_listChanged) + " rows " + QByteArray::number(shownRows()) + " stallat "
            + QByteArray::number(m_stallAt) + " rowsstall " + QByteArray::number(m_rowsStall));
    }

    void tick()
    {
        const qint64 now = monotonicNs();
        if (m_lastTick && now - m_lastTick - 1'000'000 > m_stall) {
            m_stall = now - m_lastTick - 1'000'000;
            m_stallAt = m_lastTick;
        }
        if (m_rowsShown && m_lastTick && now - m_lastTick - 1'000'000 > m_rowsStall)
            m_rowsStall = now - m_lastTick - 1'000'000;
        m_lastTick = now;
        // Work is a tenth of a second in which the UI thread, or the whole process, ran for over
        // 30 ms: far above the probe's own turns and the odd interrupt counted to the thread.
        if (now - m_windowStart < 100'000'000) return;
        const qint64 worked = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        const qint64 process = cpuNs() - m_probeNs;
        if (worked - m_workedBefore > 30'000'000 || process - m_processBefore > 30'000'000) active(now);
        m_windowStart = now;
        m_workedBefore = worked;
        m_processBefore = process;
    }

    // A changed frame, or work: the screen is not quiet yet.
    void active(qint64 at)
    {
        m_lastActive = at;
        m_cpuAtLastActive = cpuNs() - m_probeNs;
        if (m_whenQuiet) m_quiet.start();
    }

    // Runs `then` once neither a changed frame nor work came for `ms`.
    void afterQuiet(int ms, std::function<void()> then)
    {
        m_whenQuiet = std::move(then);
        m_quiet.start(ms);
    }

    // The program's window: the largest one shown.
    static QWidget* mainWindow()
    {
        QWidget* found = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && (!found || top->width() * top->height() > found->width() * found->height()))
                found = top;
        return found;
    }

    // The conversation list's readable rows, as assistive tools read them.
    QAbstractScrollArea* list()
    {
        if (!m_list) {
            for (QWidget* top : QApplication::topLevelWidgets())
                for (auto* area : top->findChildren<QAbstractScrollArea*>())
                    if (qstrcmp(area->metaObject()->className(), "velan::ConversationListView") == 0) m_list = area;
        }
        return m_list;
    }

    QAccessibleInterface* listNode()
    {
        QAccessibleInterface* node = list() ? QAccessible::queryAccessibleInterface(list()) : nullptr;
        return node && node->role() == QAccessible::List ? node : nullptr;
    }

    int shownRows()
    {
        QAccessibleInterface* node = listNode();
        return node && list()->isVisible() ? node->childCount() : 0;
    }

    void read()
    {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            m_input.setEnabled(false);
            return;
        }
        for (const QByteArray& line : QByteArray(buffer, got).split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            const int n = words.value(1).toInt();
            if (words[0] == "served") {
                m_served = true;
                mayRest();
            }
            if (words[0] == "threads") openThreads(0, n);
            if (words[0] == "scroll") scroll(n, words.value(2) == "stall");
            if (words[0] == "quit") QCoreApplication::quit();
        }
    }

    void openThreads(int next, int count)
    {
        QAccessibleInterface* node = listNode();
        QAccessibleInterface* row = node && next < count ? node->child(next) : nullptr;
        if (row && row->actionInterface()) {
            row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            afterQuiet(300, [this, next, count] { openThreads(next + 1, count); });
            return;
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : list()->window();
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
        afterQuiet(300, [next] { say("threads " + QByteArray::number(next)); });
    }

    void scroll(int steps, bool stalls)
    {
        if (!list() || m_wheel.joinable()) {
            say("scrolled frames 0 cpu 0 stall 0 dropped 0 unpainted 0");
            return;
        }
        m_stall = 0;
        m_lastTick = 0;
        if (stalls) m_tick.start();
        m_scrollFrames.clear();
        m_scrolling = true;
        m_probeNs = 0;
        m_cpuBefore = cpuNs();
        m_cpuAtLastActive = m_cpuBefore;
        QWidget* viewport = list()->viewport();
        const QPoint at = viewport->mapToGlobal(viewport->rect().center());
        QPointer<EndToEndProbe> self(this);
        m_wheel = std::thread([self, at, steps] {
            QList<qint64> sent = wheelDownThroughX(at.x(), at.y(), steps, kFrameNs);
            QMetaObject::invokeMethod(qApp, [self, sent = std::move(sent)] {
                if (self) self->wheelDone(sent);
            });
        });
    }

    void wheelDone(const QList<qint64>& sent)
    {
        m_wheel.join();
        afterQuiet(300, [this, sent] {
            m_tick.stop();
            m_scrolling = false;
            qint64 dropped = 0, unpainted = 0;
            if (!sent.isEmpty()) {
                // Each 60th of a second from the first notch to a 60th after the last without a frame.
                for (qint64 slot = sent.first(); slot < sent.last() + kFrameNs; slot += kFrameNs) {
                    const bool framed = std::any_of(m_scrollFrames.begin(), m_scrollFrames.end(),
                                                    [&](qint64 f) { return f > slot && f <= slot + kFrameNs; });
                    if (!framed) ++dropped;
                }
                for (qsizetype i = 0; i < sent.size(); ++i) {
                    const qint64 until = i + 1 < sent.size() ? sent.at(i + 1) : sent.at(i) + kFrameNs;
                    const bool framed = std::any_of(m_scrollFrames.begin(), m_scrollFrames.end(),
                                                    [&](qint64 f) { return f > sent.at(i) && f <= until; });
                    if (!framed) ++unpainted;
                }
            }
            say("scrolled frames " + QByteArray::number(m_scrollFrames.size()) + " cpu "
                + QByteArray::number(m_cpuAtLastActive - m_cpuBefore) + " stall " + QByteArray::number(m_stall)
                + " dropped " + QByteArray::number(dropped) + " unpainted " + QByteArray::number(unpainted)
                + (sent.isEmpty() ? " unsent" : ""));
        });
    }

    ScreenFramesApplication& m_app;
    QSocketNotifier m_input;
    QTimer m_tick;
    QTimer m_quiet;
    std::function<void()> m_whenQuiet;
    QPointer<QAbstractScrollArea> m_list;
    std::thread m_wheel;
    bool m_content = false;
    bool m_rowsShown = false;
    bool m_served = false;
    bool m_atRest = false;
    bool m_scrolling = false;
    size_t m_shownHash = 0;
    size_t m_listHash = 0;
    qint64 m_listChanged = 0;
    qint64 m_lastTick = 0;
    qint64 m_stall = 0;
    qint64 m_stallAt = 0;
    qint64 m_rowsStall = 0;
    qint64 m_frames = 0;
    qint64 m_windowStart = 0;
    qint64 m_workedBefore = 0;
    qint64 m_processBefore = 0;
    qint64 m_probeNs = 0;
    qint64 m_lastActive = 0;
    qint64 m_cpuAtLastActive = 0;
    qint64 m_cpuBefore = 0;
    QList<qint64> m_scrollFrames;
};

}  // namespace velan::bench

int main(int argc, char** argv)
{
    velan::bench::ScreenFramesApplication app(argc, argv);
    velan::bench::EndToEndProbe probe(app);
    return velan::host::runDesktop(app);
}
