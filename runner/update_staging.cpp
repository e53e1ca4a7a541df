/*
 * Takes a downloaded archive to a checked copy of the program beside the running one. The download
 * is compared with its announced size and digest, then unpacked into a fresh staging folder, and
 * the single bundle inside must have the same id, a higher build and a file list signed with the
 * key of the running copy. Both the digest and the unpacking read through the one descriptor the
 * download holds open, so they see the same file even if its path is replaced. Only after every
 * check is the pending record written; a refusal after unpacking begins removes the staging
 * folder.
 */
#include "update_staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QHash>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velan::host::update {

namespace {

// Read size for hashing; memory use stays at one block however large the file is.
constexpr qint64 kBlock = 1024 * 1024;
constexpr qint64 kMostFileList = 16 * 1024 * 1024;

const QString kProduct = QStringLiteral("Velan Zududaviv");



// Deleters for the OpenSSL handles, so that the many early returns below free them without further
// code.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// SHA-256 of everything `fd` holds from `offset` on, read in 1 MiB blocks; nothing on a read error.
std::optional<QByteArray> digestOf(int fd)
{
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    QByteArray block(kBlock, Qt::Uninitialized);
    // Reading starts at byte 0 wherever the descriptor stands, and pread leaves its position
    // alone, so hashing does not disturb another reader of the same descriptor.
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), size_t(block.size()), offset);
        // A signal may interrupt the read before any byte arrives; the same offset is simply tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), block.constData(), size_t(n)) != 1) return std::nullopt;
        offset += n;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

std::optional<QByteArray> digestOfFile(const QString& path)
{
    // A link as the last part of the path fails to open, so the digest is that of the named file
    // itself.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<QByteArray> digest = digestOf(fd);
    ::close(fd);
    return digest;
}

// ---- unpacking

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Sole owner of one descriptor, with -1 for none. Copying is off because two owners would close
// the same number twice, the second time perhaps after it was given to another file.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1)
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The entry's path as clean components inside the folder: no absolute path, no "..".
std::optional<QList<QByteArray>> insidePath(const char* raw)
{
    // Refuses a missing, empty or absolute path before splitting it.
    if (!raw || !*raw || raw[0] == '/') return std::nullopt;
    QList<QByteArray> parts;
    for (const QByteArray& part : QByteArray(raw).split('/')) {
        // Doubled slashes and "." vanish, so "a//./b/" becomes a, b and two spellings of one path
        // compare equal later.
        if (part.isEmpty() || part == ".") continue;
        // Refused even where the result would stay inside, as in "a/../b".
        if (part == "..") return std::nullopt;
        parts.append(part);
    }
    // A path such as "./" names the unpacked folder itself and leaves no component to create.
    if (parts.isEmpty()) return std::nullopt;
    return parts;
}

// Builds the single spelling under which files and links are stored and looked up; lookups would
// miss if a path were joined in any other way.
QByteArray joined(const QList<QByteArray>& parts)
{
    QByteArray out;
    for (const QByteArray& part : parts) {
        if (!out.isEmpty()) out += '/';
        out += part;
    }
    return out;
}

// The place a link's target names, read from `folder` and followed through every
// link of the archive it passes, as the system would; none when it leaves the
// unpacked folder on the way or the chain is too long.
constexpr int kMostLinkHops = 40;

std::optional<QList<QByteArray>> resolvedInside(QList<QByteArray> folder, const QByteArray& target,
                                                const QHash<QByteArray, QByteArray>& links, int& hops)
{
    // An absolute target is refused outright, since it does not depend on where the archive is
    // unpacked.
    if (target.isEmpty() || target.startsWith('/')) return std::nullopt;
    for (const QByteArray& part : target.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            // An empty list stands for the unpacked folder, so one more ".." would leave it. From
            // app, "../x" gives x, but "../../x" gives none.
            if (folder.isEmpty()) return std::nullopt;
            folder.removeLast();
            continue;
        }
        // The component is added first to look up its full path. If that path is a link, the
        // component is taken off again and the link's own target is followed from the folder that
        // holds it.
        folder.append(part);
        const auto link = links.constFind(joined(folder));
        if (link == links.constEnd()) continue;
        // The counter is shared by all levels of the recursion, so two links that name each other
        // end here after 40 hops instead of recursing without end.
        if (++hops > kMostLinkHops) return std::nullopt;
        folder.removeLast();
        const auto next = resolvedInside(folder, *link, links, hops);
        if (!next) return std::nullopt;
        folder = *next;
    }
    return folder;
}

bool writeAllAt(int fd, const char* p, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure too, otherwise the loop could spin without
        // progress.
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// The entry's clean path when it is one more entry of a kind the unpacking takes (a
// folder, a file or a link, not past the most entries); none otherwise.
std::optional<QList<QByteArray>> acceptedEntry(archive_entry* entry, int& entries)
{
    // The count goes up before the test, so exactly kMostEntries entries pass. Hard links are
    // asked for separately because they are marked by their target and not by a file type.
    if (++entries > kMostEntries || archive_entry_hardlink(entry)) return std::nullopt;
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK) return std::nullopt;  // devices, pipes, sockets
    return insidePath(archive_entry_pathname(entry));
}

// The ZIP archive in `fd`, opened from its start; none when it is no archive.
std::unique_ptr<archive, ReadFree> openArchive(int fd)
{
    // Earlier readings leave the descriptor at another position, so each opening rewinds it.
    // Freeing the archive does not close a descriptor opened this way; it stays with the caller.
    if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    if (!in) return nullptr;
    archive_read_support_format_zip(in.get());
    if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK) return nullptr;
    return in;
}

}  // namespace

// Every entry of the archive checked before anything is written: a known kind, a
// path inside the folder that passes through no link, no file twice, and every
// link's target, followed through the whole chain of links, inside the folder.
bool archiveStaysInside(int fd)
{
    const auto in = openArchive(fd);
    if (!in) return false;
    QHash<QByteArray, QByteArray> links;
    QList<QList<QByteArray>> paths;
    QSet<QByteArray> files;
    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // libarchive's codes fall as severity rises: a warning passes, while a failed entry or a
        // fatal error lies below it and ends the reading.
        if (r < ARCHIVE_WARN) return false;
        const std::optional<QList<QByteArray>> parts = acceptedEntry(entry, entries);
        if (!parts) return false;
        const mode_t type = archive_entry_filetype(entry);
        const QByteArray path = joined(*parts);
        // Folders may be named repeatedly. A folder and a file sharing one path pass here and fail
        // in unpack, where the second of them meets the first.
        if (type != AE_IFDIR && (files.contains(path) || links.contains(path))) return false;
        if (type == AE_IFREG) files.insert(path);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !*target) return false;
            links.insert(path, QByteArray(target));
        }
        paths.append(*parts);
        if (archive_read_data_skip(in.get()) < ARCHIVE_WARN) return false;
    }
    // Waits until all headers are read, because a link may come later in the archive than the
    // entries beneath it. For a/b/c the loop looks up a and a/b, not the entry itself.
    for (const QList<QByteArray>& parts : paths) {
        // Nothing is placed through a link.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (links.contains(joined(parts.mid(0, i)))) return false;
        }
    }
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
        // A link is read from the folder that holds it, so its own name is dropped; for a link at
        // the top the list becomes empty, which stands for the unpacked folder.
        QList<QByteArray> folder = it.key().split('/');
        folder.removeLast();
        // Each link gets a fresh allowance of hops.
        int hops = 0;
        if (!resolvedInside(folder, it.value(), links, hops)) return false;
    }
    return true;
}

namespace {

// Unpacks the ZIP archive in `fd` into `folder`; false when it is not a
// well-formed archive or any entry would land outside the folder. Every
// entry is checked first; then every step goes from an open folder to the
// next without following links, so nothing an entry names can lead out.
bool unpack(int fd, const QString& folder)
{
    if (!archiveStaysInside(fd)) return false;
    // The check has read the archive to its end, so the writing pass opens it again from the
    // start.
    const auto in = openArchive(fd);
    if (!in) return false;
    const Fd root(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) return false;

    int entries = 0;
    qint64 total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return false;
        const std::optional<QList<QByteArray>> parts = acceptedEntry(entry, entries);
        if (!parts) return false;
        const mode_t type = archive_entry_filetype(entry);
        // Turns away a declared size over the remaining allowance before any byte is written.
        // Subtracting from the limit, which total never exceeds here, avoids the overflow that
        // adding could cause.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > kMostUnpackedBytes - total) return false;

        // The folders on the way, made as needed.
        Fd at;
        // This number is only borrowed: root or "at" owns the descriptor and closes it.
        int dir = root.get();
        // For a/b/c.txt this makes and enters a, then b, and stops with dir at b.
        for (qsizetype i = 0; i + 1 < parts->size(); ++i) {
            const char* name = parts->at(i).constData();
            if (::mkdirat(dir, name, 0755) != 0 && errno != EEXIST) return false;
            // A link in this place makes the opening fail instead of leading elsewhere.
            const int next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return false;
            // The next folder is opened from the current one, so the current one may be closed
            // only now.
            at.reset(next);
            dir = next;
        }
        const char* last = parts->last().constData();
        if (type == AE_IFDIR) {
            if (::mkdirat(dir, last, 0755) != 0) {
                struct stat st;
                // The folder may exist already because an earlier entry lay inside it; only a real
                // folder is accepted, not a link to one.
                if (errno != EEXIST || fstatat(dir, last, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    return false;
            }
        } else if (type == AE_IFLNK) {
            // The target is written exactly as the archive gives it, since the first pass has
            // already followed it.
            if (::symlinkat(archive_entry_symlink(entry), dir, last) != 0) return false;
        } else {
            // Only the question whether anyone may execute the file survives from the archive:
            // 0700 becomes 0755 and 0600 becomes 0644, before the umask. Set-user-id and similar
            // bits are dropped.
            const mode_t perm = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
            // O_EXCL makes an existing entry of that name an error, so nothing is overwritten.
            const Fd file(::openat(dir, last, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
            if (file.get() < 0) return false;
            for (;;) {
                const void* buffer = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int d = archive_read_data_block(in.get(), &buffer, &size, &offset);
                if (d == ARCHIVE_EOF) break;
                if (d < ARCHIVE_WARN) return false;
                // Counts the bytes really unpacked, because the declared size may be absent or too
                // small. The total runs over all files together, not per file.
                total += qint64(size);
                if (total > kMostUnpackedBytes) return false;
                // Each block goes to its own offset; a gap between blocks is left unwritten and
                // reads as zeros.
                if (!writeAllAt(file.get(), static_cast<const char*>(buffer), size, off_t(offset))) return false;
            }
        }
    }
    return true;
}

// ---- the signed file list

struct Mismatch {
    // The status number appears in the text given back to the caller, while the description goes
    // only to the log.
    NotWhole status;
    QString description;
};

// Every entry under `app` by its relative path; fails on anything but plain files and folders.
std::optional<Mismatch> collectFiles(const QString& app, const QString& relative, QSet<QString>& files)
{
    const QDir dir(relative.isEmpty() ? app : QDir(app).filePath(relative));
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The whole relative path is compared below, so only the top-level list and signature are
        // passed over; a file sub/files.json is collected like any other.
        const QString rel = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        // The list and its signature are covered by the signature itself.
        if (rel == QLatin1String(kSignature) || rel == QLatin1String(kFileList)) continue;
        struct stat st;
        if (lstat(native(QDir(app).filePath(rel)).constData(), &st) != 0)
            return Mismatch{NotWhole::missingFile, rel + QStringLiteral(" cannot be read")};
        if (S_ISDIR(st.st_mode)) {
            // The first mismatch found in a subfolder ends the whole walk. Folders are not
            // recorded themselves, only the files in them.
            if (auto bad = collectFiles(app, rel, files)) return bad;
        } else if (S_ISREG(st.st_mode)) {
            files.insert(rel);
        } else {
            // Links end up here as well: unpacking accepts them, but a bundle containing one is
            // refused.
            return Mismatch{NotWhole::strangeEntry, rel + QStringLiteral(" is neither a file nor a folder")};
        }
    }
    return std::nullopt;
}

std::optional<Mismatch> notWhole(const QString& app, const QByteArray& list)
{
    // The comparison runs both ways: each listed file must be present with its digest and is then
    // struck off, and whatever remains on disk was never listed.
    const std::optional<QMap<QString, QString>> listed = fileListOf(list);
    if (!listed) return Mismatch{NotWhole::unreadableList, QStringLiteral("the file list cannot be read")};

    QSet<QString> present;
    if (auto bad = collectFiles(app, QString(), present)) return bad;
    for (auto it = listed->begin(); it != listed->end(); ++it) {
        const QString& rel = it.key();
        // This also keeps hashing inside the bundle: a listed name such as "../x" never comes out
        // of the folder walk, so it counts as missing.
        if (!present.contains(rel)) return Mismatch{NotWhole::missingFile, rel + QStringLiteral(" is missing")};
        const std::optional<QByteArray> digest = digestOfFile(QDir(app).filePath(rel));
        if (!digest) return Mismatch{NotWhole::missingFile, rel + QStringLiteral(" cannot be read")};
        if (QString::fromLatin1(digest->toHex()) != it.value().toLower())
            return Mismatch{NotWhole::changedFile, rel + QStringLiteral(" differs from its digest")};
        present.remove(rel);
    }
    if (!present.isEmpty()) {
        QStringList rest = present.values();
        // The set has no fixed order; sorting makes the same bundle name the same file each time.
        rest.sort();
        return Mismatch{NotWhole::unlistedFile, rest.first() + QStringLiteral(" is not in the file list")};
    }
    return std::nullopt;
}

std::optional<QByteArray> readSmall(const QString& path, qint64 most)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte beyond the limit is requested, so a file of exactly the limit is accepted and a
    // longer one is noticed without reading it all.
    QByteArray bytes = file.read(most + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > most) return std::nullopt;
    return bytes;
}

}  // namespace

// ---- the download

Download::Download(const QString& path) : m_path(path)
{
    // Never waits on a pipe put where the download should be.
    m_fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Kept at once, before a later call can overwrite errno.
    if (m_fd < 0) m_openError = errno;
}

Download::~Download()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<QString> Download::refused(const QString& sha256, qint64 bytes)
{
    struct stat st;
    // With no descriptor the path is asked instead, which separates a file that is gone from one
    // that exists but could not be opened.
    const bool known = m_fd >= 0 ? fstat(m_fd, &st) == 0 : stat(native(m_path).constData(), &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) return QStringLiteral("the download is gone");
    // The size costs nothing to compare, so a cut-off download is reported before the whole file
    // is hashed.
    if (qint64(st.st_size) != bytes)
        return QStringLiteral("the download is %1 bytes, not the %2 the release says").arg(qint64(st.st_size)).arg(bytes);
    if (m_fd < 0) return QStringLiteral("the download could not be read");
    const std::optional<QByteArray> digest = digestOf(m_fd);
    if (!digest) return QStringLiteral("the download could not be read");
    if (QString::fromLatin1(digest->toHex()) != sha256.toLower())
        return QStringLiteral("the download is not the file the release describes");
    return std::nullopt;
}

// ---- replacing in place

std::optional<QString> cannotReplace(const QString& bundle)
{
    // A build tree or a packaged install is updated by whoever made it.
    if (!readManifest(bundle)) return kProduct + QStringLiteral(" is not running from an installed bundle.");
    struct statvfs vfs;
    // If the file system cannot be queried, the decision falls to the access test below.
    if (statvfs(native(bundle).constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return kProduct + QStringLiteral(" is running from a disk that can’t be written to.");
    const QString parent = QFileInfo(bundle).path();
    // The parent must be writable as well, since the staging folder is created there.
    if (::access(native(parent).constData(), W_OK) == 0 && ::access(native(bundle).constData(), W_OK) == 0)
        return std::nullopt;
    return kProduct + QStringLiteral(" can’t write to %1.").arg(parent);
}

std::optional<QString> trustedKey(const QString& bundle)
{
    const std::optional<QJsonObject> manifest = readManifest(bundle);
    if (!manifest) return std::nullopt;
    const QJsonValue key = manifest->value(QLatin1String("key"));
    // A blank key counts as no key.
    if (!key.isString() || key.toString().trimmed().isEmpty()) return std::nullopt;
    return key.toString().trimmed();
}

std::optional<QString> signatureRefused(const QString& app, const Places& places)
{
    // With the limit here and the size test below, exactly 64 bytes are accepted, the length of an
    // Ed25519 signature.
    const std::optional<QByteArray> signature = readSmall(QDir(app).filePath(QString::fromLatin1(kSignature)), 64);
    const std::optional<QByteArray> list = readSmall(QDir(app).filePath(QString::fromLatin1(kFileList)), kMostFileList);
    if (!signature || signature->size() != 64 || !list) return QStringLiteral("the download’s signature could not be read");

    // The key comes from the running copy and not from the download, which could otherwise vouch
    // for itself.
    const std::optional<QString> keyText = trustedKey(places.bundle);
    if (!keyText)
        return QStringLiteral("this copy of %1 is not signed by its developer, so it can’t tell a real update from another app")
            .arg(kProduct);
    // A character outside base64 gives an empty result, which then fails the 32-byte test for a
    // raw Ed25519 public key.
    const QByteArray raw =
        QByteArray::fromBase64(keyText->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        raw.size() == 32 ? EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                       reinterpret_cast<const unsigned char*>(raw.constData()), 32)
                         : nullptr);
    if (!key) return QStringLiteral("the team’s requirement could not be made");

    MdCtx ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL therefore takes the whole
    // list in one call.
    const bool good = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
                      && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                                          size_t(signature->size()),
                                          reinterpret_cast<const unsigned char*>(list->constData()),
                                          size_t(list->size()))
                             == 1;
    if (!good) return QStringLiteral("the download is not signed by %1’s developer").arg(kProduct);

    // Comes after the signature, because the digests in the list mean something only once the list
    // itself is verified.
    if (const std::optional<Mismatch> bad = notWhole(app, *list)) {
        const int status = int(bad->status);
        log(places, QStringLiteral("the download's signature: %1 (%2)").arg(bad->description).arg(status));
        return QStringLiteral("the download’s signature is not whole (%1)").arg(status);
    }
    return std::nullopt;
}

// ---- staging

Staging stage(Download& download, const Places& places)
{
    const QString bundle = places.bundle;
    // This obstacle is returned as text for the caller, before anything on disk is touched; later
    // failures are thrown.
    if (const std::optional<QString> why = cannotReplace(bundle)) return Staging{std::nullopt, *why};

    const QString folder = places.stagingFolder();
    // Leftovers of an earlier attempt go first, so the mkdir below must create the folder itself
    // and an existing one is an error.
    removeTree(folder);
    if (::mkdir(native(folder).constData(), 0700) != 0)
        throw FileError(QStringLiteral("could not make %1: %2").arg(folder, systemText(errno)));
    // From here on the staging folder exists, so each refusal goes through this helper to remove
    // it before the exception is thrown.
    auto refuse = [&](const QString& text) {
        removeTree(folder);
        return Refusal(text);
    };

    if (!unpack(download.fd(), folder)) throw refuse(QStringLiteral("the download would not unpack"));

    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // macOS archivers add this folder beside the real content; it does not count as a second app.
    names.removeAll(QStringLiteral("__MACOSX"));
    struct stat st;
    if (names.size() != 1 || lstat(native(QDir(folder).filePath(names.first())).constData(), &st) != 0
        || !S_ISDIR(st.st_mode))
        throw refuse(QStringLiteral("the download is not one app"));
    const QString app = QDir(folder).filePath(names.first());

    const std::optional<QJsonObject> manifest = readManifest(app);
    if (!manifest) throw refuse(QStringLiteral("the download has no Info.plist"));

    const QJsonValue theirId = manifest->value(QLatin1String("id"));
    const std::optional<QJsonObject> own = readManifest(bundle);
    const QJsonValue ourId = own ? own->value(QLatin1String("id")) : QJsonValue();
    const std::optional<QString> a = theirId.isString() ? std::optional(theirId.toString()) : std::nullopt;
    const std::optional<QString> b = ourId.isString() ? std::optional(ourId.toString()) : std::nullopt;
    // An id that is no text counts as none: it differs from every text and equals another none.
    if (a != b) throw refuse(QStringLiteral("the download is another app"));

    const qint64 build = buildOf(manifest->value(QLatin1String("build")));
    const QJsonValue versionValue = manifest->value(QLatin1String("version"));
    const QString version = versionValue.isString() ? versionValue.toString() : QStringLiteral("?");
    // Only the first number of a build counts: 47.2 over 46.9 passes as 47 over 46, while 46.9
    // over 46.1 is refused because both are 46.
    if (!(places.ownBuild() < build)) throw refuse(QStringLiteral("the download is not newer than this version"));

    // The slowest check comes last, as it hashes every file. It also covers the id and build read
    // above, because bundle.json must itself be in the signed list.
    if (const std::optional<QString> why = signatureRefused(app, places)) throw refuse(*why);

    // The record is written only once all checks have passed. Making the install folder here also
    // lets the log line below find its place.
    if (const std::optional<QString> install = places.installFolder()) {
        if (ensurePrivateFolder(*install)) {
            QJsonObject pending;
            pending.insert(QStringLiteral("build"), build);
            pending.insert(QStringLiteral("version"), version);
            pending.insert(QStringLiteral("folder"), folder);
            writeAtomically(QDir(*install).filePath(QStringLiteral("pending.json")),
                            QJsonDocument(pending).toJson(QJsonDocument::Compact));
        }
    }
    log(places, QStringLiteral("%1 (%2) unpacked and checked beside %3").arg(version).arg(build).arg(bundle));
    return Staging{Staged{folder, app, version, build}, QString()};
}

}  // namespace velan::host::update
