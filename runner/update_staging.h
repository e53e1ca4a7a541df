#pragma once
// Checking a downloaded release and staging it beside the running bundle:
// size and SHA-256 of the download, whether this copy can be replaced at all,
// a safe unpack into a private staging folder, the new bundle's identity and
// build, and its signed file list under the key the running copy trusts.

#include "update_files.h"

#include "velan/error.h"

#include <QString>
#include <optional>

namespace velan::host::update {

// A refused update: one short text that App shows as it stands.
class Refusal : public Error {
public:
    using Error::Error;
};

// A folder the staging could not make: the system's reason.
class FileError : public Error {
public:
    using Error::Error;
};

// The verified update waiting to be put in place.
struct Staged {
    QString folder;   // the staging folder
    QString app;      // the unpacked bundle inside it
    QString version;  // "?" when its manifest names none
    qint64 build = 0;
};

// The outcome of a staging: ready, or why this copy must be replaced by hand.
struct Staging {
    std::optional<Staged> ready;
    QString manual;
};

// The download, opened once: its size and digest are checked, and it is
// unpacked, from the same open file.
class Download {
public:
    explicit Download(const QString& path);
    ~Download();
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // A refusal text, or nothing when it is the file the release describes.
    std::optional<QString> refused(const QString& sha256, qint64 bytes);
    int fd() const { return m_fd; }

private:
    QString m_path;
    int m_fd = -1;
    int m_openError = 0;
};

// Why the running copy cannot be replaced in place, or nothing.
std::optional<QString> cannotReplace(const QString& bundle);

// Unpacks and checks the download beside the running bundle and records it
// as pending. Throws Refusal for every refused download, FileError when the
// staging folder cannot be made.
Staging stage(Download& download, const Places& places);

// Whether every entry of the ZIP archive in `fd` would stay inside the folder it is
// unpacked into: checked whole, every link followed through the archive's other
// links, before anything is written.
bool archiveStaysInside(int fd);

// Why the unpacked bundle's signature does not hold, or nothing.
std::optional<QString> signatureRefused(const QString& app, const Places& places);

// The public key the running bundle trusts (its manifest's "key"), or nothing.
std::optional<QString> trustedKey(const QString& bundle);

// How a bundle's file list can fail to match the unpacked files.
enum class NotWhole {
    unreadableList = 1,  // "files.json" is not a list of files and digests
    missingFile = 2,     // a listed file is missing or cannot be read
    changedFile = 3,     // a file differs from its digest
    unlistedFile = 4,    // a file is not in the list
    strangeEntry = 5,    // an entry is neither a plain file nor a folder
};

// Secure extraction limits.
inline constexpr int kMostEntries = 10000;
inline constexpr qint64 kMostUnpackedBytes = qint64(2) << 30;

}  // namespace velan::host::update
