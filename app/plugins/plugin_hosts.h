#pragma once
// What the list's and the thread's plugin hosts do alike: the two SMS calls they
// make, toasts and the clipboard while their screen is shown, the modal sheet of
// `present`, and running an action so that its failure stays with the plugins.

#include "plugins/plugin_host.h"
#include "plugins/plugin_registry.h"

#include <QPointer>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

class QWidget;

namespace velan {

// The two SMS calls of the plugin hosts.
struct SmsEffects {
    QCoro::Task<> markRead(qint64 thread) const;
    // "deleteThreads" with that one thread.
    QCoro::Task<> deleteThread(qint64 thread) const;
};

// A toast above `context` while it exists; nothing once it is gone.
void pluginSay(const QPointer<QWidget>& context, const QString& text);
// The clipboard gets `text`, marked secret for clipboard managers, then `pluginSay(said)`.
void pluginCopy(const QPointer<QWidget>& context, const QString& text, const QString& said);
// While `context` exists: the built page over the whole window on the root navigator,
// behind a dimming barrier that a press does not close, sliding up from the bottom.
void presentPluginSheet(const QPointer<QWidget>& context, PluginHost::Builder builder);

// Timings of the plugins' sheet.
inline constexpr qint64 kPluginSheetEnterMs = 220;
inline constexpr qint64 kPluginSheetExitMs = 180;

// Runs the action with `host` on its own; the action and the host live until it has
// finished, and a failure is logged, never thrown into the event loop.
void runPluginAction(const BoundAction& action, std::shared_ptr<PluginHost> host);

}  // namespace velan
