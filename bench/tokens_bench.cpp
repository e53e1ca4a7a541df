// What a token costs: a cold evaluation of the whole sheet set (parse the three
// sheets and the settings rules, build the root scope, read every token name the
// code reads once) and a warm lookup of a token already read.

#include "../tests/support/common/token_catalog.h"
#include "chat/accent_sheets.h"
#include "settings/kit/settings_styles.h"
#include "tokens/names.h"
#include "tokens/tokens.h"

#include <benchmark/benchmark.h>

namespace {

using velan::test::TokenKind;

// Every benchmark here gets its root scope from this one place, so they all resolve tokens for the
// same platform, theme and pixel ratios and their times can be compared.
std::shared_ptr<verrin::Tokens> rootOf(std::shared_ptr<verrin::TokenSheet> sheet)
{
    verrin::CssContext context;
    context.pixelRatio = 2;
    context.textPixelRatio = 2;
    return verrin::Tokens::root(std::move(sheet), {{"platform", "desktop"}, {"theme", "dark"}}, context);
}

// Reads each catalogue token once, through the reader that fits its kind. A new TokenKind needs a
// case here, or its tokens go unread while the benchmarks still count them as processed.
void readAll(const verrin::Tokens& t)
{
    for (const auto& token : velan::test::tokenCatalog()) {
        switch (token.kind) {
        case TokenKind::length:
        case TokenKind::number: benchmark::DoNotOptimize(t.len(token.name)); break;
        case TokenKind::tracking: benchmark::DoNotOptimize(t.len(token.name, 14.0)); break;
        case TokenKind::families: benchmark::DoNotOptimize(t.families(token.name)); break;
        case TokenKind::duration: benchmark::DoNotOptimize(t.duration(token.name)); break;
        case TokenKind::curve: benchmark::DoNotOptimize(t.curve(token.name)); break;
        case TokenKind::shadows: benchmark::DoNotOptimize(t.shadow(token.name)); break;
        case TokenKind::colour: benchmark::DoNotOptimize(t.color(token.name)); break;
        }
    }
}

void BM_TokensColdSheetSet(benchmark::State& state)
{
    // Loaded before the loop, so the time covers parsing the texts but not fetching them.
    const QStringList texts = velan::AccentSheets::load()->texts();
    for (auto _ : state) {
        auto sheet = verrin::TokenSheet::parseAll(texts);
        velan::installSettingsStyles(sheet);
        // The temporary root lives until the end of this statement, so the reference readAll takes
        // stays valid, and the next pass starts with a new root.
        readAll(*rootOf(sheet));
    }
    // Counts tokens, not passes: 10 iterations over a catalogue of 200 names would report 2,000
    // items.
    state.SetItemsProcessed(state.iterations() * qint64(velan::test::tokenCatalog().size()));
}
BENCHMARK(BM_TokensColdSheetSet)->Unit(benchmark::kMicrosecond);

// Parses once and builds a new root each pass, so the gap to BM_TokensColdSheetSet is the cost of
// parsing and installing the settings rules.
void BM_TokensColdRootOnly(benchmark::State& state)
{
    auto sheet = verrin::TokenSheet::parseAll(velan::AccentSheets::load()->texts());
    velan::installSettingsStyles(sheet);
    for (auto _ : state) readAll(*rootOf(sheet));
    state.SetItemsProcessed(state.iterations() * qint64(velan::test::tokenCatalog().size()));
}
BENCHMARK(BM_TokensColdRootOnly)->Unit(benchmark::kMicrosecond);

void BM_TokensWarmLookup(benchmark::State& state)
{
    auto root = rootOf(verrin::TokenSheet::parseAll(velan::AccentSheets::load()->texts()));
    // Reads both measured tokens before timing starts; without it the first pass would include a
    // cold evaluation.
    readAll(*root);
    const verrin::TokenName& space = verrin::token::space2;
    const verrin::TokenName& text = verrin::token::text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->len(space));
        benchmark::DoNotOptimize(root->color(text));
    }
    // Two lookups per pass; keep this factor in step with the loop body.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TokensWarmLookup);

void BM_TokensWarmExpression(benchmark::State& state)
{
    auto root = rootOf(verrin::TokenSheet::parseAll(velan::AccentSheets::load()->texts()));
    const QString expression = QStringLiteral("calc(var(--verrin-control-height-md) - 0.375rem)");
    // The untimed first call takes the cost of meeting the expression for the first time.
    root->lenOf(expression);
    for (auto _ : state) benchmark::DoNotOptimize(root->lenOf(expression));
}
BENCHMARK(BM_TokensWarmExpression);

// A hued settings row: a child scope is built and its hue read.
void BM_TokensHuedChildScope(benchmark::State& state)
{
    auto sheets = velan::AccentSheets::load();
    velan::installSettingsStyles(sheets->base());
    auto root = rootOf(sheets->base());
    const QString hue = QStringLiteral("var(--hue, var(--app-ink))");
    for (auto _ : state) {
        // A new child each pass keeps the scope's construction in the measured time, along with
        // the first read of the hue in it.
        auto child = root->child({{"hue", "indigo"}});
        benchmark::DoNotOptimize(child->colorOf(hue));
    }
}
BENCHMARK(BM_TokensHuedChildScope)->Unit(benchmark::kMicrosecond);

}  // namespace
