/*
 * Carries out what plugin hosts ask for on a screen and runs plugin actions on their own. Screen
 * effects take a guarded widget and do nothing to a screen that is gone. Exceptions from plugin
 * code, from a sheet's builder as from an action, are caught here and end as a line in the plugin
 * log.
 */
#include "plugins/plugin_hosts.h"

#include "core/sms.h"
#include "plugins/plugins_log.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/navigator.h"
#include "velan/future.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>
#include <algorithm>

namespace velan {

namespace {

// The parameters are taken by value so that the coroutine's frame owns them. An action may itself
// be a coroutine that reads its captures after a suspension, so the function object and the host
// must last until it ends.
QCoro::Task<> hostsRunAction(BoundAction bound, std::shared_ptr<PluginHost> host)
{
    try {
        // An empty function would throw when called, so an action without one ends quietly.
        if (bound.action.run) {
            auto task = bound.action.run(host);
            co_await std::move(task);
        }
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "an action failed:"
                                       << PluginRegistry::failureLine(*bound.plugin, std::current_exception());
    }
}

RoutePose hostsSheetPose(double value, bool, const QWidget* page)
{
    // Opening and closing run along the same curve.
    const double t = easeOutCubic().transform(std::clamp(value, 0.0, 1.0));
    // At 0 the page lies its full height below its place, at 1 it is in place. Without a page the
    // offset is zero.
    return RoutePose{QPointF(0, (1 - t) * (page ? page->height() : 0)), 1};
}

}  // namespace

QCoro::Task<> SmsEffects::markRead(qint64 thread) const
{
    return Sms::instance().markRead(thread);
}

QCoro::Task<> SmsEffects::deleteThread(qint64 thread) const
{
    return Sms::instance().deleteThreads(QList<qint64>{thread});
}

void pluginSay(const QPointer<QWidget>& context, const QString& text)
{
    if (!context) return;
    try {
        toast(context, text);
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "a plugin's toast could not be shown:" << errorText(std::current_exception());
    }
}

void pluginCopy(const QPointer<QWidget>& context, const QString& text, const QString& said)
{
    // The copy does not need the screen; only the toast after it does.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        auto* data = new QMimeData;
        data->setText(text);
        // What plugins copy are sign-in codes: clipboard managers keep no copy of them.
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        // The clipboard takes ownership of the data, so it is not deleted here.
        clipboard->setMimeData(data);
    }
    pluginSay(context, said);
}

void presentPluginSheet(const QPointer<QWidget>& context, PluginHost::Builder builder)
{
    if (!context || !builder) return;
    Navigator* root = Navigator::rootOf(context);
    if (!root) {
        qCWarning(lcPlugins) << "a plugin's sheet has no navigator to open on";
        return;
    }
    RouteOptions options;
    options.opaque = false;
    // The colour is read with its alpha: 0x66 is 102 of 255, black at 40 percent.
    options.barrier = QColor::fromRgba(0x66000000);
    options.barrierDismissible = false;
    options.enterMs = kPluginSheetEnterMs;
    options.exitMs = kPluginSheetExitMs;
    options.transition = hostsSheetPose;
    options.name = QStringLiteral("plugin-sheet");
    // Shared because the builder's closure moves into the route, while this function still has to
    // read the result.
    auto failed = std::make_shared<bool>(false);
    auto* route = new Route(
        [builder = std::move(builder), failed](QWidget* host) -> QWidget* {
            try {
                if (QWidget* page = builder(host)) return page;
            } catch (...) {
                qCWarning(lcPlugins).noquote() << "a plugin's sheet could not be built:"
                                               << errorText(std::current_exception());
            }
            *failed = true;
            return nullptr;
        },
        std::move(options));
    root->push(route);  // its result is not awaited
    // Read right after the push, so it catches a builder that ran and failed during it.
    if (*failed) root->removeRoute(route);  // no empty sheet behind a barrier
}

void runPluginAction(const BoundAction& action, std::shared_ptr<PluginHost> host)
{
    // The failure line dereferences the plugin, so an action without one is not started.
    if (!action.plugin) return;
    spawn(hostsRunAction(action, std::move(host)));
}

}  // namespace velan
