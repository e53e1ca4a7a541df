/*
 * Starts a daemonized pulseaudio whose runtime folder, home and socket lie in a temporary folder,
 * then points PULSE_SERVER at that socket. A failed step leaves its reason in m_why and the server
 * not up. The destructor stops the daemon and waits for it before the environment is set back and
 * the folder, a member, is removed.
 */
#include "pulse_server.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

namespace velan::test {

PulseServer::PulseServer(const QStringList& modules)
{
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    daemon.setProcessEnvironment(env);
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--daemonize=yes"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--use-pid-file=yes"),
                          QStringLiteral("--disallow-exit"),
                          QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket};
    for (const QString& module : modules) arguments.append(QStringLiteral("--load=") + module);
    daemon.start(QStringLiteral("pulseaudio"), arguments);
    // With --daemonize=yes the started process ends once the daemon is running, so a finish with
    // code 0 within 20 s means it came up.
    if (!daemon.waitForFinished(20000) || daemon.exitCode() != 0) {
        m_why = QStringLiteral("pulseaudio did not start: ") + QString::fromLocal8Bit(daemon.readAll()).trimmed();
        // No output leaves the text ending in a colon and a space; the process error then gives
        // the reason, such as a program that was not found.
        if (m_why.endsWith(QLatin1String(": "))) m_why += daemon.errorString();
        return;
    }
    QFile pid(m_dir.filePath(QStringLiteral("pulse/pid")));
    // The daemon has detached from the process started above, so its id comes from its own pid
    // file.
    if (pid.open(QIODevice::ReadOnly)) m_pid = pid.readAll().trimmed().toLongLong();
    m_previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
    m_up = QFile::exists(socket);
    if (!m_up) m_why = QStringLiteral("pulseaudio gave no socket");
}

PulseServer::~PulseServer()
{
    if (m_pid > 0 && ::kill(pid_t(m_pid), SIGTERM) == 0) waitGone();
    if (m_previous.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_previous);
}

// Until the server has let go of its folder (an exited daemon may stay a zombie here), at most 5 s.
void PulseServer::waitGone() const
{
    const QString stat = QStringLiteral("/proc/%1/stat").arg(m_pid);
    for (int i = 0; i < 250; ++i) {
        QFile f(stat);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray line = f.readAll();
        // The program name stands in parentheses and may hold one itself, so the last one counts.
        // The state follows after a space: "42 (pulseaudio) Z 1" gives "Z".
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && line.mid(close + 2, 1) == "Z") return;
        QThread::msleep(20);
    }
}

}  // namespace velan::test
