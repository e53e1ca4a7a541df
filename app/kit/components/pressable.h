#pragma once
// The one interaction primitive of the kit: anything that can be clicked or
// activated from the keyboard is a VerrinPressable whose face is painted from
// its press state. It unifies pointer presses, hover, keyboard focus and
// activation, the cursor, the press-scale feedback, the haptic mark and the
// accessibility node. VerrinFocusRing draws the keyboard-focus ring.

#include "haptics/haptics.h"
#include "motion/motion.h"
#include "tokens/guard.h"

#include <QAccessible>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace verrin {

struct PressState {
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
    bool disabled = false;
    bool operator==(const PressState&) const = default;
};

class VerrinPressable : public QWidget {
    Q_OBJECT
public:
    using Face = std::function<void(QPainter&, const QRectF&, const PressState&)>;

    // What the accessibility node says.
    struct Semantics {
        QAccessible::Role role = QAccessible::Button;
        QString name;
        bool enabled = false;
        std::optional<bool> checked;
        // One of a set of which one is current (the page a navigation shows): read as selected or not.
        std::optional<bool> selected;
    };

    explicit VerrinPressable(QWidget* parent = nullptr);
    ~VerrinPressable() override;

    // None makes the pressable disabled; so does a disabled widget or ancestor.
    void setOnPress(std::function<void()> onPress);
    bool hasPressHandler() const { return bool(m_onPress); }
    bool isPressEnabled() const { return m_onPress && isEnabled(); }
    void setFace(Face face);
    void setHaptic(HapticKind kind);
    void setPressScale(std::optional<PressScale> scale);
    void setLabel(const QString& label);
    void setButton(bool button);
    void setToggled(std::optional<bool> toggled);
    // Whether it is the current one of its set (none: not one of a set).
    void setSelected(std::optional<bool> selected);
    void setAutofocus(bool autofocus);
    void setFocusable(bool focusable);
    // The caller supplies the accessibility node; the pressable adds only its press action.
    void setSkipSemantics(bool skip);
    // When false, Tab passes it by; it can still be given focus.
    void setTraversable(bool traversable);
    // Its label says all that its face shows: assistive tools meet it alone, not its parts again.
    void setMergesChildren(bool merges);
    bool mergesChildren() const { return m_mergesChildren; }

    QString label() const { return m_label; }
    bool isButton() const { return m_button; }
    std::optional<bool> toggled() const { return m_toggled; }
    std::optional<bool> selected() const { return m_selected; }
    bool skipSemantics() const { return m_skipSemantics; }
    bool isFocusable() const { return m_focusable; }

    // The flags as the face sees them: masked to false while disabled.
    PressState pressState() const;
    // The face's momentary scale.
    double scale() const { return m_scale.value(); }
    // Calls the press handler once, if there is one.
    void activate();

    virtual Semantics semantics() const;

Q_SIGNALS:
    // Hover, press or focus highlight changed.
    void pressStateChanged();

protected:
    virtual void paintFace(QPainter& painter, const QRectF& rect, const PressState& state);
    // The pressable's rectangle that the press scale shrinks about.
    virtual QRectF faceRect() const { return QRectF(rect()); }

    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Called after the press handler, focusability or tokens changed.
    virtual void optionsChanged() {}
    void announceState();

private:
    friend class FocusHighlight;
    void enabledChanged();
    void setHovered(bool value);
    void setPressed(bool value);
    void updateFocused();
    void updateFocusPolicy();
    void updateScaleTarget();

    std::function<void()> m_onPress;
    Face m_face;
    HapticKind m_haptic = HapticKind::light;
    std::optional<PressScale> m_pressScale;
    QString m_label;
    bool m_button = true;
    std::optional<bool> m_toggled;
    std::optional<bool> m_selected;
    bool m_autofocus = false;
    bool m_focusable = true;
    bool m_skipSemantics = false;
    bool m_traversable = true;
    bool m_mergesChildren = false;
    bool m_shownOnce = false;

    bool m_hovered = false;
    bool m_pressed = false;
    bool m_focused = false;
    bool m_tracking = false;  // a pointer press in progress
    TimedMotion m_scale{1};
};

// How a focus ring sits around its child.
struct FocusRingStyle {
    std::optional<double> radius;  // the child's corner radius; none: a pill
    double gap = 2;                // between the child's edge and the ring's inner edge
    double width = 2;
    std::optional<Color> color;    // none: "verrin-focus-ring"
    bool operator==(const FocusRingStyle&) const = default;
};

struct FocusRingGeometry {
    QRectF rect;  // the stroke's centre line
    double radius = 0;
};

FocusRingGeometry focusRingGeometry(const QRectF& child, const FocusRingStyle& style);
// Strokes the ring around `child`.
void paintFocusRing(QPainter& painter, const QRectF& child, const FocusRingStyle& style, const Tokens& tokens);

// The ring drawn in front of a widget and beyond its edges: a see-through
// overlay beside the target that follows its geometry. Shown only while `visible`
// is set and the target is shown.
class VerrinFocusRing : public QWidget {
    Q_OBJECT
public:
    explicit VerrinFocusRing(QWidget* target, const FocusRingStyle& style = {});
    ~VerrinFocusRing() override;

    void setRingVisible(bool visible);
    bool isRingVisible() const { return m_visible; }
    void setStyle(const FocusRingStyle& style);
    const FocusRingStyle& style() const { return m_style; }
    QWidget* target() const { return m_target; }
    // Shown by itself while the target holds the focus and the focus came from the keyboard.
    void setFollowsFocus(bool follows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class FocusHighlight;
    void followFocus();
    void sync();
    double margin() const;
    QPointer<QWidget> m_target;
    FocusRingStyle m_style;
    bool m_visible = false;
    bool m_follows = false;
};

// The kit's keyboard focus ring for any control: drawn around `target` while it
// (or its focus proxy) holds the focus and the focus came from the keyboard, as
// the kit's rows show theirs; never after a pointer or touch press.
VerrinFocusRing* ringOnKeyboardFocus(QWidget* target, const FocusRingStyle& style = {});
// Whether focus is shown now: after keyboard use it is, after a pointer or touch press it is not.
// A widget that paints its own ring (around a current row) asks this.
bool keyboardFocusShown();

// The tokens a kit component reads: those of its nearest scope, or the kit's own
// sheet while it is not yet placed under a theme.
std::shared_ptr<const Tokens> componentTokens(QWidget* widget);

}  // namespace verrin
