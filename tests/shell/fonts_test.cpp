// The families the token sheets name are the ones the font system serves, in every
// weight the kit asks for.

#include "chat/accent_sheets.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace velan;

namespace {

TEST(Fonts, SheetFamiliesAreInstalledUnderTheirOwnNames)
{
    const auto sheets = AccentSheets::load();
    for (const char* theme : {"light", "dark"}) {
        const auto tokens = verrin::Tokens::root(sheets->base(), {{"theme", QString::fromLatin1(theme)}});
        for (const char* token : {"verrin-font-sans", "verrin-font-mono"}) {
            const QStringList families = tokens->families(QString::fromLatin1(token));
            ASSERT_FALSE(families.isEmpty()) << token;
            for (const QString& family : families) {
                SCOPED_TRACE(family.toStdString());
                EXPECT_TRUE(QFontDatabase::families().contains(family));
                for (const char* weight : {"regular", "medium", "semibold", "bold"}) {
                    QFont font(family);
                    font.setWeight(QFont::Weight(tokens->weight(QString::fromLatin1(weight))));
                    const QFontInfo info(font);
                    EXPECT_EQ(info.family(), family) << weight;
                    EXPECT_EQ(info.weight(), font.weight()) << weight;
                }
            }
            // A text style built from the token resolves to its first family.
            const bool mono = QByteArray(token).endsWith("mono");
            verrin::TextOptions options;
            options.mono = mono;
            const verrin::TextStyle style = tokens->textAt(std::nullopt, QStringLiteral("regular"), 14, options);
            EXPECT_EQ(QFontInfo(verrin::fontOf(style)).family(), families.front()) << token;
        }
    }
}

}  // namespace
