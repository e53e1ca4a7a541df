// What the conversation list pays on a build over 5,000 conversations: picking
// the shown rows after a change (goal: under 16 ms), one search keystroke with
// the folded texts kept (goal: under 5 ms), and painting a viewport of rows at
// 420 wide on a 2× screen (goal: under 4 ms). Each has a floor: the same work
// done the plainest way, on plain structs and with plain QPainter calls. And
// loading 5,000 from the tests' phone over loopback (goal: within twice its
// floor, the same 21 trips with the same bytes between two plain C++ ends). Beside the load, for
// reference: the same pages only read into plain records, with nothing moved or decrypted, and
// read into the values the calls answer with and from them into conversations.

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

#ifdef VELAN_BENCH_TEST_PEERS
#include "bench_support.h"
#include "chat/list/list_state.h"
#include "core/sms.h"
#include "core/sms_calls.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/frame_transport.h"
#include "desktop/link/link_json.h"
#include "desktop/link/link_session.h"
#include "plugins/plugin_registry.h"
#include "run_task.h"

#include <simdjson.h>
#endif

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

#ifdef VELAN_BENCH_TEST_PEERS

// The phone's pages of 5,000 as the list asks for them (40, then 250 at a time), as JSON text
// written beforehand: 21 answers.
struct ListBenchPages {
    static constexpr qint64 count = 5000;
    QHash<qint64, QByteArray> texts;  // by offset
    QList<qint64> offsets;

    ListBenchPages()
    {
        QVariantList all;
        for (qint64 id = count; id > 0; --id) {
            all.append(QVariantMap{
                {"id", id},
                {"date", qint64(1'700'000'000'000) + id * 60'000},
                {"people", QVariantList{QVariantMap{{"address", QStringLiteral("+1555%1").arg(id, 7, 10, QChar('0'))},
                                                    {"name", QStringLiteral("Person %1").arg(id)}}}},
                {"snippet", QStringLiteral("See you at the station at six, and bring the map %1").arg(id)},
                {"unread", id % 3 == 0}});
        }
        qint64 offset = 0;
        qint64 limit = velan::ConversationListState::kFirstPage;
        while (offset < count) {
            const QVariant next = offset + limit < count ? QVariant(offset + limit) : QVariant();
            texts.insert(offset,
                         velan::link_json::text(QVariantMap{{"items", all.mid(offset, limit)}, {"next", next}}));
            offsets.append(offset);
            offset += limit;
            limit = velan::ConversationListState::kPage;
        }
    }
};

// The phone's operations asked straight over the session, as the phone's own calls answer them.
class ListBenchCalls : public velan::SmsCalls {
public:
    explicit ListBenchCalls(std::shared_ptr<velan::LinkSession> session) : m_session(std::move(session)) {}
    QCoro::Task<QVariant> invokeMethod(velan::Expect, QString method, std::optional<QVariantMap> arguments) override
    {
        auto asking = m_session->request(std::move(method), std::move(arguments));
        co_return co_await std::move(asking);
    }

private:
    std::shared_ptr<velan::LinkSession> m_session;
};

// The list's load of 5,000 (its first page of 40, then pages of 250, each merged and applied as
// it comes) from the tests' phone over a loopback session. The phone answers on its own thread
// from pages written beforehand.
void BM_ListLoad5000(benchmark::State& state)
{
    using namespace velan;
    const ListBenchPages pages;
    const QByteArray pairKey = DeskCrypto::randomBytes(32);
    bench::PhoneOnThread phone;
    quint16 port = 0;
    phone.run([&] {
        phone.phone().pairWith(pairKey);
        phone.phone().answerWith([&pages](const test::PhoneRequest& r) {
            if (r.name == QLatin1String("conversationsPage"))
                return test::PhoneAnswer::prepared(
                    pages.texts.value(r.args.value("offset").toLongLong(), R"({"items":[],"next":null})"));
            if (r.name == QLatin1String("archivedCount")) return test::PhoneAnswer::prepared("0");
            return test::PhoneAnswer::prepared("null");
        });
        port = phone.phone().listen();
    });
    auto transport = test::runTask(TcpTransport::connect(QStringLiteral("127.0.0.1"), port));
    auto session = LinkSession::create(transport);
    test::runTask(session->open(DeskCrypto::id(pairKey), QStringLiteral("bench"), LinkSession::Keys::paired(pairKey)));
    Sms::setCalls(std::make_shared<ListBenchCalls>(session));
    PluginRegistry noPlugins{PluginRegistry::Plugins{}};

    for (auto _ : state) {
        ConversationListState list({}, {nullptr, nullptr, &noPlugins});
        list.start();
        bench::runUntil([&] { return !list.loading(); }, 5);
        if (!list.conversations() || list.conversations()->size() != ListBenchPages::count || list.error()) {
            state.SkipWithError("the list was not read whole");
            break;
        }
        list.close();
    }
    Sms::setCalls(nullptr);
    test::runTask(session->close());
}
BENCHMARK(BM_ListLoad5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the load: the same 21 trips with the same bytes between two plain C++ ends, one
// page after another.
void BM_ListLoadFloor(benchmark::State& state)
{
    const ListBenchPages pages;
    std::vector<std::string> answers;
    for (const qint64 offset : pages.offsets) {
        // As sealed and framed: the answer's envelope, the kind byte, the tag and the length.
        answers.emplace_back(size_t(pages.texts.value(offset).size()) + 40 + 1 + 16 + 4, 'p');
    }
    constexpr size_t kRequestBytes = 100;
    velan::bench::PlainPeer peer(kRequestBytes, answers);
    std::string request(kRequestBytes, 'q');
    std::string answer;
    for (auto _ : state) {
        for (const std::string& expected : answers) {
            answer.resize(expected.size());
            if (!peer.client().writeAll(request.data(), request.size())
                || !peer.client().readAll(answer.data(), answer.size())) {
                state.SkipWithError("the exchange failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_ListLoadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// What reading the pages costs on its own: the phone's JSON of 5,000 conversations parsed with
// simdjson and read into plain records holding the same texts, one page after another. No goal:
// it shows how much of the load's budget the reading alone takes.
struct ListDecodePerson {
    QString address;
    QString name;
};
struct ListDecodeConversation {
    qint64 id = 0;
    qint64 date = 0;
    QList<ListDecodePerson> people;
    QString snippet;
    bool unread = false;
};

QString listDecodeText(simdjson::dom::element value)
{
    const std::string_view text(value);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void BM_ListDecodeFloor(benchmark::State& state)
{
    const ListBenchPages pages;
    std::vector<simdjson::padded_string> texts;
    for (const qint64 offset : pages.offsets) {
        const QByteArray& text = pages.texts.value(offset);
        texts.emplace_back(text.constData(), size_t(text.size()));
    }
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::vector<ListDecodeConversation> read;
        read.reserve(ListBenchPages::count);
        for (const simdjson::padded_string& text : texts) {
            for (simdjson::dom::object item : parser.parse(text)["items"].get_array()) {
                ListDecodeConversation c;
                for (auto [key, value] : item) {
                    if (key == "id") c.id = int64_t(value);
                    else if (key == "date") c.date = int64_t(value);
                    else if (key == "snippet") c.snippet = listDecodeText(value);
                    else if (key == "unread") c.unread = bool(value);
                    else if (key == "people") {
                        for (simdjson::dom::object person : value.get_array()) {
                            ListDecodePerson p;
                            for (auto [field, text] : person) {
                                if (field == "address") p.address = listDecodeText(text);
                                else if (field == "name") p.name = listDecodeText(text);
                            }
                            c.people.append(std::move(p));
                        }
                    }
                }
                read.push_back(std::move(c));
            }
        }
        if (read.size() != size_t(ListBenchPages::count)) {
            state.SkipWithError("the pages were not read whole");
            break;
        }
        benchmark::DoNotOptimize(read.data());
    }
}
BENCHMARK(BM_ListDecodeFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pages read the way the calls hand answers to the list: the link's own reader makes
// each answer a tree of values (maps, lists, texts), and each item of that tree is read into a
// conversation. No goal: it shows what the values between the calls and the list cost alone.
void BM_ListValuesFloor(benchmark::State& state)
{
    const ListBenchPages pages;
    std::vector<QByteArray> texts;
    for (const qint64 offset : pages.offsets) texts.push_back(pages.texts.value(offset));
    for (auto _ : state) {
        QList<velan::Conversation> read;
        read.reserve(ListBenchPages::count);
        for (const QByteArray& text : texts) {
            const std::optional<QVariant> page = velan::link_json::parse(text);
            if (!page) break;
            for (const QVariant& item : page->toMap().value(QStringLiteral("items")).toList())
                read.append(velan::Conversation::from(item.toMap()));
        }
        if (read.size() != ListBenchPages::count) {
            state.SkipWithError("the pages were not read whole");
            break;
        }
        benchmark::DoNotOptimize(read.data());
    }
}
BENCHMARK(BM_ListValuesFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace
