/*
 * Wraps calls so that a screen closed in the meantime gets no toast, and a failure nobody waits
 * for ends in the log instead of leaving the coroutine.
 */
#include "settings/settings_calls.h"

#include "shell/ui/common/toast.h"
#include "shell/ui/shell/shell_log.h"

#include "velan/error.h"
#include "velan/log_line.h"

namespace velan {

void toastWhileShown(const QPointer<QWidget>& context, const QString& text, bool danger)
{
    if (!context || !context->isVisible()) return;
    try {
        toast(context, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::exception& error) {
        logLine(lcShell(), QtDebugMsg, QStringLiteral("a settings toast had nowhere to show: ") + error.what());
    }
}

void logFailed(const char* what)
{
    // Must be called from a catch block, since the error is read from the current exception.
    logLine(lcShell(), QtWarningMsg,
            QString::fromLatin1(what) + QStringLiteral(" failed: ") + errorText(std::current_exception()));
}

QCoro::Task<> runLogged(std::function<QCoro::Task<>()> run, const char* what)
{
    try {
        // `run` is held by value, so its captures live until the wait is over.
        auto running = run();
        co_await std::move(running);
    } catch (...) {
        logFailed(what);
    }
}

}  // namespace velan
