/*
 * Finds the updater's folders from the running executable and the user's cache location, and reads
 * and writes the small files in them. Manifest bytes pass through one size-limited parser, and
 * what is asked of a bundle (version, build) is read from disk anew at each call rather than kept.
 * An identifier becomes a folder name only after it is checked. Folder creation and logging are
 * separate steps: logging writes nothing until the install folder has been made.
 */
#include "update_files.h"

#include "velan/private_files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace velan::host::update {

namespace {


bool isPrivateFolder(const QString& path)
{
    struct stat st;
    if (lstat(native(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

qint64 buildOf(const QJsonValue& value)
{
    if (!value.isString()) return 0;
    // Empty pieces are dropped first, so ".46.1" gives 46 just as "46.1" does.
    const QStringList pieces = value.toString().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return 0;
    const QString& first = pieces.first();
    // The sign is stepped over only for the digit check; "+46" gives 46, while a lone "-" has no
    // digits and gives 0.
    int i = (first.startsWith(QLatin1Char('+')) || first.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (i == first.size()) return 0;
    for (int k = i; k < first.size(); ++k)
        if (first.at(k) < QLatin1Char('0') || first.at(k) > QLatin1Char('9')) return 0;
    bool ok = false;
    // QString's parser takes the sign itself and refuses values outside 64 bits.
    const qint64 number = first.toLongLong(&ok, 10);
    return ok ? number : 0;
}

std::optional<QJsonObject> readManifest(const QString& bundle)
{
    QFile file(QDir(bundle).filePath(QString::fromLatin1(kManifest)));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A manifest is a few lines; anything large is not one.
    return manifestOf(file.read(kMostManifest + 1));
}

std::optional<QJsonObject> manifestOf(const QByteArray& bytes)
{
    // The reader asks for one byte more than the limit, so an oversized file arrives here too long
    // instead of being cut to a length that might still parse.
    if (bytes.size() > kMostManifest) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QMap<QString, QString>> fileListOf(const QByteArray& list)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(list, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonValue files = doc.object().value(QLatin1String("files"));
    if (!files.isObject()) return std::nullopt;
    QMap<QString, QString> out;
    const QJsonObject listed = files.toObject();
    for (auto it = listed.begin(); it != listed.end(); ++it) {
        // One value that is no text voids the whole list, so a caller never works with part of it.
        if (!it.value().isString()) return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

std::optional<QString> safeId(const QJsonValue& value)
{
    if (!value.isString()) return std::nullopt;
    const QString id = value.toString();
    // The identifier is appended to the cache path: a slash or ".." would lead to another folder,
    // and a zero character would end the path early in system calls.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/'))
        || id.contains(QChar(0)))
        return std::nullopt;
    return id;
}

Places Places::ofThisProcess()
{
    Places places;
    places.bundle = QDir::cleanPath(QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath());
    const std::optional<QJsonObject> manifest = readManifest(places.bundle);
    // A missing manifest and an unusable id both end in the fallback name.
    const QString id = (manifest ? safeId(manifest->value(QLatin1String("id"))) : std::nullopt)
                           .value_or(QString::fromLatin1(kFallbackId));
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!caches.isEmpty()) places.cache = QDir(caches).filePath(id);
    return places;
}

std::optional<QString> Places::installFolder() const
{
    if (!cache) return std::nullopt;
    return QDir(*cache).filePath(QStringLiteral("update-install"));
}

std::optional<QString> Places::downloadFolder() const
{
    if (!cache) return std::nullopt;
    return QDir(*cache).filePath(QStringLiteral("updates"));
}

QString Places::stagingFolder() const
{
    // For a bundle at /opt/velan this gives /opt/.velan-update.
    const QFileInfo info(bundle);
    return QDir(info.path()).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral("-update"));
}

QString Places::ownVersion() const
{
    const std::optional<QJsonObject> manifest = readManifest(bundle);
    const QJsonValue v = manifest ? manifest->value(QLatin1String("version")) : QJsonValue();
    return v.isString() ? v.toString() : QStringLiteral("0");
}

qint64 Places::ownBuild() const
{
    // An unreadable manifest counts as build 0, so any positive build is newer than it.
    const std::optional<QJsonObject> manifest = readManifest(bundle);
    return manifest ? buildOf(manifest->value(QLatin1String("build"))) : 0;
}

bool ensurePrivateFolder(const QString& path, bool withParents)
{
    if (path.isEmpty()) return false;
    if (withParents) {
        // The folder that holds this one is the program's own (its cache folder): as private as this one,
        // whatever the umask, and closed again if an earlier version left it open.
        const QString parent = QFileInfo(path).path();
        // For caches/id/updates, "above" is caches, made with ordinary modes if missing, and
        // "parent" is caches/id, made private. Passing false below ends the recursion after that
        // one level.
        const QString above = QFileInfo(parent).path();
        if (!QFileInfo::exists(above) && !QDir().mkpath(above)) return false;
        if (!ensurePrivateFolder(parent, false)) return false;
    }
    // An existing entry is accepted for now; the checks that follow decide whether it is a folder
    // of this user.
    if (mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(native(path).constData(), &st) != 0) return false;
    // This must come before the chmod, which follows links and would otherwise change whatever a
    // link points at.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // A folder of ours left open by an earlier version is closed again.
    if ((st.st_mode & 077) != 0 && chmod(native(path).constData(), 0700) != 0) return false;
    return isPrivateFolder(path);
}

void removeTree(const QString& path)
{
    struct stat st;
    const QByteArray where = native(path);
    // An empty path is refused because QDir reads it as the current folder, which would then be
    // emptied.
    if (path.isEmpty() || lstat(where.constData(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(where.constData());
        return;
    }
    // Qt removes links inside without following them.
    QDir(path).removeRecursively();
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const files::Failure failure = files::writePrivateFile(path, bytes);
    // On success the caller's text stays as it was.
    if (failure && error) *error = systemText(failure.error);
    return !failure;
}

QString logLine(const QString& text)
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + text;
}

void log(const Places& places, const QString& text)
{
    const std::optional<QString> folder = places.installFolder();
    if (!folder) return;
    // The line feed is joined on beforehand so that text and ending go out in the same write.
    const QByteArray line = (logLine(text) + QLatin1Char('\n')).toUtf8();
    const QByteArray path = native(QDir(*folder).filePath(QStringLiteral("install.log")));
    // Appending: lines of the host and of the install script never overwrite each other.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A missing folder ends here silently; logging never makes its caller fail.
    if (fd < 0) return;
    ssize_t n;
    do {
        n = ::write(fd, line.constData(), size_t(line.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

}  // namespace velan::host::update
