/*
 * Tests the painter that draws one frame of a screen effect for a moment t between 0 and 1 of its
 * run. The paint() helpers draw onto a transparent 400 by 300 image and have the painter record an
 * EffectMark for what it draws, so a test can check positions, sizes and opacities from the marks
 * and real colours from the pixels. Many tests compare frames at several moments, since a frame
 * depends on the seed and the time and not on frames drawn before. The later tests swap in
 * one-colour sprites and check what they replace and what stays.
 */
#include "chat/effect_painter.h"

#include "tokens/values.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velan;

namespace {

using E = ScreenEffect;
using MarkKind = EffectMark::Kind;

constexpr double W = 400;
constexpr double H = 300;
constexpr quint16 kSeed = 4242;

// One frame in two forms: the pixels, and the marks the painter recorded while drawing them. y
// grows downwards in both, so rising things have a falling y.
struct Shot {
    QImage image;
    QList<EffectMark> marks;

    QList<EffectMark> of(MarkKind kind) const
    {
        QList<EffectMark> found;
        for (const EffectMark& mark : marks)
            if (mark.kind == kind) found.append(mark);
        return found;
    }
    int inked() const
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    }
    int alphaAt(double x, double y) const { return qAlpha(image.pixel(int(x), int(y))); }
};

// Draws through a painter the caller keeps, so one painter can be asked for several moments in
// turn.
Shot paint(EffectPainter& painter, double t)
{
    Shot shot{QImage(int(W), int(H), QImage::Format_ARGB32_Premultiplied), {}};
    // A new QImage has undefined pixels; without the fill inked() would count noise.
    shot.image.fill(Qt::transparent);
    // The painter writes its marks into this list by pointer. The pointer is cleared again below,
    // before the list leaves this function, or a later paint would write to a list that is gone.
    painter.setTrace(&shot.marks);
    QPainter canvas(&shot.image);
    painter.paint(canvas, QSizeF(W, H), t);
    // The canvas has to be finished before the image is converted, since until then it is active
    // on it.
    canvas.end();
    painter.setTrace(nullptr);
    // Pixels as a person sees them: not premultiplied.
    shot.image.convertTo(QImage::Format_ARGB32);
    return shot;
}

Shot paint(ScreenEffect effect, double t, EffectSpritesPtr sprites = nullptr, quint16 seed = kSeed,
           verrin::TextStyle style = {}, const QString& text = QStringLiteral("Hi"))
{
    EffectPainter painter(effect, seed, std::move(sprites), std::move(style), text);
    return paint(painter, t);
}

std::string nameOf(ScreenEffect effect)
{
    return effectName(effect).toStdString();
}

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Sprites of one colour each: a red hero and blue particles.
EffectSpritesPtr blocks(bool particles = true)
{
    // The two colours tell in the pixels whether a hero or a particle is on top. Without particles
    // the list stays empty, as for an effect that has hero files only.
    auto sprites = std::make_shared<EffectSprites>();
    sprites->heroes.append({solid({60, 60}, Qt::red), 1});
    if (particles) sprites->particles.append({solid({30, 30}, Qt::blue), 1});
    return sprites;
}

TEST(EffectCurves, TheFadeAndTheEasingsMeetTheirEnds)
{
    // The fade is 1 up to t = 0.88 and then falls in a straight line to 0: at 0.94 it is 0.06 /
    // 0.12 = 0.5.
    EXPECT_EQ(effectFade(0), 1);
    EXPECT_EQ(effectFade(0.88), 1);
    EXPECT_NEAR(effectFade(0.94), 0.5, 1e-9);
    EXPECT_EQ(effectFade(1), 0);
    for (auto curve : {effectEaseIn, effectEaseOut, effectEaseOutCubic, effectEaseOutBack}) {
        EXPECT_NEAR(curve(0), 0, 1e-9);
        EXPECT_NEAR(curve(1), 1, 1e-9);
    }
    // easeOutBack overshoots before it settles.
    EXPECT_GT(effectEaseOutBack(0.7), 1);
    EXPECT_LT(effectEaseIn(0.5), 0.5);
    EXPECT_GT(effectEaseOutCubic(0.5), 0.8);
}

TEST(EffectPainterRuns, EveryEffectShowsMidRunAndNothingAtItsEndWithOrWithoutSprites)
{
    for (ScreenEffect effect : screenEffects()) {
        for (const EffectSpritesPtr& sprites : {EffectSpritesPtr(), blocks()}) {
            const bool withSprites = bool(sprites);
            EXPECT_GT(paint(effect, 0.5, sprites).inked(), 0) << nameOf(effect) << withSprites;
            const Shot end = paint(effect, 1, sprites);
            EXPECT_EQ(end.inked(), 0) << nameOf(effect) << withSprites;
            EXPECT_TRUE(end.marks.isEmpty()) << nameOf(effect) << withSprites;
        }
    }
}

TEST(EffectPainterRuns, AFrameDependsOnlyOnTheSeedAndTheTime)
{
    for (ScreenEffect effect : {E::confetti, E::snow, E::fireworks, E::wow, E::hungry}) {
        EffectPainter painter(effect, kSeed, nullptr, {}, QStringLiteral("Hi"));
        const QImage first = paint(painter, 0.5).image;
        // The frame at 0.7 in between would show up in the next comparison if the painter carried
        // anything over from one paint to the next.
        paint(painter, 0.7);
        EXPECT_EQ(paint(painter, 0.5).image, first) << nameOf(effect);
        EXPECT_EQ(paint(effect, 0.5).image, first) << nameOf(effect);
        EXPECT_NE(paint(effect, 0.5, nullptr, kSeed + 1).image, first) << nameOf(effect);
    }
}

TEST(EffectPainterRuns, TheLastTwelfthOfARunFadesOut)
{
    for (ScreenEffect effect : {E::confetti, E::snow, E::lasers}) {
        // Mid-run the fade is 1, so these opacities are the effects' own. At 0.94 it halves them,
        // which is why none may exceed 0.5, and confetti, fully opaque by itself, has to come out
        // at 0.5.
        for (const EffectMark& mark : paint(effect, 0.5).marks) EXPECT_GT(mark.opacity, 0.4) << nameOf(effect);
    }
    for (ScreenEffect effect : {E::confetti, E::snow, E::lasers, E::fireworks}) {
        const Shot late = paint(effect, 0.94);
        ASSERT_FALSE(late.marks.isEmpty()) << nameOf(effect);
        for (const EffectMark& mark : late.marks) EXPECT_LE(mark.opacity, 0.5 + 1e-9) << nameOf(effect);
    }
    for (const EffectMark& piece : paint(E::confetti, 0.94).marks) EXPECT_NEAR(piece.opacity, 0.5, 1e-9);
}

TEST(DrawnEffects, ConfettiFallsFromTheTopInThePalettesColoursAndLeavesAtTheBottom)
{
    const Shot start = paint(E::confetti, 0.02);
    ASSERT_FALSE(start.marks.isEmpty());
    for (const EffectMark& piece : start.marks) {
        EXPECT_GE(piece.at.y(), -20);
        EXPECT_LT(piece.at.y(), -4);
    }
    // Every piece has set off by t = 0.36 and none has reached the bottom yet.
    EXPECT_EQ(paint(E::confetti, 0.36).of(MarkKind::piece).size(), 140);
    // Holds the count of the last moment looked at, near the end of the run, when some of the 140
    // pieces have left.
    int drawnLate = 0;
    for (double t = 0.4; t < 1; t += 0.05) {
        const Shot shot = paint(E::confetti, t);
        drawnLate = int(shot.marks.size());
        for (const EffectMark& piece : shot.marks) {
            EXPECT_LE(piece.at.y(), H + 20) << t;
            EXPECT_GT(piece.at.x(), -40) << t;
            EXPECT_LT(piece.at.x(), W + 40) << t;
        }
    }
    EXPECT_LT(drawnLate, 140);

    const QSet<QRgb> palette{0xffff5a5f, 0xffffb400, 0xff00c2a8, 0xff4f5bd5, 0xffb5279f, 0xff2a9d4b, 0xff4cc9f0};
    // Solid pixels are the palette's (bar where two pieces' soft edges meet).
    const QImage image = paint(E::confetti, 0.5).image;
    int solidPixels = 0, palettePixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Half-transparent edge pixels mix colours, so only fully opaque ones are held against
            // the palette.
            if (qAlpha(pixel) < 255) continue;
            ++solidPixels;
            palettePixels += palette.contains(pixel);
        }
    }
    EXPECT_GT(solidPixels, 500);
    EXPECT_GT(palettePixels, solidPixels * 95 / 100);
}

TEST(DrawnEffects, BalloonsRiseFromBelowTheBottomEdgeWithTheirStrings)
{
    const Shot start = paint(E::balloons, 0.05);
    for (const EffectMark& balloon : start.marks) EXPECT_GT(balloon.at.y(), H);
    // Each balloon goes up, frame after frame.
    QHash<int, double> heights;
    // Heights are kept by the balloon's index, because a balloon may be absent from a frame and
    // positions in the list may shift. A smaller y than last time means that it rose.
    for (double t = 0.3; t < 1; t += 0.1) {
        const Shot shot = paint(E::balloons, t);
        EXPECT_LE(shot.marks.size(), 16);
        for (const EffectMark& balloon : shot.marks) {
            if (heights.contains(balloon.index)) {
                EXPECT_LT(balloon.at.y(), heights.value(balloon.index));
            }
            heights.insert(balloon.index, balloon.at.y());
        }
    }
    EXPECT_GE(heights.size(), 12);
    // A string hangs under a balloon's knot in its own grey.
    const Shot mid = paint(E::balloons, 0.6);
    bool stringSeen = false;
    for (const EffectMark& balloon : mid.marks) {
        // The sample lies 2.55 sizes under the balloon's point, which is 51 pixels for a size of
        // 20: past the knot and some way down the string.
        const double below = balloon.at.y() + 1.05 * balloon.size + 1.5 * balloon.size;
        if (below < 0 || below >= H || balloon.at.x() < 10 || balloon.at.x() >= W - 10) continue;
        // The string need not hang straight down, so the row is searched 10 pixels to either side;
        // the check above skips balloons so close to the edge that this would leave the image.
        for (int dx = -10; dx <= 10 && !stringSeen; ++dx) {
            const QColor pixel = QColor::fromRgba(mid.image.pixel(int(balloon.at.x()) + dx, int(below)));
            stringSeen = pixel.alpha() > 40 && std::abs(pixel.red() - 0x9a) < 24 && std::abs(pixel.blue() - 0xa2) < 24;
        }
    }
    EXPECT_TRUE(stringSeen);
}

TEST(DrawnEffects, HeartsPopUpFromTheBottomAndRise)
{
    const Shot start = paint(E::hearts, 0.01);
    for (const EffectMark& heart : start.marks) {
        EXPECT_GT(heart.at.y(), H - 5);
        // Still popping: drawn smaller than its size.
        EXPECT_LT(heart.size, 36);
    }
    for (double t : {0.3, 0.6, 0.9}) {
        const Shot shot = paint(E::hearts, t);
        EXPECT_LE(shot.marks.size(), 30);
        for (const EffectMark& heart : shot.marks) EXPECT_LE(heart.opacity, 0.9);
    }
    EXPECT_GT(paint(E::hearts, 0.5).marks.size(), 15);
}

TEST(DrawnEffects, SnowShowsEveryFlakeFromEarlyOnAndWrapsAroundTheHeight)
{
    // Snow fades in from nothing: at t = 0 not even marks are recorded. At 0.04 the flakes have an
    // opacity of 0.475, half of their full 0.95.
    EXPECT_TRUE(paint(E::snow, 0).marks.isEmpty());
    EXPECT_EQ(paint(E::snow, 0).inked(), 0);
    for (double t : {0.08, 0.3, 0.6, 0.85, 0.95}) {
        const Shot shot = paint(E::snow, t);
        ASSERT_EQ(shot.marks.size(), 110) << t;
        int top = 0, bottom = 0;
        for (const EffectMark& flake : shot.marks) {
            EXPECT_GE(flake.at.y(), -10);
            EXPECT_LE(flake.at.y(), H + 10);
            top += flake.at.y() < H / 4;
            bottom += flake.at.y() > 3 * H / 4;
        }
        // Flakes that left at the bottom came back at the top: they never run out.
        EXPECT_GT(top, 10) << t;
        EXPECT_GT(bottom, 10) << t;
    }
    // Half faded in at t = 0.04.
    for (const EffectMark& flake : paint(E::snow, 0.04).marks) EXPECT_NEAR(flake.opacity, 0.475, 1e-9);
}

TEST(DrawnEffects, VelansRiseAsWhiteFiguresWithDarkEyes)
{
    for (const EffectMark& velan : paint(E::velans, 0.02).marks) EXPECT_GT(velan.at.y(), H);
    const Shot mid = paint(E::velans, 0.5);
    ASSERT_GE(mid.marks.size(), 5);
    EXPECT_LE(mid.marks.size(), 14);
    int white = 0, eyes = 0;
    for (const EffectMark& velan : mid.marks) {
        if (velan.at.y() < 20 || velan.at.y() > H - 20 || velan.at.x() < 20 || velan.at.x() > W - 20) continue;
        // White is sampled 0.3 sizes below the figure's point, the eye 0.16 sizes left of it and
        // 0.12 above. For a size of 50 that is 15 down, and 8 left with 6 up.
        const QColor body = QColor::fromRgba(mid.image.pixel(int(velan.at.x()), int(velan.at.y() + 0.3 * velan.size)));
        white += body.alpha() > 150 && body.lightness() > 230;
        // The eye is small, so nine rows are tried, and the break counts a figure once at most.
        for (int dy = -4; dy <= 4; ++dy) {
            const QColor eye =
                QColor::fromRgba(mid.image.pixel(int(velan.at.x() - 0.16 * velan.size), int(velan.at.y() - 0.12 * velan.size) + dy));
            if (eye.alpha() > 150 && eye.lightness() < 120) {
                ++eyes;
                break;
            }
        }
    }
    EXPECT_GT(white, 0);
    EXPECT_GT(eyes, 0);
}

TEST(DrawnEffects, TwelveLaserBeamsSweepFromAboveTheTopCentre)
{
    QList<QPointF> ends;
    for (double t : {0.0, 0.1, 0.5, 0.9}) {
        const Shot shot = paint(E::lasers, t);
        ASSERT_EQ(shot.marks.size(), 12) << t;
        // The mark's point is the far end of the beam. The source is (200, -10), so every end has
        // to lie 1.4 * 300 = 420 pixels from it, whatever the beam's angle.
        for (const EffectMark& beam : shot.marks) {
            // 1.4 heights from the source just above the top centre.
            EXPECT_NEAR(std::hypot(beam.at.x() - W / 2, beam.at.y() + 10), 1.4 * H, 1e-6);
        }
        // The beams meet at their source.
        int brightest = 0;
        for (int x = int(W / 2) - 12; x <= int(W / 2) + 12; ++x)
            for (int y = 0; y < 6; ++y) brightest = std::max(brightest, shot.alphaAt(x, y));
        EXPECT_GT(brightest, 100) << t;
        // These ends are looked up by beam.index below, so the marks have to come in index order,
        // from 0 to 11.
        if (t == 0.1) for (const EffectMark& beam : shot.marks) ends.append(beam.at);
    }
    // They sweep.
    const Shot later = paint(E::lasers, 0.3);
    int moved = 0;
    // A swing can bring a beam back near where it was, so more than half moving over 5 pixels is
    // enough.
    for (const EffectMark& beam : later.marks) moved += QLineF(beam.at, ends.at(beam.index)).length() > 5;
    EXPECT_GT(moved, 6);
}

TEST(DrawnEffects, FireworksLaunchTheirShellsOneAfterAnotherOverTheFirstSeventyTwoPercent)
{
    struct Row {
        ScreenEffect effect;
        int shells;
    };
    for (const Row& row : {Row{E::fireworks, 7}, Row{E::celebration, 12}}) {
        QHash<int, double> first, last;
        QHash<int, bool> flashed;
        // Steps of 0.002 scan the whole run. A spark's index is its shell's number, so first and
        // last end up holding when each shell was first and last seen.
        for (int step = 0; step <= 500; ++step) {
            const double t = step / 500.0;
            for (const EffectMark& mark : paint(row.effect, t).marks) {
                if (mark.kind == MarkKind::flash) flashed[mark.index] = true;
                if (mark.kind != MarkKind::spark) continue;
                if (!first.contains(mark.index)) first[mark.index] = t;
                last[mark.index] = t;
            }
        }
        ASSERT_EQ(first.size(), row.shells) << nameOf(row.effect);
        for (int i = 0; i < row.shells; ++i) {
            // Launches are spread evenly over the first 0.72 of the run: shell 6 of 7 goes at 0.72
            // * 6 / 7 = 0.617, and its sparks have to show by 0.669.
            const double launch = 0.72 * i / row.shells;
            EXPECT_GE(first.value(i), launch) << i;
            EXPECT_LE(first.value(i), launch + 0.052) << i;
            // Each shell lasts a third of the run (or to its end), and starts with a flash.
            EXPECT_NEAR(last.value(i) - first.value(i), std::min(0.34, 1 - first.value(i)), 0.005) << i;
            EXPECT_TRUE(flashed.value(i)) << i;
        }
        if (row.shells == 7) {
            EXPECT_LT(first.value(0), 0.05);
            EXPECT_LT(last.value(0), 0.39);
            EXPECT_NEAR(first.value(6), 0.62, 0.05);
        }
    }
    // A shell's sparks spread from its centre as it goes.
    const Shot early = paint(E::fireworks, 0.06), later = paint(E::fireworks, 0.2);
    ASSERT_FALSE(early.of(MarkKind::spark).isEmpty());
    EXPECT_LT(early.of(MarkKind::spark).first().size, later.of(MarkKind::spark).first().size);
}

TEST(DrawnEffects, EchoWritesItsSignOnOneLineAtMostTwentyEightSymbolsLong)
{
    // An emoji like this takes two UTF-16 units, so the limit of 28 has to count visible symbols
    // and not units.
    const QString forty = QString::fromUtf8("👍").repeated(40);
    struct Row {
        QString text;
        QString sign;
    };
    // Blank text falls back to the ghost. Each line break, a CR LF pair included, becomes one
    // space, and the ends are trimmed. A symbol is itself cut at kEchoSymbolUnits units, the
    // letter included, which is why one less than that many marks survive. In the last row the cut
    // symbol is the 28th, and the c after it is dropped with a single ellipsis.
    const Row rows[] = {
        {"", QStringLiteral("👻")},
        {"   \n ", QStringLiteral("👻")},
        {"  two\nlines \r\nhere ", "two lines  here"},
        {forty, QString::fromUtf8("👍").repeated(28) + QStringLiteral("…")},
        {QString("a").repeated(28), QString("a").repeated(28)},
        {QString("a").repeated(29), QString("a").repeated(28) + QStringLiteral("…")},
        // One letter under 50,000 combining marks keeps a few of them; the rest is cut.
        {QString("a") + QString(50'000, QChar(0x0301)),
         QString("a") + QString(EffectPainter::kEchoSymbolUnits - 1, QChar(0x0301)) + QStringLiteral("…")},
        {QString("b").repeated(27) + QString("a") + QString(50'000, QChar(0x0301)) + QString("c"),
         QString("b").repeated(27) + QString("a") + QString(EffectPainter::kEchoSymbolUnits - 1, QChar(0x0301))
             + QStringLiteral("…")},
    };
    for (const Row& row : rows) EXPECT_EQ(EffectPainter::echoSign(row.text), row.sign) << row.text.toStdString();
}

TEST(DrawnEffects, EchoCopiesRiseFromBelowInTheStylesColourOrNearBlack)
{
    EXPECT_TRUE(paint(E::echo, 0.01).marks.isEmpty());
    auto inkOf = [](const Shot& shot) {
        // The most opaque pixel is the sign's ink.
        QRgb best = 0;
        for (int y = 0; y < shot.image.height(); ++y)
            for (int x = 0; x < shot.image.width(); ++x)
                if (qAlpha(shot.image.pixel(x, y)) > qAlpha(best)) best = shot.image.pixel(x, y);
        return QColor::fromRgba(best);
    };
    const QString text = QStringLiteral("HHHHHHHH");
    const Shot plain = paint(E::echo, 0.5, nullptr, kSeed, {}, text);
    ASSERT_FALSE(plain.marks.isEmpty());
    EXPECT_LE(plain.marks.size(), 26);
    const QColor ink = inkOf(plain);
    // Near-black here is #111111; the three channel differences together have to stay under 12.
    EXPECT_LT(std::abs(ink.red() - 0x11) + std::abs(ink.green() - 0x11) + std::abs(ink.blue() - 0x11), 12);

    verrin::TextStyle red;
    // 0.8 * 255 is 204 for red and 0.1 * 255 about 26 for green, which leaves room on both sides
    // of the limits.
    red.color = verrin::Color{0.8, 0.1, 0.1, 1};
    const QColor redInk = inkOf(paint(E::echo, 0.5, nullptr, kSeed, red, text));
    EXPECT_GT(redInk.red(), 180);
    EXPECT_LT(redInk.green(), 60);
}

TEST(DrawnEffects, TheSpotlightDimsAllButASoftCircleAndIgnoresTheCommonFade)
{
    const QPointF centre(0.5 * W, 0.78 * H);
    struct Row {
        double t;
        int corner;  // alpha of the dim in the corners
    };
    // The dim is 0.78 * 255 = 199 when full. It grows over the first 0.15, so 0.075 gives half,
    // 99, and shrinks from 0.8 on: at 0.94 it is 199 * 0.06 / 0.2 = 60. The common fade on top
    // would halve that to 30.
    const Row rows[] = {
        {0, 0}, {0.075, 99}, {0.15, 199}, {0.5, 199}, {0.8, 199}, {0.94, 60}, {1, 0},
    };
    for (const Row& row : rows) {
        const Shot shot = paint(E::spotlight, row.t);
        EXPECT_NEAR(shot.alphaAt(0, 0), row.corner, 2) << row.t;
        EXPECT_NEAR(shot.alphaAt(W - 1, 0), row.corner, 2) << row.t;
        EXPECT_EQ(shot.alphaAt(centre.x(), centre.y()), 0) << row.t;
        // Clear well inside the circle.
        EXPECT_EQ(shot.alphaAt(centre.x() + 0.3 * W, centre.y()), 0) << row.t;
    }
    // The dim is black, and it softens towards the rim.
    const Shot full = paint(E::spotlight, 0.5);
    EXPECT_EQ(qRed(full.image.pixel(0, 0)), 0);
    const double rim = full.of(MarkKind::dim).first().size;
    // The point lies within the soft edge, 86 % of the way out to the rim, where the alpha has to
    // be between clear and the full 199.
    const int edge = full.alphaAt(centre.x() - 0.86 * rim, centre.y());
    EXPECT_GT(edge, 20);
    EXPECT_LT(edge, 180);
}

TEST(EmojiFlights, TenEffectsFlyTheirEmojiWhenTheyHaveNoSprites)
{
    int flying = 0;
    for (ScreenEffect effect : screenEffects()) {
        const EffectEmojiFlight* row = effectEmojiFlight(effect);
        // Effects without an emoji flight give a null pointer and are not counted; bursts have no
        // start edge and are checked in the next test.
        if (!row) continue;
        ++flying;
        const Shot start = paint(effect, 0.01), mid = paint(effect, 0.5);
        ASSERT_FALSE(mid.marks.isEmpty()) << nameOf(effect);
        EXPECT_LE(mid.marks.size(), row->count) << nameOf(effect);
        for (const EffectMark& glyph : mid.marks) EXPECT_EQ(glyph.kind, MarkKind::glyph);
        for (const EffectMark& glyph : start.marks) {
            if (row->flight == EffectFlight::rise) {
                EXPECT_GT(glyph.at.y(), H) << nameOf(effect);
            } else if (row->flight == EffectFlight::fall) {
                EXPECT_LT(glyph.at.y(), 0) << nameOf(effect);
            }
        }
    }
    EXPECT_EQ(flying, 10);
    EXPECT_FALSE(effectEmojiFlight(E::confetti));
    EXPECT_FALSE(effectEmojiFlight(E::spotlight));
}

TEST(EmojiFlights, ABurstStartsAtTheCentreAndReachesOutward)
{
    const QPointF centre(W / 2, H / 2);
    const Shot start = paint(E::wow, 0.02);
    ASSERT_FALSE(start.marks.isEmpty());
    for (const EffectMark& glyph : start.marks) {
        EXPECT_LT(QLineF(glyph.at, centre).length(), 20);
        // Small while close to the centre.
        EXPECT_LT(glyph.size, 40 * 1.4 * 0.6);
    }
    // Once 1.6 p has reached 1 a glyph stays at its full reach: 0.15 to 0.48 heights out.
    const Shot later = paint(E::wow, 0.8);
    ASSERT_FALSE(later.marks.isEmpty());
    for (const EffectMark& glyph : later.marks) {
        const double reach = QLineF(glyph.at, centre).length();
        EXPECT_GE(reach, 0.14 * H);
        EXPECT_LE(reach, 0.48 * H + 1e-6);
    }
}

TEST(SpriteFlights, SpritesReplaceEmojiAndFlyAsThePlanSays)
{
    // Kisses with sprites: no emoji, particles and heroes by the plan's counts.
    const Shot kisses = paint(E::kisses, 0.6, blocks());
    ASSERT_FALSE(kisses.marks.isEmpty());
    EXPECT_TRUE(kisses.of(MarkKind::glyph).isEmpty());
    // The plan allows 22 particles and 4 heroes; a frame may show fewer.
    EXPECT_LE(kisses.marks.size(), 22 + 4);

    // Rising sprites start just below the bottom edge.
    for (const EffectMark& sprite : paint(E::kisses, 0.005, blocks()).marks) {
        EXPECT_GT(sprite.at.y(), H);
        EXPECT_LE(sprite.at.y(), H + sprite.size + 1e-6);
    }
    // Falling ones just above the top; bursting ones at the centre.
    for (const EffectMark& sprite : paint(E::snow, 0.005, blocks()).marks) EXPECT_LT(sprite.at.y(), 0);
    for (const EffectMark& sprite : paint(E::wow, 0.003, blocks()).marks)
        EXPECT_LT(QLineF(sprite.at, QPointF(W / 2, H / 2)).length(), 5);

    // Heroes are drawn over particles, large: the hero's red covers the particles' blue.
    const Shot mid = paint(E::velans, 0.5, blocks());
    int heroes = 0;
    for (const EffectMark& sprite : mid.marks) {
        // Both kinds of sprite leave the same kind of mark, so size tells them apart: heroes are
        // at least 96 pixels.
        if (sprite.size < 96) continue;
        ++heroes;
        if (sprite.at.x() < 0 || sprite.at.x() >= W || sprite.at.y() < 0 || sprite.at.y() >= H) continue;
        const QRgb pixel = mid.image.pixel(int(sprite.at.x()), int(sprite.at.y()));
        EXPECT_GT(qRed(pixel), qBlue(pixel));
    }
    EXPECT_GT(heroes, 0);
    EXPECT_LE(heroes, 6);
}

TEST(SpriteFlights, WithoutParticlesOnlyHeroesAndTheDrawnLayerShow)
{
    const Shot velans = paint(E::velans, 0.5, blocks(false));
    ASSERT_FALSE(velans.marks.isEmpty());
    // Every mark has to be a hero sprite, so neither the figures drawn by code nor particles of
    // some other kind may appear.
    for (const EffectMark& mark : velans.marks) {
        EXPECT_EQ(mark.kind, MarkKind::sprite);
        EXPECT_GE(mark.size, 96);
    }
    // Five effects keep their drawn layer under the sprites; the others drop theirs.
    EXPECT_FALSE(paint(E::fireworks, 0.3, blocks(false)).of(MarkKind::spark).isEmpty());
    EXPECT_EQ(paint(E::lasers, 0.3, blocks(false)).of(MarkKind::beam).size(), 12);
    EXPECT_FALSE(paint(E::echo, 0.5, blocks(false)).of(MarkKind::copy).isEmpty());
    EXPECT_EQ(paint(E::spotlight, 0.5, blocks(false)).of(MarkKind::dim).size(), 1);
    EXPECT_TRUE(paint(E::confetti, 0.5, blocks(false)).of(MarkKind::piece).isEmpty());
    EXPECT_TRUE(paint(E::snow, 0.5, blocks(false)).of(MarkKind::flake).isEmpty());
}

TEST(SpriteFlights, SpritesArrivingDuringARunTakeOverFromTheNextFrame)
{
    EffectPainter painter(E::party, kSeed, nullptr, {}, {});
    EXPECT_FALSE(paint(painter, 0.4).of(MarkKind::glyph).isEmpty());
    // The same painter goes on with its run; from the next paint the emoji have to be gone, with
    // no mix of both.
    painter.setSprites(blocks());
    const Shot shot = paint(painter, 0.41);
    EXPECT_TRUE(shot.of(MarkKind::glyph).isEmpty());
    EXPECT_FALSE(shot.of(MarkKind::sprite).isEmpty());
}

}  // namespace
