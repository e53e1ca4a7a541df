#pragma once
// The frame that places every screen. The side column holds the conversation
// list on its own navigator (the archived list or the settings list goes on top
// of it) with the navigation pill under it; the pane holds whatever is opened on
// a second navigator above its base. From 640 wide the two stand side by side
// with a rule between them; below that the pane lies over the side column and
// its pages slide in from the right.
//
// Screens reach the shell's state (shell_state.h) with `AppShell::maybeOf(widget)`
// and open and close things through its operations:
//
//     if (AppShellState* shell = AppShell::maybeOf(this)) shell->openThread(id, people);

#include "motion/motion.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/shell_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace velan {

class NavPill;
class ShellRouteWatch;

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
