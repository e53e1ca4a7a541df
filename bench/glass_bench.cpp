// What shadows and glass cost against a 16 ms frame: 100 shadowed cards painted
// with warm and cold caches, the raw blur, a backdrop blur of a 400 × 300 area
// grabbed from a window, and a glass bar repainting its level over a kept backdrop.
// The counter "frame_%" is the mean wall time as a share of a 16 ms frame.

#include "components/blur.h"
#include "components/glass.h"
#include "components/shadows.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace verrin;

// Runs the body once per iteration and reports its mean wall time as a share of a frame.
template <typename Body>
void perFrame(benchmark::State& state, Body&& body)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration spent{};
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        spent += Clock::now() - start;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count() / double(state.iterations());
    state.counters["frame_%"] = ms / 16.0 * 100;
}

// Two layers as the kit's "verrin-shadow-3" has them, over a translucent card.
const QList<BoxShadow> cardShadows = CssShadowLayers::outer(
    {{{0, 4}, 12, 0, {0, 0, 0, 0.096}, false}, {{0, 1}, 3, 0, {0, 0, 0, 0.08}, false}});

// With `fill` off only the shadows are painted, which is the part this code owns;
// with it on, each card's translucent rounded body is filled by QPainter as well.
void paintCards(QImage& page, QSizeF card, const OuterShadowPainter& shadows, bool fill = true)
{
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 100; ++i) {
        p.save();
        p.translate(20 + (i % 5) * (card.width() + 24), 20 + (i / 5) * (card.height() + 24));
        shadows.paint(p, card);
        if (fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 200));
            p.drawRoundedRect(QRectF(QPointF(), card), 12, 12);
        }
        p.restore();
    }
}

QImage page(double ratio)
{
    QImage image(QSize(1400, 1700) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(240, 240, 244));
    return image;
}

// The cards of a list: one size, so after the first frame every shadow comes from the cache.
void BM_ShadowedCardsWarm(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    const bool fill = state.range(1) != 0;
    QImage image = page(ratio);
    const OuterShadowPainter shadows(cardShadows, 12);
    paintCards(image, {240, 56}, shadows, fill);
    perFrame(state, [&] {
        paintCards(image, {240, 56}, shadows, fill);
        benchmark::DoNotOptimize(image.constBits());
    });
}
// Arguments: device pixel ratio, and whether the card bodies are painted too.
BENCHMARK(BM_ShadowedCardsWarm)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// Every frame starts with empty caches: the first card's shadows are blurred afresh,
// the other 99 reuse them.
void BM_ShadowedCardsCold(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    const bool fill = state.range(1) != 0;
    QImage image = page(ratio);
    const OuterShadowPainter shadows(cardShadows, 12);
    int frame = 0;
    perFrame(state, [&] {
        clearShadowCaches();
        paintCards(image, {240.0 + (frame++ % 30), 56}, shadows, fill);
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_ShadowedCardsCold)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The blur alone on a 400 × 300 area (800 × 600 device pixels at ratio 2).
void BM_GaussianBlur(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    const double sigma = double(state.range(1));
    QImage source(QSize(400, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(30, 90, 200));
    {
        QPainter p(&source);
        for (int i = 0; i < 40; ++i) p.fillRect(QRect(i * 20, (i * 37) % 500, 30, 60), QColor::fromHsv(i * 9, 200, 220));
    }
    perFrame(state, [&] {
        QImage image = source;
        gaussianBlur(image, sigma * ratio, BlurEdge::Clamp);
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_GaussianBlur)->Args({1, 12})->Args({1, 32})->Args({2, 12})->Args({2, 32})->Unit(benchmark::kMillisecond);

// An 800 × 600 window of twelve coloured conversation lines.
void fillWithLines(QWidget& window)
{
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    for (int i = 0; i < 12; ++i) {
        auto* row = new QLabel(QStringLiteral("A conversation line with some words, number %1").arg(i));
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Window, QColor::fromHsv(i * 30, 120, 240));
        row->setPalette(palette);
        layout->addWidget(row);
    }
}

// Glass over a window of labels and blocks: grab what lies under a 400 × 300 panel,
// blur it by the kit's large blur, saturate and clip it.
void BM_BackdropBlur(benchmark::State& state)
{
    const double sigma = double(state.range(0));
    QWidget window;
    fillWithLines(window);
    auto* glass = new GlassBackdrop(sigma, 1.8, 12, 1, &window);
    glass->setGeometry(200, 150, 400, 300);
    window.show();
    QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
    BackdropFilter filter{sigma, saturateFilter(1.8)};
    perFrame(state, [&] {
        target.fill(Qt::transparent);
        QPainter p(&target);
        paintBackdrop(p, glass, glass->rect(), 12, filter);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    });
}
BENCHMARK(BM_BackdropBlur)->Arg(12)->Arg(32)->Unit(benchmark::kMillisecond);

// How a level bar draws what lies behind it.
enum class BarGlass { none, kept, grabbed };

// A call bar of 420 × 48: glass (or none), a translucent ground and a level that
// moves on each tick, as the call banner repaints every 150 ms.
class LevelBar : public QWidget {
public:
    LevelBar(BarGlass glass, QWidget* parent)
        : QWidget(parent), m_glass(glass),
          m_kept(glass == BarGlass::kept ? new KeptBackdrop(this, BackdropFilter{14, std::nullopt}) : nullptr)
    {
        // The floor's bar is opaque: its ticks repaint the bar alone, never what lies behind it.
        if (glass == BarGlass::none) setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void tick()
    {
        m_level = m_level > 0.9 ? 0.1 : m_level + 0.07;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const double r = height() / 2.0;
        if (m_kept) m_kept->paint(p, r);
        if (m_glass == BarGlass::grabbed) paintBackdrop(p, this, rect(), r, BackdropFilter{14, std::nullopt});
        if (m_glass == BarGlass::none) p.fillRect(rect(), QColor(250, 250, 250));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(47, 179, 90, 128), 1.5));
        p.setBrush(QColor(250, 250, 250, 224));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), r, r);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(47, 179, 90));
        p.drawRoundedRect(QRectF(60, 20, 280 * m_level, 8), 4, 4);
    }

private:
    BarGlass m_glass;
    KeptBackdrop* m_kept;
    double m_level = 0.1;
};

// A window of coloured conversation lines with the bar over its lower part.
void levelTicks(benchmark::State& state, BarGlass glass)
{
    QWidget window;
    fillWithLines(window);
    auto* bar = new LevelBar(glass, &window);
    bar->setGeometry(190, 500, 420, 48);
    window.show();
    QCoreApplication::processEvents();
    bar->tick();
    perFrame(state, [&] { bar->tick(); });
}

// A level tick over the kept backdrop: the bar repaints, nothing behind it is read.
void BM_LevelTickRepaint(benchmark::State& state)
{
    levelTicks(state, BarGlass::kept);
}
BENCHMARK(BM_LevelTickRepaint)->Unit(benchmark::kMicrosecond);

// The floor: the same tick on an opaque bar without glass, which repaints nothing behind it.
void BM_LevelTickRepaintFloor(benchmark::State& state)
{
    levelTicks(state, BarGlass::none);
}
BENCHMARK(BM_LevelTickRepaintFloor)->Unit(benchmark::kMicrosecond);

// For the record: grabbing and blurring what lies behind on every tick.
void BM_GrabbedLevelTickRepaint(benchmark::State& state)
{
    levelTicks(state, BarGlass::grabbed);
}
BENCHMARK(BM_GrabbedLevelTickRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
