// The bundle tool's signed bundles are what the running copy accepts.

#include "update_fixture.h"
#include "run_task.h"
#include "system_python.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::UpdateWorld;

namespace {

// Runs the real bundle script step by step and hands its archive to the same install call that the
// running copy uses. The steps build on each other through files in one work folder: a key, a
// bundle, its signature, then the archive. The running copy's manifest gets the new public key
// before the world is started. At the end the same bundle is signed with a second key, which must
// be refused.
const QString kTool = QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../scripts/velan-bundle"));

// Relative names in the arguments are looked up in `in`. A failed step is reported with the
// script's error output, and the caller still gets whatever was printed: the public key from
// "key", the release's description from "pack".
QByteArray tool(const QStringList& arguments, const QString& in)
{
    QProcess p;
    p.setWorkingDirectory(in);
    p.setProcessEnvironment(test::withSystemPython(QProcessEnvironment::systemEnvironment()));
    p.start(test::systemPython(), QStringList{kTool} + arguments);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

TEST(BundleTool, ItsSignedBundlesAreAcceptedByTheKeyTheRunningCopyTrusts)
{
    if (test::systemPython().isEmpty() || QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "the tool needs python3 and openssl";
    UpdateWorld world;
    const QString work = QDir(world.root()).filePath("tool");
    QDir().mkpath(work + "/bin");
    const QString publicKey = QString::fromLatin1(tool({"key", "signing.pem"}, work).trimmed());
    // The printed key is base64 of the bare 32 bytes, the form the manifest's "key" takes.
    EXPECT_EQ(QByteArray::fromBase64(publicKey.toLatin1()).size(), 32);

    // The running copy trusts the tool's key.
    QFile manifest(QDir(world.places.bundle).filePath("bundle.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(manifest.readAll()).object();
    manifest.close();
    // Only the key is replaced; the id and build 46 stay, so the bundle made below is the same app
    // and newer.
    o["key"] = publicKey;
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write(QJsonDocument(o).toJson());
    manifest.close();
    world.start();

    QFile exe(work + "/bin/velan-desktop");
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\n");
    exe.close();
    exe.setPermissions(exe.permissions() | QFileDevice::ExeOwner);
    // The last two names are there to be left out; the checks after "make" look for their absence.
    for (const char* name : {"libvelan_app.so", "libverrin.so", "libvelan_app_linkable.so", "test_runner"}) {
        QFile lib(work + "/bin/" + name);
        ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
        lib.write(QByteArray(name) + QByteArray(2000, 'l'));
    }
    tool({"make", "bin", "Velan", "--id", "net.zududaviv.desktop", "--version", "1.5.0", "--build", "47", "--key",
          "signing.pem"},
         work);
    EXPECT_FALSE(QFileInfo::exists(work + "/Velan/test_runner")) << "only the program and its libraries";
    EXPECT_FALSE(QFileInfo::exists(work + "/Velan/libvelan_app_linkable.so")) << "App as the tests link it stays behind";
    EXPECT_TRUE(QFileInfo::exists(work + "/Velan/libvelan_app.so"));
    // Signing has to come after the last change to the bundle and before packing, or the archive
    // would carry no valid signature.
    tool({"sign", "Velan", "signing.pem"}, work);
    const QJsonObject feed =
        QJsonDocument::fromJson(tool({"pack", "Velan", "update.zip", "--url", "https://updates.example/u.zip"}, work)).object();

    const QString zip = work + "/update.zip";
    // The description is compared with the archive itself, since a wrong size or digest would make
    // the running copy refuse a good download.
    EXPECT_EQ(feed.value("sha256").toString(), test::sha256Of(zip));
    EXPECT_EQ(feed.value("bytes").toInteger(), QFileInfo(zip).size());
    EXPECT_EQ(feed.value("versionCode").toInteger(), 47);
    EXPECT_EQ(feed.value("version").toString(), "1.5.0");
    EXPECT_EQ(world.call("install", world.installArgs(zip)), "ready") << world.logText().toStdString();
    EXPECT_TRUE(QFileInfo(world.channel().staged()->app + "/velan-desktop").isExecutable());

    // The same bundle signed by another key is refused.
    tool({"key", "other.pem"}, work);
    // Replaces the signature and leaves the program's files alone, so the key alone decides the
    // answer.
    tool({"sign", "Velan", "other.pem"}, work);
    // Removed first, so that the archive installed next can only be the newly packed one.
    QFile::remove(zip);
    tool({"pack", "Velan", "update.zip"}, work);
    EXPECT_EQ(world.call("install", world.installArgs(zip)), "the download is not signed by Velan Zududaviv’s developer");
}

}  // namespace
