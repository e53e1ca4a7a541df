// The per-process temporary media folder: private to the user, swept of
// folders left by processes that ended.

#include "media_folder.h"
#include "private_runtime.h"
#include "update_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mf = velan::host::media_folder;

namespace {

// Returns the permission bits, with the file type masked off, or -1 when the path cannot be read,
// which no expected mode equals. lstat reports on a link itself, not on its target.
int modeOf(const QString& path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}


class MediaFolder : public ::testing::Test {
protected:
    velan::test::PrivateRuntime runtime;
};

TEST_F(MediaFolder, LivesInTheUsersRuntimeFolderUnderTheProcessId)
{
    const auto path = mf::place("voice-1.m4a");
    ASSERT_TRUE(path);
    const QString expected = runtime.path() + "/velan-messaging-video/" + QString::number(getpid());
    EXPECT_EQ(*path, expected + "/voice-1.m4a");
    EXPECT_EQ(modeOf(expected), 0700);
    EXPECT_EQ(modeOf(runtime.path() + "/velan-messaging-video"), 0700);
}

TEST_F(MediaFolder, WithoutAPrivateRuntimeFolderItUsesOneNamedByTheUserInTheTemporaryFolder)
{
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    // An empty value and a relative one both count as having no runtime folder. The parent's name
    // then carries the effective user id, because users may share a temporary folder.
    for (const char* runtimeDir : {"", "relative/path"}) {
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
        const auto path = mf::place("a");
        ASSERT_TRUE(path) << runtimeDir;
        EXPECT_EQ(*path, QString("%1/velan-messaging-video-%2/%3/a").arg(tmp.path()).arg(geteuid()).arg(getpid()));
    }
    chmod(QFile::encodeName(runtime.path()).constData(), 0755);  // a runtime folder others may enter
    // The loop left the variable at its relative value, so it has to point at the real folder
    // again; otherwise the mode set above would not be what is tested.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_TRUE(mf::place("a")->startsWith(tmp.path()));
    qunsetenv("TMPDIR");
}

TEST_F(MediaFolder, AParentThatIsALinkOrOpenToOthersIsRefused)
{
    QTemporaryDir elsewhere;
    const QString parent = runtime.path() + "/velan-messaging-video";
    ASSERT_TRUE(QFile::link(elsewhere.path(), parent));
    EXPECT_FALSE(mf::place("a"));
    EXPECT_FALSE(mf::write("a", "bytes"));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing is made through the link";
    mf::sweep();
    EXPECT_TRUE(QFileInfo(parent).isSymLink());

    // This removes the link and not its target, freeing the name for a real directory. The mode is
    // then the only ground left for refusing it.
    QFile::remove(parent);
    ASSERT_EQ(mkdir(QFile::encodeName(parent).constData(), 0755), 0);
    EXPECT_FALSE(mf::place("a"));
}

TEST_F(MediaFolder, WritesOwnerOnlyFilesAndNeverReplacesOne)
{
    const auto path = mf::write("1-clip.mp4", "video bytes");
    ASSERT_TRUE(path);
    EXPECT_EQ(modeOf(*path), 0600);
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "video bytes");
    EXPECT_FALSE(mf::write("1-clip.mp4", "other"));
    // A name has to stay inside the process's folder: one that climbs out through a separator and
    // the bare parent name both yield no path.
    EXPECT_FALSE(mf::place("../escape"));
    EXPECT_FALSE(mf::place(".."));
}

TEST_F(MediaFolder, TheSweepLeavesFoldersOfRunningProcessesAlone)
{
    ASSERT_TRUE(mf::write("mine.mp4", "x"));
    const QDir parent(runtime.path() + "/velan-messaging-video");
    const QString dead = QString::number(velan::test::deadProcessId());
    // The test's parent process serves as the one still running, distinct from this process, whose
    // own folder the sweep does remove.
    const QString running = QString::number(getppid());
    QTemporaryDir outside;
    QFile keep(outside.filePath("keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // The last two names are no process ids. "+1x" starts like a signed number, so a lenient parse
    // that stopped at the x would take it for process 1.
    for (const QString& name : {dead, running, QString("notes"), QString("+1x")}) {
        ASSERT_TRUE(parent.mkpath(name));
        QFile(parent.filePath(name + "/f")).open(QIODevice::WriteOnly);
    }
    // The link's name is a number that fits a 32-bit process id but lies above those Linux hands
    // out, so it passes for an ended process. A sweep that followed it would delete keep.txt
    // outside the parent.
    ASSERT_TRUE(QFile::link(outside.path(), parent.filePath("2147483646")));

    mf::sweep();
    EXPECT_FALSE(QFileInfo::exists(mf::folder())) << "this process's own folder goes";
    EXPECT_FALSE(parent.exists(dead)) << "a process that ended";
    EXPECT_TRUE(parent.exists(running + "/f")) << "a process that still runs";
    EXPECT_TRUE(parent.exists("notes/f"));
    EXPECT_TRUE(parent.exists("+1x/f"));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt"))) << "a link is never followed";
}

}  // namespace
