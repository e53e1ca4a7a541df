/*
 * Finds the data folder, derives a stable server name from its path and guards it with an flock on
 * a file inside it. Whoever calls lock() owns the returned descriptor, and the lock lasts while
 * that stays open. handOver() parks the descriptor in a process-wide slot and takeHanded() takes
 * it out again for the same folder, so ownership passes without the lock being let go.
 */
#include "velan/data_folder.h"

#include "velan/error.h"
#include "velan/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace velan::data_folder {

namespace {

QString folderLockError(const QString& what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

// Resolves symlinks and `..` for a folder that exists; canonicalFilePath() is empty for a missing
// one, so that case falls back to the cleaned absolute path.
QString canonicalFolder(const QString& dir)
{
    const QFileInfo info(dir);
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
}

struct HandedLock {
    std::mutex mutex;
    QString dir;  // canonical
    int fd = -1;
};

HandedLock& handedLock()
{
    static HandedLock handed;
    return handed;
}

}  // namespace

QString defaultDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString dirOf(const QString& fromEnvironment)
{
    return fromEnvironment.isEmpty() ? defaultDir() : fromEnvironment;
}

QString serverName(const QString& dir)
{
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(canonicalFolder(dir)), QCryptographicHash::Sha256).toHex().left(16));
    // The user's own runtime folder where there is one; Qt's default folder is shared by all users.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime + QStringLiteral("/velan-desktop-") + hash;
    return QStringLiteral("velan-desktop-%1-%2").arg(::getuid()).arg(hash);
}

int lock(const QString& dir)
{
    if (const files::Failure f = files::makePrivateDir(dir))
        throw Error(folderLockError(QStringLiteral("Couldn't make the folder %1").arg(f.path), f.error));
    const QString path = QDir(dir).filePath(lockFile);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Error(folderLockError(QStringLiteral("Couldn't open %1").arg(path), errno));
    int locked;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which becomes -1
        // below; only an interrupting signal leads to another try.
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return fd;
    // Saved first, as close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) throw Error(folderLockError(QStringLiteral("Couldn't lock %1").arg(path), error));
    return -1;
}

void handOver(const QString& dir, int fd)
{
    HandedLock& handed = handedLock();
    const std::lock_guard guard(handed.mutex);
    // The slot holds one lock at most: closing one that nobody took gives it up.
    if (handed.fd >= 0) ::close(handed.fd);
    handed.dir = canonicalFolder(dir);
    handed.fd = fd;
}

int takeHanded(const QString& dir)
{
    HandedLock& handed = handedLock();
    const std::lock_guard guard(handed.mutex);
    // Asking for a different folder leaves the slot as it is, so the right taker can still come.
    if (handed.fd < 0 || handed.dir != canonicalFolder(dir)) return -1;
    handed.dir.clear();
    return std::exchange(handed.fd, -1);
}

}  // namespace velan::data_folder
