#include "media_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velan::host::media_folder {

namespace {

// A real folder (not a link), owned by this user, that nobody else may enter.
bool isPrivateFolder(const QString& path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Makes the folder if missing; either way it must end up private.
bool ensurePrivateFolder(const QString& path)
{
    if (mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(path);
}

std::optional<int> processId(const QString& name)
{
    // A decimal 32-bit number, optionally signed.
    if (name.isEmpty()) return std::nullopt;
    int start = (name.at(0) == QLatin1Char('+') || name.at(0) == QLatin1Char('-')) ? 1 : 0;
    if (start == name.size()) return std::nullopt;
    for (int i = start; i < name.size(); ++i)
        if (!name.at(i).isDigit() || name.at(i).unicode() > 127) return std::nullopt;
    bool ok = false;
    const int value = name.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

void removeTree(const QString& path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(native.constData());  // a link goes, never what it points at
        return;
    }
    // Inside, Qt also removes links without following them.
    QDir(path).removeRecursively();
}

}  // namespace

QString parent()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivateFolder(QFile::decodeName(runtime)))
        return QDir(QFile::decodeName(runtime)).filePath(QStringLiteral("velan-messaging-video"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("velan-messaging-video-%1").arg(geteuid()));
}

QString folder()
{
    return QDir(parent()).filePath(QString::number(getpid()));
}

std::optional<QString> place(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    if (!ensurePrivateFolder(parent())) return std::nullopt;
    const QString mine = folder();
    if (!ensurePrivateFolder(mine)) return std::nullopt;
    return QDir(mine).filePath(name);
}

std::optional<QString> write(const QString& name, const QByteArray& bytes)
{
    const std::optional<QString> path = place(name);
    if (!path) return std::nullopt;
    const QByteArray native = QFile::encodeName(*path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(native.constData());
            return std::nullopt;
        }
        p += n;
        left -= n;
    }
    if (::close(fd) != 0) {
        ::unlink(native.constData());
        return std::nullopt;
    }
    return path;
}

void sweep()
{
    const QString base = parent();
    // Nothing is touched in a parent that is not safely this user's.
    if (!isPrivateFolder(base)) return;
    removeTree(folder());
    const QStringList names = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const std::optional<int> pid = processId(name);
        // Only positive ids name a process; kill() reads the others as process groups.
        if (!pid || *pid <= 0) continue;
        const QString path = QDir(base).filePath(name);
        struct stat st;
        if (lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        if (kill(pid_t(*pid), 0) != 0 && errno == ESRCH) removeTree(path);
    }
}

}  // namespace velan::host::media_folder
