/*
 * Builds what the updater's tests install from and into: signed bundle folders, ZIP archives of
 * them, and a world with a running bundle and its updates channel. A bundle is written in a fixed
 * order, files, manifest, hash list, then the signature over that list, since each step covers the
 * ones before it. A release is such a bundle packed into an archive, and a test hands its path,
 * hash and size to the channel. The channel exists only after the world has been started, and each
 * further start replaces it over the same folders.
 */
#include "update_fixture.h"

#include "run_task.h"

#include "velan/app_entry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace velan::test {

namespace {

// A failed ASSERT leaves only this function: it marks the test as failed, but the caller goes on.
void put(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

}  // namespace

Signer::Signer() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

Signer::~Signer()
{
    EVP_PKEY_free(m_key);
}

QString Signer::publicKey() const
{
    // An Ed25519 public key is 32 bytes, which makes 44 characters of base64. The length goes in
    // as the room available and comes back as the size written.
    unsigned char raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(m_key, raw, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(length)).toBase64());
}

QByteArray Signer::sign(const QByteArray& message) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    // No digest is named because Ed25519 does its own hashing. It also signs only in one call, so
    // there is no update step.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
    EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                   size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<const char*>(signature), int(length));
}

// Writes a JSON map from relative path to SHA-256, then signs the very bytes written. Files
// changed or added afterwards no longer match the list until this is called again.
void signBundle(const QString& folder, const Signer& signer)
{
    QJsonObject files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        // The list cannot hold its own hash or that of the signature made from it. Skipping both
        // also lets a bundle be signed a second time. Only the names at the top count; the same
        // name in a subfolder is listed.
        if (rel == QLatin1String(host::update::kSignature) || rel == QLatin1String(host::update::kFileList)
            || QFileInfo(path).isSymLink())
            continue;
        files.insert(rel, sha256Of(path));
    }
    const QByteArray list = QJsonDocument(QJsonObject{{"files", files}}).toJson();
    put(QDir(folder).filePath(host::update::kFileList), list);
    put(QDir(folder).filePath(host::update::kSignature), signer.sign(list));
}

void writeBundle(const QString& folder, const BundleSpec& spec, const Signer* signer)
{
    QDir().mkpath(folder);
    for (auto it = spec.files.begin(); it != spec.files.end(); ++it)
        put(QDir(folder).filePath(it.key()), it.value(), it.key() == QLatin1String(host::update::kExecutable));
    if (!spec.noManifest) {
        QJsonObject manifest{{"version", spec.version}, {"build", spec.build}};
        if (!spec.id.isEmpty()) manifest.insert("id", spec.id);
        if (!spec.trustsNoKey) {
            // The key given in the spec wins, then the signer's own; with neither, the manifest
            // names no key.
            const QString key = spec.key ? *spec.key : signer ? signer->publicKey() : QString();
            if (!key.isEmpty()) manifest.insert("key", key);
        }
        put(QDir(folder).filePath(host::update::kManifest), QJsonDocument(manifest).toJson());
    }
    // Last, so that the list covers the manifest too. Without a signer the bundle has neither list
    // nor signature.
    if (signer) signBundle(folder, *signer);
}

// Entries are written in the order given and with their paths as they stand, so a test can shape
// an archive freely.
void writeZip(const QString& zip, const QList<ZipEntry>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(zip).constData()), ARCHIVE_OK);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        if (e.kind == ZipEntry::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.kind == ZipEntry::Link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.data.constData());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.perm);
            // The size has to be known before the header is written, and the data that follows is
            // held to it.
            archive_entry_set_size(entry, e.data.size());
        }
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.path.constData();
        if (e.kind == ZipEntry::File && !e.data.isEmpty()) archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

QList<ZipEntry> entriesOf(const QString& folder, const QByteArray& top)
{
    QList<ZipEntry> entries{{ZipEntry::Folder, top + '/', {}, 0755}};
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) paths.append(it.next());
    // A folder's path is a prefix of its contents' paths, so sorting puts each folder before what
    // it holds. It also makes the order independent of the file system.
    paths.sort();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QByteArray name = top + '/' + QFile::encodeName(QDir(folder).relativeFilePath(path));
        // Asked first, because isDir follows a link and would take a link to a folder for the
        // folder.
        if (info.isSymLink()) {
            entries.append({ZipEntry::Link, name, QFile::encodeName(info.symLinkTarget()), 0777});
        } else if (info.isDir()) {
            entries.append({ZipEntry::Folder, name + '/', {}, 0755});
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            entries.append({ZipEntry::File, name, f.readAll(), info.isExecutable() ? 0755 : 0644});
        }
    }
    return entries;
}

// Two snapshots compare equal when the same paths hold the same contents. Links are noted by their
// target and not followed; permissions and times are not part of it.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            all.insert(rel, "-> " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            all.insert(rel, "/");
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            all.insert(rel, f.readAll());
        }
    }
    return all;
}

// Reads the whole file into memory. A file that cannot be opened gives the hash of no data, not an
// empty string.
QString sha256Of(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// The id is taken before the wait, since QProcess forgets it once the process has ended. After the
// wait the process has been collected, so the id is free until the system hands it out again.
int deadProcessId()
{
    QProcess p;
    p.start("true", {});
    p.waitForStarted();
    const int pid = int(p.processId());
    p.waitForFinished();
    return pid;
}

// ---- the world

UpdateWorld::UpdateWorld()
{
    places.bundle = QDir(root()).filePath("apps/Velan");
    places.cache = QDir(root()).filePath("cache/net.zududaviv.desktop");
    BundleSpec running;
    // The running bundle is signed by the world's signer and names that key as trusted. Its
    // contents differ from those of a release (3000 times 'a' against 4000 times 'b'), so a test
    // can tell which one is in place.
    running.version = "1.4.0";
    running.build = "46";
    running.files = {{host::update::kExecutable, writerScript(QDir(root()).filePath("old-opened"))},
                     {"libvelan_app.so", QByteArray(3000, 'a')},
                     {"assets/sheet.css", "body {}"}};
    writeBundle(places.bundle, running, &signer);
}

UpdateWorld::~UpdateWorld()
{
    // Both ends use the messenger, so they go before it does.
    m_app.reset();
    m_channel.reset();
}

QByteArray UpdateWorld::writerScript(const QString& file)
{
    // "$$" is the shell's own process id, so the file tells which process was launched. The path
    // stands in single quotes and must not contain one.
    return "#!/bin/sh\nprintf '%s\\n' \"$$\" > '" + QFile::encodeName(file) + "'\n";
}

QString UpdateWorld::release(BundleSpec spec, const Signer* by)
{
    // Numbered from 1 for each world, so two releases of the same build get separate folders and
    // archives.
    const int n = ++m_releases;
    if (spec.files.isEmpty()) {
        spec.files = {{host::update::kExecutable,
                       writerScript(QDir(installFolder()).filePath(QStringLiteral("launched-%1").arg(host::update::buildOf(QJsonValue(spec.build)))))},
                      {"libvelan_app.so", QByteArray(4000, 'b')},
                      {"assets/sheet.css", "body { color: red }"}};
    }
    // Filled in here because writeBundle would otherwise take the key of `by`. An archive signed
    // by a stranger thus still names the trusted key, and only its signature is wrong.
    if (!spec.key && !spec.trustsNoKey) spec.key = signer.publicKey();
    const QString folder = QDir(root()).filePath(QStringLiteral("work/%1/Velan").arg(n));
    writeBundle(folder, spec, by ? by : &signer);
    const QString zip = QDir(root()).filePath(QStringLiteral("downloads/update-%1.zip").arg(n));
    QDir().mkpath(QFileInfo(zip).path());
    writeZip(zip, entriesOf(folder, "Velan"));
    return zip;
}

QVariantMap UpdateWorld::installArgs(const QString& zip) const
{
    // Hash and size are taken from the file as it is now; changing the archive afterwards makes
    // these arguments untrue.
    return {{"path", zip}, {"sha256", sha256Of(zip)}, {"bytes", QFileInfo(zip).size()}};
}

host::UpdatesChannel& UpdateWorld::start(host::UpdatesChannel::Settling settling)
{
    // The old pair is gone before the new one is made, as when a program ends and starts again.
    // The folders stay as they were, and a reference from an earlier start no longer holds.
    m_app.reset();
    m_channel.reset();
    m_channel = std::make_unique<host::UpdatesChannel>(m_messenger.hostSide(), places, nullptr, settling);
    m_app = std::make_unique<MethodChannel>(QString::fromLatin1(channel_names::kUpdates), m_messenger.appSide());
    return *m_channel;
}

QVariant UpdateWorld::call(const QString& method, const QVariant& arguments)
{
    // Needs a start before it, since the app's end of the channel is made there. The answer is
    // given 30 seconds.
    return runTask(m_app->invoke(method, arguments), 30000);
}

QString UpdateWorld::logText() const
{
    QFile f(QDir(installFolder()).filePath("install.log"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

QStringList UpdateWorld::logLines() const
{
    QStringList lines;
    // Drops everything up to the first space: "T0 opened 47" becomes "opened 47".
    for (const QString& line : logText().split('\n', Qt::SkipEmptyParts)) lines.append(line.section(' ', 1));
    return lines;
}

QString UpdateWorld::bundleBuild() const
{
    const std::optional<QJsonObject> manifest = host::update::readManifest(places.bundle);
    // Empty when there is no readable manifest, and also when its build is not a JSON string.
    return manifest ? manifest->value("build").toString() : QString();
}

}  // namespace velan::test
