#pragma once
// The rest of the settings kit: `Pick`, the round mark of a one-of-many choice;
// `SettingsCallout`, a bordered note; `SettingsEmpty`, the empty state of a
// settings list with an optional action; and `SettingsWord`, the pressable word
// that carries that action.

#include "components/pressable.h"
#include "haptics/haptics.h"
#include "motion/motion.h"
#include "shell/token_names.h"
#include "tokens/text_style.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace velan {

class SettingsRise;

class Pick : public verrin::VerrinPressable {
    Q_OBJECT
public:
    Pick(bool selected, QString label, std::function<void()> onPick, bool disabled = false, QWidget* parent = nullptr);

    void setSelected(bool selected);
    void setDisabled(bool disabled);
    bool isSelected() const { return m_selected; }
    bool isDisabled() const { return m_disabled; }
    // The selection amount the face is painted with, 0 to 1.
    double amount() const { return m_amount.value(); }
    // The square the pick takes in its row, and the larger one a press may land in
    // (in the parent's coordinates).
    QRect takenRect() const { return geometry(); }
    QRect pressRect() const;
    QWidget* face() const { return m_face; }
    verrin::VerrinFocusRing* focusRing() const { return m_ring; }

    Semantics semantics() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    friend class PickFace;
    void restyle(const verrin::Tokens& tokens);
    void watchParent();

    bool m_selected;
    QString m_label;
    std::function<void()> m_onPick;
    bool m_disabled;
    verrin::TimedMotion m_amount;
    QWidget* m_face;
    verrin::VerrinFocusRing* m_ring;
    QPointer<QWidget> m_watched;
    bool m_reach = false;  // a press that began in the ring around the pick
    double m_taken = 24;
    double m_margin = 8;
    double m_band = 4.8;
    QColor m_ink;
    QColor m_ink3;
    verrin::MotionTiming m_timing;
};

struct SettingsEmptyAction {
    QString label;
    std::function<void()> onPress;
};

class SettingsWord : public verrin::VerrinPressable {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onPress;
        QWidget* child = nullptr;
        verrin::TokenName color = token::ink;
        QString weight = QStringLiteral("semibold");
        verrin::HapticKind haptic = verrin::HapticKind::light;
        std::optional<verrin::TextStyle> base;  // the surrounding text style; none: page text at 1rem
    };

    explicit SettingsWord(Options options, QWidget* parent = nullptr);

    QWidget* child() const { return m_options.child; }
    // The style its text takes now.
    const verrin::TextStyle& textStyle() const { return m_style; }

private:
    void restyle(const verrin::Tokens& tokens);

    Options m_options;
    verrin::TextStyle m_style;
    verrin::VerrinFocusRing* m_ring;
};

class SettingsCallout : public QWidget {
    Q_OBJECT
public:
    SettingsCallout(QWidget* icon, QWidget* text, QWidget* parent = nullptr);

    QWidget* box() const { return m_box; }
    SettingsRise* rise() const { return m_rise; }

private:
    void restyle(const verrin::Tokens& tokens);

    QWidget* m_box;
    QWidget* m_icon;
    QWidget* m_text;
    SettingsRise* m_rise;
};

class SettingsEmpty : public QWidget {
    Q_OBJECT
public:
    SettingsEmpty(QWidget* icon, QString title, QWidget* text, std::optional<SettingsEmptyAction> action = std::nullopt,
                  QWidget* parent = nullptr);

    QWidget* box() const { return m_box; }
    QWidget* tile() const { return m_tile; }
    SettingsWord* word() const { return m_word; }
    SettingsRise* rise() const { return m_rise; }

private:
    void restyle(const verrin::Tokens& tokens);

    QWidget* m_box;
    QWidget* m_tile;
    QWidget* m_icon;
    QWidget* m_title;
    QWidget* m_text;
    SettingsWord* m_word = nullptr;
    SettingsRise* m_rise;
};

}  // namespace velan
