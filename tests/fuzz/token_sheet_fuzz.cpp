// Token sheets and the values in them: the input is read as a sheet on top of the
// kit's own, then every token it declares is read as each kind of value, in a root
// scope and in a child scope; anything malformed is the engine's own error.

#include "fuzz_support.h"
#include "tokens/tokens.h"

#include <QFile>
#include <cstdlib>

namespace {

// The kit's base sheet, read from the source tree the harness was built from.
const QString& kitSheet()
{
    static const QString text = [] {
        QFile file(QStringLiteral(VELAN_KIT_SHEET));
        if (!file.open(QIODevice::ReadOnly)) std::abort();
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

// The kit's rules, parsed once; the input's rules follow them as a later sheet's would.
const std::vector<verrin::TokenRule>& kitRules()
{
    static const std::vector<verrin::TokenRule> rules = verrin::TokenSheet::parse(kitSheet())->rules;
    return rules;
}

template <typename Read>
void readQuietly(Read&& read)
{
    try {
        read();
    } catch (const verrin::CssFormatException& e) {
        if (e.text().isEmpty()) std::abort();
    } catch (const std::invalid_argument&) {
        // The platform's number error for cubic-bezier() and hex colours.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    const QString text = QString::fromUtf8(velan::fuzz::bytesOf(data, size));
    const auto sheet = verrin::TokenSheet::parse(text);
    const int kitCount = int(kitRules().size());
    for (verrin::TokenRule& rule : sheet->rules) rule.order += kitCount;
    sheet->rules.insert(sheet->rules.begin(), kitRules().begin(), kitRules().end());
    sheet->sort();
    const auto root = verrin::Tokens::root(sheet, {{QStringLiteral("theme"), QStringLiteral("dark")}}, {},
                                           {{QStringLiteral("safe-area-inset-top"), QStringLiteral("12px")}}, true);
    const auto child = root->child({{QStringLiteral("hue"), QStringLiteral("blue")}},
                                   {QStringLiteral("settingsScreen__group")});
    QStringList names;
    // The input's own tokens; the kit's are read through their references.
    for (const verrin::TokenRule& rule : sheet->rules) {
        if (rule.order < kitCount || !rule.declarations) continue;
        for (auto it = rule.declarations->begin(); it != rule.declarations->end(); ++it) names.append(it.key());
    }
    names.removeDuplicates();
    if (names.size() > 64) names = names.mid(0, 64);
    for (const QString& text : names) {
        const verrin::TokenName name(text);
        for (const auto& tokens : {root, child}) {
            readQuietly([&] { (void)tokens->raw(name); });
            readQuietly([&] { (void)tokens->len(name); });
            readQuietly([&] { (void)tokens->color(name); });
            readQuietly([&] { (void)tokens->curve(name); });
            readQuietly([&] { (void)tokens->duration(name); });
            readQuietly([&] { (void)tokens->families(name); });
            readQuietly([&] { (void)tokens->cssShadows(name); });
        }
    }
    // And the whole input as one value of each kind.
    readQuietly([&] { (void)verrin::evalNumber(text); });
    readQuietly([&] { (void)verrin::evalColor(text); });
    readQuietly([&] { (void)verrin::evalCurve(text); });
    readQuietly([&] { (void)verrin::evalShadows(text); });
    readQuietly([&] { (void)root->lenOf(text); });
    readQuietly([&] { (void)root->colorOf(text); });
    return 0;
}
