#include "chat/accent_sheets.h"

#include "tokens/tokens.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velan;

namespace {

const QString kBlue = QStringLiteral(
    ":root:root:root:root:root[data-theme='light'] { --app-accent: #0a84ff; --app-on-accent: #ffffff; }\n");
const QString kYellow = QStringLiteral(
    ":root:root:root:root:root[data-theme='light'] { --app-accent: #f2c200; --app-on-accent: #16181d; }\n");

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(AccentSheets, LoadsTheThreeSheetsInOrder)
{
    auto sheets = AccentSheets::load();
    ASSERT_EQ(sheets->texts().size(), 3);
    EXPECT_TRUE(sheets->texts()[0].contains("--verrin-space-1"));
    EXPECT_TRUE(sheets->texts()[1].contains("--app-ink"));
    EXPECT_TRUE(sheets->texts()[2].contains("--verrin-accent-solid"));
    // The app's sheets come later, so they win over the kit's at equal rank.
    auto root = verrin::Tokens::root(sheets->base(), {{"theme", "light"}});
    EXPECT_EQ(root->color("verrin-text"), root->color("app-ink"));
}

TEST(AccentSheets, AMissingSheetFailsTheLoad)
{
    QTemporaryDir dir;
    write(dir.filePath("packages/verrin/assets/css/tokens.css"), ":root { --a: 1px; }");
    write(dir.filePath("assets/css/app.css"), ":root { --b: 1px; }");
    try {
        AccentSheets::load(dir.path());
        ADD_FAILURE() << "loaded without ink.css";
    } catch (const SheetMissing& e) {
        EXPECT_EQ(e.path(), "assets/css/ink.css");
        EXPECT_EQ(e.text(), "The style sheet assets/css/ink.css could not be read");
    }
    write(dir.filePath("assets/css/ink.css"), ":root { --c: 1px; }");
    auto sheets = AccentSheets::load(dir.path());
    EXPECT_EQ(sheets->base()->rules.size(), 3u);
}

TEST(AccentSheets, ParsesAnAccentOnlyWhenItChanges)
{
    auto sheets = AccentSheets::load();
    EXPECT_EQ(sheets->sheetFor(std::nullopt), sheets->base());
    auto blue = sheets->sheetFor(kBlue);
    EXPECT_NE(blue, sheets->base());
    EXPECT_EQ(sheets->sheetFor(kBlue), blue);
    // Ink and back to blue: no new parse.
    EXPECT_EQ(sheets->sheetFor(std::nullopt), sheets->base());
    EXPECT_EQ(sheets->sheetFor(kBlue), blue);
    auto yellow = sheets->sheetFor(kYellow);
    EXPECT_NE(yellow, blue);
}

TEST(AccentSheets, TheAccentSheetWinsAndCarriesTheSettingsRules)
{
    auto sheets = AccentSheets::load();
    auto blue = sheets->sheetFor(kBlue);
    auto light = verrin::Tokens::root(blue, {{"platform", "desktop"}, {"theme", "light"}});
    EXPECT_EQ(light->raw("app-accent"), QStringLiteral("#0a84ff"));
    EXPECT_EQ(light->child({{"hue", "blue"}})->raw("hue"), QStringLiteral("#0a6fe0"));
    // No dark rule in this accent: the base accent stays in the dark theme.
    auto dark = verrin::Tokens::root(blue, {{"platform", "desktop"}, {"theme", "dark"}});
    auto baseDark = verrin::Tokens::root(sheets->base(), {{"platform", "desktop"}, {"theme", "dark"}});
    EXPECT_EQ(dark->color("app-accent"), baseDark->color("app-accent"));
}

}  // namespace
