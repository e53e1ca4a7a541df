#pragma once
// What the settings screens do around a call to the phone or the network: a
// toast only while the screen that asked is still shown, a failure nobody is
// shown written to the log, and a call whose failure is only logged.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace velan {

// Toasts `text` above `context` while it is still shown; with nowhere to show it, logs that.
void toastWhileShown(const QPointer<QWidget>& context, const QString& text, bool danger = false);
// Logs the failure being handled, after what was being done.
void logFailed(const char* what);
// Runs `run`; a failure is logged after `what`.
QCoro::Task<> runLogged(std::function<QCoro::Task<>()> run, const char* what);

}  // namespace velan
