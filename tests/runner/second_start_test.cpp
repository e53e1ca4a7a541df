// The program started twice on one data folder: the second start asks the first to come forward, says
// so and ends at once, without ever building or showing a window of its own, while the first keeps the
// folder.

#include "desktop_run.h"
#include "private_runtime.h"
#include "run_task.h"
#include "velan/data_folder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Notes every window the start shows, and ends the loop it would run behind one.
class ShownWindows : public QObject {
public:
    QStringList shown;

protected:
    // Installed on the application, the filter sees events on their way to any object of the main
    // thread. It returns false so that each one still reaches its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Both kinds count: a top-level widget, and a bare window that has no widget behind it.
        const bool window = (widget && widget->isWindow()) || qobject_cast<QWindow*>(watched);
        if (window && (event->type() == QEvent::Show || event->type() == QEvent::Expose)) {
            shown.append(QString::fromLatin1(watched->metaObject()->className()));
            // Queued, because exit has no effect while no loop is running; the call waits until
            // the start has entered its loop.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// The program's names as the test program had them, given back after the start renamed it.
class KeptNames {
public:
    ~KeptNames()
    {
        QCoreApplication::setApplicationName(m_name);
        QCoreApplication::setOrganizationName(m_organization);
        QGuiApplication::setApplicationDisplayName(m_display);
        QGuiApplication::setDesktopFileName(m_desktopFile);
    }

private:
    // These are read when the object is made, so it must be made before the start sets names of
    // its own.
    QString m_name = QCoreApplication::applicationName();
    QString m_organization = QCoreApplication::organizationName();
    QString m_display = QGuiApplication::applicationDisplayName();
    QString m_desktopFile = QGuiApplication::desktopFileName();
};

// Plays the first start by hand, with a lock and a listening server, and runs the second one
// inside this process. That way an event filter can watch for windows, which an exit code would
// not show.
TEST(SecondStart, HandsOverToTheRunningStartBeforeAnyWindowIsBuilt)
{
    velan::test::PrivateRuntime runtime;
    QTemporaryDir data;
    const QByteArray savedDir = qgetenv("VELAN_DESK_DIR");
    // Set before the start runs, so that it looks at the folder locked below.
    qputenv("VELAN_DESK_DIR", QFile::encodeName(data.path()));
    // The running start: it holds the folder and listens for a second one.
    const int held = velan::data_folder::lock(data.path());
    ASSERT_GE(held, 0);
    QLocalServer running;
    // The server must listen before the second start runs, or its call would find nobody.
    ASSERT_TRUE(running.listen(velan::data_folder::serverName(data.path()))) << running.errorString().toStdString();

    ShownWindows windows;
    int code = -1;
    {
        const KeptNames names;
        qApp->installEventFilter(&windows);
        // The test program must have made a QApplication and not a lesser kind, since the result
        // of the cast is dereferenced unchecked.
        code = velan::host::runDesktop(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        qApp->removeEventFilter(&windows);
    }
    qputenv("VELAN_DESK_DIR", savedDir);

    EXPECT_EQ(code, 0);
    // Needed beside the exit code: the filter ends a loop with 0 as well, so the code alone could
    // look right after a window was shown.
    EXPECT_TRUE(windows.shown.isEmpty()) << windows.shown.join(u' ').toStdString();
    // The running start was asked to come forward.
    velan::test::waitUntil([&] { return running.hasPendingConnections(); }, 10000, "the second start's call");
    QLocalSocket* call = running.nextPendingConnection();
    // "forward\n" is 8 bytes long. A caller that hangs up early also ends the wait, so too short a
    // message fails at the comparison below and not by running out the 10 seconds.
    velan::test::waitUntil([&] { return call->bytesAvailable() >= 8 || call->state() != QLocalSocket::ConnectedState; },
                           10000, "the second start's words");
    EXPECT_EQ(call->readAll(), "forward\n");
    ::close(held);
}

// The same meeting with two real processes of the built program, which shows what a user would
// get: the message on standard error, the exit code, and a first start that goes on.
TEST(SecondStart, SaysTheProgramIsAlreadyRunningAndEndsWithoutFailingWhileTheFirstRunsOn)
{
    // The program is expected beside the test binary.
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
    // Both processes get the same environment, so they agree on the data folder while settings and
    // caches stay in the temporary home.
    for (const char* place : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(place, home.filePath(place));

    QProcess first;
    first.setProcessEnvironment(environment);
    // Passed on to the test's own output, so nobody has to read the pipe of this long-running
    // process.
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program);
    ASSERT_TRUE(first.waitForStarted(30000));
    // Without this wait the second process could reach the folder first, and the roles would be
    // swapped.
    velan::test::waitUntil([&] { return QFileInfo::exists(data.filePath("velan-desktop.lock")); }, 60000,
                           "the first start holds the folder");

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program);
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second start ended";
    const QString said = QString::fromUtf8(second.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash is told apart first.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("Velan Zududaviv is already running on this data folder.")) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first start is not disturbed";

    // Asked to end, then killed if it has not done so in 30 seconds. The last wait collects a
    // killed process before its folders are removed.
    first.terminate();
    if (!first.waitForFinished(30000)) first.kill();
    first.waitForFinished(10000);
}

}  // namespace
