// Putting a staged update in place: the swap and its fallback, the restart
// with the install script (success, roll-back, an old process that stays),
// the termination hand-over, and the next start that settles it all.

#include "update_fixture.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velan;
using velan::host::UpdatesChannel;
using velan::test::UpdateWorld;

namespace {

// Stages a release, asks for a restart or quits, and then checks which build lies in which folder,
// what the log says and whether the program was told to end. The Swap fixture's hooks stand in for
// the process to wait for, the quitting, the waiting times and, in some tests, the exchange and
// the moves. A changed hook has to be handed over with setHooks() before the restart that needs
// it. The install script is a real shell process that outlives the call, so its results are waited
// for through the log and the files it leaves. A further world.start() plays the next start, which
// settles the record.
QString errorText(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

// Gives "(none)" for a folder without a readable manifest, so a missing bundle shows up as a plain
// mismatch in the test's output.
QString buildIn(const QString& bundle)
{
    const std::optional<QJsonObject> manifest = host::update::readManifest(bundle);
    return manifest ? manifest->value("build").toString() : QStringLiteral("(none)");
}

class Swap : public ::testing::Test {
protected:
    Swap()
    {
        world.start();
        // A process that has already ended, so the script's wait for the old program is over at
        // once.
        hooks.pid = test::deadProcessId();
        // Notes the delay instead of ending the program, which here would be the test runner.
        hooks.quitLater = [this](int ms) { quits.append(ms); };
        // 50 and 200 tries, 0.05 s apart, make at most about 2.5 s and 10 s, which together stay
        // below the 20 s that waitForScript() allows.
        hooks.waits = {50, QStringLiteral("0.05"), 200, QStringLiteral("0.05")};
        world.channel().setHooks(hooks);
    }

    // Brings the world to the point where a restart has something to put in place. A failed ASSERT
    // leaves only this helper; the test body goes on.
    void stage(test::BundleSpec spec = {})
    {
        ASSERT_EQ(world.call("install", world.installArgs(world.release(spec))), "ready");
        staging = world.places.stagingFolder();
    }

    // Lets the install script run to its end.
    void waitForScript(const QString& lastLine)
    {
        // The script runs in a process of its own and reports only through the log, so the log is
        // polled for the given text.
        test::waitUntil([&] { return world.logText().contains(lastLine); }, 20000, "the install script");
        test::drainEvents();
    }

    UpdateWorld world;
    UpdatesChannel::Hooks hooks;
    // One delay in milliseconds for each time the program was told to end; empty means that it
    // goes on running.
    QList<int> quits;
    QString staging;
};

TEST_F(Swap, NothingStagedIsNothingToRestartInto)
{
    EXPECT_EQ(world.call("restart"), "nothing is in place to restart into");
    EXPECT_TRUE(quits.isEmpty());
}

// The whole good path, from staging to the first start of the new version.
TEST_F(Swap, ARestartSwapsInTheNewVersionWhichOpensAndIsSettledByTheNextStart)
{
    stage();
    EXPECT_EQ(world.call("restart"), "restarting");
    EXPECT_EQ(quits, QList<int>{400}) << "the program ends 0.4 s later";
    // Already true when the call returns: the program swaps the folders itself, and the script
    // only waits, opens and cleans up.
    EXPECT_EQ(buildIn(world.places.bundle), "47");
    // An exchange trades the two folders' places, so the old version turns up under the staged
    // copy's name.
    EXPECT_EQ(buildIn(staging + "/Velan"), "46") << "the old version is kept where the new one was";
    EXPECT_EQ(world.call("restart"), "nothing is in place to restart into") << "the staged copy is spent";

    const QString script = QDir(world.installFolder()).filePath("install.sh");
    QFile scriptFile(script);
    ASSERT_TRUE(scriptFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(scriptFile.readAll().startsWith("#!/bin/sh\n"));
    struct stat st;
    // lstat() looks at the entry itself, so a link in the folder's place would not pass for it.
    ASSERT_EQ(lstat(QFile::encodeName(world.installFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    waitForScript("the new version opened; the old one is removed");
    // Waited for separately, because the log line can be there before the folder is gone.
    test::waitUntil([&] { return !QFileInfo::exists(staging); }, 10000, "the script removes the old copy");
    // This file appears when the old version is opened, as the roll-back test shows; here it must
    // stay away.
    EXPECT_FALSE(QFileInfo::exists(QDir(world.root()).filePath("old-opened")));

    // The new version's own start.
    EXPECT_TRUE(world.start().justUpdated());
    // The complete history in order: one line from the install, one from the restart, two from the
    // script and one from the next start.
    EXPECT_EQ(world.logLines(), (QStringList{
                                    "1.5.0 (47) unpacked and checked beside " + world.places.bundle,
                                    "swapped in 1.5.0 (47); the old version is kept at " + staging + "/Velan",
                                    QStringLiteral("waiting for %1 to quit").arg(hooks.pid),
                                    "the new version opened; the old one is removed",
                                    "opened as 1.5.0 (47), the version put in place",
                                }));
    EXPECT_EQ(world.call("installed").toMap().value("versionCode"), qint64(47));
}

TEST_F(Swap, ANewVersionThatDoesNotOpenIsPutAsideAndTheOldOneReopened)
{
    test::BundleSpec silent;
    // The program ends without an error but never leaves its launched-47 marker, so a clean exit
    // alone does not count as opened.
    silent.files = {{"velan-desktop", "#!/bin/sh\nexit 0\n"}, {"libvelan_app.so", "new"}};
    // 20 tries 0.05 s apart: the script gives up after about 1 s instead of 10.
    hooks.waits.openTries = 20;
    world.channel().setHooks(hooks);
    stage(silent);
    EXPECT_EQ(world.call("restart"), "restarting");
    waitForScript("putting the old one back");
    // The old version is opened only after the log line, so its file needs a wait of its own.
    test::waitUntil([&] { return QFileInfo::exists(QDir(world.root()).filePath("old-opened")); }, 10000, "the old version");

    EXPECT_EQ(buildIn(world.places.bundle), "46") << "the old version is back";
    // The failed version is kept under another name, so the old one can return to the target. The
    // next start then removes the whole folder.
    EXPECT_EQ(buildIn(staging + "/did-not-open.app"), "47");

    // The old version's own start.
    EXPECT_FALSE(world.start().justUpdated());
    EXPECT_FALSE(QFileInfo::exists(staging));
    // The log speaks of two minutes although the wait was cut to about one second: the text is
    // fixed and does not follow the hooks. The last line compares the running build 46 with the
    // recorded 47.
    EXPECT_EQ(world.logLines(), (QStringList{
                                    "1.5.0 (47) unpacked and checked beside " + world.places.bundle,
                                    "swapped in 1.5.0 (47); the old version is kept at " + staging + "/Velan",
                                    QStringLiteral("waiting for %1 to quit").arg(hooks.pid),
                                    "the new version did not open in two minutes: putting the old one back",
                                    "opened as 1.4.0 (46), not the 47 put in place: it was left",
                                }));
}

TEST_F(Swap, AMarkerLeftByAnEarlierStartOfTheSameBuildDoesNotCount)
{
    test::BundleSpec silent;
    silent.files = {{"velan-desktop", "#!/bin/sh\nexit 0\n"}};
    hooks.waits.openTries = 20;
    world.channel().setHooks(hooks);
    stage(silent);
    // Put there after staging and before the restart. If it were still there when the script
    // looks, the silent version would pass as opened.
    QFile stale(QDir(world.installFolder()).filePath("launched-47"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("1\n");
    stale.close();
    EXPECT_EQ(world.call("restart"), "restarting");
    waitForScript("putting the old one back");
}

TEST_F(Swap, AnOldProcessThatDoesNotEndLeavesTheNewVersionInPlaceUnopened)
{
    // The test's own process is alive for as long as the script looks, so the wait has to run out.
    hooks.pid = QCoreApplication::applicationPid();
    // 3 tries 0.05 s apart, about 0.15 s in all.
    hooks.waits.quitTries = 3;
    world.channel().setHooks(hooks);
    stage();
    EXPECT_EQ(world.call("restart"), "restarting");
    waitForScript("it did not quit in a minute: the new version stays in place, unopened");
    EXPECT_EQ(buildIn(world.places.bundle), "47");
    // No marker, because the script must not open a second copy while the old process is still
    // running.
    EXPECT_FALSE(QFileInfo::exists(QDir(world.installFolder()).filePath("launched-47")));

    // Started again by hand, it is the new version.
    EXPECT_TRUE(world.start().justUpdated());
    EXPECT_EQ(world.logLines().last(), "opened as 1.5.0 (47), the version put in place");
}

TEST_F(Swap, WithoutAnAtomicExchangeTheOldVersionIsMovedAsideFirst)
{
    // An error number means failure and 0 success. EINVAL is what Linux reports where the file
    // system cannot exchange two names in one step.
    hooks.exchange = [](const QString&, const QString&) { return EINVAL; };
    world.channel().setHooks(hooks);
    stage();
    EXPECT_EQ(world.call("restart"), "restarting");
    EXPECT_EQ(buildIn(world.places.bundle), "47");
    // Two moves take the place of the exchange: the target goes to previous.app, then the staged
    // copy to the target. So the old version does not end up under the name Velan here.
    EXPECT_EQ(buildIn(staging + "/previous.app"), "46");
    EXPECT_TRUE(world.logLines().contains("moved in 1.5.0 (47); the old version is kept at " + staging + "/previous.app"));
    waitForScript("the new version opened; the old one is removed");
    test::waitUntil([&] { return !QFileInfo::exists(staging); }, 10000, "the old copy removed");
}

TEST_F(Swap, EveryFailedMoveIsAnsweredAndNeverLeavesTheTargetEmptySilently)
{
    // One row gives the results of up to three moves in the order they happen, then the answer and
    // the build left at the target.
    struct Case {
        int aside;  // errno of moving the old version aside, 0 for success
        int in;
        int back;
        QString answer;
        const char* build;  // at the target afterwards
    };
    const QString notIn = "the new version could not be moved in (" + errorText(EACCES) + ")";
    const Case cases[] = {
        {EBUSY, 0, 0, "the old version could not be moved aside (" + errorText(EBUSY) + ")", "46"},
        {0, EACCES, 0, notIn, "46"},
    };
    for (const Case& c : cases) {
        // A new world for each case, since a failed move uses up the staged copy.
        UpdateWorld fresh;
        fresh.start();
        // A copy, so that one case's replaced functions do not reach the next.
        UpdatesChannel::Hooks h = hooks;
        h.exchange = [](const QString&, const QString&) { return EINVAL; };
        int moves = 0;
        h.move = [&](const QString& from, const QString& to) {
            // The first call moves the old version aside, the second the new one in, the third the
            // old one back. With {0, EACCES, 0} the first move is done, the second fails and the
            // third undoes the first, so build 46 is at the target again.
            const int err = ++moves == 1 ? c.aside : moves == 2 ? c.in : c.back;
            if (err) return err;
            // Where no error is asked for, the folder is really renamed; otherwise buildIn() below
            // would prove nothing.
            return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
        };
        fresh.channel().setHooks(h);
        ASSERT_EQ(fresh.call("install", fresh.installArgs(fresh.release())), "ready");
        EXPECT_EQ(fresh.call("restart"), c.answer);
        EXPECT_EQ(buildIn(fresh.places.bundle), c.build);
        EXPECT_EQ(fresh.call("restart"), "nothing is in place to restart into") << "a failed move is not tried again";
        EXPECT_FALSE(fresh.logText().contains("waiting for")) << "no script ran";
    }
}

TEST_F(Swap, AnOldVersionThatCannotBeMovedBackIsLoggedAndRecorded)
{
    hooks.exchange = [](const QString&, const QString&) { return EINVAL; };
    int moves = 0;
    hooks.move = [&](const QString& from, const QString& to) {
        // Only the first move works. Moving the new version in and moving the old one back both
        // fail, which leaves the target empty.
        if (++moves > 1) return EIO;
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
    };
    world.channel().setHooks(hooks);
    stage();
    const QString previous = staging + "/previous.app";
    // The same sentence is expected as the end of the answer and as the last line of the log.
    const QString lost = "the old version could not be moved back from " + previous + " (" + errorText(EIO) + ")";
    EXPECT_EQ(world.call("restart"),
              "the new version could not be moved in (" + errorText(EIO) + "), and " + lost);
    EXPECT_TRUE(quits.isEmpty());
    EXPECT_EQ(world.logLines().last(), lost);
    EXPECT_EQ(buildIn(previous), "46");

    // The record named 1.5.0 in the staging folder until now. It has to point to the old version
    // instead, as that is where the last working copy lies.
    QFile pending(QDir(world.installFolder()).filePath("pending.json"));
    ASSERT_TRUE(pending.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(pending.readAll()).object();
    EXPECT_EQ(record.value("folder").toString(), previous);
    EXPECT_EQ(record.value("build").toInteger(), 46);
    EXPECT_EQ(record.value("version").toString(), "1.4.0");
}

TEST_F(Swap, AStagedCopyThatVanishedStaysStagedAndIsReportedGone)
{
    stage();
    // Only the bundle inside is removed; the staging folder itself remains.
    host::update::removeTree(staging + "/Velan");
    // Asked twice, because this failure must not use up the staged record as a failed move does:
    // the second answer is the same as the first.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(world.call("restart"), "the new version is gone from " + staging);
    EXPECT_TRUE(world.channel().staged());
    EXPECT_EQ(buildIn(world.places.bundle), "46");
}

TEST_F(Swap, AScriptThatCannotBeWrittenKeepsEverythingAsItWas)
{
    stage();
    // A folder under the script's name cannot be opened for writing, and as it is not empty it
    // cannot simply be removed either.
    ASSERT_TRUE(QDir().mkpath(QDir(world.installFolder()).filePath("install.sh/in-the-way")));
    const QVariant answer = world.call("restart");
    EXPECT_TRUE(answer.toString().startsWith("no helper: ")) << answer.toString().toStdString();
    EXPECT_EQ(world.logLines().last(), answer.toString());
    EXPECT_TRUE(quits.isEmpty()) << "the program goes on";
    // The script is written before anything is swapped, so a failure at this point leaves the
    // running bundle alone.
    EXPECT_EQ(buildIn(world.places.bundle), "46");
    EXPECT_TRUE(world.channel().staged()) << "the update stays staged";
}

TEST_F(Swap, AScriptThatCannotStartIsAnsweredAndTheProgramGoesOn)
{
    // The script can be written, but no shell is found to run it, so this failure comes after the
    // swap.
    hooks.shell = QDir(world.root()).filePath("no/such/sh");
    world.channel().setHooks(hooks);
    stage();
    const QVariant answer = world.call("restart");
    EXPECT_TRUE(answer.toString().startsWith("the helper did not start: ")) << answer.toString().toStdString();
    EXPECT_EQ(world.logLines().last(), answer.toString());
    // With no script to open the new version, ending the program would leave the user with nothing
    // running.
    EXPECT_TRUE(quits.isEmpty());
    EXPECT_EQ(buildIn(world.places.bundle), "47") << "the next start runs the new version";
    EXPECT_TRUE(world.start().justUpdated());
}

TEST_F(Swap, QuittingWithAStagedUpdatePutsItInPlaceForTheNextStart)
{
    stage();
    // Swaps as a restart does, but writes no script and opens nothing, since the user wanted the
    // program to end.
    world.channel().quitting();
    EXPECT_EQ(buildIn(world.places.bundle), "47");
    EXPECT_FALSE(world.logText().contains("waiting for")) << "nothing is opened";
    EXPECT_FALSE(QFileInfo::exists(QDir(world.installFolder()).filePath("install.sh")));
    // A second exchange would bring build 46 back, so the call must do nothing once the staged
    // copy is spent.
    world.channel().quitting();  // nothing staged any more
    EXPECT_EQ(buildIn(world.places.bundle), "47");

    EXPECT_TRUE(world.start().justUpdated());
    EXPECT_EQ(world.logLines().last(), "opened as 1.5.0 (47), the version put in place");
    // The next start removes the old version, as there was no script to do it.
    EXPECT_FALSE(QFileInfo::exists(staging));
}

TEST_F(Swap, TheScriptQuotesEveryPathItIsGiven)
{
    // Paths with blanks, quotes and shell characters reach the script as they are.
    const QString odd = QDir(world.root()).filePath("a b'c\"$(touch pwned)");
    // Every path lies below the odd folder and most add a character of their own: a blank, a
    // semicolon, a backtick or a dollar sign.
    const QString target = odd + "/tar get";
    const QString folder = odd + "/stag;ing";
    const QString old = folder + "/old copy";
    const QString log = odd + "/log`x`";
    const QString marker = odd + "/marker $HOME";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(old));
    QFile exe(target + "/velan-desktop");
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    // Plays the new version: it writes its process id to the marker the script waits for. The
    // backslash keeps $HOME as plain letters, so the name equals `marker` above.
    exe.write("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/../marker \\$HOME\"\n");
    exe.close();
    exe.setPermissions(exe.permissions() | QFileDevice::ExeOwner);
    const QString scriptPath = odd + "/install.sh";
    QFile script(scriptPath);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script's text on its own, without a channel. Its waits are short: 5 and 40 tries 0.05 s
    // apart, about 2.25 s at most.
    script.write(UpdatesChannel::helper({5, "0.05", 40, "0.05"}).toUtf8());
    script.close();
    QProcess sh;
    // The arguments are the process to wait for, the target, the old copy, the staging folder, the
    // marker and the log, in this order. They pass no shell on their way, so any splitting or
    // expanding would happen inside the script.
    sh.start("/bin/sh", {scriptPath, QString::number(test::deadProcessId()), target, old, folder, marker, log});
    ASSERT_TRUE(sh.waitForFinished(20000));
    EXPECT_EQ(sh.exitCode(), 0);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().contains("the new version opened; the old one is removed"));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the staging folder it was given is removed";
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(QDir(world.root()).filePath("pwned")));
    // If the command in the folder's name were run, its file would land in the script's working
    // directory, which is the test's own.
    EXPECT_FALSE(QFileInfo::exists("pwned"));
}

}  // namespace
