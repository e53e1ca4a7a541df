// For scripts/bench: the program's own start (as runner/main.cpp makes it) with a probe that
// prints, on the monotonic clock, what the screen shows and what the UI thread went through:
//
//   content <ns>                         the first frame on screen
//   rows <ns> <rows>                     the first frame on screen with rows in the conversation list
//   rest <ns> cpu <ns> stall <ns> rss <kB>
//                                        once the list holds VELAN_BENCH_ROWS rows, the last frame or
//                                        the end of the last tenth of a second in which the UI thread
//                                        worked (over 30 ms of its CPU time) before a second with
//                                        neither; the process's CPU time then; the longest stall of the
//                                        UI thread from the first frame on, seen by a timer asking for a
//                                        turn every millisecond
//
// Then it waits on its input, a command a line, each answered when the screen is quiet again:
//
//   threads <n>   opens the first n conversations one after another, as a press on each row does,
//                 then presses Escape                                       -> "threads <n>"
//   scroll <n> [stall]
//                 n wheel steps down the list, one a frame      -> "scrolled frames <n> cpu <ns> stall <ns>";
//                 the stall is watched only when asked, as the watching costs CPU time of its own
//   quit          ends the program as a quit does
//
// Once at rest the probe asks for no turn of its own, so the idle process is the program's.

#include "../start/start_probe.h"

#include "desktop_run.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <ctime>
#include <unistd.h>

namespace velan::bench {

class EndToEndProbe : public QObject {
public:
    explicit EndToEndProbe(ScreenFramesApplication& app)
        : m_app(app), m_rowsWhole(qEnvironmentVariableIntValue("VELAN_BENCH_ROWS")),
          m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        app.onFrame = [this](qint64 at) { frame(at); };
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, &EndToEndProbe::tick);
        m_tick.start();
        m_quiet.setSingleShot(true);
        connect(&m_quiet, &QTimer::timeout, this, [this] { std::exchange(m_whenQuiet, nullptr)(); });
        m_wheel.setInterval(16);
        connect(&m_wheel, &QTimer::timeout, this, &EndToEndProbe::wheel);
        connect(&m_input, &QSocketNotifier::activated, this, &EndToEndProbe::read);
    }
    ~EndToEndProbe() override { m_app.onFrame = nullptr; }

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

    void frame(qint64 at)
    {
        ++m_frames;
        active(at);
        if (!m_content) {
            m_content = true;
            m_lastTick = at;
            say("content " + QByteArray::number(at));
        }
        if (m_atRest) return;
        const int rows = shownRows();
        if (rows > 0 && !m_rowsShown) {
            m_rowsShown = true;
            say("rows " + QByteArray::number(at) + ' ' + QByteArray::number(rows));
        }
        if (rows >= m_rowsWhole && m_rowsShown && !m_whenQuiet) afterQuiet(1000, [this] { rest(); });
    }

    void rest()
    {
        m_atRest = true;
        m_tick.stop();
        say("rest " + QByteArray::number(m_lastActive) + " cpu " + QByteArray::number(m_cpuAtLastActive) + " stall "
            + QByteArray::number(m_stall) + " rss " + QByteArray::number(residentKb()));
    }

    void tick()
    {
        const qint64 now = monotonicNs();
        if (m_content) m_stall = std::max(m_stall, now - m_lastTick - 1'000'000);
        m_lastTick = now;
        // Work is a tenth of a second in which the UI thread ran for over 30 ms: far above the
        // probe's own turns and the odd interrupt counted to the thread.
        if (now - m_windowStart < 100'000'000) return;
        const qint64 worked = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        if (worked - m_workedBefore > 30'000'000) active(now);
        m_windowStart = now;
        m_workedBefore = worked;
    }

    // A frame, or work on the UI thread: the screen is not quiet yet.
    void active(qint64 at)
    {
        m_lastActive = at;
        m_cpuAtLastActive = cpuNs();
        if (m_whenQuiet) m_quiet.start();
    }

    // Runs `then` once neither a frame nor work on the UI thread came for `ms`.
    void afterQuiet(int ms, std::function<void()> then)
    {
        m_whenQuiet = std::move(then);
        m_quiet.start(ms);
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
        m_steps = steps;
        m_stall = 0;
        m_lastTick = monotonicNs();
        if (stalls) m_tick.start();
        m_framesBefore = m_frames;
        m_cpuBefore = cpuNs();
        m_wheel.start();
    }

    void wheel()
    {
        if (m_steps-- <= 0 || !list()) {
            m_wheel.stop();
            afterQuiet(300, [this] {
                m_tick.stop();
                say("scrolled frames " + QByteArray::number(m_frames - m_framesBefore) + " cpu "
                    + QByteArray::number(m_cpuAtLastActive - m_cpuBefore) + " stall " + QByteArray::number(m_stall));
            });
            return;
        }
        QWidget* viewport = list()->viewport();
        const QPointF at = QRectF(viewport->rect()).center();
        QCoreApplication::postEvent(viewport, new QWheelEvent(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    }

    ScreenFramesApplication& m_app;
    const int m_rowsWhole;
    QSocketNotifier m_input;
    QTimer m_tick;
    QTimer m_quiet;
    QTimer m_wheel;
    std::function<void()> m_whenQuiet;
    QPointer<QAbstractScrollArea> m_list;
    bool m_content = false;
    bool m_rowsShown = false;
    bool m_atRest = false;
    qint64 m_lastTick = 0;
    qint64 m_stall = 0;
    qint64 m_frames = 0;
    qint64 m_windowStart = 0;
    qint64 m_workedBefore = 0;
    qint64 m_lastActive = 0;
    qint64 m_cpuAtLastActive = 0;
    qint64 m_framesBefore = 0;
    qint64 m_cpuBefore = 0;
    int m_steps = 0;
};

}  // namespace velan::bench

int main(int argc, char** argv)
{
    velan::bench::ScreenFramesApplication app(argc, argv);
    velan::bench::EndToEndProbe probe(app);
    return velan::host::runDesktop(app);
}
