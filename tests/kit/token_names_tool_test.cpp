// The generator of token names writes its header and source wherever the build asks, making their
// folders first: not every build tool makes them before it runs the command.

#include "test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Found from this source file's own folder, not from the working folder of the test run: tests/kit
// plus ../../app gives app/kit/tokens, so moving either file means changing this path.
const QString kTool = QFileInfo(QStringLiteral(__FILE__))
                          .dir()
                          .absoluteFilePath(QStringLiteral("../../app/kit/tokens/make_token_names.py"));

TEST(TokenNameTool, WritesItsHeaderAndSourceIntoFoldersNotYetMade)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is missing; scripts/setup installs it";
    QTemporaryDir tmp;
    const QString sheet = tmp.filePath("sheet.css");
    velan::test::writeText(sheet, ":root { --verrin-text-muted: #777; --verrin-space-2: 8px; }\n");
    // The two outputs go into separate trees, neither of them there yet, so making the header's
    // folders cannot serve the source as well.
    const QString header = tmp.filePath("generated/tokens/names.h");
    const QString source = tmp.filePath("other/generated/tokens/names.cpp");

    QProcess run;
    run.start(python, {kTool, "--sheet", sheet, "--prefix", "verrin-", "--namespace", "verrin::token", "--include",
                       "tokens/token_name.h", "--name-type", "verrin::TokenName", "--kind-type", "verrin::TokenKind",
                       "--header", header, "--source", source, "--header-include", "tokens/names.h"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // A constant is named after its token without the given prefix, in camel case:
    // verrin-text-muted becomes textMuted, while the string held by space2 is still verrin-space-2
    // in full.
    EXPECT_TRUE(velan::test::readAll(header).contains("extern const verrin::TokenName textMuted;"));
    EXPECT_TRUE(
        velan::test::readAll(source).contains("const verrin::TokenName space2{QStringLiteral(\"verrin-space-2\")};"));
}

}  // namespace
