#include "velan/private_files.h"

#include <limits>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velan::files {
namespace {

std::atomic<quint64> writeNumbers{0};

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void syncFolder(const QString& folder)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    ::fsync(dirFd);
    ::close(dirFd);
}

bool processIsGone(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

Failure makePrivateDir(const QString& dir)
{
    const QString absolute = QDir(dir).absolutePath();
    const QByteArray name = QFile::encodeName(absolute);
    struct stat existing {};
    if (::stat(name.constData(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        // A folder of ours that others can read or enter (made by hand, or by an older release) is closed to
        // them; a folder someone else owns is left as it is.
        if (existing.st_uid == ::geteuid() && (existing.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
            return {errno, absolute};
        return {};
    }
    QString built;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(built).constData(), 0700) != 0 && errno != EEXIST) return {errno, built};
    }
    if (!QFileInfo(absolute).isDir()) return {ENOTDIR, absolute};
    return {};
}

QString temporaryName(const QString& target, quint64 n)
{
    return QStringLiteral("%1.%2-%3.tmp").arg(target).arg(::getpid()).arg(n);
}

quint64 nextTemporaryNumber()
{
    return writeNumbers.load();
}

Failure writePrivateFile(const QString& target, const QByteArray& bytes)
{
    const QString temp = temporaryName(target, writeNumbers++);
    const QByteArray tempName = QFile::encodeName(temp);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(tempName.constData(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // This process never used the name: an ended process of the same id left it.
        ::unlink(tempName.constData());
        fd = ::open(tempName.constData(), flags, 0600);
    }
    if (fd < 0) return {errno, temp};
    const auto abandon = [&](int error) {
        ::unlink(tempName.constData());
        return Failure{error, temp};
    };
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno ? errno : EIO;
        ::close(fd);
        return abandon(error);
    }
    if (::close(fd) != 0) return abandon(errno);
    if (::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0) return abandon(errno);
    // The rename itself reaches the disk with its folder.
    syncFolder(QFileInfo(target).absolutePath());
    return {};
}

int sweepLeftovers(const QString& folder)
{
    // "<target>.<pid>-<n>.tmp" (the host's earlier writes put a hex number after the pid),
    // or "<target>.<n>.tmp" from releases that numbered them per process.
    static const QRegularExpression ours(QStringLiteral("^.+\\.([0-9]+)-[0-9a-f]+\\.tmp$"));
    static const QRegularExpression counted(QStringLiteral("^.+\\.[0-9]+\\.tmp$"));
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = ours.match(name);
        if (match.hasMatch()) {
            const qint64 pid = match.captured(1).toLongLong();
            if (pid == ::getpid() || !processIsGone(pid)) continue;
        } else if (!counted.match(name).hasMatch()) {
            continue;
        }
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        struct stat st;
        // A link goes itself, never what it points at.
        if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

}  // namespace velan::files
