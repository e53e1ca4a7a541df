#pragma once
// How a plugin's action acts on the app: through a host made for that one
// plugin and that one run, by the conversation list or by the thread. An action
// never calls the phone itself for list or thread changes.

#include "plugins/plugin_prefs.h"
#include "shell/art/lucide_icon.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace velan {

// A conversation as the list holds it now.
struct ListedThread {
    QString groupId;                // its section's id, or "*other" for none
    std::optional<QDateTime> date;  // of its newest message

    bool operator==(const ListedThread&) const = default;
};

class PluginHost {
public:
    // Builds a sheet's page inside `parent`.
    using Builder = std::function<QWidget*(QWidget* parent)>;

    virtual ~PluginHost() = default;

    // The acting plugin's own preferences.
    virtual PluginPrefs prefs() const = 0;
    // A toast, while the screen is still shown.
    virtual void say(const QString& text) = 0;
    // The clipboard gets `text`, marked secret for clipboard managers (plugins copy
    // sign-in codes), then `say(said)`.
    virtual void copy(const QString& text, const QString& said) = 0;
    virtual QCoro::Task<> markRead(qint64 thread) = 0;
    // Files a conversation in a section, or with none in Messages for good.
    virtual void move(qint64 thread, std::optional<QString> sectionId) = 0;
    // Shows the built page as a modal sheet over the whole window.
    virtual void present(Builder builder) = 0;
    virtual QCoro::Task<> deleteThread(qint64 thread) = 0;
    // Reloads the conversation list, where there is one.
    virtual QCoro::Task<> reload() = 0;
    // Where the list holds `thread` now; none once it has left the list, and none where
    // there is no list. What cannot be undone is checked against it just before.
    virtual std::optional<ListedThread> listed(qint64 thread) const = 0;
};

// An action a plugin offers: a menu entry, a header button, a row's button, link or tap.
struct PluginAction {
    // May be a coroutine: the host keeps the action (and what it captured) until it has finished.
    using Run = std::function<QCoro::Task<>(std::shared_ptr<PluginHost> host)>;

    QString label;
    const LucideIcon* icon = nullptr;
    Run run;
    bool quiet = false;  // a list-header button drawn smaller and fainter
};

}  // namespace velan
