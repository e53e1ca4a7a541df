/*
 * Adds the settings rules to a token sheet at most once while that sheet lives, and offers a text
 * style and a search folding helper. installSettingsStyles looks the sheet up in a process-wide
 * map, parses the CSS resource and passes the rules to appendTokenRules, which renumbers and sorts
 * them. The map has no lock, so installs must not overlap between threads.
 */
#include "settings/kit/settings_styles.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSettingsStyles, "velan.settings.styles")

namespace velan {

namespace {

// Which sheets carry the rules, without keeping any sheet alive.
QHash<const verrin::TokenSheet*, std::weak_ptr<verrin::TokenSheet>>& marked()
{
    static QHash<const verrin::TokenSheet*, std::weak_ptr<verrin::TokenSheet>> sheets;
    return sheets;
}

}  // namespace

const QString& settingsStyleSheet()
{
    static const QString css = [] {
        QFile file(QStringLiteral(":/assets/css/settings.css"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcSettingsStyles) << "the settings style sheet is missing";
            // The empty text is cached like a good one, so the file is tried and the warning
            // logged once per run.
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }();
    return css;
}

void appendTokenRules(verrin::TokenSheet& sheet, const std::vector<verrin::TokenRule>& rules)
{
    // Taken before the loop because push_back grows the list: a sheet with 40 rules gives the new
    // ones 40, 41, 42. `rules` must not be the sheet's own list, which may move in memory while
    // being read.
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
    // Continuing from what erase returns keeps the walk valid while dead sheets leave the map.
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
