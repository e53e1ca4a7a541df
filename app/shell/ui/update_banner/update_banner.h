#pragma once
// Three small pieces that tell the user about new versions: the banner at the
// top of the conversation list (`UpdateCard`), which follows the shared update
// state of `Sms` and offers "Update now" and "Not now"; the way both it and the
// computer's updates page name a version; and `UpdateWatch`, which tells `Sms` whenever a page comes to the top so the
// updater may look for a newer version now and then.

#include "core/model.h"
#include "motion/motion.h"
#include "shell/ui/navigator.h"
#include "velan/broadcast.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace verrin {
class VerrinPressable;
}

namespace velan {

class AppState;
class AppIcon;
class ClampedText;
class IconTap;

class UpdateCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kRevealMs = 220;

    explicit UpdateCard(QWidget* parent = nullptr);
    ~UpdateCard() override;

    // The banner's line for a state: none when nothing is on offer or the phase has no line.
    static std::optional<QString> line(const UpdateState& state, bool shortForm = false);
    // True for the shared phase of an updater that found a version it cannot put in place itself.
    static bool isManual(const UpdateState& state);

    const UpdateState& state() const { return m_state; }
    // Whether the banner is shown (it takes no height otherwise).
    bool isShown() const { return m_shown; }
    bool isBusy() const;
    // What the card says and offers now.
    QString shownLine() const;
    QWidget* card() const { return m_card; }
    AppIcon* icon() const { return m_icon; }
    ClampedText* text() const { return m_text; }
    // "Update now", or in the manual phase the way to the updates page; null while hidden.
    verrin::VerrinPressable* action() const;
    IconTap* closeButton() const { return m_close; }
    // The progress bar's width as a fraction of the card; none while not downloading.
    std::optional<double> barFraction() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class UpdateCardBody;
    void take(const UpdateState& state);
    void refresh();
    void restyle(const verrin::Tokens& tokens);
    void placeCard();
    void press();
    void dismiss();
    AppState* prefs();
    int naturalHeight() const;

    UpdateState m_state;
    Subscription m_updates;
    QPointer<AppState> m_prefs;
    QWidget* m_card;
    QWidget* m_circle;
    AppIcon* m_icon;
    ClampedText* m_text;
    verrin::VerrinPressable* m_button;
    IconTap* m_close = nullptr;
    bool m_shown = false;
    bool m_short = false;
    double m_shortBelow = 384;
    double m_margin = 8;
    verrin::TimedMotion m_reveal{0};
    verrin::MotionTiming m_revealTiming;
    bool m_reducedMotion = false;
    bool m_styled = false;
};

// "Velan Zududaviv " and the version.
QString updateProductName(const QString& version);
// A download's progress in whole percent, halves away from zero.
int updatePercent(double progress);

// Tells `Sms` each time a page comes to the top: a push, or a pop that uncovers one.
class UpdateWatch : public RouteObserver {
public:
    void didPush(Route* route, Route* previous) override;
    void didPop(Route* route, Route* previous) override;
};

}  // namespace velan
