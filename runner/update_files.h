#pragma once
// Where the self-updater works and the small file helpers it shares: the
// running bundle and its manifest, the cache folder with the install folder
// (pending record, launch markers, log, install script), the staging folder
// beside the bundle, owner-only atomic writes and the install log.
//
// A bundle is one folder holding the program: its executable "velan-desktop",
// its libraries, and the manifest "bundle.json" with the program's identifier
// ("id"), its version ("version"), its build ("build", a text) and the public
// key it trusts for updates ("key", base64 of a raw Ed25519 key). The signed
// file list "files.json" and its signature "files.sig" sit beside them.

#include <QJsonObject>
#include <QMap>
#include <QJsonValue>
#include <QFile>
#include <QString>
#include <cstring>
#include <optional>

namespace velan::host::update {

// A path as the system calls take it.
inline QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The system's text for an errno.
inline QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

inline constexpr char kManifest[] = "bundle.json";
inline constexpr char kFileList[] = "files.json";
inline constexpr char kSignature[] = "files.sig";
inline constexpr char kExecutable[] = "velan-desktop";
// The cache folder's name when the running copy names no identifier.
inline constexpr char kFallbackId[] = "velan-desktop";

// The build number of a manifest value: only a text counts; the first of its
// "."-separated pieces as a signed decimal, else 0 ("46.1" gives 46, "beta" 0).
qint64 buildOf(const QJsonValue& value);

// A bundle's manifest, when it holds a readable JSON object.
std::optional<QJsonObject> readManifest(const QString& bundle);
// The manifest the bytes hold; none when they are longer than a manifest is or no JSON object.
std::optional<QJsonObject> manifestOf(const QByteArray& bytes);
inline constexpr qsizetype kMostManifest = 64 * 1024;

// The files a signed file list names, by relative path, each with its hex digest; none
// when the list is not an object whose "files" maps texts to texts.
std::optional<QMap<QString, QString>> fileListOf(const QByteArray& list);

// An identifier that can name a folder, else nothing.
std::optional<QString> safeId(const QJsonValue& value);

struct Places {
    QString bundle;               // the running copy's folder: absolute, "." and ".." resolved
    std::optional<QString> cache;  // this program's cache folder; none when the system names none

    // The bundle of this process's executable, and the user's cache folder.
    static Places ofThisProcess();

    std::optional<QString> installFolder() const;   // "update-install" in the cache folder
    std::optional<QString> downloadFolder() const;  // "updates" in the cache folder
    QString stagingFolder() const;                  // "." + bundle name + "-update", beside the bundle

    QString ownVersion() const;  // the manifest's "version", else "0"
    qint64 ownBuild() const;     // buildOf the manifest's "build"
};

// Makes the folder (mode 0700) when missing, with its parents when asked (the
// one right above it, the program's own, made or closed to 0700 as well); it
// must end up a real folder of this user that nobody else may enter.
bool ensurePrivateFolder(const QString& path, bool withParents = true);

// Removes a file, a link (never what it points at) or a folder with everything in it.
void removeTree(const QString& path);

// Replaces the file whole through the program's one private-file writer: a new
// owner-only file beside it, synced, renamed into place, the folder synced.
// On failure gives false and the reason in `error`.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Appends one line to "install.log": ISO 8601 UTC time, a blank, the text.
// One write per line; the install folder is never made here.
void log(const Places& places, const QString& text);

// The line as it is written, without its line feed.
QString logLine(const QString& text);

}  // namespace velan::host::update
