#include "settings/kit/settings_styles.h"

#include <QHash>

namespace velan {

namespace {

struct Hue {
    const char* name;
    const char* light;  // a shade deeper, so glyphs keep their contrast on the light page
    const char* dark;
};

constexpr Hue kHues[] = {
    {"blue", "#0a6fe0", "#4ea1ff"},   {"purple", "#9a45c9", "#c77dff"}, {"red", "#dd3a30", "#ff6b61"},
    {"graphite", "#5f6368", "#aeb2b8"}, {"coral", "#c8643f", "#f0906b"}, {"green", "#2a9d4b", "#4cd571"},
    {"yellow", "#b58400", "#ffd43b"}, {"grey", "#7c7c82", "#a1a1a8"},   {"brown", "#93724e", "#c7a57f"},
    {"mint", "#1f9e8f", "#5fe0cf"},   {"amber", "#c27c00", "#ffb84d"},  {"indigo", "#4f5bd5", "#8c95ff"},
    {"orange", "#d9600d", "#ff9a4d"}, {"cyan", "#0a86a8", "#4cc9f0"},   {"lime", "#5a8a00", "#a3d93f"},
    {"rose", "#d6336c", "#ff7aa8"},   {"magenta", "#b5279f", "#f07ae0"}, {"slate", "#4a5a70", "#8fa3bf"},
};

QString buildSheet()
{
    QString css = QStringLiteral(
        "/* settings.css: the settings screen's measures, the card's track and the section hues. */\n"
        ".settingsScreen { --sheet-ground: var(--verrin-bg); --settings-find-pill: 2.4rem; }\n"
        ".settingsScreen[data-layout='split'] { --settings-side: 20rem; }\n"
        "/* One step further from the page than the card, so the track stays visible on it. */\n"
        ".settingsScreen__group, .setk__card { --verrin-segment-track: var(--app-paper-3); }\n");
    for (const Hue& hue : kHues) {
        css += QStringLiteral("[data-hue='%1'] { --hue: %2; --hue-dark: %3; }\n")
                   .arg(QLatin1String(hue.name), QLatin1String(hue.light), QLatin1String(hue.dark));
    }
    css += QStringLiteral(":root[data-theme='dark'] [data-hue] { --hue: var(--hue-dark); }\n");
    return css;
}

// Which sheets carry the rules, without keeping any sheet alive.
QHash<const verrin::TokenSheet*, std::weak_ptr<verrin::TokenSheet>>& marked()
{
    static QHash<const verrin::TokenSheet*, std::weak_ptr<verrin::TokenSheet>> sheets;
    return sheets;
}

}  // namespace

const QString& settingsStyleSheet()
{
    static const QString css = buildSheet();
    return css;
}

void appendTokenRules(verrin::TokenSheet& sheet, const std::vector<verrin::TokenRule>& rules)
{
    const int count = int(sheet.rules.size());
    int position = 0;
    for (const verrin::TokenRule& rule : rules) {
        verrin::TokenRule added;
        added.conditions = rule.conditions;
        added.declarations = rule.declarations;
        added.specificity = rule.specificity;
        added.reducedMotion = rule.reducedMotion;
        added.order = count + position++;
        sheet.rules.push_back(std::move(added));
    }
    sheet.sort();
}

void installSettingsStyles(const std::shared_ptr<verrin::TokenSheet>& sheet)
{
    if (!sheet) return;
    auto& sheets = marked();
    auto it = sheets.find(sheet.get());
    // A dead entry at the same address was another sheet.
    if (it != sheets.end() && it->lock() == sheet) return;
    for (auto e = sheets.begin(); e != sheets.end();) e = e->expired() ? sheets.erase(e) : std::next(e);
    sheets.insert(sheet.get(), sheet);
    appendTokenRules(*sheet, verrin::TokenSheet::parse(settingsStyleSheet())->rules);
}

verrin::TextStyle pageText(const verrin::Tokens& tokens, double size, const PageTextOptions& options)
{
    verrin::TextOptions text;
    text.height = options.height;
    text.mono = options.mono;
    text.tracking = options.tracking;
    return tokens.textAt(options.color, options.weight, size, text);
}

QString fold(const QString& text)
{
    QString out = text.toLower();
    for (QChar& c : out) {
        if (c == QChar(0x2018) || c == QChar(0x2019)) {
            c = u'\'';
        } else if (c == QChar(0x201C) || c == QChar(0x201D)) {
            c = u'"';
        }
    }
    return out;
}

}  // namespace velan
