// Staging a downloaded release: the good signed bundle, and every refusal,
// after which nothing outside the staging folder has changed.

#include "update_fixture.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace velan;
using velan::test::BundleSpec;
using velan::test::UpdateWorld;
using velan::test::ZipEntry;

namespace {

// Drives the "install" call of a small made-up installation with release archives and checks what
// is on disk and in the log afterwards. A test takes a ready archive from world.release(), or
// takes goodEntries(), changes them and packs them with zipOf(). The archive then goes to
// install() for its answer, or to expectRefused(), which also compares the whole world before and
// after. Archives must be complete before installArgs() is called, because the size and digest it
// gives have to match the file. One test skips the channel and asks archiveStaysInside() directly.
class Staging : public ::testing::Test {
protected:
    // A new fixture is built for each test, so every test body begins with a started channel and
    // nothing staged.
    Staging() { world.start(); }

    // The answer as plain text: "ready", a refusal, or a text that begins with "manual: " when the
    // user has to replace the copy by hand.
    QString install(const QString& zip) { return world.call("install", world.installArgs(zip)).toString(); }

    // The refusal `text`, with nothing changed but the log.
    void expectRefused(const QString& zip, const QString& text) { expectRefused(world.installArgs(zip), text); }
    // Takes finished arguments, so that making the archive falls before the first snapshot and
    // does not count as a change. It can be called repeatedly in one test, since each call takes
    // its own snapshot.
    void expectRefused(const QVariantMap& args, const QString& text)
    {
        const auto before = test::snapshot(world.root());
        EXPECT_EQ(world.call("install", args).toString().toStdString(), text.toStdString());
        auto after = test::snapshot(world.root());
        // The snapshot's keys are paths relative to the root, so the log's path has to be made
        // relative too before it can be removed.
        const QString log = QDir(world.root()).relativeFilePath(QDir(world.installFolder()).filePath("install.log"));
        after.remove(log);
        auto expected = before;
        // The log is taken out of both sides: a refusal adds a line to it, and it may not exist at
        // all before the first one. Removing a missing key does nothing.
        expected.remove(log);
        // The keys are compared on their own first, so that a failure prints which paths came or
        // went; the next check covers what the entries hold.
        EXPECT_EQ(after.keys(), expected.keys()) << text.toStdString();
        EXPECT_TRUE(after == expected) << "nothing outside the log changed: " << text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(world.places.stagingFolder()));
        EXPECT_FALSE(world.channel().staged());
        // value() gives an empty string for an empty log, where last() would stop the whole test
        // program.
        EXPECT_EQ(world.logLines().value(world.logLines().size() - 1), "not put in place: " + text);
    }

    // A release archive made from hand-written entries.
    QString zipOf(const QList<ZipEntry>& entries)
    {
        // The counter is shared with goodEntries(), so no name is used twice in a test:
        // goodEntries() followed by zipOf() gives work/hand-1 and downloads/hand-2.zip.
        const QString zip = QDir(world.root()).filePath(QStringLiteral("downloads/hand-%1.zip").arg(++m_hand));
        QDir().mkpath(QFileInfo(zip).path());
        test::writeZip(zip, entries);
        return zip;
    }

    // The entries of a good signed release, for changing.
    QList<ZipEntry> goodEntries(BundleSpec spec = {})
    {
        // The parent folder carries the number and the bundle keeps the name Velan, so that
        // repeated calls get separate folders but equal entry paths.
        const QString folder = QDir(world.root()).filePath(QStringLiteral("work/hand-%1/Velan").arg(++m_hand));
        // This replaces whatever files the caller put in `spec`; its other fields are kept. The
        // tests below change or remove libvelan_app.so by name.
        spec.files = {{"velan-desktop", "#!/bin/sh\n"}, {"libvelan_app.so", "lib"}};
        // Signing comes before the entries are read back, so whatever a test does to the returned
        // list is a change made after signing.
        test::writeBundle(folder, spec, &world.signer);
        return test::entriesOf(folder, "Velan");
    }

    UpdateWorld world;
    // Starts at 0 for each test and only grows.
    int m_hand = 0;
};

// Follows one good release through every trace it leaves: the answer, the staged record, the
// unpacked files, pending.json and the log.
TEST_F(Staging, AGoodSignedBundleIsUnpackedBesideTheRunningCopyAndRecorded)
{
    const QString zip = world.release();
    // Taken before the install and compared at the end, to show that the archive is read but
    // neither moved, changed nor deleted.
    const auto downloadBefore = test::snapshot(QFileInfo(zip).path());
    EXPECT_EQ(install(zip), "ready") << world.logText().toStdString();

    const QString staging = world.places.stagingFolder();
    // The staging folder shares the bundle's parent folder, which lets the later swap be a plain
    // rename.
    EXPECT_EQ(staging, QDir(world.root()).filePath("apps/.Velan-update"));
    // An ASSERT, because the next line reads through the optional.
    ASSERT_TRUE(world.channel().staged());
    const host::update::Staged& staged = *world.channel().staged();
    EXPECT_EQ(staged.folder, staging);
    EXPECT_EQ(staged.app, staging + "/Velan");
    EXPECT_EQ(staged.version, "1.5.0");
    EXPECT_EQ(staged.build, 47);
    // The program has to come out of the archive executable or the restart could not open it,
    // while the library must not gain that right.
    EXPECT_TRUE(QFileInfo(staged.app + "/velan-desktop").isExecutable());
    EXPECT_FALSE(QFileInfo(staged.app + "/libvelan_app.so").isExecutable());

    QFile pending(QDir(world.installFolder()).filePath("pending.json"));
    ASSERT_TRUE(pending.open(QIODevice::ReadOnly));
    // The whole object is compared, so a further key would fail as well. The build is the number
    // 47 here, though a bundle's own manifest holds it as text.
    EXPECT_EQ(QJsonDocument::fromJson(pending.readAll()).object(),
              (QJsonObject{{"build", 47}, {"version", "1.5.0"}, {"folder", staging}}));
    // Comparing the full list also shows that a good install writes exactly one line.
    EXPECT_EQ(world.logLines(), QStringList{"1.5.0 (47) unpacked and checked beside " + world.places.bundle});
    EXPECT_EQ(world.bundleBuild(), "46") << "the running copy is untouched until the swap";
    EXPECT_TRUE(test::snapshot(QFileInfo(zip).path()) == downloadBefore) << "the download is App's file";
}

TEST_F(Staging, AnUpperCaseDigestAndAMacMetadataFolderAreAccepted)
{
    // Signed content stays as it was; the two entries added below lie beside Velan/, not in it. An
    // archive may hold just one top folder, and __MACOSX is the exception to that.
    QList<ZipEntry> entries = goodEntries();
    entries.append({ZipEntry::Folder, "__MACOSX/", {}, 0755});
    entries.append({ZipEntry::File, "__MACOSX/._Velan", "x", 0644});
    const QString zip = zipOf(entries);
    QVariantMap args = world.installArgs(zip);
    // Only the letters' case changes, so the digest has to be compared without regard to case.
    args["sha256"] = args["sha256"].toString().toUpper();
    EXPECT_EQ(world.call("install", args), "ready");
}

// Each case spoils one argument of an otherwise good call, so the answer can come only from that
// argument.
TEST_F(Staging, TheDownloadMustBeTheFileTheReleaseDescribes)
{
    const QString zip = world.release();
    const QVariantMap good = world.installArgs(zip);
    // The real size, from which the wrong one is made: for a file of 1000 bytes the call claims
    // 1001, and the answer names both numbers.
    const qint64 size = good["bytes"].toLongLong();
    const struct {
        const char* key;
        QVariant value;
        QString answer;
    } cases[] = {
        {"bytes", size + 1, QStringLiteral("the download is %1 bytes, not the %2 the release says").arg(size).arg(size + 1)},
        {"sha256", QString(64, 'a'), "the download is not the file the release describes"},
        {"path", zip + ".gone", "the download is gone"},
        {"path", QFileInfo(zip).path(), "the download is gone"},
    };
    // Two cases need a second look: 64 times "a" is a well-formed digest that just does not match,
    // and a path that leads to a folder is answered like a missing file.
    for (const auto& c : cases) {
        QVariantMap args = good;
        args[c.key] = c.value;
        const auto before = test::snapshot(world.root());
        EXPECT_EQ(world.call("install", args), c.answer);
        EXPECT_FALSE(QFileInfo::exists(world.places.stagingFolder())) << "nothing is unpacked";
        EXPECT_EQ(world.logLines().last(), "not put in place: " + c.answer);
    }

    // One changed byte, the size kept.
    QFile f(zip);
    // ReadWrite keeps the content; WriteOnly alone would empty the file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(size / 2);
    // peek() leaves the position where it is, so the write below lands on the same byte.
    const char byte = f.peek(1).at(0);
    // Flipping the lowest bit always gives a different byte. The size stays right, so only the
    // digest can tell.
    f.write(QByteArray(1, char(byte ^ 1)));
    f.close();
    expectRefused(good, "the download is not the file the release describes");
}

// All these bundles are properly signed by the trusted key; what is wrong is the manifest: its
// build, its id or its absence.
TEST_F(Staging, ABundleThatIsNotTheRightNewerAppIsRefused)
{
    BundleSpec older;
    older.build = "45";
    BundleSpec same;
    // The running copy is build 46, and a part after the dot does not make 46.2 newer.
    same.build = "46.2";
    BundleSpec other;
    other.id = "net.example.other";
    BundleSpec nameless;
    // An empty id must not pass as a match; it gets the same answer as a foreign one.
    nameless.id.clear();
    BundleSpec noManifest;
    noManifest.noManifest = true;
    const struct {
        BundleSpec spec;
        const char* answer;
    } cases[] = {
        {older, "the download is not newer than this version"},
        {same, "the download is not newer than this version"},
        {other, "the download is another app"},
        {nameless, "the download is another app"},
        {noManifest, "the download has no Info.plist"},
    };
    // One world serves all the cases, because expectRefused() has just shown that the case before
    // left nothing behind.
    for (const auto& c : cases) expectRefused(world.release(c.spec), c.answer);
}

TEST_F(Staging, OnlyASignatureByTheTrustedKeyOverEveryFileIsAccepted)
{
    // The stranger's signature is whole and covers every file. Only the key is wrong, which has an
    // answer of its own.
    test::Signer stranger;
    expectRefused(world.release({}, &stranger), "the download is not signed by Velan Zududaviv’s developer");

    // A file changed after signing, one added, one taken away, a link inside.
    const struct {
        // Edits the entries of a release that is already signed. `answer` is what the user gets;
        // `logged` is the line with the file's name, or null where no such line is checked.
        std::function<void(QList<ZipEntry>&)> change;
        const char* answer;
        const char* logged;
    } cases[] = {
        {[](QList<ZipEntry>& e) {
             // "LIB" is as long as "lib", so the file's size gives nothing away and its digest has
             // to be compared.
             for (ZipEntry& x : e)
                 if (x.path == "Velan/libvelan_app.so") x.data = "LIB";
         },
         "the download’s signature is not whole (3)", "the download's signature: libvelan_app.so differs from its digest (3)"},
        {[](QList<ZipEntry>& e) { e.append({ZipEntry::File, "Velan/extra.so", "x", 0644}); },
         "the download’s signature is not whole (4)", "the download's signature: extra.so is not in the file list (4)"},
        {[](QList<ZipEntry>& e) { e.removeIf([](const ZipEntry& x) { return x.path == "Velan/libvelan_app.so"; }); },
         "the download’s signature is not whole (2)", "the download's signature: libvelan_app.so is missing (2)"},
        {[](QList<ZipEntry>& e) { e.append({ZipEntry::Link, "Velan/lib.so", "libvelan_app.so", 0777}); },
         "the download’s signature is not whole (5)", "the download's signature: lib.so is neither a file nor a folder (5)"},
        {[](QList<ZipEntry>& e) { e.removeIf([](const ZipEntry& x) { return x.path == "Velan/files.sig"; }); },
         "the download’s signature could not be read", nullptr},
    };
    for (const auto& c : cases) {
        // Fresh entries for each case, or the changes would add up and an earlier one would decide
        // the answer.
        QList<ZipEntry> entries = goodEntries();
        c.change(entries);
        expectRefused(zipOf(entries), c.answer);
        if (c.logged) {
            // Looked for anywhere in the log, as the refusal itself is the last line and comes
            // after this one.
            EXPECT_TRUE(world.logLines().contains(c.logged)) << world.logText().toStdString();
        }
    }
}

TEST_F(Staging, ARunningCopyWithoutATrustedKeyRefusesEveryUpdate)
{
    const struct {
        // Without a value the key is removed from the manifest; otherwise it is replaced. "AAAA"
        // is valid base64 but decodes to 3 bytes, too short for a 32-byte public key.
        std::optional<QString> key;
        const char* answer;
    } cases[] = {
        {std::nullopt,
         "this copy of Velan Zududaviv is not signed by its developer, so it can’t tell a real update from another app"},
        {QStringLiteral("not-base64!"), "the team’s requirement could not be made"},
        {QStringLiteral("AAAA"), "the team’s requirement could not be made"},
    };
    for (const auto& c : cases) {
        // The running copy's manifest is changed after its start and no new start follows, so the
        // key has to be read when the install is asked for.
        QFile manifest(QDir(world.places.bundle).filePath("bundle.json"));
        ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
        QJsonObject o = QJsonDocument::fromJson(manifest.readAll()).object();
        // A QFile that is still open cannot be opened again for writing.
        manifest.close();
        if (c.key)
            o["key"] = *c.key;
        else
            o.remove("key");
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(QJsonDocument(o).toJson());
        manifest.close();
        // The release itself is good and signed as usual; only the running copy lacks what it
        // needs to judge it.
        expectRefused(world.release(), c.answer);
    }
}

TEST_F(Staging, AnArchiveThatWouldReachOutsideItsFolderIsNotUnpacked)
{
    const QByteArray outside = QFile::encodeName(QDir(world.root()).filePath("apps/escaped"));
    // Unpacking happens in apps/.Velan-update, so "Velan/../../escaped" would land at
    // apps/escaped. Two cases never leave the folder and are refused all the same: a file placed
    // through a link, and a path that occurs twice.
    const QList<QList<ZipEntry>> cases = {
        {{ZipEntry::File, "Velan/../../escaped", "x", 0644}},
        {{ZipEntry::File, "../escaped", "x", 0644}},
        {{ZipEntry::File, outside, "x", 0644}},
        {{ZipEntry::Link, "Velan/out", "../../escaped", 0777}},
        {{ZipEntry::Link, "Velan/out", outside, 0777}},
        {{ZipEntry::Link, "Velan/dir", "..", 0777}, {ZipEntry::File, "Velan/dir/escaped", "x", 0644}},
        {{ZipEntry::Link, "Velan/in", "assets", 0777}, {ZipEntry::File, "Velan/in/escaped", "x", 0644}},
        {{ZipEntry::File, "Velan/twice", "a", 0644}, {ZipEntry::File, "Velan/twice", "b", 0644}},
        // Each link alone stays inside; followed one through the other they lead out.
        {{ZipEntry::Link, "Velan/up", "..", 0777}, {ZipEntry::Link, "Velan/out", "up/../escaped", 0777}},
    };
    for (const QList<ZipEntry>& hostile : cases) {
        // The hostile entries come on top of a good signed release, so nothing but them can cause
        // the refusal.
        QList<ZipEntry> entries = goodEntries();
        entries.append(hostile);
        expectRefused(zipOf(entries), "the download would not unpack");
        EXPECT_FALSE(QFileInfo::exists(QDir(world.root()).filePath("apps/escaped")));
        // One folder higher than the line above, for an entry that climbs a step further.
        EXPECT_FALSE(QFileInfo::exists(QDir(world.root()).filePath("escaped")));
    }

    const QString notZip = QDir(world.root()).filePath("downloads/not.zip");
    QDir().mkpath(QFileInfo(notZip).path());
    QFile f(notZip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'z'));
    // Closing writes the buffer out, so that installArgs() describes all 5000 bytes. Size and
    // digest are then right, and only the unpacking can fail.
    f.close();
    expectRefused(notZip, "the download would not unpack");
}

TEST_F(Staging, LinksAreFollowedThroughTheWholeArchiveBeforeAnythingIsWritten)
{
    // `inside` is the expected result. In the third case "up" leads to the archive's top and
    // "up/.." above it. In the fourth, "a/b/../../.." looks harmless as text, but "a" leads
    // through "c" to the top, so the last ".." leaves it. A loop has no end to check and counts as
    // outside.
    const struct {
        const char* what;
        QList<ZipEntry> entries;
        bool inside;
    } cases[] = {
        {"a chain that stays", {{ZipEntry::Link, "Velan/lib", "real", 0777}, {ZipEntry::Link, "Velan/cur", "lib/x/..", 0777}}, true},
        {"a link to the top", {{ZipEntry::Link, "Velan/top", "..", 0777}}, true},
        {"a chain that leads out", {{ZipEntry::Link, "Velan/up", "..", 0777}, {ZipEntry::Link, "Velan/out", "up/..", 0777}}, false},
        {"a chain named before its first link", {{ZipEntry::Link, "Velan/out", "a/b/../../..", 0777},
                                                  {ZipEntry::Link, "Velan/a", "../Velan/c", 0777},
                                                  {ZipEntry::Link, "Velan/c", "..", 0777}}, false},
        {"a loop", {{ZipEntry::Link, "Velan/a", "b", 0777}, {ZipEntry::Link, "Velan/b", "a/x", 0777}}, false},
        {"a file placed through a link", {{ZipEntry::Link, "Velan/d", "e", 0777}, {ZipEntry::File, "Velan/d/f", "x", 0644}}, false},
        {"an absolute target", {{ZipEntry::Link, "Velan/abs", "/etc", 0777}}, false},
    };
    for (const auto& c : cases) {
        // No bundle is needed here, as only paths and links are judged. A link's target need not
        // exist in the archive either.
        const QString zip = zipOf(c.entries);
        const int fd = ::open(QFile::encodeName(zip).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(host::update::archiveStaysInside(fd), c.inside) << c.what;
        ::close(fd);
    }
}

TEST_F(Staging, AnArchiveWithTooManyEntriesIsNotUnpacked)
{
    QList<ZipEntry> entries = goodEntries();
    // The good entries come on top of kMostEntries files, so the limit is passed whatever its
    // value. The files are empty and differently named, which leaves their number as the only
    // reason to refuse.
    for (int i = 0; i < host::update::kMostEntries; ++i)
        entries.append({ZipEntry::File, "Velan/many/" + QByteArray::number(i), {}, 0644});
    expectRefused(zipOf(entries), "the download would not unpack");
}

TEST_F(Staging, TheArchiveMustHoldExactlyOneBundleFolder)
{
    QList<ZipEntry> two = goodEntries();
    // Each entry is copied, so its path can be changed before it joins the first bundle's entries.
    // The result is two complete bundles side by side.
    for (ZipEntry e : goodEntries()) {
        e.path.replace("Velan", "Other");
        two.append(e);
    }
    QList<ZipEntry> besideFile = goodEntries();
    // A loose file beside the bundle is enough for a refusal, unlike the __MACOSX folder accepted
    // above.
    besideFile.append({ZipEntry::File, ".DS_Store", "x", 0644});
    QList<ZipEntry> onlyFiles = {{ZipEntry::File, "velan-desktop", "#!/bin/sh\n", 0755}};
    for (const auto& entries : {two, besideFile, onlyFiles}) expectRefused(zipOf(entries), "the download is not one app");
}

TEST_F(Staging, ACopyThatDoesNotRunFromABundleMustBeReplacedByHand)
{
    // Without its manifest the running copy no longer counts as an installed bundle, although its
    // folder is still there.
    QFile::remove(QDir(world.places.bundle).filePath("bundle.json"));
    const QString zip = world.release();
    const auto before = test::snapshot(world.root());
    EXPECT_EQ(install(zip), "manual: Velan Zududaviv is not running from an installed bundle.");
    EXPECT_FALSE(QFileInfo::exists(world.places.stagingFolder()));
    EXPECT_FALSE(world.logText().contains("not put in place")) << "a manual answer is not logged";
}

TEST_F(Staging, ACopyInAFolderItCannotWriteMustBeReplacedByHand)
{
    // Permission bits do not hold the superuser back, so the install would succeed there.
    if (geteuid() == 0) GTEST_SKIP() << "the superuser can write everywhere";
    const QString apps = QFileInfo(world.places.bundle).path();
    // Without the right to write, no new entry can be made in this folder, and the staging folder
    // would have to be one.
    QFile::setPermissions(apps, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString answer = install(world.release());
    // Given back before the answer is checked, so that the world's folders can be cleared away
    // afterwards.
    QFile::setPermissions(apps, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(answer, "manual: Velan Zududaviv can’t write to " + apps + ".");
}

TEST_F(Staging, AStagingFolderThatCannotBeMadeAnswersTheSystemsReason)
{
    // A bundle name that leaves no room for the staging folder's longer one.
    const QString longName = QDir(world.root()).filePath("apps/" + QString(250, 'V'));
    // File names usually end at 255 bytes. The bundle's 250 fit, but the staging name adds a dot
    // in front and "-update" behind: 1 + 250 + 7 = 258.
    ASSERT_TRUE(QDir().rename(world.places.bundle, longName));
    world.places.bundle = longName;
    // Started again so that the channel works with the renamed bundle.
    world.start();
    const QString answer = install(world.release());
    EXPECT_EQ(answer, "could not make " + world.places.stagingFolder() + ": " + QString::fromLocal8Bit(strerror(ENAMETOOLONG)));
    EXPECT_EQ(world.logLines().last(), "not put in place: " + answer);
}

}  // namespace
