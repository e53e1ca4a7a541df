/*
 * Paints one frame of a screen effect from its progress, with no animation state kept between
 * frames. `paint` picks one of three routes: sprites over a drawn layer, flying emoji, or figures
 * drawn from code. Both flights get their positions from `painterFlight` and draw through `place`.
 * Rendered glyphs and figures stay in a process-wide cache that has no lock. Glyphs can be readied
 * ahead: `glyphsToDraw` lists what is missing, `drawGlyph` renders without touching the cache,
 * `keepGlyphs` stores the results, and `glyph` renders on the spot what is still absent.
 */
#include "chat/effect_painter.h"

#include "tokens/values.h"
#include "tokens/view/typography.h"

#include <QPainter>
#include <QPaintDevice>
#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// The frame's generator for the particle pass and for the hero pass.
constexpr quint32 kPainterParticleSalt = 0x5BD1;
constexpr quint32 kPainterHeroSalt = 0x2F6B;
// Glyphs are drawn at twice the canvas's pixel ratio: they are shown scaled up
// to nearly twice their laid-out size.
constexpr double kPainterGlyphSupersample = 2;
constexpr int kPainterMaxGlyphSide = 8192;
// The colour emoji face the program's fonts come with.
constexpr const char* kPainterEmojiFamily = "Noto Color Emoji";

// Pictures kept for the process: emoji and signs at their sizes, figures at
// their sizes and colours. A run draws a few dozen; the oldest go first.
class PainterPictures {
public:
    static constexpr int kMax = 256;

    // A template because the picture type is private to `EffectPainter` and can't be named here.
    // The result is a copy that shares its pixels, so it outlives an eviction. A hit doesn't renew
    // an entry's age.
    template <typename Picture>
    std::optional<Picture> find(const QString& key) const
    {
        const auto it = m_images.constFind(key);
        if (it == m_images.constEnd()) return std::nullopt;
        return Picture{it->first, it->second};
    }
    // Needs a key that isn't cached yet; the callers look it up first. A second insert would put
    // the key into `m_order` twice, and evicting the first mention would drop the newer picture.
    void insert(const QString& key, const QImage& image, const QRectF& box)
    {
        if (m_images.size() >= kMax) m_images.remove(m_order.takeFirst());
        m_images.insert(key, {image, box});
        m_order.append(key);
    }

private:
    QHash<QString, std::pair<QImage, QRectF>> m_images;
    QStringList m_order;
};

PainterPictures& painterPictures()
{
    static PainterPictures pictures;
    return pictures;
}

double painterClamp(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

double painterDegrees(double radians)
{
    return radians * 180.0 / M_PI;
}

// Where a flying sprite or glyph is: its centre, opacity and growth.
struct PainterPlace {
    double x = 0;
    double y = 0;
    double alpha = 0;
    double grow = 1;
};

// `r` holds the particle's values, `p` its progress, `z` its size and `f` the
// common fade. Glyphs fly a little wider and rise farther than sprites.
PainterPlace painterFlight(EffectFlight flight, const double* r, double p, double z, double W, double H, double f,
                           bool glyph)
{
    const double phase = 2 * M_PI * r[4];
    // For r[0] from 0 to 1, sprites keep to 7 to 93 percent of the width and glyphs to 5 to 95,
    // before the sideways swing is added.
    const double left = glyph ? 0.05 : 0.07, across = glyph ? 0.9 : 0.86;
    switch (flight) {
    case EffectFlight::rise:
        // The centre starts one size below the bottom edge and is past the top by p = 1. For a
        // sprite with z = 40 and H = 800, y goes from 840 to 840 - 1.15 * 920 = -218, beyond the
        // -2 * z where the caller stops drawing.
        return {(left + across * r[0]) * W + 18 * std::sin(7 * p + phase),
                H + z - 1.15 * p * ((glyph ? 4 : 3) * z + H), painterClamp(1 - (glyph ? 0.3 : 0.25) * p) * f, 1};
    case EffectFlight::fall:
        return {(left + across * r[0]) * W + 22 * std::sin(6 * p + phase), -z + 1.1 * p * (3 * z + H), f, 1};
    case EffectFlight::burst: {
        // The way out ends at p = 0.625, where 1.6 * p reaches 1; after that the particle hangs in
        // place and fades. Its opacity factor holds at 1 until p is about 0.18 and reaches 0 near
        // 1.09.
        const double e = effectEaseOutCubic(painterClamp(1.6 * p));
        const double angle = 2 * M_PI * r[5];
        const double reach = (0.25 + 0.55 * r[6]) * 0.6 * H;
        return {W / 2 + std::cos(angle) * reach * e, H / 2 + std::sin(angle) * reach * e,
                painterClamp(1.2 - 1.1 * p) * f, 0.4 + 0.9 * e};
    }
    }
    return {};
}

}  // namespace

// Rows are found by the effect's numeric value, so they must stay in enum order, and a new effect
// needs a row at its own index. The reference points into a static table and stays valid.
const EffectSpritePlan& effectSpritePlan(ScreenEffect effect)
{
    using F = EffectFlight;
    // By effect index.
    static const EffectSpritePlan plans[] = {
        {F::fall, 64, F::rise, 3, true},    // confetti
        {F::rise, 14, F::rise, 4, false},   // balloons
        {F::burst, 10, F::rise, 3, false},  // fireworks
        {F::fall, 16, F::rise, 3, false},   // celebration
        {F::rise, 24, F::rise, 4, false},   // hearts
        {F::rise, 22, F::rise, 4, false},   // kisses
        {F::fall, 56, F::fall, 3, true},    // snow
        {F::burst, 14, F::rise, 3, false},  // lasers
        {F::rise, 12, F::rise, 6, false},   // velans
        {F::burst, 28, F::burst, 3, false}, // wow
        {F::fall, 24, F::fall, 3, false},   // thanks
        {F::fall, 20, F::fall, 3, false},   // goodNight
        {F::rise, 18, F::rise, 4, false},   // goodMorning
        {F::rise, 18, F::rise, 4, false},   // getWell
        {F::rise, 14, F::rise, 5, false},   // bye
        {F::fall, 26, F::rise, 3, false},   // hungry
        {F::fall, 22, F::fall, 2, false},   // sorry
        {F::fall, 24, F::rise, 4, false},   // party
        {F::rise, 10, F::rise, 3, false},   // echo
        {F::fall, 10, F::rise, 2, false},   // spotlight
    };
    return plans[int(effect)];
}

const EffectEmojiFlight* effectEmojiFlight(ScreenEffect effect)
{
    using E = ScreenEffect;
    using F = EffectFlight;
    // Splits on single spaces, so an emoji with a skin tone or U+FE0F stays one entry. An entry
    // may be repeated to show more often: the lips stand twice among four, so 13 of the 26 kisses
    // are lips.
    auto list = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    static const QHash<int, EffectEmojiFlight> rows{
        {int(E::kisses), {list("💋 😘 💋 💕"), F::rise, 26}},
        {int(E::wow), {list("🤩 ✨ ❗ 🤯 ⭐"), F::burst, 34}},
        {int(E::thanks), {list("🙏 💐 🌸 🌷 ✨"), F::fall, 30}},
        {int(E::goodNight), {list("🌙 ⭐ 💤 ✨ 🌟"), F::fall, 26}},
        {int(E::goodMorning), {list("☀\uFE0F 🌤\uFE0F 🌻 ☕ 🐦"), F::rise, 24}},
        {int(E::getWell), {list("🌷 💐 🩹 🍵 💛"), F::rise, 24}},
        {int(E::bye), {list("👋 👋🏽 👋🏻 👋🏿"), F::rise, 22}},
        {int(E::hungry), {list("🍕 🍔 🌮 🍜 🍟 🍩"), F::fall, 30}},
        {int(E::sorry), {list("🥺 💧 💙 💧"), F::fall, 28}},
        {int(E::party), {list("🪩 🎶 🕺 💃 ✨"), F::fall, 30}},
    };
    const auto it = rows.constFind(int(effect));
    return it == rows.constEnd() ? nullptr : &*it;
}

double effectEaseIn(double x)
{
    static const verrin::Curve curve = verrin::Curve::cubic(0.42, 0, 1, 1);
    return curve.transform(x);
}

double effectEaseOut(double x)
{
    static const verrin::Curve curve = verrin::Curve::cubic(0, 0, 0.58, 1);
    return curve.transform(x);
}

double effectEaseOutCubic(double x)
{
    static const verrin::Curve curve = verrin::Curve::cubic(0.215, 0.61, 0.355, 1);
    return curve.transform(x);
}

// The control value 1.275 lifts the curve past 1 before it settles, to about 1.09 near x = 0.65. A
// caller that needs 0 to 1, such as for an opacity, has to clamp.
double effectEaseOutBack(double x)
{
    static const verrin::Curve curve = verrin::Curve::cubic(0.175, 0.885, 0.32, 1.275);
    return curve.transform(x);
}

// Falls in a straight line over the last 12 percent: at t = 0.94 it is 0.06 / 0.12 = 0.5.
double effectFade(double t)
{
    return t <= 0.88 ? 1.0 : painterClamp((1 - t) / 0.12);
}

EffectPainter::EffectPainter(ScreenEffect effect, quint16 seed, EffectSpritesPtr sprites, verrin::TextStyle style,
                             QString text)
    : m_effect(effect), m_seed(seed), m_sprites(std::move(sprites)), m_style(std::move(style)),
      m_text(std::move(text))
{}

QString EffectPainter::echoSign(const QString& text)
{
    // Only the head of a text can show: the rest is never looked at.
    constexpr qsizetype kRead = 28 * kEchoSymbolUnits;
    QString sign = text.left(kRead).trimmed();
    // The pair goes first: the loop below would turn its two characters into two spaces.
    sign.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar brk : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x0B), QChar(0x0C),
                            QChar(0x85)})
        sign.replace(brk, QLatin1Char(' '));
    if (sign.isEmpty()) return QStringLiteral("👻");
    // Each symbol keeps at most a few marks: a letter under thousands of
    // combining marks would take seconds to lay out.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, sign);
    QString out;
    int symbols = 0;
    qsizetype start = 0;
    // `toNextBoundary` gives -1 past the end, which stops the loop. `start` moves on with each
    // kept symbol, so afterwards it tells how much of `sign` was used.
    for (qsizetype end = finder.toNextBoundary(); end > 0 && symbols < 28; end = finder.toNextBoundary()) {
        QStringView symbol = QStringView(sign).mid(start, end - start);
        if (symbol.size() > kEchoSymbolUnits) {
            symbol = symbol.left(kEchoSymbolUnits);
            // The cut at 20 units can fall inside a surrogate pair; half a pair is no character,
            // so it is dropped.
            if (symbol.back().isHighSurrogate()) symbol.chop(1);
        }
        out += symbol;
        ++symbols;
        start = end;
    }
    // Something is left over if `sign` has unused symbols or more than blanks follows the 560
    // units read. Thirty letters give the first 28 and the dots; 28 letters followed by blanks
    // give no dots.
    const bool more = start < sign.size() || !QStringView(text).mid(kRead).trimmed().isEmpty();
    return more ? out + QStringLiteral("…") : out;
}

void EffectPainter::paint(QPainter& painter, const QSizeF& size, double t)
{
    t = painterClamp(t);
    const double f = effectFade(t);
    // Past the end nothing shows; the spotlight has its own envelope, also 0 at the end.
    if (t >= 1 || size.isEmpty()) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double seconds = double(effectDuration(m_effect).count()) * t / 1000.0;
    Frame frame{painter, size.width(), size.height(), t, f, ratio, seconds};
    EffectRandom random(m_seed);

    painter.save();
    // Pictures are drawn without antialiasing (their edges are transparent,
    // and it would cost ten times as much); shapes drawn directly ask for it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_sprites) {
        // The layer takes its values from `random`, while the two sprite passes seed generators of
        // their own. However many values the layer uses, the sprites keep theirs, and the
        // differing salts keep heroes from repeating the particles' series.
        drawnLayer(frame, random);
        const EffectSpritePlan& plan = effectSpritePlan(m_effect);
        spriteFlight(frame, m_sprites->particles, plan.particleFlight, plan.particleCount, plan.small ? 16 : 34,
                     plan.small ? 34 : 62, plan.small ? 1.6 : 0.3, 1, m_seed ^ kPainterParticleSalt);
        spriteFlight(frame, m_sprites->heroes, plan.heroFlight, plan.heroCount, 96, 148, 0.14, 0.72,
                     m_seed ^ kPainterHeroSalt);
    } else if (const EffectEmojiFlight* row = effectEmojiFlight(m_effect)) {
        emojiFlight(frame, random, *row);
    } else {
        using E = ScreenEffect;
        // The other five effects without emoji, which are fireworks, celebration, lasers, echo and
        // spotlight, go to `drawnLayer`, the same call that runs beneath sprites.
        switch (m_effect) {
        case E::confetti: confetti(frame, random); break;
        case E::balloons: balloons(frame, random); break;
        case E::hearts: hearts(frame, random); break;
        case E::snow: snow(frame, random); break;
        case E::velans: velans(frame, random); break;
        default: drawnLayer(frame, random); break;
        }
    }
    painter.restore();
}

void EffectPainter::mark(EffectMark::Kind kind, int index, QPointF at, double size, double opacity)
{
    if (m_trace) m_trace->append({kind, index, at, size, opacity});
}

// Two orders with equal keys share one picture, so whatever changes the pixels has to be in here.
// The size has no part of its own and is told apart through the font's key. A null character ends
// the text, so a `|` in a message can't blur the parts.
QString EffectPainter::GlyphOrder::key() const
{
    return QStringLiteral("glyph|") + text + QChar(0) + font.key() + QChar(0) + ink.name(QColor::HexArgb) + QChar(0) +
           QString::number(ratio);
}

EffectPainter::GlyphOrder EffectPainter::glyphOrder(const QString& text, double size,
                                                    const std::optional<QColor>& color, double ratio) const
{
    verrin::TextStyle style = m_style;
    style.fontSize = size;
    const QColor ink = color.value_or(style.color ? verrin::qcolorOf(*style.color) : QColor(Qt::black));
    QFont font = verrin::fontOf(style);
    // Emoji in colour: a text face that has a plain drawing of one (a sun, a
    // cup) must not win. Flying emoji ask for the colour face first; other
    // text has it before the system's fallbacks.
    QStringList families = font.families();
    // `setFamilies` replaces the list; without this, a font with an empty list would be left with
    // the emoji face alone.
    if (families.isEmpty()) families.append(font.family());
    if (effectEmojiFlight(m_effect) && !color)
        families.prepend(QString::fromLatin1(kPainterEmojiFamily));
    else
        families.append(QString::fromLatin1(kPainterEmojiFamily));
    font.setFamilies(families);
    return {text, font, ink, size, ratio};
}

// The texts, the size 40 for emoji, the ink and the ratio must equal those used when the frame is
// painted. Any difference changes the key, and the frame would then miss the readied picture and
// draw its own. Repeated emoji are ordered once.
QList<EffectPainter::GlyphOrder> EffectPainter::glyphsToDraw(double ratio) const
{
    QList<GlyphOrder> orders;
    if (const EffectEmojiFlight* row = effectEmojiFlight(m_effect)) {
        for (const QString& emoji : row->emoji) orders.append(glyphOrder(emoji, 40, std::nullopt, ratio));
    } else if (m_effect == ScreenEffect::echo) {
        orders.append(glyphOrder(echoSign(m_text), 26, echoInk(), ratio));
    }
    QSet<QString> seen;
    QList<GlyphOrder> missing;
    for (const GlyphOrder& order : orders) {
        const QString key = order.key();
        if (seen.contains(key) || painterPictures().find<Picture>(key)) continue;
        seen.insert(key);
        missing.append(order);
    }
    return missing;
}

EffectPainter::DrawnGlyph EffectPainter::drawGlyph(const GlyphOrder& order)
{
    QTextLayout layout(order.text, order.font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setNumColumns(int(order.text.size()));
    layout.endLayout();
    const double height = 1.1 * order.size;
    const QRectF box(0, 0, std::max(1.0, line.naturalTextWidth()), height);

    // Twice the pixel ratio, unless a side would pass 8192 pixels. At ratio 2 the scale is 4, so
    // an emoji of size 40 gets a picture about 4 * 44 = 176 pixels high, while a sign wider than
    // 2048 gets a lower scale instead of a larger image.
    const double scale = std::min(order.ratio * kPainterGlyphSupersample,
                                  double(kPainterMaxGlyphSide) / std::max(box.width(), box.height()));
    QImage image(std::max(1, int(std::ceil(box.width() * scale))), std::max(1, int(std::ceil(box.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(order.ink);
        // The line sits in the middle of a box 1.1 times the size high.
        layout.draw(&p, QPointF(0, (height - line.height()) / 2));
    }
    return {order.key(), image, box};
}

// A frame may have drawn and cached the same glyph itself since the order was listed, so keys
// already present are skipped, as `insert` requires.
void EffectPainter::keepGlyphs(const QList<DrawnGlyph>& glyphs)
{
    for (const DrawnGlyph& glyph : glyphs)
        if (!painterPictures().find<Picture>(glyph.key)) painterPictures().insert(glyph.key, glyph.image, glyph.box);
}

EffectPainter::Picture EffectPainter::glyph(const QString& text, double size, const std::optional<QColor>& color,
                                            double ratio)
{
    const GlyphOrder order = glyphOrder(text, size, color, ratio);
    const QString key = order.key();
    if (auto found = painterPictures().find<Picture>(key)) return *found;
    // Not drawn ahead (or not yet): drawn now, once.
    const DrawnGlyph drawn = drawGlyph(order);
    painterPictures().insert(key, drawn.image, drawn.box);
    return {drawn.image, drawn.box};
}

// `draw` runs on a miss only, so `key` must name whatever changes the figure, its box included;
// just the ratio is added here. With the colour left out, a later call would get the figure in the
// colour drawn first.
EffectPainter::Picture EffectPainter::figure(const QString& key, const QRectF& box, double ratio,
                                             const std::function<void(QPainter&)>& draw)
{
    const QString full = QStringLiteral("figure|") + key + QChar(0) + QString::number(ratio);
    if (auto found = painterPictures().find<Picture>(full)) return *found;
    QImage image(std::max(1, int(std::ceil(box.width() * ratio))), std::max(1, int(std::ceil(box.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-box.topLeft());
        draw(p);
    }
    painterPictures().insert(full, image, box);
    return {image, box};
}

void EffectPainter::stroke(Frame& frame, QPointF a, QPointF b, double width, const QColor& color, double opacity)
{
    // A picture of a round-ended bar stretched along the line: Qt's antialiased
    // wide lines cost ten times as much.
    constexpr double kBar = 64;
    const Picture bar = figure(QStringLiteral("bar|%1|%2").arg(color.name(QColor::HexArgb)).arg(width),
                               QRectF(-width / 2, -width / 2, kBar + width, width), frame.ratio * 2, [&](QPainter& p) {
                                   p.setPen(Qt::NoPen);
                                   p.setBrush(color);
                                   p.drawRoundedRect(QRectF(-width / 2, -width / 2, kBar + width, width), width / 2,
                                                     width / 2);
                               });
    const QLineF line(a, b);
    frame.p.save();
    frame.p.translate(a);
    // `QLineF` counts angles counter-clockwise and the painter clockwise, hence the minus. A line
    // straight down has the angle 270, and turning by -270 points the x axis down.
    frame.p.rotate(-line.angle());
    frame.p.setOpacity(opacity);
    frame.p.drawImage(QRectF(-width / 2, -width / 2, line.length() + width, width), bar.image);
    frame.p.restore();
}

void EffectPainter::place(Frame& frame, const Picture& picture, QPointF at, double turn, double scale, double opacity,
                          const QRectF& source)
{
    frame.p.save();
    // The move comes first, so turning and scaling act around `at`: a picture whose box is centred
    // on the origin spins in place, one with its corner there turns about that corner.
    frame.p.translate(at);
    if (turn != 0) frame.p.rotate(painterDegrees(turn));
    if (scale != 1) frame.p.scale(scale, scale);
    frame.p.setOpacity(opacity);
    if (source.isNull())
        frame.p.drawImage(picture.box, picture.image);
    else
        frame.p.drawImage(picture.box, picture.image, source);
    frame.p.restore();
}

void EffectPainter::spriteFlight(Frame& frame, const QList<EffectSprite>& sprites, EffectFlight flight, int count,
                                 double minSize, double maxSize, double sway, double speed, quint32 seed)
{
    if (sprites.isEmpty()) return;
    EffectRandom random(seed);
    const double W = frame.W, H = frame.H, t = frame.t;
    for (int i = 0; i < count; ++i) {
        double r[7];
        // All seven values are drawn before any skip below. A particle that still waits or is off
        // the canvas uses up as many as a visible one, so the values of those after it don't
        // change between frames.
        for (double& value : r) value = random.next();
        const EffectSprite& sprite = sprites.at(i % sprites.size());
        double delay = 0.4 * r[1];
        if (flight == EffectFlight::burst) delay /= 4;
        // The particle's own progress, at or below 0 until its delay is over. With r[1] = r[2] =
        // 0.5, speed 1 and t = 0.6, a fall has delay 0.2 and stands at 1.1 * 0.4 = 0.44; a burst
        // has delay 0.05 and stands at 0.605.
        const double p = (0.8 + 0.6 * r[2]) * speed * (t - delay);
        if (p <= 0) continue;
        const double z = minSize + r[3] * (maxSize - minSize);
        const double phase = 2 * M_PI * r[4];
        const PainterPlace at = painterFlight(flight, r, p, z, W, H, frame.f, false);
        const double x = at.x, y = at.y, alpha = at.alpha, k = at.grow;
        if (y < -2 * z || y > H + 2 * z || alpha <= 0) continue;
        const QRectF source = sprite.at(2 * i, frame.seconds);
        const double longest = std::max(source.width(), source.height());
        if (longest <= 0) continue;
        // The longer side becomes z * k and the shape is kept: a 96 by 64 source at z = 48 and k =
        // 1 is drawn 48 by 32.
        const double scale = z * k / longest;
        const QSizeF drawn(source.width() * scale, source.height() * scale);
        place(frame, {sprite.image, QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn)}, {x, y},
              sway * std::sin(phase + 5 * p), 1, alpha, source);
        mark(EffectMark::Kind::sprite, i, {x, y}, z * k, alpha);
    }
}

void EffectPainter::emojiFlight(Frame& frame, EffectRandom& random, const EffectEmojiFlight& row)
{
    const double W = frame.W, H = frame.H, t = frame.t;
    const bool burst = row.flight == EffectFlight::burst;
    for (int i = 0; i < row.count; ++i) {
        // Rise and fall draw six values and leave r[6] at zero; `painterFlight` reads it for a
        // burst alone. The number drawn must stay the same for each emoji of a run, or the later
        // ones would jump.
        double r[7] = {};
        for (int v = 0; v < (burst ? 7 : 6); ++v) r[v] = random.next();
        const QString& emoji = row.emoji.at(i % row.emoji.size());
        const double delay = burst ? 0.1 * r[1] : 0.4 * r[1];
        const double p = (0.8 + 0.6 * r[2]) * (t - delay);
        if (p <= 0) continue;
        const double z = 26 + 30 * r[3];
        const double phase = 2 * M_PI * r[4];
        const PainterPlace at = painterFlight(row.flight, r, p, z, W, H, frame.f, true);
        // One picture laid out at 40 serves all sizes. For r[3] from 0 to 1, z is 26 to 56 and z /
        // 40 is 0.65 to 1.4; a burst's growth of up to 1.3 takes that to 1.82.
        const double x = at.x, y = at.y, alpha = at.alpha, k = z / 40 * at.grow;
        if (y < -2 * z || y > H + 2 * z || alpha <= 0) continue;
        Picture shape = glyph(emoji, 40, std::nullopt, frame.ratio);
        // `glyph` returns a copy with its corner at the origin. Centring the copy's box makes the
        // tilt turn around the emoji's middle and leaves the cached box as it was.
        shape.box.moveCenter(QPointF());
        // One picture: its opacity is the layer's it would be drawn through.
        place(frame, shape, {x, y}, 0.3 * std::sin(phase + 5 * p), k, alpha < 0.999 ? alpha : 1.0);
        mark(EffectMark::Kind::glyph, i, {x, y}, 40 * k, alpha);
    }
}

}  // namespace velan
