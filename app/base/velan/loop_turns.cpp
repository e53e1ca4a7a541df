#include "velan/loop_turns.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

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
