/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary quit of the Qt event loop: the handler writes
 * one byte into a socket pair, and a notifier on the other end empties it and calls quit.
 */
#include "termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velan::host {

namespace {
int wakeFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the loop picks it up.
    [[maybe_unused]] const auto n = ::write(wakeFds[0], &byte, 1);
}
}  // namespace

void quitOnTerminationSignals()
{
    if (wakeFds[0] >= 0) return;
    // Neither end blocks: a full buffer cannot stall the handler, and the draining loop ends once
    // nothing is left.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) return;
    auto* notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buffer[16];
        while (::read(wakeFds[1], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace velan::host
