/*
 * Pumps the Qt event loop by hand from inside a test, either until a condition holds or for a
 * fixed number of rounds.
 */
#include "run_task.h"

namespace velan::test {

void waitUntil(const std::function<bool()>& done, int ms, const char* what)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        // Checked after done(), so a condition met in the last round still counts.
        if (deadline.hasExpired()) throw TimedOut(std::string("timed out waiting for ") + what);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

void drainEvents(int rounds)
{
    // Work delivered in one round may post more for the next.
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace velan::test
