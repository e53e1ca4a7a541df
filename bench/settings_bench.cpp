// What the settings search costs for one keystroke: every shown section's
// pane built afresh and read, with all nine plugins' pages among them
// (goal: under 5 ms).

#include "core/app_state.h"
#include "plugins/plugin_registry.h"
#include "settings/own_sections.h"
#include "settings/settings_search.h"

#include <benchmark/benchmark.h>

namespace {

class SettingsBenchPrefs : public velan::PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>(); }
    void store(const QString&, const QString&) override {}
};

void BM_SettingsSearchKeystroke(benchmark::State& state)
{
    using namespace velan;
    AppState prefs(std::make_shared<SettingsBenchPrefs>());
    SettingsModel model(prefs);
    const QList<SettingsSection> sections = shownSettingsSections(model) + ownSections();
    const QStringList queries{QStringLiteral("s"), QStringLiteral("se"), QStringLiteral("sen"), QStringLiteral("o")};
    qsizetype i = 0;
    for (auto _ : state) {
        const QList<SettingsHit> hits = searchSettings(nullptr, model, sections, queries[i++ % queries.size()]);
        benchmark::DoNotOptimize(hits.size());
    }
    state.counters["sections"] = double(sections.size());
    model.dispose();
}
BENCHMARK(BM_SettingsSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The floor: the same sections' titles and summaries, read once, each word only
// compared with the query, as a search that built and read nothing would cost.
void BM_SettingsSearchFloor(benchmark::State& state)
{
    using namespace velan;
    AppState prefs(std::make_shared<SettingsBenchPrefs>());
    SettingsModel model(prefs);
    const QList<SettingsSection> sections = shownSettingsSections(model) + ownSections();
    QStringList words;
    for (const SettingsSection& section : sections) {
        words += section.title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (section.summary) words += section.summary(model).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    const QStringList queries{QStringLiteral("s"), QStringLiteral("se"), QStringLiteral("sen"), QStringLiteral("o")};
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& query = queries[i++ % queries.size()];
        qsizetype found = 0;
        for (const QString& word : words) found += word.startsWith(query, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(found);
    }
    model.dispose();
}
BENCHMARK(BM_SettingsSearchFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
