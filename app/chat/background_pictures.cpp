/*
 * Reads a background picture from the one folder it may come from and decodes it to the wanted
 * size. The path is checked first, then the file is opened, examined and read through a single
 * descriptor, and the bytes go to the decoder. A step that fails logs why and yields nothing.
 * Until a folder is set, every path is refused.
 */
#include "chat/background_pictures.h"

#include "chat/chat_log.h"
#include "shell/ui/common/avatar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velan {

BackgroundPictures& BackgroundPictures::instance()
{
    static BackgroundPictures pictures;
    return pictures;
}

void BackgroundPictures::setFolder(const QString& folder)
{
    // Stored absolute and cleaned because `allows` compares plain text: "/data/bg/" becomes
    // "/data/bg". An empty name is kept empty, as QDir would take it for the current directory.
    m_folder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

// Looks at the text of the path, not at the disk. "/data/bg/../a.png" cleans to "/data/a.png",
// whose parent is not "/data/bg", so it is refused.
bool BackgroundPictures::allows(const QString& path) const
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    // Directly in the folder: no way through a folder of someone else's making.
    return !m_folder.isEmpty() && QFileInfo(QDir::cleanPath(path)).path() == m_folder;
}

std::optional<QByteArray> BackgroundPictures::read(const QString& path) const
{
    if (!allows(path)) {
        qCInfo(lcChat) << "A picture background outside the background folder was not read";
        return std::nullopt;
    }
    return readFile(path);
}

std::optional<QByteArray> BackgroundPictures::readFile(const QString& path)
{
    // Opened without following a link and without waiting on a pipe; what was
    // opened is then checked, so nothing can be swapped in between.
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qCInfo(lcChat) << "A picture background could not be opened:" << std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    // A failed `fstat` counts as not regular, so the size is relied on only when it was really
    // filled in.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular || info.st_size > maxFileBytes) {
        ::close(fd);
        if (!regular)
            qCInfo(lcChat) << "A picture background is not a regular file";
        else
            qCInfo(lcChat) << "A picture background is larger than" << maxFileBytes << "bytes";
        return std::nullopt;
    }
    // One byte more than the file held when checked: a file that grows meanwhile is refused.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    int failure = 0;
    // A read may return less than asked, so it repeats until end of file or a full buffer. For
    // 1000 bytes the buffer holds 1001: an unchanged file stops at 1000, a grown one fills it and
    // is refused below.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR) continue;
        // Kept now, because closing the descriptor may overwrite `errno`.
        if (got < 0) failure = errno;
        if (got <= 0) break;
        filled += got;
    }
    ::close(fd);
    if (failure) {
        qCWarning(lcChat) << "A picture background could not be read:" << std::strerror(failure);
        return std::nullopt;
    }
    if (filled > info.st_size) {
        qCInfo(lcChat) << "A picture background changed while it was read";
        return std::nullopt;
    }
    // Cuts off the unfilled spare byte. A file that shrank meanwhile is accepted at its shorter
    // length.
    bytes.truncate(filled);
    return bytes;
}

QImage BackgroundPictures::picture(const QString& path, const QSize& cover) const
{
    const auto bytes = read(path);
    if (!bytes) return {};
    QImage image = decodePicture(*bytes, cover);
    if (image.isNull()) qCInfo(lcChat) << "A picture background could not be decoded";
    return image;
}

}  // namespace velan
