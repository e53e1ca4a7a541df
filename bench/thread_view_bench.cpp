// The painted message list: opening a mixed thread of 10,000 messages, and the
// same thread taking a new width, through the view itself (goal: under 50 ms;
// the view lays out the rows near it and guesses the heights of the rest), and painting a full viewport of mixed bubbles (goal: under
// 4 ms, so scrolling holds 60 frames a second). Their floors: the same texts
// laid out once with QTextLayout, and drawn once with QPainter into the same image.

#include "chat/accent_sheets.h"
#include "chat/thread_rows.h"
#include "chat/view/message_pictures.h"
#include "chat/view/message_view.h"
#include "core/model.h"
#include "tokens/view/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <benchmark/benchmark.h>

namespace {

// Short and long texts, links, reactions, edits, statuses and a few emoji, in runs.
QList<velan::ThreadRow> viewBenchRows(int count)
{
    const QStringList texts{
        QStringLiteral("ok"),
        QStringLiteral("See you at the station at eight, the train leaves at 8:20"),
        QStringLiteral("Did you read https://example.com/articles/2024/long-story this morning?"),
        QStringLiteral("I think we should take the earlier train, because the later one is always full on Fridays "
                       "and last time we had to stand the whole way, which was not fun with the bags."),
        QStringLiteral("\U0001F602"),
        QStringLiteral("Sounds good to me"),
    };
    QList<velan::ThreadRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qint64 id = count - i;
        const bool mine = (id / 3) % 2 == 0;
        QVariantMap m{{"id", id},
                      {"kind", "sms"},
                      {"address", "+15550101"},
                      {"body", texts[int(id % texts.size())]},
                      {"date", qint64(1'700'000'000'000) + id * 40'000},
                      {"outgoing", mine}};
        velan::ThreadRow row;
        row.kind = velan::ThreadRow::Kind::bubble;
        row.message = velan::Message::from(m);
        row.key = row.message->key();
        row.first = id % 3 == 0;
        row.last = id % 3 == 2;
        if (id % 7 == 0) row.reactions = {velan::Reaction{QStringLiteral("\u2764\uFE0F"), {}, {}}};
        if (id % 11 == 0) row.edited = QStringLiteral("Edited");
        if (row.last) row.status = QStringLiteral("9:41 AM");
        rows.append(std::move(row));
    }
    return rows;
}

struct ViewBench {
    QWidget window;
    verrin::VerrinTheme* theme;
    velan::MessagePictures pictures{[](qint64) {
        velan::Completer<std::optional<QByteArray>> none;
        none.complete(std::optional<QByteArray>());
        return none.future();
    }};
    velan::MessageView* view;

    ViewBench()
    {
        static const auto sheets = velan::AccentSheets::load();
        theme = new verrin::VerrinTheme(&window, std::shared_ptr<const verrin::TokenSheet>(sheets->base()),
                                        {{"platform", "desktop"}, {"theme", "light"}});
        view = new velan::MessageView(&window, &pictures);
        window.resize(480, 800);
        view->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
        view->ensurePolished();
        QApplication::processEvents();
    }
};

void BM_ThreadViewLayoutFresh(benchmark::State& state)
{
    const QList<velan::ThreadRow> rows = viewBenchRows(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<ViewBench>();
        state.ResumeTiming();
        bench->view->setRows(rows);
        benchmark::DoNotOptimize(bench->view->contentHeight());
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThreadViewLayoutFresh)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ThreadViewLayoutResize(benchmark::State& state)
{
    ViewBench bench;
    bench.view->setRows(viewBenchRows(int(state.range(0))));
    int step = 0;
    for (auto _ : state) {
        bench.view->resize(470 + (++step % 20), 800);
        benchmark::DoNotOptimize(bench.view->contentHeight());
    }
}
BENCHMARK(BM_ThreadViewLayoutResize)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: each text the view shapes (those near the bottom, where a thread opens) laid out
// once with Qt's own text layout at the bubble's width; the others are not laid out at all.
void BM_ThreadViewLayoutFloor(benchmark::State& state)
{
    const QList<velan::ThreadRow> all = viewBenchRows(int(state.range(0)));
    qsizetype shaped = 0;
    {
        ViewBench bench;
        bench.view->setRows(all);
        shaped = bench.view->exactRows();
    }
    const QList<velan::ThreadRow> rows = all.mid(all.size() - shaped);
    state.counters["rows"] = double(rows.size());
    QFont font;
    font.setPixelSize(14);
    for (auto _ : state) {
        for (const velan::ThreadRow& row : rows) {
            QTextLayout layout(row.message->body(), font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(270);
            layout.endLayout();
            benchmark::DoNotOptimize(layout.lineCount());
        }
    }
}
BENCHMARK(BM_ThreadViewLayoutFloor)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ThreadViewPaint(benchmark::State& state)
{
    ViewBench bench;
    bench.view->setRows(viewBenchRows(2000));
    QImage image(bench.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        // A different place each frame, as while scrolling.
        bench.view->verticalScrollBar()->setValue(bench.view->verticalScrollBar()->maximum() - (++step % 50) * 37);
        image.fill(Qt::white);
        QPainter painter(&image);
        bench.view->paintRows(painter, QRectF(image.rect()));
    }
    state.counters["rows"] = bench.view->paintedRows();
}
BENCHMARK(BM_ThreadViewPaint)->Unit(benchmark::kMicrosecond);

// The floor: the texts of a viewport drawn with QPainter on plain rounded boxes.
void BM_ThreadViewPaintFloor(benchmark::State& state)
{
    const QList<velan::ThreadRow> rows = viewBenchRows(30);
    QImage image(480, 800, QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(14);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        double y = 0;
        for (const velan::ThreadRow& row : rows) {
            const QRectF box(12, y, 280, 36);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xEE, 0xEE, 0xEE));
            painter.drawRoundedRect(box, 16, 16);
            painter.setPen(Qt::black);
            painter.drawText(box.adjusted(12, 6, -12, -6), Qt::TextWordWrap, row.message->body());
            y += 40;
            if (y > 800) break;
        }
    }
}
BENCHMARK(BM_ThreadViewPaintFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
