// The updates channel: build numbers, settling the previous update at start,
// "installed", the argument checks of "install", and the log.

#include "update_fixture.h"
#include "velan/private_files.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velan;
using velan::host::UpdatesChannel;
using velan::test::UpdateWorld;

namespace {

// Plants files in an UpdateWorld's install folder, starts the channel there, and checks what the
// start leaves on disk, in the log and in its answers to calls. The start weighs the record in
// pending.json against the running build, 46 throughout, and this settling uses the record up. So
// a record has to be on disk before the start, or before the first call when settling is put off.
// The last tests write to the log directly, without an update.
void writePending(const UpdateWorld& world, const QByteArray& json)
{
    QDir().mkpath(world.installFolder());
    QFile f(QDir(world.installFolder()).filePath("pending.json"));
    // A failed ASSERT leaves only this helper, so the calling test would run on without its
    // record. Truncating matters where a test writes several records into one world.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

// The version is 1.5.0 even where the update counts as having taken, while the running program
// says 1.4.0, so those tests also show that the build alone decides. An undefined build leaves the
// key out, which is not the same as a null.
QByteArray pendingFor(const QJsonValue& build, const QString& folder)
{
    QJsonObject o{{"version", "1.5.0"}, {"folder", folder}};
    if (!build.isUndefined()) o.insert("build", build);
    return QJsonDocument(o).toJson();
}

TEST(UpdateBuild, OnlyTheFirstPieceOfATextCounts)
{
    // The text is cut at its dots and the first piece that is not empty has to be a whole number:
    // "46.1" and ".46" both give 46, "-3.2" gives -3. Anything else is 0, including a JSON number
    // such as 46. The long pair sits on either side of the largest qint64: one more is expected to
    // give 0, not to wrap or to stop at the limit.
    const std::pair<QJsonValue, qint64> cases[] = {
        {QJsonValue("46"), 46},   {QJsonValue("46.1"), 46}, {QJsonValue(".46"), 46},
        {QJsonValue("1.2.3"), 1}, {QJsonValue("+7"), 7},    {QJsonValue("-3.2"), -3},
        {QJsonValue("beta"), 0},  {QJsonValue(""), 0},      {QJsonValue("x1"), 0},
        {QJsonValue("4 6"), 0},   {QJsonValue("+"), 0},     {QJsonValue("٤٦"), 0},
        {QJsonValue("9223372036854775807"), 9223372036854775807LL},
        {QJsonValue("9223372036854775808"), 0},
        {QJsonValue(46), 0},      {QJsonValue(), 0},        {QJsonValue(true), 0},
    };
    // A JSON document holds only an array or an object at its top, so the value is wrapped in an
    // array to be printed.
    for (const auto& [value, build] : cases)
        EXPECT_EQ(host::update::buildOf(value), build) << QJsonDocument(QJsonArray{value}).toJson().toStdString();
}

TEST(UpdatesChannelStart, TheFirstStartWritesItsMarkerAndNothingElse)
{
    UpdateWorld world;
    UpdatesChannel& channel = world.start();
    EXPECT_FALSE(channel.justUpdated());
    struct stat st;
    // lstat looks at the entry itself, so a link in the folder's place would not pass with its
    // target's mode. The assertion stops the test before an unfilled st is read.
    ASSERT_EQ(lstat(QFile::encodeName(world.installFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the install folder is private";
    QFile marker(QDir(world.installFolder()).filePath("launched-46"));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // The channel runs inside the test's own process, so the marker carries this process's id,
    // then a newline.
    EXPECT_EQ(marker.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("install.log")));

    const QVariantMap installed = world.call("installed").toMap();
    // Comparing the whole map also catches a key too many or one missing.
    EXPECT_EQ(installed, (QVariantMap{{"version", "1.4.0"},
                                      {"versionCode", qint64(46)},
                                      {"dir", QDir(*world.places.cache).filePath("updates")},
                                      {"updated", false}}));
    // The answer only names the folder; asking for it must not create it.
    EXPECT_FALSE(QDir(installed.value("dir").toString()).exists()) << "the download folder is App's to make";
}

TEST(UpdatesChannelStart, AStartAfterASuccessfulUpdateSettlesItAndRemovesTheStagingFolder)
{
    UpdateWorld world;
    const QString staging = world.places.stagingFolder();
    // Folders inside the staging folder mean that its removal has to be recursive.
    ASSERT_TRUE(QDir().mkpath(staging + "/Velan/assets"));
    // The build is the JSON number 46, for which buildOf answers 0, yet this record settles as
    // taken. The record's build is therefore not judged by buildOf alone.
    writePending(world, pendingFor(46, staging));

    // A start without an argument settles before it returns, so the disk can be checked straight
    // away.
    UpdatesChannel& channel = world.start();
    EXPECT_TRUE(channel.justUpdated());
    EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("pending.json")));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(world.logLines(), QStringList{"opened as 1.4.0 (46), the version put in place"});
    // The record is already gone here, so the answer has to come from what the channel remembers.
    EXPECT_EQ(world.call("installed").toMap().value("updated"), true);
}

// The program's window settles after its first frame; a call from App that comes sooner
// settles first and is answered as if it had been done at creation.
TEST(UpdatesChannelStart, ASettlingLeftForLaterIsDoneByTheFirstCallBeforeItIsAnswered)
{
    UpdateWorld world;
    const QString staging = world.places.stagingFolder();
    ASSERT_TRUE(QDir().mkpath(staging + "/Velan/assets"));
    writePending(world, pendingFor(46, staging));

    world.start(UpdatesChannel::Settling::AtFirstNeed);
    // Both checks look at the disk directly, since any call to the channel would bring on the
    // settling that must not have happened yet.
    EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("launched-46"))) << "nothing written yet";
    EXPECT_TRUE(QFile::exists(QDir(world.installFolder()).filePath("pending.json")));

    EXPECT_EQ(world.call("installed").toMap().value("updated"), true);
    EXPECT_TRUE(QFile::exists(QDir(world.installFolder()).filePath("launched-46")));
    EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("pending.json")));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(world.logLines(), QStringList{"opened as 1.4.0 (46), the version put in place"});
    // A further settle must find nothing to do; reporting the outcome again would add a second
    // line.
    world.channel().settle();
    EXPECT_EQ(world.logLines().size(), 1) << "settled once";
}

// The window's settling writes on a worker; a call from App meanwhile is answered once it is done,
// and a settling asked again (or at the end) waits for the same one.
TEST(UpdatesChannelStart, TheWindowsSettlingIsDoneOnAWorkerAndACallMeanwhileWaitsForIt)
{
    UpdateWorld world;
    const QString staging = world.places.stagingFolder();
    ASSERT_TRUE(QDir().mkpath(staging + "/Velan/assets"));
    writePending(world, pendingFor(46, staging));

    world.start(UpdatesChannel::Settling::AtFirstNeed);
    world.channel().settleAway();
    // The second request comes without waiting for the first, so it may find the worker still busy
    // or already done. The test expects the same result either way and depends on no timing.
    world.channel().settleAway();
    EXPECT_EQ(world.call("installed").toMap().value("updated"), true);
    EXPECT_TRUE(QFile::exists(QDir(world.installFolder()).filePath("launched-46")));
    EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("pending.json")));
    world.channel().settle();
    EXPECT_TRUE(world.channel().justUpdated());
    EXPECT_EQ(world.logLines(), QStringList{"opened as 1.4.0 (46), the version put in place"}) << "settled once";
}

TEST(UpdatesChannelStart, AStartAfterAnUpdateThatDidNotTakeSaysWhichBuildWasLeft)
{
    // The number 47 and the text "47" give the same line. 46.5 must not be cut to 46, or it would
    // pass for the running build. A record without a build is reported with a question mark.
    const struct {
        QJsonValue build;
        const char* line;
    } cases[] = {
        {47, "opened as 1.4.0 (46), not the 47 put in place: it was left"},
        {"47", "opened as 1.4.0 (46), not the 47 put in place: it was left"},
        {46.5, "opened as 1.4.0 (46), not the 46.5 put in place: it was left"},
        {QJsonValue(QJsonValue::Undefined), "opened as 1.4.0 (46), not the ? put in place: it was left"},
    };
    for (const auto& c : cases) {
        // A new world for each case keeps the log down to that case's single line.
        UpdateWorld world;
        const QString staging = world.places.stagingFolder();
        ASSERT_TRUE(QDir().mkpath(staging + "/did-not-open.app"));
        writePending(world, pendingFor(c.build, staging));
        EXPECT_FALSE(world.start().justUpdated()) << c.line;
        EXPECT_EQ(world.logLines(), QStringList{c.line});
        EXPECT_FALSE(QFileInfo::exists(staging)) << "the staging folder goes with whatever it held";
        EXPECT_EQ(world.call("installed").toMap().value("updated"), false);
    }
}

TEST(UpdatesChannelStart, APendingRecordNamingAnotherFolderNeverRemovesIt)
{
    UpdateWorld world;
    const QString home = QDir(world.root()).filePath("home");
    ASSERT_TRUE(QDir().mkpath(home + "/documents"));
    // The first folder is plainly another one. The second starts under apps/.Velan-update but
    // climbs two levels back to the same home, so a check of the path's beginning alone would let
    // it through.
    for (const QString& folder : {home, QDir(world.root()).filePath("apps/.Velan-update/../../home"), QString()}) {
        writePending(world, pendingFor(46, folder));
        world.start();
        EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("pending.json")));
        // Looking at the inner folder also shows a removal that got only part of the way.
        EXPECT_TRUE(QFileInfo::exists(home + "/documents")) << folder.toStdString();
    }
}

TEST(UpdatesChannelStart, WritesThatEndedProcessesLeftAreSweptAndTheMarkerIsWrittenWhole)
{
    UpdateWorld world;
    ASSERT_TRUE(QDir().mkpath(world.installFolder()));
    // What a kill during a write of an earlier run left, and what this process may be writing.
    const QString left = QDir(world.installFolder()).filePath("pending.json.2147483000-5f3a9c01.tmp");
    // Both files get the same half-written JSON at the same time, so only their names can tell the
    // sweep which one to spare.
    const QString ours = files::temporaryName(QDir(world.installFolder()).filePath("install.sh"), 1'000'000);
    for (const QString& path : {left, ours}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"build\":");
    }
    world.start();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(ours));
    // The file spared is taken away by hand so that the listing below can be exact. Hidden files
    // are listed too, so a temporary file left from writing the marker would show up.
    QFile::remove(ours);
    EXPECT_EQ(QDir(world.installFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"launched-46"});
}

TEST(UpdatesChannelStart, ACorruptPendingRecordIsLeftForTheNextStaging)
{
    UpdateWorld world;
    // The first is no JSON at all and the second is JSON but not an object. The third parses as an
    // empty object, because leading blanks are allowed, so only its 70,002 bytes can be the reason
    // to refuse it.
    for (const QByteArray& bad : {QByteArray("{not json"), QByteArray("[46]"), QByteArray(70'000, ' ') + "{}"}) {
        writePending(world, bad);
        EXPECT_FALSE(world.start().justUpdated());
        QFile f(QDir(world.installFolder()).filePath("pending.json"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bad);
    }
    EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("install.log")));
}

TEST(UpdatesChannelStart, WithoutACacheFolderNothingIsWrittenAndNothingReported)
{
    UpdateWorld world;
    // The cache folder has to be taken away before the start, which is when the channel would
    // first write.
    world.places.cache.reset();
    UpdatesChannel& channel = world.start();
    EXPECT_FALSE(channel.justUpdated());
    EXPECT_FALSE(world.call("installed").isValid());
    EXPECT_EQ(world.call("restart"), "nothing is in place to restart into");
    EXPECT_FALSE(QFileInfo::exists(QDir(world.root()).filePath("cache")));
}

TEST(UpdatesChannelCalls, AnInstallWithoutItsThreeArgumentsAnswersNoFileAtOnce)
{
    UpdateWorld world;
    world.start();
    // Each map lacks one thing or has one value of the wrong type. QVariant could convert the text
    // "12", the byte array or 12.0, so these cases demand the exact types, not merely convertible
    // ones.
    const QVariant cases[] = {
        QVariant(),
        QVariant("path"),
        QVariantMap{{"path", "/x.zip"}, {"sha256", "ab"}},
        QVariantMap{{"path", "/x.zip"}, {"sha256", "ab"}, {"bytes", "12"}},
        QVariantMap{{"path", "/x.zip"}, {"sha256", 12}, {"bytes", 12}},
        QVariantMap{{"path", QByteArray("/x.zip")}, {"sha256", "ab"}, {"bytes", 12}},
        QVariantMap{{"path", "/x.zip"}, {"sha256", "ab"}, {"bytes", 12.0}},
    };
    for (const QVariant& args : cases) EXPECT_EQ(world.call("install", args), "no file") << args.toString().toStdString();
    // The refusal comes before anything is logged.
    EXPECT_FALSE(QFile::exists(QDir(world.installFolder()).filePath("install.log")));
}

TEST(UpdatesChannelCalls, OtherMethodsAreNotImplemented)
{
    UpdateWorld world;
    world.start();
    // Names are matched with their case, and settle, though a method of the channel in C++, cannot
    // be reached by name.
    for (const char* name : {"Installed", "swap", "settle", ""}) EXPECT_THROW(world.call(name), NotImplemented) << name;
}

TEST(UpdateLog, EachLineIsAnIsoTimeABlankAndTheTextAppended)
{
    UpdateWorld world;
    // The start makes the install folder, without which log drops its lines. It logs nothing
    // itself here, so "first" is the first line.
    world.start();
    host::update::log(world.places, "first");
    host::update::log(world.places, "second ’ line");
    const QStringList raw = world.logText().split('\n');
    // Two lines, each ended by a newline, split into three pieces with the last one empty. The
    // assertion also guards the indexing below.
    ASSERT_EQ(raw.size(), 3);
    EXPECT_EQ(raw.last(), "");
    static const QRegularExpression form("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ (.*)$");
    // When the form does not match, captured(1) is empty and the comparison fails, so this checks
    // the time stamp as well. The curly apostrophe in the second text shows that characters beyond
    // ASCII survive.
    EXPECT_EQ(form.match(raw[0]).captured(1), "first");
    EXPECT_EQ(form.match(raw[1]).captured(1), "second ’ line");
}

TEST(UpdateLog, NothingIsLoggedWithoutTheInstallFolder)
{
    UpdateWorld world;
    // No start comes first, so the folder does not exist, and log must not create it.
    host::update::log(world.places, "lost");
    EXPECT_FALSE(QFileInfo::exists(world.installFolder()));
}

}  // namespace
