// What the conversation list pays on a build over 5,000 conversations: picking
// the shown rows after a change (goal: under 16 ms), one search keystroke with
// the folded texts kept (goal: under 5 ms), and painting a viewport of rows at
// 420 wide on a 2× screen (goal: under 4 ms). Each has a floor: the same work
// done the plainest way, on plain structs and with plain QPainter calls.

#include "chat/accent_sheets.h"
#include "chat/list/conversation_row.h"
#include "chat/list/list_shown.h"
#include "core/model.h"
#include "tokens/view/theme.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

velan::Conversation listBenchConversation(int i, const QString& snippet)
{
    return velan::Conversation::from(QVariantMap{
        {"id", qint64(i)},
        {"date", qint64(1'700'000'000'000) + qint64(i) * 60'000},
        {"snippet", snippet},
        {"pinned", i % 500 == 0},
        {"unread", i % 7 == 0},
        {"archived", i % 50 == 0},
        {"people", QVariantList{QVariantMap{{"address", QStringLiteral("+1 (555) %1").arg(i, 7, 10, QChar('0'))},
                                            {"name", QStringLiteral("Person %1 O\u2019Neil").arg(i)}}}}});
}

QList<velan::Conversation> listBenchConversations(int count)
{
    QList<velan::Conversation> out;
    for (int i = count; i > 0; --i)
        out.append(listBenchConversation(i, QStringLiteral("See you at the station around %1, bring the tickets").arg(i)));
    return out;
}

void BM_ListShownRebuild5000(benchmark::State& state)
{
    QList<velan::Conversation> all = listBenchConversations(5000);
    velan::ListSearch search;
    int turn = 0;
    for (auto _ : state) {
        all[100] = listBenchConversation(4900, QStringLiteral("changed %1").arg(++turn));  // a change arrived
        benchmark::DoNotOptimize(velan::shownConversations({all, false, std::nullopt, QString()}, search));
    }
}
BENCHMARK(BM_ListShownRebuild5000)->Unit(benchmark::kMicrosecond);

struct ListBenchPlain {
    qint64 id;
    qint64 date;
    bool pinned;
    bool archived;
    QString folded;  // snippet and label, folded beforehand
};

std::vector<ListBenchPlain> listBenchPlain(int count)
{
    std::vector<ListBenchPlain> out;
    for (int i = count; i > 0; --i)
        out.push_back({i, qint64(1'700'000'000'000) + qint64(i) * 60'000, i % 500 == 0, i % 50 == 0,
                       QStringLiteral("see you at the station around %1, bring the tickets person %1 o\u2019neil")
                           .arg(i)});
    return out;
}

// The floor: the unarchived plain structs copied out, pinned ones first.
void BM_ListShownFloor(benchmark::State& state)
{
    std::vector<ListBenchPlain> all = listBenchPlain(5000);
    int turn = 0;
    for (auto _ : state) {
        all[100].folded = QStringLiteral("changed %1").arg(++turn);
        std::vector<ListBenchPlain> rows;
        rows.reserve(all.size());
        for (const ListBenchPlain& c : all)
            if (!c.archived) rows.push_back(c);
        std::stable_partition(rows.begin(), rows.end(), [](const ListBenchPlain& c) { return c.pinned; });
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_ListShownFloor)->Unit(benchmark::kMicrosecond);

void BM_ListSearchKeystroke5000(benchmark::State& state)
{
    const QList<velan::Conversation> all = listBenchConversations(5000);
    velan::ListSearch search;
    benchmark::DoNotOptimize(velan::shownConversations({all, false, std::nullopt, QStringLiteral("o")}, search));
    const QStringList typed{QStringLiteral("o\u2019n"), QStringLiteral("o\u2019ne")};
    int turn = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(velan::shownConversations({all, false, std::nullopt, typed[++turn % 2]}, search));
}
BENCHMARK(BM_ListSearchKeystroke5000)->Unit(benchmark::kMicrosecond);

// The floor: one contains() over each conversation's folded text.
void BM_ListSearchFloor(benchmark::State& state)
{
    const std::vector<ListBenchPlain> all = listBenchPlain(5000);
    const QStringList typed{QStringLiteral("o\u2019n"), QStringLiteral("o\u2019ne")};
    int turn = 0;
    for (auto _ : state) {
        const QString& query = typed[++turn % 2];
        std::vector<qint64> found;
        for (const ListBenchPlain& c : all)
            if (c.folded.contains(query)) found.push_back(c.id);
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_ListSearchFloor)->Unit(benchmark::kMicrosecond);

void BM_ListRowsPaintViewport(benchmark::State& state)
{
    verrin::MediaSource media;
    auto window = std::make_unique<QWidget>();
    new verrin::VerrinTheme(window.get(), std::shared_ptr<const verrin::TokenSheet>(velan::AccentSheets::load()->base()),
                            {{"platform", "desktop"}, {"theme", "light"}}, nullptr, &media);
    const auto tokens = verrin::VerrinTheme::of(window.get());
    std::vector<velan::ConversationRowElement> rows;
    double height = 0;
    for (int i = 0; i < 12; ++i) {
        rows.emplace_back(listBenchConversation(i, QStringLiteral("A message that runs over two lines of the row so that "
                                                                  "it is clamped with an ellipsis at the end %1").arg(i)));
        rows.back().setStyle(*tokens);
        height += rows.back().layout(420);
    }
    QImage viewport(QSize(420, int(height)) * 2, QImage::Format_ARGB32_Premultiplied);
    viewport.setDevicePixelRatio(2);
    for (auto _ : state) {
        QPainter painter(&viewport);
        double y = 0;
        for (const velan::ConversationRowElement& row : rows) {
            row.paint(painter, QPointF(0, y));
            y += row.height();
        }
    }
}
BENCHMARK(BM_ListRowsPaintViewport)->Unit(benchmark::kMicrosecond);

// The floor: the same viewport as plain rounded boxes, circles and two texts per row.
void BM_ListRowsPaintFloor(benchmark::State& state)
{
    constexpr double rowHeight = 78;
    QImage viewport(QSize(420, int(12 * rowHeight)) * 2, QImage::Format_ARGB32_Premultiplied);
    viewport.setDevicePixelRatio(2);
    QFont font;
    font.setPixelSize(14);
    const QString body = QStringLiteral("A message that runs over two lines of the row so that it is clamped");
    for (auto _ : state) {
        QPainter painter(&viewport);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        for (int i = 0; i < 12; ++i) {
            const double y = i * rowHeight;
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xF4, 0xF4, 0xF4));
            painter.drawRoundedRect(QRectF(8, y + 3, 404, rowHeight - 6), 16, 16);
            painter.setBrush(QColor(0xDD, 0xE4, 0xF8));
            painter.drawEllipse(QRectF(20, y + 15, 48, 48));
            painter.setPen(Qt::black);
            painter.drawText(QPointF(80, y + 30), QStringLiteral("Person %1").arg(i));
            painter.drawText(QRectF(80, y + 38, 320, 36), Qt::TextWordWrap, body);
        }
    }
}
BENCHMARK(BM_ListRowsPaintFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
