// What a screen effect's frame costs at 1280 × 800: each iteration plays one
// whole run at 60 frames a second as the effect layer paints it (the picture
// of the page, then the effect), with a fresh painter as every run has. The
// goal is a worst frame under 8 ms. The emoji are drawn ahead as the layer's
// worker does. Counters, in milliseconds: worst_ms and mean_ms of wall time
// over all runs; cold_ms, the worst frame of the first run, which draws the
// figures it keeps for later runs; cpu_worst_ms,
// the worst frame in the thread's own time, which a busy machine does not
// inflate. "painted" is the effect drawn from code or flying emoji, "sprites"
// the effect with the app's own sprites.

#include "chat/effect_assets.h"
#include "chat/effect_painter.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

using namespace velan;

constexpr QSize kEffectsBenchCanvas(1280, 800);

double effectsBenchThreadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void effectsBenchRun(benchmark::State& state, ScreenEffect effect, EffectSpritesPtr sprites)
{
    using Clock = std::chrono::steady_clock;
    QImage page(kEffectsBenchCanvas, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(236, 238, 244));
    QImage canvas(kEffectsBenchCanvas, QImage::Format_ARGB32_Premultiplied);
    // The window's surface is there before any effect plays.
    canvas.fill(Qt::transparent);
    verrin::TextStyle style;
    style.fontSize = 26;
    style.color = verrin::Color{0.1, 0.1, 0.12, 1};
    const qint64 runMs = effectDuration(effect).count();
    double worst = 0, cold = 0, cpuWorst = 0, total = 0;
    int frames = 0, runs = 0;
    quint16 seed = 1;
    for (auto _ : state) {
        EffectPainter painter(effect, seed++, sprites, style, QStringLiteral("Happy birthday, Alex!"));
        QList<EffectPainter::DrawnGlyph> ahead;
        for (const EffectPainter::GlyphOrder& order : painter.glyphsToDraw(1)) ahead.append(EffectPainter::drawGlyph(order));
        EffectPainter::keepGlyphs(ahead);
        for (qint64 ms = 0; ms <= runMs; ms += 16) {
            const auto start = Clock::now();
            const double cpuStart = effectsBenchThreadMs();
            QPainter p(&canvas);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, page);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.paint(p, QSizeF(kEffectsBenchCanvas), double(ms) / double(runMs));
            p.end();
            const double spent = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            cpuWorst = std::max(cpuWorst, effectsBenchThreadMs() - cpuStart);
            worst = std::max(worst, spent);
            if (runs == 0) cold = std::max(cold, spent);
            total += spent;
            ++frames;
        }
        benchmark::DoNotOptimize(canvas.constBits());
        ++runs;
    }
    state.counters["worst_ms"] = worst;
    state.counters["cold_ms"] = cold;
    state.counters["cpu_worst_ms"] = cpuWorst;
    state.counters["mean_ms"] = frames ? total / frames : 0;
}

const bool kEffectsBenchRegistered = [] {
    const QStringList manifest = EffectAssets::readManifest(QStringLiteral(":/"));
    for (ScreenEffect effect : screenEffects()) {
        const std::string name = "BM_EffectRun/" + effectName(effect).toStdString();
        benchmark::RegisterBenchmark((name + "/painted").c_str(),
                                     [effect](benchmark::State& state) { effectsBenchRun(state, effect, nullptr); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        if (effectSpriteFiles(effect, manifest).isEmpty()) continue;
        // Decoded once the application runs, with its image plugins.
        benchmark::RegisterBenchmark((name + "/sprites").c_str(), [effect, manifest](benchmark::State& state) {
            const EffectSpritesPtr sprites = EffectAssets::loadSprites(QStringLiteral(":/"), effect, manifest);
            if (!sprites) {
                state.SkipWithError("the sprites do not decode");
                return;
            }
            effectsBenchRun(state, effect, sprites);
        })->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    return true;
}();

}  // namespace
