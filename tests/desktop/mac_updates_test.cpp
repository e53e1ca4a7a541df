// The updater: the environment, the feed's rules and failures, the download with
// its progress and time-outs, the hand-over to the host, and the update state.

#include "desktop/mac_updates.h"

#include "core/sms.h"
#include "core/version.h"
#include "fake_clock.h"
#include "run_task.h"
#include "test_files.h"
#include "test_http.h"

#include "velan/method_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velan;
using test::TestHttp;

namespace {

// Checks the updater from its settings to the restart by running real MacUpdates objects against a
// local HTTP server, a clock the tests move by hand and a host made of canned answers. The fixture
// serves a feed and an archive, starts an updater and waits for it to come to rest. The fake host
// then shows what was handed over, while the phase, problem and progress show how the run ended.
// Tests that must act in the middle of a run hold the server's exchange open and build the updater
// themselves. The last part drives the real channel host over an in-process messenger whose far
// side replies from a table.
class FakeUpdateHost : public UpdateHost {
public:
    struct Install {
        QString path;
        qint64 bytes;
        QString sha256;
        QByteArray content;
    };

    QCoro::Task<std::optional<InstalledMac>> installed() override
    {
        ++asked;
        // QCoro moves from an lvalue that is returned: hand over a copy.
        co_return std::optional<InstalledMac>(installedAnswer);
    }
    // Reads the whole file at the moment of the hand-over, so a test can compare the very bytes
    // the host was given. A file that cannot be opened leaves the content empty, and the
    // comparison with the release body then fails.
    QCoro::Task<QString> install(QString path, qint64 bytes, QString sha256) override
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        installs.append({path, bytes, sha256, file.readAll()});
        co_return QString(installAnswer);
    }
    QCoro::Task<QString> restart() override
    {
        ++restarts;
        co_return QString(restartAnswer);
    }

    // Holds nothing until the fixture's constructor fills it. Resetting it makes the host say that
    // there is no installed copy.
    std::optional<InstalledMac> installedAnswer;
    QString installAnswer = QStringLiteral("ready");
    QString restartAnswer = QStringLiteral("restarting");
    QList<Install> installs;
    int asked = 0;
    int restarts = 0;
};

// Turns a missing text into a visible word, so a comparison with an expected problem fails with a
// readable message instead of reading an empty optional.
std::string str(const std::optional<QString>& text)
{
    return text ? text->toStdString() : std::string("(none)");
}

// Gives the same bytes for the same size on each call, so a digest taken in one place fits a body
// built in another. As 7 is odd, the pattern runs through all 256 byte values before it repeats:
// 3, 10, 17 and so on, with index 36 giving 255 and index 37 wrapping to 6.
QByteArray releaseBody(qint64 size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) body[i] = char((i * 7 + 3) & 0xff);
    return body;
}

// Takes the digest and the size from the body itself, so the document is true for those bytes and
// a test gets a mismatch only by serving something else. The address is filled in last, so a
// percent sequence in it cannot be taken for a place marker by a later arg.
QByteArray feedDocument(const QString& version, qint64 code, const QByteArray& body, const QString& url)
{
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    return QStringLiteral(R"({"version": "%1", "versionCode": %2, "sha256": "%3", "bytes": %4, "url": "%5"})")
        .arg(version)
        .arg(code)
        .arg(sha)
        .arg(body.size())
        .arg(url)
        .toUtf8();
}

class Updater : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the temporary folder's path can be
    // used. The installed code of 46 is the line the tests work around: 47 is newer, while 45 and
    // 46 are not.
    Updater()
    {
        host->installedAnswer = InstalledMac{QStringLiteral("1.4.0"), 46, downloads.path()};
    }

    // An updater on the test server's feed, started, after its first check.
    std::unique_ptr<MacUpdates> make(const QString& feedPath = QStringLiteral("/mac.json"), bool restartNow = false)
    {
        auto updates = std::make_unique<MacUpdates>(http.url(feedPath), host, restartNow);
        // Connected before start, so the first changes are recorded too. The lambda holds a plain
        // pointer to the sender, and the connection ends with that sender, so the pointer cannot
        // outlive it.
        QObject::connect(updates.get(), &MacUpdates::changed, [this, u = updates.get()] {
            // Several changes in a row within one phase, such as download progress, leave a single
            // entry.
            if (phases.isEmpty() || phases.last() != u->phase()) phases.append(u->phase());
        });
        test::runTask(updates->start());
        test::waitUntil([&] { return !updates->busy(); });
        return updates;
    }

    // The archive's address is given as a path only, so each test that uses it also relies on the
    // updater resolving it against the feed's address. The default code of 47 is one above the
    // installed 46.
    void serveRelease(const QByteArray& body, qint64 code = 47)
    {
        http.serve(QStringLiteral("/mac.json"), 200,
                   feedDocument(QStringLiteral("1.5.0"), code, body, QStringLiteral("/files/Release.zip")));
        http.serve(QStringLiteral("/files/Release.zip"), 200, body);
    }

    test::FakeClock clock;
    TestHttp http;
    QTemporaryDir downloads;
    std::shared_ptr<FakeUpdateHost> host = std::make_shared<FakeUpdateHost>();
    QList<MacUpdatePhase> phases;  // each change of phase
};

// ---- the environment

TEST(UpdaterEnvironment, OffSwitchesItOffAndABadAddressFallsBackToTheProductsFeed)
{
    // The rows fix how each variable is read. The first is trimmed but case-sensitive: " off "
    // switches the updater off, while "OFF" is taken for an address, is not one, and falls back to
    // the default feed. The second must be exactly "now", so neither "Now" nor " now" asks for an
    // immediate restart.
    const struct {
        const char* updates;  // nullptr: unset
        const char* restart;
        bool exists;
        const char* feed;
        bool now;
    } cases[] = {
        {nullptr, nullptr, true, "https://updates.zududaviv.net/mac.json", false},
        {"off", nullptr, false, nullptr, false},
        {" off ", nullptr, false, nullptr, false},
        {"OFF", nullptr, true, "https://updates.zududaviv.net/mac.json", false},
        {"updates.example/mac.json", nullptr, true, "https://updates.zududaviv.net/mac.json", false},
        {"https://mirror.example/velan/mac.json?c=beta", "now", true, "https://mirror.example/velan/mac.json?c=beta", true},
        {"  http://127.0.0.1:8080/mac.json  ", "Now", true, "http://127.0.0.1:8080/mac.json", false},
        {"", " now", true, "https://updates.zududaviv.net/mac.json", false},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env;
        if (c.updates) env.insert("VELAN_DESK_UPDATES", c.updates);
        if (c.restart) env.insert("VELAN_DESK_UPDATE_RESTART", c.restart);
        const std::unique_ptr<MacUpdates> updates = MacUpdates::fromEnvironment(env);
        // Stops the test on a mismatch, because the lines below read through the pointer. Rows
        // that expect no updater leave the loop body just after.
        ASSERT_EQ(bool(updates), c.exists) << (c.updates ? c.updates : "(unset)");
        if (!updates) continue;
        EXPECT_EQ(updates->feed(), QUrl(c.feed)) << (c.updates ? c.updates : "(unset)");
        EXPECT_EQ(updates->restartNow(), c.now);
        EXPECT_EQ(updates->phase(), MacUpdatePhase::idle);
    }
    EXPECT_EQ(MacUpdates::defaultFeed.scheme(), "https");
    EXPECT_EQ(MacUpdates::defaultFeed.path(), "/mac.json");
}

// ---- the feed document

TEST(UpdaterFeed, OnlyADocumentThatKeepsEveryRuleIsARelease)
{
    // Has a port, a folder and a query of its own, so the rows can tell apart addresses that
    // differ in scheme, host or port, and relative ones must resolve inside /desk/.
    const QUrl feed("https://updates.example:8443/desk/mac.json?t=1");
    const QString sha = QString(64, QLatin1Char('a'));
    auto doc = [&](const QString& fields) { return QStringLiteral("{%1}").arg(fields); };
    // The one whole document that the rows vary by text replacement. Replace changes every match,
    // so each searched text must occur once: "47" is found only in the version code, since neither
    // the digest of a's nor 1048576 contains it.
    const QString good = QStringLiteral(R"("version": "1.5.0", "versionCode": 47, "sha256": "%1", "bytes": 1048576, "url": "files/r.zip")").arg(sha);
    // Together the rows mark the edges: two to four version parts in ASCII digits, a positive
    // whole code that fits the integer type, 64 hex digits, and a size from 1048576 to 524288000
    // with both ends allowed. The version row with an escaped newline matters because a pattern
    // ending in a dollar sign also matches before a final newline. An unknown field such as
    // "notes" does no harm.
    const struct {
        QString text;
        bool release;
    } cases[] = {
        {doc(good), true},
        {doc(good + QStringLiteral(R"(, "notes": [1, 2])")), true},
        {doc(QString(good).replace("1.5.0", "1.5")), true},
        {doc(QString(good).replace("1.5.0", "1.5.0.3")), true},
        {doc(QString(good).replace("1.5.0", "1.5.0.3.1")), false},
        {doc(QString(good).replace("1.5.0", "1")), false},
        {doc(QString(good).replace("1.5.0", "1.5.0\\n")), false},
        {doc(QString(good).replace("1.5.0", "1.٥.0")), false},
        {doc(QString(good).replace("47", "7.0")), false},
        {doc(QString(good).replace("47", "0")), false},
        {doc(QString(good).replace("47", "-3")), false},
        {doc(QString(good).replace("47", "\"47\"")), false},
        {doc(QString(good).replace("47", "99999999999999999999")), false},
        {doc(QString(good).replace(sha, sha.left(63))), false},
        {doc(QString(good).replace(sha, QString(63, 'a') + "g")), false},
        {doc(QString(good).replace("1048576", "1048575")), false},
        {doc(QString(good).replace("1048576", "524288000")), true},
        {doc(QString(good).replace("1048576", "524288001")), false},
        {doc(QString(good).replace("1048576", "1048576.5")), false},
        {doc(QString(good).replace("files/r.zip", "")), false},
        {doc(QString(good).replace("files/r.zip", "/other/r.zip")), true},
        {doc(QString(good).replace("files/r.zip", "https://updates.example:8443/r.zip")), true},
        {doc(QString(good).replace("files/r.zip", "https://elsewhere.example:8443/r.zip")), false},
        {doc(QString(good).replace("files/r.zip", "https://updates.example/r.zip")), false},
        {doc(QString(good).replace("files/r.zip", "http://updates.example:8443/r.zip")), false},
        {QStringLiteral("[1, 2]"), false},
        {QStringLiteral("not json"), false},
        {doc(good) + QStringLiteral(" trailing"), false},
        // Past the nesting bound, or longer than a feed document is, even when otherwise whole.
        {doc(good + QStringLiteral(R"(, "notes": %1%2)").arg(QString(300, '['), QString(300, ']'))), false},
        {doc(good + QStringLiteral(R"(, "notes": "%1")").arg(QString(70'000, 'x'))), false},
    };
    for (const auto& c : cases) {
        const std::optional<MacRelease> release = MacRelease::parse(c.text.toUtf8(), feed);
        EXPECT_EQ(bool(release), c.release) << c.text.toStdString();
    }

    // The digest goes in as capitals and is expected back in lower case, the form that Qt's toHex
    // gives for a computed hash.
    const std::optional<MacRelease> r = MacRelease::parse(doc(QString(good).replace(sha, sha.toUpper())).toUtf8(), feed);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, "1.5.0");
    EXPECT_EQ(r->versionCode, 47);
    EXPECT_EQ(r->sha256, sha) << "kept lower-cased";
    EXPECT_EQ(r->bytes, 1048576);
    // The relative address replaces the last part of the feed's path, so /desk/mac.json with
    // files/r.zip gives /desk/files/r.zip, and the feed's query is dropped.
    EXPECT_EQ(r->url, QUrl("https://updates.example:8443/desk/files/r.zip"));
    // The reverse of the table's port row: here the feed is on the default port and the archive
    // names 8443.
    EXPECT_FALSE(MacRelease::parse(doc(QString(good).replace("files/r.zip", "https://updates.example:8443/r.zip")).toUtf8(),
                                   QUrl("https://updates.example/desk/mac.json")))
        << "the address must keep the feed's port";
    EXPECT_TRUE(MacRelease::parse(doc(QString(good).replace("files/r.zip", "https://updates.example:443/r.zip")).toUtf8(),
                                  QUrl("https://updates.example/mac.json")))
        << "the default port is the same port";
}

// ---- checking

TEST_F(Updater, ANotFoundFeedMeansNoReleaseAndSetsTheTimeOfTheLook)
{
    auto updates = make();
    EXPECT_EQ(updates->phase(), MacUpdatePhase::idle);
    EXPECT_TRUE(updates->checkedAt()) << "start checked once";
    // An exact comparison works because nothing moves the fake clock between the check and this
    // line.
    EXPECT_EQ(updates->checkedAt()->toMSecsSinceEpoch(), clock.nowMs());
    EXPECT_FALSE(updates->problem());
    EXPECT_FALSE(updates->available());
    EXPECT_TRUE(host->installs.isEmpty());
}

TEST_F(Updater, TheFeedIsAskedWithTheTimeAddedAndItsOwnQueryKept)
{
    auto updates = make(QStringLiteral("/mac.json?channel=beta&t=5"));
    ASSERT_EQ(http.targets().size(), 1);
    const QUrlQuery query(QUrl(QString::fromUtf8(http.targets().first())));
    EXPECT_EQ(query.queryItemValue("channel"), "beta");
    // Asks for every value of t, not just the first, so a list of one proves that the feed's own
    // t=5 was replaced rather than joined by a second t. The other query item must come through
    // untouched.
    EXPECT_EQ(query.allQueryItemValues("t"), QStringList{QString::number(clock.nowMs())});
}

TEST_F(Updater, EveryFeedFailureEndsFailedWithItsText)
{
    const QString sha(64, QLatin1Char('b'));
    // A valid description whose code of 2 is below the installed 46. Once it is read, the updater
    // stays idle and does not ask for the archive, which is not served.
    QByteArray exact = QStringLiteral(R"({"version": "1.0", "versionCode": 2, "sha256": "%1", "bytes": 1048576, "url": "/x.zip"})")
                           .arg(sha)
                           .toUtf8();
    // Fills up to exactly 65536 bytes with spaces, which JSON allows after the document. The
    // content stays valid, so the row with one more space can fail only because of its length.
    exact += QByteArray(65536 - exact.size(), ' ');
    ASSERT_EQ(exact.size(), 65536);
    const struct {
        int status;
        QByteArray body;
        const char* problem;  // nullptr: no failure
    } cases[] = {
        {500, "down", "127.0.0.1 answered 500"},
        {403, "", "127.0.0.1 answered 403"},
        {200, "{\"version\": 1}", "The release's description could not be read"},
        {200, "\xff\xfe not text", "The release's description could not be read"},
        {200, exact, nullptr},
        {200, exact + " ", "The release's description is too long to be one"},
    };
    for (const auto& c : cases) {
        http.serve("/mac.json", c.status, c.body);
        phases.clear();
        auto updates = make();
        if (c.problem) {
            EXPECT_EQ(updates->phase(), MacUpdatePhase::failed) << c.problem;
            EXPECT_EQ(str(updates->problem()), c.problem);
            EXPECT_FALSE(updates->checkedAt()) << "only a feed that was read sets the time";
        } else {
            EXPECT_EQ(updates->phase(), MacUpdatePhase::idle) << "a 64 KiB description is parsed";
            EXPECT_TRUE(updates->checkedAt());
        }
        EXPECT_FALSE(updates->busy());
    }
}

TEST_F(Updater, AFeedThatCannotBeReachedSaysSo)
{
    // The server lives only inside the block. Its port has just been given up when the updater
    // tries it, so the connection is refused at once instead of hanging until a time-out.
    quint16 closedPort;
    {
        TestHttp gone;
        closedPort = gone.port();
    }
    auto updates = std::make_unique<MacUpdates>(QUrl(QStringLiteral("http://127.0.0.1:%1/mac.json").arg(closedPort)), host);
    test::runTask(updates->start());
    test::waitUntil([&] { return updates->phase() == MacUpdatePhase::failed; });
    EXPECT_EQ(str(updates->problem()), "The update could not be reached (Connection refused)");
    EXPECT_FALSE(updates->checkedAt()) << "only a feed that was read sets the time";
    EXPECT_FALSE(updates->busy());
}

TEST_F(Updater, PlainHttpIsRefusedExceptOnThisComputersOwnAddresses)
{
    for (const char* feed : {"http://updates.example/mac.json", "http://localhost:1/mac.json", "ftp://127.0.0.1/mac.json"}) {
        MacUpdates updates(QUrl(feed), host);
        test::runTask(updates.start());
        test::waitUntil([&] { return !updates.busy(); });
        EXPECT_EQ(updates.phase(), MacUpdatePhase::failed) << feed;
        EXPECT_EQ(updates.problem().value_or(""), "The update feed must be an https address") << feed;
    }
    EXPECT_TRUE(http.targets().isEmpty());
}

TEST_F(Updater, ARedirectIsFollowedOnlyWithinTheFeedsOrigin)
{
    const QByteArray body = releaseBody(1048576);
    // The code 45 is older than the installed copy, so a redirect that was followed ends idle,
    // with no download to cloud the result.
    serveRelease(body, 45);
    http.route("/moved.json", [&](std::shared_ptr<TestHttp::Exchange> ex) {
        ex->reply(302, "", {"Location: " + http.url("/mac.json").toEncoded()});
    });
    auto updates = make("/moved.json");
    EXPECT_EQ(updates->phase(), MacUpdatePhase::idle) << str(updates->problem());
    EXPECT_EQ(http.count("/mac.json"), 1);

    // A second server on the same host, so its origin differs by the port alone. It offers a newer
    // release, which means that following the redirect would show both in its request count and in
    // the phase.
    TestHttp elsewhere;
    elsewhere.serve("/mac.json", 200, feedDocument("1.5.0", 47, body, elsewhere.url("/r.zip").toString()));
    http.route("/away.json", [&](std::shared_ptr<TestHttp::Exchange> ex) {
        ex->reply(302, "", {"Location: " + elsewhere.url("/mac.json").toEncoded()});
    });
    updates = make("/away.json");
    EXPECT_EQ(updates->phase(), MacUpdatePhase::failed);
    // A redirect that is not followed is treated like any other unexpected status, so its number
    // ends up in the problem text.
    EXPECT_EQ(str(updates->problem()), "127.0.0.1 answered 302") << "a redirect elsewhere is not followed";
    EXPECT_EQ(elsewhere.count("/mac.json"), 0);
}

TEST_F(Updater, NoNewerReleaseLeavesItIdle)
{
    const QByteArray body = releaseBody(1048576);
    // One code below the installed 46 and one equal to it: a release must be strictly newer, or
    // the same version would be fetched again at each check.
    for (qint64 code : {45, 46}) {
        serveRelease(body, code);
        auto updates = make();
        EXPECT_EQ(updates->phase(), MacUpdatePhase::idle) << code;
        EXPECT_FALSE(updates->available());
        EXPECT_EQ(http.count("/files/Release.zip"), 0);
    }
}

TEST_F(Updater, ANewerReleaseIsDownloadedUnderItsOwnNameAndHandedToTheHost)
{
    // The odd 4321 bytes on top make 1052897, which is no multiple of a power-of-two block, so the
    // last piece is a short one that must still be written and hashed.
    const QByteArray body = releaseBody(1048576 + 4321);
    serveRelease(body);
    // Earlier downloads of the updater go; nothing else in the folder is touched.
    QDir dir(downloads.path());
    // The unnamed QFile closes at the end of its statement and leaves an empty file behind. The
    // three names separate the updater's own pattern from an unrelated file and from one that
    // merely looks like a release.
    QFile(dir.filePath("update-45.zip")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("Release-47.zip")).open(QIODevice::WriteOnly);

    auto updates = make();
    EXPECT_EQ(updates->phase(), MacUpdatePhase::ready);
    ASSERT_EQ(host->installs.size(), 1);
    const auto& install = host->installs.first();
    // The name is made from the version code, not from the served Release.zip, so the address in
    // the feed has no say in where the file lands.
    EXPECT_EQ(install.path, dir.filePath("update-47.zip"));
    EXPECT_EQ(install.bytes, body.size());
    EXPECT_EQ(install.sha256, QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(install.content, body);
    EXPECT_FALSE(dir.exists("update-45.zip"));
    EXPECT_TRUE(dir.exists("notes.txt"));
    EXPECT_TRUE(dir.exists("Release-47.zip"));
    EXPECT_FALSE((QFile(install.path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)).toInt());
    EXPECT_EQ(updates->available()->version, "1.5.0");
    EXPECT_EQ(updates->progress(), 1.0);
    // The leading idle comes from a change told before the check begins. The progress steps in
    // between are folded into the single downloading entry.
    EXPECT_EQ(phases, (QList<MacUpdatePhase>{MacUpdatePhase::idle, MacUpdatePhase::checking, MacUpdatePhase::downloading,
                                             MacUpdatePhase::ready}));
    EXPECT_EQ(host->restarts, 0);

    // Ready is final for checks.
    test::runTask(updates->check());
    EXPECT_EQ(http.count("/mac.json"), 1);
}

TEST_F(Updater, TheDownloadFolderIsOwnerOnlyWhetherMadeNowOrFoundOpen)
{
    const QByteArray body = releaseBody(1048576);
    serveRelease(body);
    // Two levels deep and not there yet, so the updater has to make the parent folder as well.
    const QString made = downloads.path() + "/cache/updates";
    const QString open = downloads.path() + "/open";
    ASSERT_TRUE(QDir().mkpath(open));
    // Sets the mode outright, because the mode that mkpath leaves depends on the process's umask.
    // The folder is then surely open to others before the updater finds it.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    for (const QString& folder : {made, open}) {
        host->installedAnswer = InstalledMac{QStringLiteral("1.4.0"), 46, folder};
        auto updates = make();
        EXPECT_EQ(updates->phase(), MacUpdatePhase::ready) << folder.toStdString();
        EXPECT_EQ(test::modeOf(folder), 0700) << folder.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("update-47.zip")));
    }
}

TEST_F(Updater, ProgressIsToldInSteps)
{
    const QByteArray body = releaseBody(2 * 1048576);
    http.serve("/mac.json", 200, feedDocument("1.5.0", 47, body, "/big.zip"));
    std::shared_ptr<TestHttp::Exchange> download;
    // Announces the full length but sends no body, and keeps the exchange so that the test can
    // release the bytes piece by piece.
    http.route("/big.zip", [&](std::shared_ptr<TestHttp::Exchange> ex) {
        ex->head(200, body.size());
        download = ex;
    });
    auto updates = std::make_unique<MacUpdates>(http.url("/mac.json"), host);
    QList<double> seen;
    QObject::connect(updates.get(), &MacUpdates::changed, [&] {
        // Only changes during the download are kept, so the last entry must be a 1.0 told before
        // the phase moves on to ready.
        if (updates->phase() == MacUpdatePhase::downloading) seen.append(updates->progress());
    });
    test::runTask(updates->start());
    test::waitUntil([&] { return bool(download); });
    // A quarter of the 2 MiB body is 524288 bytes, and four of them cover it with no remainder.
    const int quarter = body.size() / 4;
    for (int i = 0; i < 4; ++i) {
        download->write(body.mid(i * quarter, quarter));
        // Waits until this piece has been counted before the next is sent. Otherwise the pieces
        // could arrive together and the steps between them would be lost. The small allowance
        // covers floating-point rounding.
        test::waitUntil([&] { return updates->progress() >= (i + 1) * 0.25 - 1e-9; });
    }
    download->finish();
    test::waitUntil([&] { return !updates->busy(); });
    EXPECT_EQ(updates->phase(), MacUpdatePhase::ready);
    // Told at the start, on the way at least once per quarter, never for less than 1%, and always at the end.
    ASSERT_GE(seen.size(), 5);
    EXPECT_EQ(seen.first(), 0.0);
    EXPECT_EQ(seen.last(), 1.0);
    // Leaves out the last entry, since the closing step to 1.0 may be smaller than one percent.
    for (int i = 1; i + 1 < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], 0.01 - 1e-12) << i;
}

TEST_F(Updater, EveryDownloadFailureEndsFailedAndLeavesNoFile)
{
    const QByteArray body = releaseBody(1048576);
    // The length flag decides whether the server announces the size. Without it, the updater can
    // notice a wrong size only by counting what arrives: 1048577 bytes are one too many, and
    // 1048575 end like a normal response yet fall one short.
    const struct {
        int status;
        QByteArray served;
        bool length;
        const char* problem;
    } cases[] = {
        {403, "no", true, "127.0.0.1 answered 403 for the download"},
        {200, body + "x", true, "The download is larger than the release says"},
        {200, body + "x", false, "The download is larger than the release says"},
        {200, body.left(body.size() - 1), false, "The download stopped before it was whole"},
    };
    for (const auto& c : cases) {
        http.serve("/mac.json", 200, feedDocument("1.5.0", 47, body, "/r.zip"));
        // Holds the row by reference, which is sound because make returns only when the run is
        // over and the next pass sets the route anew.
        http.route("/r.zip", [&](std::shared_ptr<TestHttp::Exchange> ex) {
            if (c.length)
                ex->head(c.status, c.served.size());
            else
                ex->head(c.status);
            ex->write(c.served);
            ex->finish();
        });
        auto updates = make();
        EXPECT_EQ(updates->phase(), MacUpdatePhase::failed) << c.problem;
        EXPECT_EQ(str(updates->problem()), c.problem);
        // Looks at every file in the folder, so a partial download left under any name would be
        // caught too.
        EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::Files).isEmpty()) << c.problem;
        EXPECT_TRUE(host->installs.isEmpty());
    }
}

TEST_F(Updater, AnEmptyOrRelativeDownloadFolderIsRefused)
{
    serveRelease(releaseBody(1048576));
    for (const char* dir : {"", "relative/updates"}) {
        host->installedAnswer = InstalledMac{"1.4.0", 46, dir};
        auto updates = make();
        EXPECT_EQ(updates->phase(), MacUpdatePhase::failed) << dir;
        EXPECT_EQ(updates->problem().value_or(""), "The download has no folder to go to");
        // The folder is judged before the archive is asked for, so a refusal costs no download.
        EXPECT_EQ(http.count("/files/Release.zip"), 0);
    }
    // A relative path would have been created under the working directory of the test process.
    EXPECT_FALSE(QDir("relative").exists());
}

TEST_F(Updater, TheHostsAnswerDecidesTheEnd)
{
    const QByteArray body = releaseBody(1048576);
    serveRelease(body);
    // An answer that begins with "manual: " loses that prefix, and the rest becomes the text shown
    // to the user. Both other answers count as failures and are shown whole. After a failure the
    // state still offers to install, but after a manual answer it does not.
    const struct {
        const char* answer;
        MacUpdatePhase phase;
        const char* problem;
        bool canInstall;
    } cases[] = {
        {"manual: Velan Zududaviv can’t write to /opt.", MacUpdatePhase::manual, "Velan Zududaviv can’t write to /opt.", false},
        {"the download is not newer than this version", MacUpdatePhase::failed, "the download is not newer than this version", true},
        {"no installer", MacUpdatePhase::failed, "no installer", true},
    };
    for (const auto& c : cases) {
        host->installAnswer = c.answer;
        auto updates = make();
        EXPECT_EQ(updates->phase(), c.phase) << c.answer;
        EXPECT_EQ(str(updates->problem()), c.problem);
        const QVariantMap state = macUpdateState(updates.get());
        EXPECT_EQ(state.value("canInstall").toBool(), c.canInstall);
        EXPECT_EQ(state.value("error").toString().toStdString(), c.problem);
        EXPECT_TRUE(QFile::exists(QDir(downloads.path()).filePath("update-47.zip"))) << "a refused file stays";
    }
}

TEST_F(Updater, RestartingNowGoesStraightFromReadyToTheHost)
{
    serveRelease(releaseBody(1048576));
    auto updates = make("/mac.json", true);
    // The restart may follow after the updater has stopped being busy, so its arrival at the host
    // is waited for. The events drained next let the host's answer come back before the phase is
    // read.
    test::waitUntil([&] { return host->restarts == 1; });
    test::drainEvents();
    EXPECT_EQ(updates->phase(), MacUpdatePhase::restarting);
    EXPECT_EQ(macUpdateState(updates.get()).value("phase"), "installing");
}

TEST_F(Updater, ARestartTheHostRefusesEndsFailedWithItsAnswer)
{
    serveRelease(releaseBody(1048576));
    auto updates = make();
    // Set after the updater is ready, which is early enough because the fake reads its answer only
    // when restart is called.
    host->restartAnswer = "nothing is in place to restart into";
    test::runTask(updates->restart());
    EXPECT_EQ(updates->phase(), MacUpdatePhase::failed);
    EXPECT_EQ(updates->problem().value_or(""), "nothing is in place to restart into");
    // Only a ready update restarts.
    test::runTask(updates->restart());
    EXPECT_EQ(host->restarts, 1);
}

TEST_F(Updater, AResponseHeadThatNeverComesTimesOut)
{
    std::shared_ptr<TestHttp::Exchange> held;
    // Keeps the exchange without answering, so the connection is open but no response head ever
    // arrives.
    http.route("/mac.json", [&](std::shared_ptr<TestHttp::Exchange> ex) { held = ex; });
    auto updates = std::make_unique<MacUpdates>(http.url("/mac.json"), host);
    test::runTask(updates->start());
    test::waitUntil([&] { return bool(held); });
    test::drainEvents();
    clock.advance(14'000);
    EXPECT_EQ(updates->phase(), MacUpdatePhase::checking);
    // Brings the total to 20.001 seconds. Together with the step before, this pins the limit
    // between 14 seconds, when the check still runs, and this point, when it must have failed.
    clock.advance(6'001);
    test::waitUntil([&] { return !updates->busy(); });
    EXPECT_EQ(updates->phase(), MacUpdatePhase::failed);
    // Compares only the start of the text, because the reason in brackets is left open here.
    EXPECT_TRUE(updates->problem()->startsWith("The update could not be reached (")) << updates->problem()->toStdString();
}

TEST_F(Updater, ADownloadThatGoesQuietForAMinuteFailsAndLeavesNoFile)
{
    const QByteArray body = releaseBody(1048576);
    http.serve("/mac.json", 200, feedDocument("1.5.0", 47, body, "/r.zip"));
    std::shared_ptr<TestHttp::Exchange> held;
    http.route("/r.zip", [&](std::shared_ptr<TestHttp::Exchange> ex) {
        ex->head(200, body.size());
        // Sends 300000 of the 1048576 announced bytes and then falls silent, leaving a partial
        // file that the failure has to remove.
        ex->write(body.left(300'000));
        held = ex;
    });
    auto updates = std::make_unique<MacUpdates>(http.url("/mac.json"), host);
    test::runTask(updates->start());
    // Turns the progress back into bytes, with half a byte allowed for rounding. The clock may
    // move only after the updater has counted these bytes, or the quiet minute would not be
    // measured from their arrival.
    test::waitUntil([&] { return updates->progress() * body.size() >= 300'000 - 0.5; });
    clock.advance(59'000);
    EXPECT_EQ(updates->phase(), MacUpdatePhase::downloading);
    // The silence now lasts 60.001 seconds, just over the minute, while at 59 seconds the download
    // was still alive.
    clock.advance(1'001);
    test::waitUntil([&] { return !updates->busy(); });
    EXPECT_EQ(updates->phase(), MacUpdatePhase::failed);
    EXPECT_TRUE(updates->problem()->startsWith("The update could not be reached (")) << updates->problem()->toStdString();
    EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Updater, ChecksRepeatEverySixHoursButNotWhileOneRuns)
{
    std::shared_ptr<TestHttp::Exchange> held;
    http.route("/mac.json", [&](std::shared_ptr<TestHttp::Exchange> ex) { held = ex; });
    auto updates = std::make_unique<MacUpdates>(http.url("/mac.json"), host);
    test::runTask(updates->start());
    test::waitUntil([&] { return bool(held); });
    test::runTask(updates->check());  // one runs: nothing
    EXPECT_EQ(http.count("/mac.json"), 1);
    held->reply(404, "");
    test::waitUntil([&] { return !updates->busy(); });

    // One millisecond short of the period, so no request may go out yet. The single millisecond
    // added below completes it and must bring the second request.
    clock.advance(MacUpdates::kPeriodMs - 1);
    test::drainEvents();
    EXPECT_EQ(http.count("/mac.json"), 1);
    // Lets go of the first exchange, or the wait below would find it still set and pass before the
    // second request had come.
    held.reset();
    clock.advance(1);
    test::waitUntil([&] { return bool(held); });
    held->reply(404, "");
    test::waitUntil([&] { return !updates->busy(); });
    EXPECT_EQ(http.count("/mac.json"), 2);
}

TEST_F(Updater, WithoutAnInstalledCopyItNeverChecksAndStaysDisabled)
{
    host->installedAnswer.reset();
    auto updates = std::make_unique<MacUpdates>(http.url("/mac.json"), host);
    test::runTask(updates->start());
    // Two whole periods go by, so a repeating check would have shown itself. The direct call to
    // check that follows must stay silent as well.
    clock.advance(MacUpdates::kPeriodMs * 2);
    test::runTask(updates->check());
    EXPECT_TRUE(http.targets().isEmpty());
    const QVariantMap state = macUpdateState(updates.get());
    // Compares the whole map, so no other key may appear while updates are disabled. With no
    // installed copy to name a version, the program's own built-in version stands in as the
    // current one.
    EXPECT_EQ(state, (QVariantMap{{"phase", "disabled"}, {"current", QString::fromLatin1(kAppVersion)}}));
    // Having no updater at all, as when the environment switches it off, must look the same as an
    // updater without an installed copy.
    EXPECT_EQ(macUpdateState(nullptr), state);
}

// ---- the update state and its stream

TEST_F(Updater, EveryChangeReachesTheUpdateStream)
{
    serveRelease(releaseBody(1048576));
    auto updates = std::make_unique<MacUpdates>(http.url("/mac.json"), host);
    // Joined to the stream before start, so that the idle state told ahead of the first check is
    // among those collected.
    publishUpdates(updates.get());
    QList<UpdateState> states;
    Subscription sub = Sms::instance().updates().listen([&](const UpdateState& s) { states.append(s); });
    test::runTask(updates->start());
    // Waits on the stream itself rather than on busy, because what the listener received is the
    // thing under test.
    test::waitUntil([&] { return !states.isEmpty() && states.last().phase() == "ready"; });

    QStringList phasesSeen;
    for (const UpdateState& s : states)
        if (phasesSeen.isEmpty() || phasesSeen.last() != s.phase()) phasesSeen.append(s.phase());
    EXPECT_EQ(phasesSeen, (QStringList{"idle", "checking", "downloading", "ready"}));
    for (const UpdateState& s : states) {
        EXPECT_EQ(s.current(), "1.4.0");
        EXPECT_EQ(s.source(), "127.0.0.1");
        // Progress is present only while downloading and is absent in every other phase, instead
        // of being sent as zero.
        EXPECT_EQ(s.progress().has_value(), s.phase() == "downloading") << s.phase().toStdString();
        EXPECT_TRUE(s.isAuto());
    }
    EXPECT_EQ(states.last().available().value_or(""), "1.5.0");
    EXPECT_FALSE(states.last().error());
}

// Two phases have a state name unlike their own: restarting is told as "installing" and manual as
// "available". Whoever reads the state sees these texts, so renaming a phase must not change them.
TEST(UpdatePhases, EachPhaseHasItsStateName)
{
    const std::pair<MacUpdatePhase, const char*> cases[] = {
        {MacUpdatePhase::idle, "idle"},         {MacUpdatePhase::checking, "checking"},
        {MacUpdatePhase::downloading, "downloading"}, {MacUpdatePhase::ready, "ready"},
        {MacUpdatePhase::restarting, "installing"},   {MacUpdatePhase::manual, "available"},
        {MacUpdatePhase::failed, "failed"},
    };
    for (const auto& [phase, text] : cases) EXPECT_EQ(phaseText(phase), text);
}

// ---- the host channel

class UpdateChannelHost : public ::testing::Test {
protected:
    UpdateChannelHost()
    {
        // The order of the branches counts. A method marked as failing gives an error even when it
        // has an answer, a method without an entry is reported as not implemented, and an entry
        // holding a null value is still a success. Each call is noted first, whatever its reply.
        served.setMethodCallHandler([this](const MethodCall& call, std::shared_ptr<MethodResult> result) {
            calls.append(call);
            const auto it = answers.constFind(call.method);
            if (failing.contains(call.method))
                result->error("broken", "it broke");
            else if (it == answers.constEnd())
                result->notImplemented();
            else
                result->success(*it);
        });
    }

    // Declared ahead of the channel and the host, because both are built from its two sides.
    Messenger messenger;
    MethodChannel served{QStringLiteral("velan_desktop/updates"), messenger.hostSide()};
    ChannelUpdateHost host{messenger.appSide()};
    QHash<QString, QVariant> answers;
    QSet<QString> failing;
    QList<MethodCall> calls;
};

TEST_F(UpdateChannelHost, InstalledReadsTheMapAndGivesNothingForEverythingElse)
{
    // The fraction in 46.9 shows that a number is cut down to 46 and not rounded up to 47. The
    // extra "updated" entry is ignored.
    answers["installed"] = QVariantMap{{"version", "1.4.0"}, {"versionCode", 46.9}, {"dir", "/c/updates"}, {"updated", true}};
    std::optional<InstalledMac> installed = test::runTask(host.installed());
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->version, "1.4.0");
    EXPECT_EQ(installed->versionCode, 46);
    EXPECT_EQ(installed->dir, "/c/updates");

    // An empty map still counts as an installed copy, with an empty version and the code 0. Only a
    // reply that is no map at all, or no reply, means that there is none.
    answers["installed"] = QVariantMap{};
    installed = test::runTask(host.installed());
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->version, "");
    EXPECT_EQ(installed->versionCode, 0);

    answers["installed"] = QVariant();
    EXPECT_FALSE(test::runTask(host.installed()));
    failing.insert("installed");
    EXPECT_FALSE(test::runTask(host.installed())) << "a platform error";
    failing.clear();
    answers.remove("installed");
    EXPECT_FALSE(test::runTask(host.installed())) << "no handler";
    // Takes the handler away altogether, which goes one step further than a handler that does not
    // know the method. Both must give nothing rather than throw.
    served.setMethodCallHandler({});
    EXPECT_FALSE(test::runTask(host.installed())) << "no channel";
}

TEST_F(UpdateChannelHost, InstallAndRestartAnswerTextsAndNameMissingOnes)
{
    answers["install"] = "ready";
    EXPECT_EQ(test::runTask(host.install("/c/updates/update-47.zip", 1048576, "ab12")), "ready");
    ASSERT_EQ(calls.size(), 1);
    // Compares the whole argument map, so a missing, renamed or additional entry fails.
    EXPECT_EQ(calls.first().arguments,
              QVariant(QVariantMap{{"path", "/c/updates/update-47.zip"}, {"sha256", "ab12"}, {"bytes", qint64(1048576)}}));
    // A null success and a method that is not implemented get different texts, "no answer" and "no
    // installer", so the updater always has something to show as its problem.
    answers["install"] = QVariant();
    EXPECT_EQ(test::runTask(host.install("/p", 1, "s")), "no answer");
    answers.remove("install");
    EXPECT_EQ(test::runTask(host.install("/p", 1, "s")), "no installer");
    failing.insert("install");
    // With an answer in the table as well, the error can come only from the failing mark. Unlike
    // installed, which turns a platform error into nothing, install lets it through as an
    // exception that its caller has to handle.
    answers["install"] = "x";
    EXPECT_THROW(test::runTask(host.install("/p", 1, "s")), ChannelError);

    answers["restart"] = "restarting";
    EXPECT_EQ(test::runTask(host.restart()), "restarting");
    answers["restart"] = QVariant();
    EXPECT_EQ(test::runTask(host.restart()), "no answer");
    answers.remove("restart");
    EXPECT_EQ(test::runTask(host.restart()), "no installer");
}

}  // namespace
