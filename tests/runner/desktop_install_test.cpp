// Installing a bundle for the user as the freedesktop conventions say: the bundle in
// the data folder, a menu entry that validates and starts it, the icons in hicolor,
// an entry that keeps working across an update swap, and an uninstall that leaves
// nothing behind.

#include "update_fixture.h"
#include "run_task.h"
#include "system_python.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::UpdateWorld;

namespace {

const QString kInstallTool =
    QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../scripts/velan-bundle"));

struct InstallRun {
    int code = -1;
    QString out;
    QString err;
};

InstallRun installRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                      const QString& in = {})
{
    QProcess p;
    p.setProcessEnvironment(velan::test::withSystemPython(environment));
    if (!in.isEmpty()) p.setWorkingDirectory(in);
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The tool of the source tree, as a developer runs it.
InstallRun installTool(const QStringList& arguments, const QProcessEnvironment& environment, const QString& in = {})
{
    return installRun(velan::test::systemPython(), QStringList{kInstallTool} + arguments, environment, in);
}

QProcessEnvironment installHome(const QString& home, const QString& dataHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    if (dataHome.isEmpty())
        environment.remove("XDG_DATA_HOME");
    else
        environment.insert("XDG_DATA_HOME", dataHome);
    return environment;
}

// The keys of the entry's main group.
QMap<QString, QString> installEntryKeys(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QMap<QString, QString> keys;
    bool inMain = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('[')) inMain = line == QStringLiteral("[Desktop Entry]");
        const qsizetype equals = line.indexOf('=');
        if (inMain && equals > 0) keys.insert(line.left(equals).trimmed(), line.mid(equals + 1));
    }
    return keys;
}

// The Exec key as a desktop reads it: the string's escapes first, then the arguments'
// quoting, then "%%".
QStringList installExecArguments(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar c = value[++i];
        text += c == 's' ? QChar(' ') : c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c == 'r' ? QChar('\r') : c;
    }
    QStringList arguments;
    QString current;
    bool quoted = false, started = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size() && QStringLiteral("\"`$\\").contains(text[i + 1]))
                current += text[++i];
            else if (c == '"')
                quoted = false;
            else
                current += c;
        } else if (c == '"') {
            quoted = started = true;
        } else if (c == ' ') {
            if (started) arguments << current.replace(QStringLiteral("%%"), QStringLiteral("%"));
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) arguments << current.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

bool installToolsThere()
{
    return !velan::test::systemPython().isEmpty() && !QStandardPaths::findExecutable("openssl").isEmpty();
}

const int kInstallIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

TEST(DesktopInstall, TheEntryValidatesStartsTheInstalledCopyAndFollowsAnUpdateSwap)
{
    if (!installToolsThere()) GTEST_SKIP() << "the tool needs python3 and openssl";
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing; scripts/setup installs it";
    UpdateWorld world;
    const QString root = world.root();

    // A release made from a build folder, trusting the world's signer, unpacked where the user keeps it.
    const QString work = root + "/tool";
    QDir().mkpath(work + "/bin");
    const QString icons = QCoreApplication::applicationDirPath() + "/icons";
    ASSERT_TRUE(QFileInfo(icons + "/hicolor/48x48/apps/velan-desktop.png").isFile()) << "the build draws the icon";
    ASSERT_EQ(installRun("cp", {"-r", icons, work + "/bin/icons"}, QProcessEnvironment::systemEnvironment()).code, 0);
    QFile exe(work + "/bin/velan-desktop");
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write(UpdateWorld::writerScript(root + "/opened"));
    exe.close();
    exe.setPermissions(exe.permissions() | QFileDevice::ExeOwner);
    QFile lib(work + "/bin/libvelan_app.so");
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.write(QByteArray(2000, 'l'));
    lib.close();
    const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
    ASSERT_EQ(installTool({"key", "signing.pem"}, plain, work).code, 0);
    ASSERT_EQ(installTool({"make", "bin", "Velan", "--id", "net.zududaviv.desktop", "--version", "1.4.0", "--build",
                           "46", "--public", world.signer.publicKey()},
                          plain, work)
                  .code,
              0);
    ASSERT_EQ(installTool({"sign", "Velan", "signing.pem"}, plain, work).code, 0);

    // A data folder whose name needs quoting in Exec.
    const QString home = root + "/home", data = root + "/data home $HOME";
    QDir().mkpath(home);
    const QProcessEnvironment user = installHome(home, data);
    // Run as a user would from the unpacked release: the bundle's own copy of the tool, no arguments.
    const InstallRun installed = installRun(work + "/Velan/velan-bundle", {"install"}, user);
    ASSERT_EQ(installed.code, 0) << installed.err.toStdString();

    const QString entry = data + "/applications/velan-desktop.desktop";
    QProcess validate;
    validate.start(validator, {entry});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0);
    EXPECT_EQ(validate.readAll().trimmed(), "") << "no errors, no hints";

    const QMap<QString, QString> keys = installEntryKeys(entry);
    EXPECT_EQ(keys.value("Type"), "Application");
    EXPECT_EQ(keys.value("Name"), "Velan Zududaviv");
    EXPECT_EQ(keys.value("Icon"), "velan-desktop");
    EXPECT_EQ(keys.value("Terminal"), "false");
    EXPECT_EQ(keys.value("StartupWMClass"), "velan-desktop") << "the window's class is the application's name";
    EXPECT_TRUE(keys.value("Categories").split(';').contains("InstantMessaging"));
    for (const int side : kInstallIconSizes) {
        const QImage icon(QStringLiteral("%1/icons/hicolor/%2x%2/apps/velan-desktop.png").arg(data).arg(side));
        EXPECT_EQ(icon.size(), QSize(side, side)) << side;
    }
    EXPECT_TRUE(QFileInfo(data + "/icons/hicolor/scalable/apps/velan-desktop.svg").isFile());

    // Exec starts the installed copy, not the release it came from.
    const QString installedBundle = data + "/velan-desktop/VelanZududaviv";
    const QStringList exec = installExecArguments(keys.value("Exec"));
    ASSERT_EQ(exec, QStringList{installedBundle + "/velan-desktop"});
    ASSERT_TRUE(QDir(work + "/Velan").removeRecursively());
    ASSERT_EQ(installRun(exec.first(), {}, user).code, 0);
    EXPECT_TRUE(QFileInfo::exists(root + "/opened"));

    // The installed copy updates itself; the same entry starts the new version.
    world.places.bundle = installedBundle;
    world.start();
    ASSERT_EQ(world.call("install", world.installArgs(world.release())), "ready") << world.logText().toStdString();
    ASSERT_TRUE(world.channel().swap().old.has_value());
    EXPECT_EQ(world.bundleBuild(), "47");
    EXPECT_EQ(installEntryKeys(entry).value("Exec"), keys.value("Exec"));
    ASSERT_EQ(installRun(exec.first(), {}, user).code, 0);
    EXPECT_TRUE(QFileInfo::exists(world.installFolder() + "/launched-47"));

    // Uninstalling takes the entry, the icons, the bundle with the old copy beside it, and
    // every folder install made.
    const InstallRun removed = installTool({"uninstall"}, user);
    EXPECT_EQ(removed.code, 0) << removed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data)) << test::snapshot(data).keys().join(", ").toStdString();
    EXPECT_TRUE(test::snapshot(home).isEmpty());
}

TEST(DesktopInstall, InstallsIntoTheHomeDataFolderAgainAndRefusesWhatIsNotABundle)
{
    if (!installToolsThere()) GTEST_SKIP() << "the tool needs python3 and openssl";
    UpdateWorld world;
    const QString home = world.root() + "/home";
    QDir().mkpath(home);
    const QProcessEnvironment user = installHome(home, {});

    const InstallRun notBundle = installTool({"install", world.root() + "/cache"}, user);
    EXPECT_NE(notBundle.code, 0);
    EXPECT_TRUE(notBundle.err.contains("is not a bundle")) << notBundle.err.toStdString();
    const InstallRun nothing = installTool({"uninstall"}, user);
    EXPECT_NE(nothing.code, 0);
    EXPECT_TRUE(nothing.err.contains("is not installed")) << nothing.err.toStdString();
    EXPECT_TRUE(test::snapshot(home).isEmpty()) << "a refusal writes nothing";

    // The running world's bundle carries no icons: the entry is there all the same. Installing
    // again replaces the copy and keeps one record.
    for (int round = 0; round < 2; ++round) {
        const InstallRun run = installTool({"install", world.places.bundle}, user);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
    }
    const QString data = home + "/.local/share";
    const QStringList exec = installExecArguments(installEntryKeys(data + "/applications/velan-desktop.desktop").value("Exec"));
    EXPECT_EQ(exec, QStringList{data + "/velan-desktop/VelanZududaviv/velan-desktop"});
    EXPECT_EQ(host::update::readManifest(data + "/velan-desktop/VelanZududaviv")->value("build").toString(), "46");

    EXPECT_EQ(installTool({"uninstall"}, user).code, 0);
    EXPECT_TRUE(test::snapshot(home).isEmpty()) << test::snapshot(home).keys().join(", ").toStdString();
}

}  // namespace
