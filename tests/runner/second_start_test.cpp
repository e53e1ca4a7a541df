// The program started twice on one data folder: the second start says so and ends at once, without a
// window of its own, while the first keeps the folder.

#include "private_runtime.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SecondStart, SaysTheProgramIsAlreadyRunningAndEndsWithoutFailingWhileTheFirstRunsOn)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("velan-desktop");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    velan::test::PrivateRuntime runtime;
    QTemporaryDir data;
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VELAN_DESK_DIR", data.path());
    environment.insert("VELAN_DESK_BONJOUR", "off");
    environment.insert("VELAN_DESK_UPDATES", "off");
    for (const char* place : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(place, home.filePath(place));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program);
    ASSERT_TRUE(first.waitForStarted(30000));
    velan::test::waitUntil([&] { return QFileInfo::exists(data.filePath("velan-desktop.lock")); }, 60000,
                           "the first start holds the folder");

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program);
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second start ended";
    const QString said = QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("Velan Zududaviv is already running on this data folder.")) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first start is not disturbed";

    first.terminate();
    if (!first.waitForFinished(30000)) first.kill();
    first.waitForFinished(10000);
}

}  // namespace
