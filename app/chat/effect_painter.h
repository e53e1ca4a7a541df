#pragma once
// One frame of a screen effect, from the run's progress t (0 at the start, 1
// at the end of its run length). With sprites the effect flies them (and five
// effects draw a layer under them); without, ten effects fly emoji and ten are
// drawn from code. A frame depends only on the effect, t, the run's seed, the
// sprites, the text style, the message text and the size: every random value
// comes from a generator made anew from the seed for each frame, so a particle
// keeps its values for the whole run and a new seed scatters differently.

#include "chat/effect_assets.h"
#include "chat/effects.h"
#include "tokens/text_style.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPainter;

namespace velan {

// How particles move: up from below the bottom edge, down from above the top
// edge, or out from the centre.
enum class EffectFlight { rise, fall, burst };

// How an effect flies its sprites.
struct EffectSpritePlan {
    EffectFlight particleFlight;
    int particleCount;
    EffectFlight heroFlight;
    int heroCount;
    bool small;  // small, swaying particles (confetti, snow)
};
const EffectSpritePlan& effectSpritePlan(ScreenEffect effect);

// The emoji an effect flies when it has no sprites; none for the ten drawn ones.
struct EffectEmojiFlight {
    QStringList emoji;  // glyph i shows entry i mod the length
    EffectFlight flight;
    int count;
};
const EffectEmojiFlight* effectEmojiFlight(ScreenEffect effect);

// The standard cubic timing curves; each is exactly 0 at 0 and 1 at 1.
double effectEaseIn(double x);
double effectEaseOut(double x);
double effectEaseOutCubic(double x);
double effectEaseOutBack(double x);
// The fade every effect but the spotlight shares: 1 up to t = 0.88, then down to 0 at t = 1.
double effectFade(double t);

// What a frame drew, one entry per particle, beam, spark or copy (for tests).
struct EffectMark {
    enum class Kind { piece, balloon, heart, flake, velan, beam, spark, flash, copy, dim, sprite, glyph };
    Kind kind;
    int index = 0;       // the particle's (shell's, beam's, copy's) number in its effect
    QPointF at;          // its centre (a beam's end, a copy's top-left corner)
    double size = 0;     // its size in its own terms (a side, a radius, a length)
    double opacity = 0;  // 0 to 1
};

class EffectPainter {
public:
    // `style` is the text style the echo effect writes with (and emoji are laid out in).
    EffectPainter(ScreenEffect effect, quint16 seed, EffectSpritesPtr sprites, verrin::TextStyle style,
                  QString text);

    ScreenEffect effect() const { return m_effect; }
    quint16 seed() const { return m_seed; }
    const EffectSpritesPtr& sprites() const { return m_sprites; }
    // Sprites that arrive during a run take over from the next frame.
    void setSprites(EffectSpritesPtr sprites) { m_sprites = std::move(sprites); }

    // Paints the frame at progress `t` (0 to 1) onto a canvas of `size`.
    void paint(QPainter& painter, const QSizeF& size, double t);

    // Every later frame notes what it draws in `trace` (null: nothing is noted).
    void setTrace(QList<EffectMark>* trace) { m_trace = trace; }

    // The sign the echo effect writes for a message text: one line, at most
    // 28 symbols of at most `kEchoSymbolUnits` UTF-16 units each and "…", a
    // ghost for an empty text.
    static constexpr qsizetype kEchoSymbolUnits = 20;
    static QString echoSign(const QString& text);

    // A glyph a run draws: a line of text in a font and ink, at a pixel ratio.
    struct GlyphOrder {
        QString text;
        QFont font;
        QColor ink;
        double size = 0;
        double ratio = 1;
        QString key() const;
    };
    struct DrawnGlyph {
        QString key;
        QImage image;
        QRectF box;
    };
    // The glyphs a run of this painter draws at `ratio` that no run has drawn
    // yet. The layer has them drawn on a worker before they are needed.
    QList<GlyphOrder> glyphsToDraw(double ratio) const;
    // Draws a glyph; any thread may.
    static DrawnGlyph drawGlyph(const GlyphOrder& order);
    // Keeps drawn glyphs for every later frame and run (on the UI thread).
    static void keepGlyphs(const QList<DrawnGlyph>& glyphs);

private:
    struct Frame {
        QPainter& p;
        double W;
        double H;
        double t;
        double f;        // the common fade
        double ratio;    // device pixels per logical pixel
        double seconds;  // into the run
    };
    // A picture drawn once and kept for every later frame and run: a glyph at
    // a size, or a figure at a size and colour. `box` is where it goes,
    // in logical pixels around the origin it is drawn at.
    struct Picture {
        QImage image;
        QRectF box;
    };

    // A line of text laid out at `size` in the layer's style, its top-left
    // corner at the origin.
    GlyphOrder glyphOrder(const QString& text, double size, const std::optional<QColor>& color, double ratio) const;
    Picture glyph(const QString& text, double size, const std::optional<QColor>& color, double ratio);
    // A figure drawn by `draw` within `box` (logical pixels around its origin).
    Picture figure(const QString& key, const QRectF& box, double ratio, const std::function<void(QPainter&)>& draw);
    // Draws `picture` (the part `source` of it, when given) moved to `at`,
    // turned by `turn` radians and scaled by `scale`.
    void place(Frame& frame, const Picture& picture, QPointF at, double turn, double scale, double opacity,
               const QRectF& source = QRectF());
    // A line from `a` to `b` with round ends, `width` wide.
    void stroke(Frame& frame, QPointF a, QPointF b, double width, const QColor& color, double opacity);
    void mark(EffectMark::Kind kind, int index, QPointF at, double size, double opacity);

    void spriteFlight(Frame& frame, const QList<EffectSprite>& sprites, EffectFlight flight, int count,
                      double minSize, double maxSize, double sway, double speed, quint32 seed);
    void emojiFlight(Frame& frame, EffectRandom& random, const EffectEmojiFlight& row);
    void drawnLayer(Frame& frame, EffectRandom& random);

    // The effects drawn from code.
    void confetti(Frame& frame, EffectRandom& random);
    void balloons(Frame& frame, EffectRandom& random);
    void hearts(Frame& frame, EffectRandom& random);
    void snow(Frame& frame, EffectRandom& random);
    void velans(Frame& frame, EffectRandom& random);
    void lasers(Frame& frame, EffectRandom& random);
    void fireworks(Frame& frame, EffectRandom& random, const QList<QColor>& palette, int shells);
    void echo(Frame& frame, EffectRandom& random);
    // The echo's ink: the style's colour, else near black.
    QColor echoInk() const;
    void spotlight(Frame& frame);

    ScreenEffect m_effect;
    quint16 m_seed;
    EffectSpritesPtr m_sprites;
    verrin::TextStyle m_style;
    QString m_text;
    QList<EffectMark>* m_trace = nullptr;
};

}  // namespace velan
