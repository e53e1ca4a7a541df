#include "settings/about_licences.h"

#include "settings/kit/settings_rows.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"

namespace velan {

namespace {

// Only what App ships: Twemoji and OpenMoji come in no font this program can draw, so neither is.
const QString kLicencesEmojiCredits = QStringLiteral(
    "Noto Color Emoji and Noto Emoji are by Google, under the SIL Open Font License 1.1.");
const QString kLicencesIconCredits = QStringLiteral("Lucide (ISC licence). Company marks: Simple Icons (CC0).");
// What the host's "rnnoise" voice effect runs: RNNoise's WebAssembly build, translated to C.
const QString kLicencesNoiseCredits = QStringLiteral(
    "RNNoise (BSD 3-Clause licence), built for WebAssembly with Emscripten’s C library (MIT licence) by the "
    "rnnoise-wasm package (Apache 2.0 licence), and run through the wasm2c runtime of the WebAssembly Binary "
    "Toolkit (Apache 2.0 licence).");

QWidget* licencesRow(const LucideIcon& icon, const QString& title, const QString& credits)
{
    SettingRow::Options row;
    row.icon = new AppIcon(icon, verrin::token::iconLg, 2, true);
    row.title = title;
    row.subtitle = new verrin::TextView(credits, {});
    return new SettingRow(std::move(row));
}

}  // namespace

PaneSection* aboutLicences(QWidget* parent)
{
    PaneSection::Options options;
    options.title = QStringLiteral("Licences");
    options.rows = {licencesRow(icons::smile, QStringLiteral("Emoji sets"), kLicencesEmojiCredits),
                    licencesRow(icons::info, QStringLiteral("Icons"), kLicencesIconCredits),
                    licencesRow(icons::audioLines, QStringLiteral("Noise suppression"), kLicencesNoiseCredits)};
    return new PaneSection(std::move(options), parent);
}

}  // namespace velan
