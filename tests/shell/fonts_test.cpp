// The families the token sheets name are the ones the font system serves, in every
// weight the kit asks for.

#include "chat/accent_sheets.h"
#include "tokens/names.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// Asking for a missing font raises no error, as Qt quietly substitutes another. The test therefore
// checks what QFontInfo says was matched, not what the QFont requested.
TEST(Fonts, SheetFamiliesAreInstalledUnderTheirOwnNames)
{
    const auto sheets = AccentSheets::load();
    for (const char* theme : {"light", "dark"}) {
        const auto tokens = verrin::Tokens::root(sheets->base(), {{"theme", QString::fromLatin1(theme)}});
        for (const verrin::TokenName& token : {verrin::token::fontSans, verrin::token::fontMono}) {
            const QStringList families = tokens->families(token);
            ASSERT_FALSE(families.isEmpty()) << token.text().toStdString();
            for (const QString& family : families) {
                SCOPED_TRACE(family.toStdString());
                EXPECT_TRUE(QFontDatabase::families().contains(family));
                for (const char* weight : {"regular", "medium", "semibold", "bold"}) {
                    QFont font(family);
                    // The sheet turns the weight's name into a number, and the matched font must
                    // have exactly that weight; a family lacking it would report its nearest one.
                    font.setWeight(QFont::Weight(tokens->weight(QString::fromLatin1(weight))));
                    const QFontInfo info(font);
                    EXPECT_EQ(info.family(), family) << weight;
                    EXPECT_EQ(info.weight(), font.weight()) << weight;
                }
            }
            // A text style built from the token resolves to its first family.
            const bool mono = token.text().endsWith(QLatin1String("mono"));
            verrin::TextOptions options;
            options.mono = mono;
            const verrin::TextStyle style = tokens->textAt(std::nullopt, QStringLiteral("regular"), 14, options);
            // Only the first family counts here, since the later ones are fallbacks.
            EXPECT_EQ(QFontInfo(verrin::fontOf(style)).family(), families.front()) << token.text().toStdString();
        }
    }
}

}  // namespace
