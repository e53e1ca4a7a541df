#pragma once
// The layer a page plays screen effects on, one at a time. It lies over the
// whole page and never takes input: presses, scrolls and keys reach what lies
// below. While an effect runs the layer is a surface of its own: it paints a
// picture of the page taken when the run started (taken again after input or
// when the page says its content changed) and the effect over it, so the
// page's lists are not painted again for every frame. Idle, it is hidden.
//
//     auto* layer = new EffectLayer(page);     // covers `page`, above its content
//     layer->play(ScreenEffect::confetti, body);
//
// For each run it shows the effect's full-screen picture when the app has
// one, else the painter with the effect's sprites, else the effect painted
// from code; art that is still being decoded when a run starts takes over as
// soon as it is ready, the painter drawing until then.

#include "chat/effect_assets.h"
#include "chat/effect_painter.h"
#include "chat/effects.h"
#include "motion/motion.h"
#include "tokens/text_style.h"

#include <QPixmap>
#include <QWidget>
#include <optional>

namespace verrin {
class Tokens;
}

namespace velan {

class EffectLayer : public QWidget {
    Q_OBJECT
public:
    // What a run shows.
    enum class Art { nothing, picture, sprites, painted };

    // Covers `parent` edge to edge, above its other children. `assets`
    // defaults to the app's own.
    explicit EffectLayer(QWidget* parent, EffectAssets* assets = nullptr);
    ~EffectLayer() override;

    // The layer effects are played on for `widget`: the one over it or over
    // the nearest widget above it that has one; null where there is none.
    static EffectLayer* of(const QWidget* widget);

    // Plays a screen effect once, from now; a run already going gives way to
    // it. `text` is what the echo effect writes (the message without its
    // sent-with marker, or the effect's label). Nothing plays while the
    // desktop asks for animations to be disabled.
    void play(ScreenEffect effect, const QString& text);

    // The text style the echo effect writes with; by default the page text at
    // 26 pixels in the app's ink.
    void setStyle(const verrin::TextStyle& style) { m_style = style; }

    // Takes the picture of the page under the layer again; a page calls it
    // when its content changed during a run.
    void refreshBackdrop();

    std::optional<ScreenEffect> effect() const { return m_effect; }
    Art art() const;
    // The run's progress, 0 to 1.
    double progress() const { return m_run.value(); }
    quint16 seed() const { return m_seed; }

    // Paints the current frame without the picture of the page (for benchmarks).
    void paintEffect(QPainter& painter);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void start(ScreenEffect effect, const QString& text, EffectSpritesPtr sprites,
               std::shared_ptr<const verrin::Tokens> tokens);
    void drawGlyphsAhead();
    void frame();
    void finish();
    QPixmap grabBackdrop();
    verrin::TextStyle styleOf(const std::shared_ptr<const verrin::Tokens>& tokens) const;

    EffectAssets* m_assets;
    verrin::TimedMotion m_run;
    std::optional<ScreenEffect> m_effect;
    std::optional<EffectPainter> m_painter;
    EffectPicturePtr m_picture;
    qint64 m_pictureStart = 0;
    quint16 m_seed = 0;
    int m_plays = 0;
    std::optional<verrin::TextStyle> m_style;
    QPixmap m_backdrop;
    bool m_grabbing = false;
    qint64 m_liveUntil = 0;  // the page is taken again on every frame until then
};

}  // namespace velan
