// Text on a window resize: a page of wrapped paragraphs on exact line boxes (as
// the pairing screen has them) laid out again at a new width, beside the floor of
// laying each paragraph out once at that width.

#include "tokens/view/exact_lines.h"

#include <QApplication>
#include <QTextLayout>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

using namespace verrin;

QStringList paragraphs()
{
    QStringList out;
    for (int i = 0; i < 24; ++i)
        out << QStringLiteral("Paragraph %1: open the app on your phone, choose to pair a computer and point the "
                              "camera at this code. The two show the same six digits when they found each other.")
                   .arg(i);
    return out;
}

TextStyle bodyStyle(double size)
{
    TextStyle style;
    style.fontSize = size;
    style.height = 1.4;
    style.fontFamily = QStringLiteral("Inter");
    return style;
}

// Widths a dragged window edge passes through: never the same twice in a row.
int widthAt(qint64 step)
{
    return 600 + int(step % 41) * 10;
}

void BM_TextLayoutResize(benchmark::State& state)
{
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    for (const QString& text : paragraphs()) {
        auto* view = new TextView(text, bodyStyle(14));
        column->addWidget(ExactLines::of(view, 1));
    }
    column->addStretch();
    page.resize(widthAt(0), 2000);
    page.show();
    QApplication::processEvents();
    qint64 step = 0;
    for (auto _ : state) {
        page.resize(widthAt(++step), 2000);
        column->activate();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(page.sizeHint());
    }
}
BENCHMARK(BM_TextLayoutResize)->Unit(benchmark::kMicrosecond);

// The floor: each paragraph laid out once at the new width.
void BM_TextLayoutFloor(benchmark::State& state)
{
    const QStringList texts = paragraphs();
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(14);
    qint64 step = 0;
    for (auto _ : state) {
        const int width = widthAt(++step) - 22;
        for (const QString& text : texts) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
            benchmark::DoNotOptimize(layout.lineCount());
        }
    }
}
BENCHMARK(BM_TextLayoutFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
