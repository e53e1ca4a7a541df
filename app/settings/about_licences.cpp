#include "settings/about_licences.h"

#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/kit/settings_rows.h"
#include "tokens/view/exact_lines.h"

namespace velan {

namespace {

const QString kLicencesEmojiCredits = QStringLiteral(
    "Noto Color Emoji and Noto Emoji are by Google, under the SIL Open Font License 1.1. "
    "Twemoji is by Twitter and contributors, under CC-BY 4.0. "
    "The OpenMoji emoji are designed by OpenMoji, the open-source emoji and icon project, under CC BY-SA 4.0.");
const QString kLicencesIconCredits = QStringLiteral("Lucide (ISC licence).");

QWidget* licencesRow(const LucideIcon& icon, const QString& title, const QString& credits)
{
    SettingRow::Options row;
    row.icon = new AppIcon(icon, 18, 2, true);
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
                    licencesRow(icons::info, QStringLiteral("Icons"), kLicencesIconCredits)};
    return new PaneSection(std::move(options), parent);
}

}  // namespace velan
