#pragma once
// Signed bundles, ZIP archives and a running copy for the updater's tests.
//
//   UpdateWorld world;                       // a running bundle (1.4.0, build 46) and its cache folder
//   QString zip = world.release({.build = "47"});
//   world.start();                           // the channel, as at a start of the program
//   world.call("install", world.installArgs(zip));

#include "updates_channel.h"

#include "velan/messenger.h"
#include "velan/method_channel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace velan::test {

// An Ed25519 key pair of the test's own.
class Signer {
public:
    Signer();
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;
    QString publicKey() const;  // base64 of the raw key, as a manifest holds it
    QByteArray sign(const QByteArray& message) const;

private:
    EVP_PKEY* m_key;
};

struct BundleSpec {
    QString id = QStringLiteral("net.zududaviv.desktop");
    QString version = QStringLiteral("1.5.0");
    QString build = QStringLiteral("47");
    std::optional<QString> key;  // the key this bundle trusts; none: the signer's
    bool trustsNoKey = false;
    QMap<QString, QByteArray> files;  // relative path to content; "velan-desktop" is made executable
    bool noManifest = false;
};

// Writes the bundle with its manifest, and signs its file list when a signer is given.
void writeBundle(const QString& folder, const BundleSpec& spec, const Signer* signer);
// Signs what the folder holds now.
void signBundle(const QString& folder, const Signer& signer);

// One entry of a hand-made archive.
struct ZipEntry {
    enum Kind { File, Folder, Link } kind = File;
    QByteArray path;
    QByteArray data;  // a file's content, or a link's target
    int perm = 0644;
};
void writeZip(const QString& zip, const QList<ZipEntry>& entries);
// Every file and folder under `folder`, inside the archive under `top`.
QList<ZipEntry> entriesOf(const QString& folder, const QByteArray& top);

// Every path under `root` with its content (folders as "/"), for "nothing else changed".
QMap<QString, QByteArray> snapshot(const QString& root);

QString sha256Of(const QString& path);
int deadProcessId();

// A running copy in a temporary folder, its cache folder, and its updates channel.
class UpdateWorld {
public:
    UpdateWorld();
    ~UpdateWorld();

    QString root() const { return m_dir.path(); }
    host::update::Places places;
    Signer signer;

    // A release archive signed by `by` (default: the trusted signer); its path.
    QString release(BundleSpec spec = {}, const Signer* by = nullptr);
    // The arguments of "install" for a file.
    QVariantMap installArgs(const QString& zip) const;

    // A start of the program: a new channel that settles first (or at its first need).
    host::UpdatesChannel& start(host::UpdatesChannel::Settling settling = host::UpdatesChannel::Settling::AtOnce);
    host::UpdatesChannel& channel() { return *m_channel; }
    QVariant call(const QString& method, const QVariant& arguments = {});

    QString installFolder() const { return *places.installFolder(); }
    QString logText() const;
    QStringList logLines() const;  // without their times
    QString bundleBuild() const;   // the running folder's manifest build

    // The executable of a bundle: a script that writes `file` with its process id.
    static QByteArray writerScript(const QString& file);

private:
    QTemporaryDir m_dir;
    int m_releases = 0;
    Messenger m_messenger;
    std::unique_ptr<host::UpdatesChannel> m_channel;
    std::unique_ptr<MethodChannel> m_app;
};

}  // namespace velan::test
