#pragma once
// Toasts: short notices at the bottom centre of the window, with an optional
// action and a close button. One VerrinToastProvider wraps the application's
// content; anything below it asks VerrinToast::of(widget) for the controller.
//
// Exactly one toast is visible: the newest. Showing a toast hides the one before,
// which plays its exit while the new one rises. A toast goes when its tone's time
// runs out (one timer at a time), when its card or close button is pressed, or
// when its action is pressed. There is no pausing on hover and no stacking.

#include "components/pressable.h"
#include "components/shadows.h"
#include "motion/motion.h"
#include "velan/clock.h"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace verrin {

enum class VerrinToastTone { neutral, info, success, warning, danger };

struct VerrinToastAction {
    QString label;
    std::function<void()> onPress;
};

// How long a toast of `tone` stays: danger 7 s, success 3.5 s, the others 4.5 s.
std::chrono::milliseconds toastDuration(VerrinToastTone tone);

class VerrinToastProvider;

// What screens call to show a toast. A handle: it may be kept after the screen
// closed, and works as long as its provider exists; after that it does nothing.
class VerrinToastController {
public:
    VerrinToastController() = default;
    explicit VerrinToastController(VerrinToastProvider* provider) : m_provider(provider) {}

    // Shows `message`, which the toast takes over, right after the current event
    // (so also from inside a paint or layout).
    void toast(QWidget* message, VerrinToastTone tone = VerrinToastTone::neutral,
               std::optional<VerrinToastAction> action = std::nullopt) const;

    VerrinToastProvider* provider() const { return m_provider; }
    bool operator==(const VerrinToastController& other) const { return m_provider == other.m_provider; }

private:
    QPointer<VerrinToastProvider> m_provider;
};

// The card: its message, the action button if any, and the close button
// ("Dismiss"). A press anywhere else on it dismisses too.
class VerrinToast : public VerrinOuterShadows {
    Q_OBJECT
public:
    VerrinToast(VerrinToastTone tone, QWidget* message, std::optional<VerrinToastAction> action,
                std::function<void()> onDismiss, QWidget* parent = nullptr);

    // The controller of the nearest provider above `widget` (through the openers of
    // overlay panels). Fails with std::logic_error when there is none.
    static VerrinToastController of(QWidget* widget);

    struct Colors {
        Color background;
        Color border;
        Color text;
    };
    static Colors colorsOf(const Tokens& tokens, VerrinToastTone tone);

    VerrinToastTone tone() const { return m_tone; }
    QWidget* message() const { return m_message; }
    VerrinPressable* closeButton() const { return m_close; }
    VerrinPressable* actionButton() const { return m_action; }
    // The width of the content on one line, capped at 28rem.
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    friend class ToastBody;
    void restyle();

    VerrinToastTone m_tone;
    QPointer<QWidget> m_message;
    QPointer<VerrinPressable> m_close;
    QPointer<VerrinPressable> m_action;
    QWidget* m_body;
    std::function<void()> m_onDismiss;
};

// Paints the close button's cross: two strokes in a 14 × 14 design box scaled to `box`.
void paintToastCross(QPainter& painter, const QRectF& box, const QColor& color);

class ToastItem;

// Wraps the application's content and shows the toasts over it.
class VerrinToastProvider : public QWidget {
    Q_OBJECT
public:
    explicit VerrinToastProvider(QWidget* child = nullptr, QWidget* parent = nullptr);
    ~VerrinToastProvider() override;

    // The content, filling the provider.
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    VerrinToastController controller() { return VerrinToastController(this); }

    struct Entry {
        int id = 0;
        VerrinToastTone tone = VerrinToastTone::neutral;
        bool visible = true;
    };
    // Oldest first: the visible toast, if any, is the last; before it those still leaving.
    QList<Entry> entries() const;
    VerrinToast* card(int id) const;
    // The card of the visible toast, or null.
    VerrinToast* currentCard() const;
    bool isTimerActive() const { return m_timer.isActive(); }
    qint64 timerInterval() const { return m_timer.interval(); }
    // Where the entry's card moves between hidden (0) and shown (1).
    double animationValue(int id) const;

    // Hides the visible toast; nothing comes back until the next toast.
    void dismiss();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class VerrinToastController;
    friend class ToastItem;
    struct Pending {
        VerrinToastTone tone;
        QPointer<QWidget> message;
        std::optional<VerrinToastAction> action;
    };
    void enqueue(Pending pending);
    void showNow(const Pending& pending);
    void arm();
    void removeEntry(int id);
    void place(ToastItem* item);
    void placeAll();

    QPointer<QWidget> m_child;
    QList<ToastItem*> m_items;  // owned, oldest first
    int m_counter = 0;
    velan::Timer m_timer;
    int m_armedFor = 0;
};

}  // namespace verrin
