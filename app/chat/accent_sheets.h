#pragma once
// The app's token sheets: the kit's base sheet and the app's two sheets, read
// once at start-up, and the sheet for the current accent on top of them.

#include "tokens/sheet.h"
#include "velan/error.h"

#include <QColor>
#include <QStringList>
#include <memory>
#include <optional>

namespace velan {

class AppState;

// The accent colour and the colour of text on it.
struct AccentPair {
    QColor accent;
    QColor onAccent;
    bool operator==(const AccentPair&) const = default;
};

// One pair per theme; none where the base sheets' own accent stays.
struct AccentPairs {
    std::optional<AccentPair> light;
    std::optional<AccentPair> dark;
    bool operator==(const AccentPairs&) const = default;
};

// The accent that follows a bubble colour: none for "ink"; the colour itself
// with the ink that goes on it; the app's teal for colours without a value.
// A theme keeps its own accent where the colour would be too faint on its paper.
AccentPairs accentPair(const QString& bubbleId);

// The accent sheet of a bubble colour: one rule per theme that has a pair, the
// light one first, each naming the root five times and the theme once so that
// it outranks the base sheets' rules. None when neither theme has a pair.
std::optional<QString> accentCss(const QString& bubbleId);

// A base sheet that is not among the program's assets.
class SheetMissing : public Error {
public:
    explicit SheetMissing(const QString& path)
        : Error(QStringLiteral("The style sheet %1 could not be read").arg(path)), m_path(path)
    {}
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

class AccentSheets {
public:
    // The asset names, in cascade order.
    static const QStringList& sheetNames();

    // Reads the three sheets from `root` (the program's resources by default) and
    // parses them together. Throws SheetMissing when one cannot be read.
    static std::shared_ptr<AccentSheets> load(const QString& root = QStringLiteral(":/"));

    const QStringList& texts() const { return m_texts; }
    // The parsed base sheet; start-up adds the settings style rules to it.
    const std::shared_ptr<verrin::TokenSheet>& base() const { return m_base; }

    // The sheet for the current global bubble colour (the "bubble" preference).
    // The app's root asks for it on every build.
    std::shared_ptr<verrin::TokenSheet> of(const AppState& state);

    // The sheet for an accent sheet text: the base sheet without one; otherwise
    // the base texts followed by the accent, made again only when the accent
    // text changed since the last call, with the settings style rules added.
    std::shared_ptr<verrin::TokenSheet> sheetFor(const std::optional<QString>& accentCss);

    // The sheet that `base`'s texts followed by `accentCss` parse to, from `base` as parsed: only the
    // accent is read.
    static std::shared_ptr<verrin::TokenSheet> withAccent(const verrin::TokenSheet& base, const QString& accentCss);

private:
    AccentSheets(QStringList texts, std::shared_ptr<verrin::TokenSheet> base);

    QStringList m_texts;
    std::shared_ptr<verrin::TokenSheet> m_base;
    std::shared_ptr<const verrin::TokenSheet> m_parsed;
    std::optional<QString> m_lastCss;
    std::shared_ptr<verrin::TokenSheet> m_lastSheet;
};

}  // namespace velan
