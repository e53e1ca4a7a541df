#pragma once
// What the shell shows and where: the page open in the pane, the list on the
// side column (the conversations, the archived list or the settings list), the
// pill's current item, and the operations screens call to open and close things.
// The shell widget (app_shell.h) lays it out and redraws on `changed`.

#include "components/menu.h"
#include "core/model.h"
#include "shell/ui/navigator.h"
#include "velan/future.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace velan {

class AppShell;

// A whole number that tells its listeners when it changes.
class ObservableCount : public QObject {
    Q_OBJECT
public:
    int value() const { return m_value; }
    void setValue(int value);
    void raise() { setValue(m_value + 1); }

Q_SIGNALS:
    void changed(int value);

private:
    int m_value = 0;
};

// A text, or none, that tells its listeners when it changes.
class ObservableText : public QObject {
    Q_OBJECT
public:
    const std::optional<QString>& value() const { return m_value; }
    void setValue(const std::optional<QString>& value);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_value;
};

using PaneBuild = std::function<QWidget*(QWidget* parent)>;

// A view to open in the pane: its key names it (a page of another key replaces it).
// Without a build (no screen registered for it) nothing opens.
struct PaneView {
    QString key;
    PaneBuild build;
};

struct ShowOptions {
    std::optional<QString> section;  // the settings section it shows
    std::optional<QString> showing;  // "new", "contacts", "voice", "settings"; none for a thread
    std::optional<qint64> thread;
};

class AppShellState : public QObject {
    Q_OBJECT
public:
    // Pane pages and the settings list come in over 260 ms and leave over 220 ms.
    static constexpr qint64 kArrivalMs = 260;
    static constexpr qint64 kLeavingMs = 220;
    // The archived list fades in over 160 ms and out over 120 ms.
    static constexpr qint64 kArchiveInMs = 160;
    static constexpr qint64 kArchiveOutMs = 120;
    // "Mark all as read" reads the archive a page at a time, up to this many pages.
    static constexpr int kArchivePagesAtMost = 200;

    ~AppShellState() override;

    AppShell* shell() const { return m_shell; }
    Navigator* sideNavigator() const { return m_side; }
    Navigator* paneNavigator() const { return m_pane; }

    Route* paneRoute() const { return m_paneRoute; }
    std::optional<qint64> paneThread() const { return m_paneThread; }
    const std::optional<QString>& showing() const { return m_showing; }
    Route* archiveRoute() const { return m_archiveRoute; }
    Route* settingsRoute() const { return m_settingsRoute; }
    // The settings section shown in the pane; the settings list marks its row.
    ObservableText& sectionShown() { return m_sectionShown; }
    // The count on the pill's Archive item; the conversation list writes it.
    ObservableCount& archiveBadge() { return m_archiveBadge; }
    // Raised when a pane page replaces another or closes, and when the archive was
    // marked read.
    ObservableCount& paneTurns() { return m_paneTurns; }
    // Raised when the archive was marked read: the conversation list reads itself again on it.
    // Only that: a thread opened or closed in the pane changes nothing the list shows.
    ObservableCount& reloads() { return m_reloads; }
    bool wide() const { return m_wide; }
    bool paneCanPop() const { return m_paneCanPop; }
    bool sideCanPop() const { return m_sideCanPop; }
    // How far the pill is shrunk, and its scale: on this program it always stands small.
    double pillTarget() const { return 1; }
    double pillScale() const { return 0.8; }
    // The pill's current item.
    QString currentItem() const;

    // The pill's action by item key: "new", "messages", "contacts", "archive", "settings", "voice".
    void go(const QString& key, bool selectAll = false);
    // Pushes the settings list on the side column when it is not there, then shows a section.
    void settings(std::optional<QString> section = std::nullopt, std::optional<QString> seek = std::nullopt);
    // Opens `view` in the pane, replacing whatever the pane showed.
    void show(PaneView view, ShowOptions options = {});
    void openThread(qint64 thread, QList<Person> people, std::optional<QString> draft = std::nullopt);
    void compose(std::optional<QString> body = std::nullopt);
    void contacts();
    // Back to the conversation list in the side column.
    void home();
    // Back to the pane's base.
    void close();
    // A settings section left the list: its page closes.
    void settingsGone();

    // The menus of the pill's Settings and Archive items, built afresh at each opening.
    QList<verrin::VerrinMenuEntry> settingsMenu(QWidget* context);
    QList<verrin::VerrinMenuEntry> archiveMenu();
    // "Mark all as read": every unread archived conversation, with a toast of the outcome.
    Future<void> markArchiveRead();

    // A back request that the shell held: one step back in the right column.
    void back();
    // A toast above the shell, in the danger tone or the neutral one.
    void toast(const QString& text, bool danger);

    // The key of a thread screen: "thread-", the id, "-" and a hash of the draft (empty without one).
    static QString threadKey(qint64 thread, const std::optional<QString>& draft);

Q_SIGNALS:
    // Something the layout depends on changed.
    void changed();

private:
    friend class AppShell;
    friend class ShellRouteWatch;
    explicit AppShellState(AppShell* shell);

    Route* paneRouteFor(PaneView view);
    Route* settingsListRoute();
    Route* archivedListRoute(bool selectAll);
    void popped(Navigator* navigator, Route* route);
    void navigated();
    bool ready() const;

    QPointer<AppShell> m_shell;
    QPointer<Navigator> m_side;
    QPointer<Navigator> m_pane;
    QPointer<Route> m_paneRoute;
    std::optional<qint64> m_paneThread;
    std::optional<QString> m_showing;
    QPointer<Route> m_archiveRoute;
    QPointer<Route> m_settingsRoute;
    ObservableText m_sectionShown;
    ObservableCount m_archiveBadge;
    ObservableCount m_paneTurns;
    ObservableCount m_reloads;
    bool m_wide = false;
    bool m_paneCanPop = false;
    bool m_sideCanPop = false;
    int m_composed = 0;
};

// Hears the pops of both navigators for the state.
class ShellRouteWatch : public RouteObserver {
public:
    ShellRouteWatch(AppShellState* state, Navigator* navigator) : m_state(state), m_navigator(navigator) {}
    void didPop(Route* route, Route*) override
    {
        if (m_state) m_state->popped(m_navigator, route);
    }

private:
    QPointer<AppShellState> m_state;
    Navigator* m_navigator;
};

}  // namespace velan
