/*
 * Makes owner-only folders and replaces files through a temporary name. The bytes are written and
 * synced under that name before a rename puts them at the target, so a reader finds the old
 * content or the new, not a part. Errors come back as errno with the path concerned.
 */
#include "velan/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velan::files {
namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // One write may take fewer bytes than asked, so the loop goes on from where it stopped.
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

}  // namespace

Failure makePrivateDir(const QString& dir)
{
    const QString absolute = QDir(dir).absolutePath();
    if (QFileInfo(absolute).isDir()) return {};
    QString built;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        // For /a/b this tries /a, then /a/b. Folders already there give EEXIST and keep their
        // mode.
        if (::mkdir(QFile::encodeName(built).constData(), 0700) != 0 && errno != EEXIST) return {errno, built};
    }
    // A plain file under that name gives EEXIST as well, so the result is checked.
    if (!QFileInfo(absolute).isDir()) return {ENOTDIR, absolute};
    return {};
}

Failure writePrivateFile(const QString& target, const QString& temp, const QByteArray& bytes)
{
    const QByteArray tempName = QFile::encodeName(temp);
    // O_EXCL refuses an existing name, links included, which leads to the unlink and second try
    // below.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(tempName.constData(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Left by a process that ended before its rename.
        ::unlink(tempName.constData());
        fd = ::open(tempName.constData(), flags, 0600);
    }
    if (fd < 0) return {errno, temp};
    const auto abandon = [&](int error) {
        ::unlink(tempName.constData());
        return Failure{error, temp};
    };
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        // Saved first, since close and unlink can overwrite errno.
        const int error = errno;
        ::close(fd);
        return abandon(error);
    }
    if (::close(fd) != 0) return abandon(errno);
    if (::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0) return abandon(errno);
    // The rename itself reaches the disk with its folder.
    const QString folder = QFileInfo(target).absolutePath();
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

}  // namespace velan::files
