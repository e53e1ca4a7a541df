// The one private-file writer of the host and App: owner-only files written whole,
// under temporary names no other process uses, and what ended processes left swept.

#include "test_files.h"
#include "velan/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velan;

using velan::test::modeOf;
using velan::test::readAll;
using velan::test::writeText;

TEST(PrivateFiles, AFileIsWrittenWholeOwnerOnlyAndNothingIsLeftBeside)
{
    QTemporaryDir tmp;
    const QString target = tmp.filePath("a/b/record.json");
    ASSERT_FALSE(files::makePrivateDir(QFileInfo(target).path()));
    EXPECT_EQ(modeOf(tmp.filePath("a")), 0700);
    EXPECT_EQ(modeOf(tmp.filePath("a/b")), 0700);

    ASSERT_FALSE(files::writePrivateFile(target, "first"));
    ASSERT_FALSE(files::writePrivateFile(target, "second"));
    EXPECT_EQ(readAll(target), "second");
    EXPECT_EQ(modeOf(target), 0600);
    EXPECT_EQ(QDir(tmp.filePath("a/b")).entryList(QDir::Files | QDir::Hidden), QStringList{"record.json"});
}

TEST(PrivateFiles, AnExistingFolderOthersCouldEnterIsClosedToThemAndWhatIsAboveItIsLeft)
{
    QTemporaryDir tmp;
    const QString above = tmp.filePath("shared");
    const QString data = tmp.filePath("shared/data");
    ASSERT_TRUE(QDir().mkpath(data));
    for (const QString& folder : {above, data}) ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    writeText(data + "/prefs.json", "kept");

    ASSERT_FALSE(files::makePrivateDir(data));
    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(above), 0755) << "a folder above the one asked for is not this program's";
    EXPECT_EQ(readAll(data + "/prefs.json"), "kept");

    // Already private: nothing changes, and asking again is no failure.
    ASSERT_FALSE(files::makePrivateDir(data + "/"));
    EXPECT_EQ(modeOf(data), 0700);
}

TEST(PrivateFiles, TemporaryNamesNameTheProcessAndNeverRepeatInIt)
{
    const QString a = files::temporaryName("/x/prefs.json", files::nextTemporaryNumber());
    EXPECT_TRUE(a.startsWith(QStringLiteral("/x/prefs.json.%1-").arg(::getpid())));
    EXPECT_TRUE(a.endsWith(".tmp"));
    QTemporaryDir tmp;
    const quint64 before = files::nextTemporaryNumber();
    files::writePrivateFile(tmp.filePath("one"), "1");
    files::writePrivateFile(tmp.filePath("one"), "2");
    EXPECT_EQ(files::nextTemporaryNumber(), before + 2);
}

TEST(PrivateFiles, AFailedWriteLeavesTheTargetAndNoTemporaryFile)
{
    QTemporaryDir tmp;
    const QString target = tmp.filePath("prefs.json");
    ASSERT_FALSE(files::writePrivateFile(target, "kept"));
    // Something in the way of the next write's temporary file, and a target that is a folder.
    QDir().mkpath(files::temporaryName(target, files::nextTemporaryNumber()));
    const files::Failure blocked = files::writePrivateFile(target, "lost");
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(blocked.path.isEmpty());
    EXPECT_EQ(readAll(target), "kept");

    QDir().mkpath(tmp.filePath("folder/inside"));
    EXPECT_TRUE(files::writePrivateFile(tmp.filePath("folder"), "x"));
    const QStringList left = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{"prefs.json"});

    // A leftover of an ended process that had this process's id is replaced.
    const QString leftover = files::temporaryName(target, files::nextTemporaryNumber());
    writeText(leftover, "half");
    ASSERT_FALSE(files::writePrivateFile(target, "new"));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

TEST(PrivateFiles, TheSweepTakesWhatEndedProcessesLeftAndNothingElse)
{
    QTemporaryDir tmp;
    const QString gone = QStringLiteral("2147483000");  // no process has such an id
    const QStringList swept = {"prefs.json." + gone + "-0.tmp", "pending.json." + gone + "-5f3a9c01.tmp",
                               "pairing.json.3.tmp"};
    const QStringList kept = {"prefs.json",
                              "prefs.json.1-0.tmp",  // the first process still runs
                              QFileInfo(files::temporaryName(tmp.filePath("prefs.json"), 7)).fileName(),
                              "prefs.json.bad", "notes.tmp", "prefs.json.x-1.tmp"};
    for (const QString& name : swept + kept) writeText(tmp.filePath(name), "x");
    // A leftover that is a link goes itself; what it points at stays.
    writeText(tmp.filePath("elsewhere"), "mine");
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(tmp.filePath("cache.bin." + gone + "-2.tmp")).constData()), 0);
    QDir().mkpath(tmp.filePath("folder." + gone + "-1.tmp"));

    EXPECT_EQ(files::sweepLeftovers(tmp.path()), swept.size() + 1);
    QStringList expected = kept + QStringList{"elsewhere", "folder." + gone + "-1.tmp"};
    expected.sort();
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), expected);
    EXPECT_EQ(readAll(tmp.filePath("elsewhere")), "mine");
    EXPECT_EQ(files::sweepLeftovers(tmp.filePath("missing")), 0);
}
