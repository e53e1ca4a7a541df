// What classifying the conversation list costs with all nine plugins on: the
// registry's classify over a 5,000-conversation list (goal: at most 50 µs a
// conversation on average), and the tag store taking that list and working
// through its slices on the real clock's timers. Then what the list pays on a
// build: sorting 5,000 classified conversations into sections afresh (after a
// plugin preference changed), and the kept sort when nothing changed; and what
// the painted list pays for plugin rows: laying out a screenful of them and
// painting that viewport (goal for the whole viewport: under 4 ms).

#include "core/app_state.h"
#include "core/model.h"
#include "chat/accent_sheets.h"
#include "plugins/company_table.h"
#include "plugins/list_plugins.h"
#include "plugins/plugin_row_element.h"
#include "plugins/plugin_registry.h"
#include "plugins/tag_store.h"
#include "tokens/view/theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

// An empty backend: load answers with no stored preferences and store drops what it is given, so a
// run starts from the same state each time and leaves nothing behind for the next benchmark.
class PluginsBenchPrefs : public velan::PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>(); }
    void store(const QString&, const QString&) override {}
};

// Texts of the kinds a phone's list holds: codes, deliveries, bills, sales,
// politics, spam, plain talk.
const char* const kPluginsBenchTexts[] = {
    "Your verification code is 482913. Do not share it with anyone.",
    "G-771203 is your Google verification code.",
    "Your package is out for delivery and will arrive today by 8 PM. Track: 1Z999AA10123456784",
    "USPS: Your item was delivered in or at the mailbox at 2:14 pm on November 20.",
    "Your DoorDash order is on its way! Your Dasher will arrive in 12 minutes.",
    "Reminder: your payment of $84.20 is due on 11/28. Reply STOP to opt out.",
    "This is an attempt to collect a debt. Call us today to settle your balance.",
    "Hi, this is Tom with the campaign. Can we count on your vote on Tuesday? Paid for by Friends of Tom.",
    "We buy houses for cash! Any condition. Reply YES for a free offer.",
    "Hello, is this Jessica? We met at the conference last week.",
    "Congratulations! You have won a $1000 gift card. Click http://bit.ly/claim-now to claim.",
    "Your appointment with Dr. Lee is on Friday at 3:30 PM. Reply C to confirm.",
    "Are you coming to dinner tonight?",
    "Sounds good, see you at 7!",
    "Can you send me the address?",
    "lol that's amazing",
    "Running 10 min late, sorry",
    "Happy birthday!! 🎉",
    "Your Chase statement is ready. Sign in to view it.",
    "Don't forget to pick up milk on the way home",
};

// Builds the same list on each call, with no random values: ids run from 1 and dates step back a
// minute per conversation, so the list is newest first. The texts repeat every 20 conversations
// and the contact names follow a cycle of 5, so a given text is either always from a contact or
// never: text 0 always, text 2 never. Changing the number of texts shifts that pairing.
QList<velan::Conversation> pluginsBenchConversations(int count)
{
    QList<velan::Conversation> out;
    out.reserve(count);
    const int texts = int(std::size(kPluginsBenchTexts));
    for (int i = 0; i < count; ++i) {
        QVariantList people;
        // Padded to seven digits: i = 0 gives +15550001000 and i = 4999 gives +15550005999.
        // Numbers repeat only from i = 9000 on, so the 5,000 used here are distinct.
        const QString number = QStringLiteral("+1555%1").arg(i % 9000 + 1000, 7, 10, QLatin1Char('0'));
        QVariantMap person{{"address", number}};
        if (i % 5 < 2) person.insert("name", QStringLiteral("Friend %1").arg(i));  // two in five are contacts
        people << person;
        // Conversations 0, 17, 34 and so on get a second person without a name, which makes 295
        // group conversations in a list of 5,000.
        if (i % 17 == 0) people << QVariantMap{{"address", QStringLiteral("+15559990000")}};
        out << velan::Conversation::from({{"id", qint64(i + 1)},
                                          {"date", qint64(1'700'000'000'000) - qint64(i) * 60'000},
                                          {"people", people},
                                          {"snippet", QString::fromUtf8(kPluginsBenchTexts[i % texts])},
                                          {"unread", i % 3 == 0}});
    }
    return out;
}

// Times the registry's classify alone: conversations are turned into facts before the clock
// starts, and no tag store or event loop takes part.
void BM_PluginsClassify5000(benchmark::State& state)
{
    velan::AppState prefs(std::make_shared<PluginsBenchPrefs>());
    const velan::AppStore store(prefs);
    const velan::PluginRegistry& registry = velan::PluginRegistry::instance();
    QList<velan::MessageFacts> facts;
    for (const velan::Conversation& c : pluginsBenchConversations(5000)) facts << velan::MessageFacts::conversation(c);

    QElapsedTimer timer;
    qint64 classified = 0;
    timer.start();
    for (auto _ : state) {
        for (const velan::MessageFacts& f : facts) benchmark::DoNotOptimize(registry.classify(f, store));
        classified += facts.size();
    }
    // The benchmark's own time is for a whole pass over the list, so this counter breaks it down.
    // A pass of 100 ms over 5,000 conversations gives 100,000,000 / 1000 / 5000 = 20 µs; the goal
    // of 50 µs allows 250 ms a pass.
    state.counters["us_per_conversation"] = double(timer.nsecsElapsed()) / 1000.0 / double(classified);
    state.SetItemsProcessed(classified);
}
BENCHMARK(BM_PluginsClassify5000)->Unit(benchmark::kMicrosecond);

// Measures from an empty tag store to no pending conversations. The store works from timers, so
// the loop must keep processing events or pending() would not fall; waiting between slices is
// therefore part of the result.
void BM_PluginsTagStore5000(benchmark::State& state)
{
    velan::AppState prefs(std::make_shared<PluginsBenchPrefs>());
    const velan::AppStore store(prefs);
    const QList<velan::Conversation> conversations = pluginsBenchConversations(5000);

    QElapsedTimer timer;
    qint64 classified = 0;
    qint64 elapsedNs = 0;
    for (auto _ : state) {
        timer.start();
        // A new store each round, so no tags from the round before can shorten the work.
        velan::TagStore tags(velan::PluginRegistry::instance());
        tags.bind(store);
        tags.take(conversations);
        while (tags.pending() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Read before the store goes out of scope, so the counter leaves out its destruction,
        // while the benchmark's own time includes it.
        elapsedNs += timer.nsecsElapsed();
        classified += conversations.size();
    }
    state.counters["us_per_conversation"] = double(elapsedNs) / 1000.0 / double(classified);
    state.SetItemsProcessed(classified);
}
BENCHMARK(BM_PluginsTagStore5000)->Unit(benchmark::kMicrosecond);

// A list host over the built-in plugins with the whole list classified.
struct PluginsBenchList {
    // Returns only once no tags are pending, so the sort benchmarks do not time classification
    // still going on in the background.
    PluginsBenchList() : plugins([]() -> QCoro::Task<> { co_return; })
    {
        plugins.take(conversations);
        plugins.bind(prefs);
        while (plugins.tags().pending() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Declaration order matters: plugins comes last, so it is built after the preferences and
    // conversations its constructor body hands it, and destroyed before them.
    velan::AppState prefs{std::make_shared<PluginsBenchPrefs>()};
    QList<velan::Conversation> conversations = pluginsBenchConversations(5000);
    velan::ListPlugins plugins;
};

void BM_PluginsSort5000(benchmark::State& state)
{
    PluginsBenchList list;
    qint64 tick = 0;
    qint64 sortedNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        // A plugin preference changed: the kept sort no longer holds.
        state.PauseTiming();
        // The counter makes each value a new one, so every round really changes the preference. It
        // also counts the rounds for the totals below: 3 rounds make 15,000 conversations.
        list.prefs.set(QStringLiteral("plugin_bench_tick"), QString::number(++tick));
        state.ResumeTiming();
        timer.start();
        benchmark::DoNotOptimize(list.plugins.sort(list.conversations));
        sortedNs += timer.nsecsElapsed();
    }
    state.counters["us_per_conversation"] = double(sortedNs) / 1000.0 / double(tick * list.conversations.size());
    state.SetItemsProcessed(tick * list.conversations.size());
}
BENCHMARK(BM_PluginsSort5000)->Unit(benchmark::kMicrosecond);

void BM_PluginsSortKept5000(benchmark::State& state)
{
    PluginsBenchList list;
    // This first sort fills the kept result outside the timed loop. Any change to the list or
    // preferences inside the loop would measure a fresh sort instead.
    list.plugins.sort(list.conversations);
    for (auto _ : state) benchmark::DoNotOptimize(list.plugins.sort(list.conversations));
}
BENCHMARK(BM_PluginsSortKept5000)->Unit(benchmark::kNanosecond);

// A viewport of plugin rows: codes with a company face and a headline, and spam
// rows with a note and its link, as the list shows them at 420 wide.
struct PluginsBenchRows {
    // The looks are set by hand and no plugin runs here, so the rows stay the same whatever the
    // plugins would say about their texts.
    PluginsBenchRows()
        : window(std::make_unique<QWidget>()),
          theme(new verrin::VerrinTheme(window.get(),
                                        std::shared_ptr<const verrin::TokenSheet>(velan::AccentSheets::load()->base()),
                                        {{"platform", "desktop"}, {"theme", "light"}}, nullptr, &media))
    {
        const auto tokens = verrin::VerrinTheme::of(window.get());
        for (int i = 0; i < 12; ++i) {
            velan::RowLook look;
            if (i % 2 == 0) {
                // Even rows take entries 1, 3, 5, 7, 9 and 11, so the company table needs at least
                // 12 entries.
                const velan::Company& company = velan::companies()[1 + i];
                look.title = company.name;
                look.face = velan::RowFace{company.name, company.colour, company.domain, velan::brandGlyph(company.domain)};
                look.headline = QString::number(482913 + i);
            } else {
                look.note = QStringLiteral("Looks like spam: a link, prize wording");
                velan::PluginAction link;
                link.label = QStringLiteral("Not spam");
                look.link = link;
            }
            const velan::Conversation conversation = velan::Conversation::from(
                QVariantMap{{"id", qint64(i)},
                            {"date", qint64(1'700'000'000'000)},
                            {"snippet", QString::fromUtf8(kPluginsBenchTexts[i])},
                            {"people", QVariantList{QVariantMap{{"address", QStringLiteral("+1555010%1").arg(i)}}}},
                            {"unread", i % 3 == 0}});
            rows.emplace_back(conversation, look, nullptr);
            rows.back().setStyle(*tokens);
        }
    }

    // Returns the total height with a gap of 8 after each row, the last included: 12 rows of 80
    // give 1056. The painting loop below steps by the same gap, so change both together.
    double layout(double width)
    {
        double y = 0;
        for (velan::PluginRowElement& row : rows) y += row.layout(width) + 8;
        return y;
    }

    // The theme is given the address of media, so media is declared first: it is built before the
    // theme and outlives the window and rows.
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinTheme* theme;
    std::vector<velan::PluginRowElement> rows;
};

void BM_PluginRowsLayout(benchmark::State& state)
{
    PluginsBenchRows bench;
    double width = 420;
    for (auto _ : state) {
        width = width == 420 ? 421 : 420;  // a new width: every row lays out again
        benchmark::DoNotOptimize(bench.layout(width));
    }
}
BENCHMARK(BM_PluginRowsLayout)->Unit(benchmark::kMicrosecond);

void BM_PluginRowsPaintViewport(benchmark::State& state)
{
    PluginsBenchRows bench;
    // Rows must be laid out before painting, since the loop places each one by the height found
    // here.
    const double height = bench.layout(420);
    // Twice the logical size in real pixels: a height of 1056 gives 840 by 2112. With the ratio
    // set to 2, painting still uses coordinates 420 wide.
    QImage viewport(QSize(420, int(height)) * 2, QImage::Format_ARGB32_Premultiplied);
    viewport.setDevicePixelRatio(2);
    for (auto _ : state) {
        // Opened anew each round, so starting and finishing a painter counts towards the
        // viewport's time.
        QPainter painter(&viewport);
        double y = 0;
        for (const velan::PluginRowElement& row : bench.rows) {
            row.paint(painter, QPointF(0, y));
            y += row.height() + 8;
        }
    }
}
BENCHMARK(BM_PluginRowsPaintViewport)->Unit(benchmark::kMicrosecond);

}  // namespace
