/*
 * Turns a bubble colour into an accent for each theme, writes the accents as CSS and lays them
 * over the parsed base sheet. A request through `of` passes the state's bubble to accentCss and
 * its text to sheetFor, which hands out the base or an accented sheet. Two forms of the base are
 * held: m_base is shared and may gain rules after loading, while m_parsed stays as read and is
 * what accented sheets start from.
 */
#include "chat/accent_sheets.h"

#include "chat/chat_background.h"
#include "core/app_state.h"
#include "settings/kit/settings_styles.h"

#include <QFile>

namespace velan {

namespace {

// The themes' papers that an accent has to stand out from.
const QColor& accentPaper(bool dark)
{
    static const QColor light = QColor::fromRgb(0xFDFDFD);
    static const QColor darkPaper = QColor::fromRgb(0x0B0B0C);
    return dark ? darkPaper : light;
}

constexpr double kAccentLeastContrast = 1.5;

std::optional<AccentPair> accentFor(const QString& bubbleId, bool dark)
{
    const BubbleColor& row = bubbleColor(bubbleId);
    // "wallpaper" would take the phone palette's pair; this computer has none,
    // so like every colour without a value it takes the teal.
    AccentPair pair;
    if (row.color) {
        pair = {*row.color, inkOn(*row.color)};
    } else {
        // The teal is chosen by theme, while a row's own colour is the same in both.
        const BubblePaint teal = tealPair(dark);
        pair = {teal.fill, teal.ink};
    }
    // A ratio of 1.4 gives no pair and exactly 1.5 keeps it. Each theme is judged apart, so a
    // colour may get a pair in just one.
    if (contrastRatio(pair.accent, accentPaper(dark)) < kAccentLeastContrast) return std::nullopt;
    return pair;
}

QString accentRule(const QString& theme, const AccentPair& pair)
{
    return QStringLiteral(":root:root:root:root:root[data-theme='") + theme + QStringLiteral("'] { --app-accent: ")
         + pair.accent.name(QColor::HexRgb) + QStringLiteral("; --app-on-accent: ")
         + pair.onAccent.name(QColor::HexRgb) + QStringLiteral("; }\n");
}

}  // namespace

AccentPairs accentPair(const QString& bubbleId)
{
    if (bubbleId == QLatin1String("ink")) return {};
    return {accentFor(bubbleId, false), accentFor(bubbleId, true)};
}

std::optional<QString> accentCss(const QString& bubbleId)
{
    const AccentPairs pairs = accentPair(bubbleId);
    if (!pairs.light && !pairs.dark) return std::nullopt;
    QString css;
    if (pairs.light) css += accentRule(QStringLiteral("light"), *pairs.light);
    if (pairs.dark) css += accentRule(QStringLiteral("dark"), *pairs.dark);
    return css;
}

const QStringList& AccentSheets::sheetNames()
{
    static const QStringList names{QStringLiteral("packages/verrin/assets/css/tokens.css"),
                                   QStringLiteral("assets/css/ink.css"), QStringLiteral("assets/css/app.css")};
    return names;
}

// The base's rules, already parsed, with the accent's after them: the sheet the texts and the accent
// parsed together make, without reading the base again.
std::shared_ptr<verrin::TokenSheet> AccentSheets::withAccent(const verrin::TokenSheet& base, const QString& accentCss)
{
    // A copy, so the base passed in keeps its own rules.
    auto sheet = std::make_shared<verrin::TokenSheet>(base);
    // Accent rules are moved behind the base's: over 200 base rules, an accent rule of order 0
    // becomes 200.
    const int after = int(base.rules.size());
    const auto accent = verrin::TokenSheet::parse(accentCss);
    for (verrin::TokenRule rule : accent->rules) {
        rule.order += after;
        sheet->rules.push_back(std::move(rule));
    }
    sheet->sort();
    return sheet;
}

AccentSheets::AccentSheets(QStringList texts, std::shared_ptr<verrin::TokenSheet> base)
    : m_texts(std::move(texts)),
      m_base(std::move(base)),
      // As parsed: start-up adds the settings style rules to the base itself.
      m_parsed(std::make_shared<const verrin::TokenSheet>(*m_base))
{}

std::shared_ptr<AccentSheets> AccentSheets::load(const QString& root)
{
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    QStringList texts;
    for (const QString& name : sheetNames()) {
        QFile file(prefix + name);
        if (!file.open(QIODevice::ReadOnly)) throw SheetMissing(name);
        texts.append(QString::fromUtf8(file.readAll()));
    }
    auto base = verrin::TokenSheet::parseAll(texts);
    // The constructor is private, which make_shared could not call.
    return std::shared_ptr<AccentSheets>(new AccentSheets(std::move(texts), std::move(base)));
}

std::shared_ptr<verrin::TokenSheet> AccentSheets::of(const AppState& state)
{
    return sheetFor(accentCss(state.bubble()));
}

std::shared_ptr<verrin::TokenSheet> AccentSheets::sheetFor(const std::optional<QString>& accentCss)
{
    // This is the shared base itself, so rules added to it show for everyone holding it.
    if (!accentCss) return m_base;
    // Only the latest accent is kept. A call without one leaves it in place, so going back to the
    // same accent reuses the sheet.
    if (!m_lastSheet || m_lastCss != accentCss) {
        m_lastCss = accentCss;
        m_lastSheet = withAccent(*m_parsed, *accentCss);
        // m_parsed was copied before start-up added these rules to the base, so a new sheet needs
        // them here.
        installSettingsStyles(m_lastSheet);
    }
    return m_lastSheet;
}

}  // namespace velan
