#pragma once
// The frame that places every screen. The side column holds the conversation
// list on its own navigator (the archived list or the settings list goes on top
// of it) with the navigation pill under it; the pane holds whatever is opened on
// a second navigator above its base. From 640 wide the two stand side by side
// with a rule between them; below that the pane lies over the side column and
// its pages slide in from the right.
//
// Screens reach the shell's state with `AppShell::maybeOf(widget)` and open and
// close things through its operations:
//
//     if (AppShellState* shell = AppShell::maybeOf(this)) shell->openThread(id, people);

#include "components/menu.h"
#include "core/model.h"
#include "motion/motion.h"
#include "shell/ui/navigator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace velan {

class AppShell;
class NavPill;
class ShellRouteWatch;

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

// A view to open in the pane: its key names it (a page of another key replaces it).
struct PaneView {
    QString key;
    std::function<QWidget*(QWidget* parent)> build;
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
    // marked read; the conversation list reloads on it.
    ObservableCount& paneTurns() { return m_paneTurns; }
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
    bool m_wide = false;
    bool m_paneCanPop = false;
    bool m_sideCanPop = false;
    int m_composed = 0;
};

class AppShell : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The status line the conversation list shows under its search field.
        QWidget* status = nullptr;
        // What the wide pane shows while nothing is open; none: the shell's own empty pane.
        std::function<QWidget*(QWidget* parent)> empty;
        // Given to the pane navigator.
        QList<RouteObserver*> observers;
    };

    static constexpr double kWideFrom = 640;

    explicit AppShell(Options options, QWidget* parent = nullptr);
    ~AppShell() override;

    AppShellState* state() const { return m_state; }
    QWidget* status() const { return m_status; }
    // A new status line (or none); the old one is the caller's to drop.
    void setStatus(QWidget* status);

    // The state of the nearest shell, or none.
    static AppShellState* maybeOf(const QWidget* context);
    // The layout; false outside a shell. The caller hears when it changes.
    static bool wideOf(QWidget* context);
    // False in every layout.
    static bool railOf(QWidget* context);
    static QWidget* statusOf(const QWidget* context);
    // The thread of the open pane page, or none.
    static std::optional<qint64> threadOf(QWidget* context);
    // The height the pill takes at the bottom of the side column.
    static double pillRoom(QWidget* context);
    // The side column's width in the wide layout: 0.4 of the width, kept within 320 to 380.
    static double sideWidth(double width);

    // The parts, as laid out.
    QWidget* side() const { return m_sideColumn; }
    QWidget* rule() const { return m_rule; }
    QWidget* paneArea() const { return m_paneArea; }
    NavPill* pill() const { return m_pill; }
    QWidget* pillHolder() const { return m_pillHolder; }
    QWidget* callBanner() const { return m_callBanner; }
    QWidget* ringCard() const { return m_ringCard; }
    // The widget on the pane's base route.
    QWidget* paneBase() const { return m_paneBase; }
    bool sideHidden() const { return m_sideHidden; }

    // The pill fades out over 160 ms while the narrow side column shows the settings list.
    static constexpr qint64 kPillFadeMs = 160;

Q_SIGNALS:
    void statusChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void refreshPill();
    // What the voice controller must tell the user wherever they are, as a danger toast.
    void showNotice(const QString& text);

private:
    friend class AppShellState;
    void rebuild();
    void relayout();
    void placeScope();
    void fadePill(bool hidden);
    void applyPillFade();
    void restyle(const verrin::Tokens& tokens);

    Options m_options;
    QPointer<QWidget> m_status;
    AppShellState* m_state;
    std::unique_ptr<ShellRouteWatch> m_sideWatch;
    std::unique_ptr<ShellRouteWatch> m_paneWatch;
    QWidget* m_sideColumn;
    QWidget* m_rule;
    QWidget* m_paneArea;
    QWidget* m_pillHolder;
    NavPill* m_pill;
    QPointer<QWidget> m_callBanner;
    QPointer<QWidget> m_ringCard;
    QPointer<QWidget> m_paneBase;
    bool m_sideHidden = false;
    bool m_pillFaded = false;
    bool m_built = false;
    bool m_reducedMotion = false;
    bool m_pillItemsMade = false;
    int m_pillArchived = 0;
    int m_pillUnseen = 0;
    verrin::TimedMotion m_pillFade{1};
    verrin::MotionTiming m_fadeTiming;
    QColor m_bg;
    QColor m_ruleColor;
    double m_space2 = 8;
    double m_space3 = 12;
    double m_safeBottom = 0;
    double m_clearance = 94;
    double m_inset = 16;
};

}  // namespace velan
