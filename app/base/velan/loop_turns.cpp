#include "velan/loop_turns.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace velan {

Future<void> nextTurn()
{
    Completer<void> turn;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        turn.complete();
        return turn.future();
    }
    // A call posted from a posted call runs in the same pass over the posted events, with nothing
    // else of the loop between, and so does a zero single shot (posted too); a zero timer of its own
    // comes after the loop's other timers, sockets and input. It measures no time, so a test's clock
    // has nothing to move for it.
    auto* timer = new QTimer(app);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, turn]() mutable {
        timer->deleteLater();
        turn.completeNow();
    });
    timer->start(0);
    return turn.future();
}

}  // namespace velan

namespace velan::detail {

namespace {
struct Turns {
    quint64 turn = 0;
    QPointer<QAbstractEventDispatcher> counting;
};
}  // namespace

quint64 loopTurn()
{
    thread_local Turns turns;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return 0;
    if (turns.counting != dispatcher) {
        // Each pass of the loop ends (or, when it does not wait, begins) with "awake".
        turns.counting = dispatcher;
        ++turns.turn;
        Turns* counted = &turns;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [counted] { ++counted->turn; });
    }
    return turns.turn;
}

}  // namespace velan::detail
