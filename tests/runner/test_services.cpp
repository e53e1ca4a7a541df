/*
 * Starts the services through shell scripts and remembers the outcome in function-local statics,
 * so a process runs each script at most once and later callers get the first answer, good or bad.
 * The keyring's bus is ended when the statics are destroyed at exit; nothing here stops the Avahi
 * daemon.
 */
#include "test_services.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace velan::test {

namespace {

// Built from the path the compiler saw, so the source tree must still be there when the tests run.
QString scriptPath(const char* name)
{
    // This file lives in tests/runner; the scripts beside tests/support.
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../support/services/%1").arg(QLatin1String(name)));
}

struct PrivateBus {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/velan-keyring-XXXXXX")};
    qint64 pid = 0;
    ~PrivateBus()
    {
        // The test matters: kill with pid 0 would signal the whole process group. This body runs
        // before the folder member is removed.
        if (pid > 0) ::kill(pid_t(pid), SIGTERM);
    }
};

}  // namespace

QString useTestKeyring()
{
    static std::unique_ptr<PrivateBus> bus;
    static QString failure;
    if (bus || !failure.isEmpty()) return failure;
    // Kept in a local until the script has succeeded, so a failure removes the folder again.
    auto made = std::make_unique<PrivateBus>();
    QProcess p;
    p.start(scriptPath("keyring-session.sh"), {made->dir.path()});
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        failure = QStringLiteral("no private keyring: ") + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return failure;
    }
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The prefix is 25 characters long; cutting by length keeps any "=" inside the address.
        if (line.startsWith(QLatin1String("DBUS_SESSION_BUS_ADDRESS=")))
            qputenv("DBUS_SESSION_BUS_ADDRESS", line.mid(25).toLocal8Bit());
        else if (line.startsWith(QLatin1String("BUS_PID=")))
            made->pid = line.mid(8).toLongLong();
    }
    bus = std::move(made);
    return {};
}

QString useTestAvahi()
{
    static QString failure;
    static bool tried = false;
    if (tried) return failure;
    tried = true;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(scriptPath("system-services.sh"), {QStringLiteral("start")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        failure = QStringLiteral("no Avahi daemon: ") + QString::fromLocal8Bit(p.readAll()).trimmed();
    return failure;
}

}  // namespace velan::test
