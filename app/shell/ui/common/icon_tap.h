#pragma once
// The round icon button of headers, banners and composers.

#include "components/pressable.h"
#include "motion/motion.h"
#include "shell/art/lucide_icon.h"
#include "tokens/names.h"
#include "tokens/token_name.h"

#include <QColor>
#include <functional>
#include <optional>

namespace velan {

class IconTap : public verrin::VerrinPressable {
    Q_OBJECT
public:
    struct Options {
        const LucideIcon* icon = nullptr;
        QString label;
        std::function<void()> onTap;  // none: disabled
        verrin::TokenName iconSize = verrin::token::iconXl;
        std::optional<QColor> color;   // plain buttons only
        bool filled = false;
        std::optional<double> size;    // none: 2.75rem
    };

    explicit IconTap(Options options, QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    // A plain button's glyph in this colour token, read at every restyle; wins over the options' colour.
    void setColorToken(const verrin::TokenName& token);
    const Options& options() const { return m_options; }
    double diameter() const;
    // What the face draws now.
    QColor fill(const verrin::PressState& state) const;
    QColor glyph(const verrin::PressState& state) const;
    double glyphOpacity() const;
    double faceScale() const { return m_scale.value(); }
    verrin::VerrinFocusRing* focusRing() const { return m_ring; }

    QSize sizeHint() const override;

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    void restyle(const verrin::Tokens& tokens);
    void sync();

    Options m_options;
    std::optional<verrin::TokenName> m_colorToken;
    double m_default = 44;
    double m_glyph = 0;  // the icon's side, from `iconSize`
    verrin::TimedMotion m_scale{1};
    verrin::VerrinFocusRing* m_ring;
    struct Colors {
        QColor accent, ink4, paper3, onAccent, ink, ink3, token;
    } m_colors;
};

}  // namespace velan
