#pragma once
// The settings kit's shared pieces: its style rules added to the app's token
// sheet, the text style of settings views, and text folding for searches.

#include "tokens/sheet.h"
#include "tokens/tokens.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace velan {

// The built-in settings style sheet: section hues, the card's segmented-control
// track and the settings screen's measures.
const QString& settingsStyleSheet();

// Appends `rules` after every rule the sheet has (orders continue from its
// count), without subjects, and sorts the sheet again.
void appendTokenRules(verrin::TokenSheet& sheet, const std::vector<verrin::TokenRule>& rules);

// Adds the settings style rules to `sheet` unless it already carries them.
void installSettingsStyles(const std::shared_ptr<verrin::TokenSheet>& sheet);

struct PageTextOptions {
    std::optional<verrin::Color> color;  // none: the kit's text colour
    std::optional<double> height;        // line-height factor; none leaves it to the face
    bool mono = false;
    double tracking = 0;
    QString weight = QStringLiteral("regular");
};

// The text style every settings view uses, at `size` logical pixels.
verrin::TextStyle pageText(const verrin::Tokens& tokens, double size, const PageTextOptions& options = {});

// Lower case with typographic quotes made plain, for comparing texts. Does not trim.
QString fold(const QString& text);

}  // namespace velan
