// The desktop store: the pairing record with its key in the keychain, the
// preferences, owner-only files written whole, and writes in the order asked.

#include "desktop/desk_store.h"

#include "desktop/link/desk_crypto.h"
#include "fake_host.h"
#include "test_files.h"
#include "velan/private_files.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velan;
using velan::test::FakeHost;
using velan::test::modeOf;
using velan::test::readAll;
using velan::test::writeText;
using velan::test::runTask;
using velan::test::waitUntil;

namespace {

// Drives DeskStore over a real temporary folder and a FakeHost that plays the keychain, and looks
// at both the files and the stored key after each step. A save puts the key in the keychain and
// the rest of the record in pairing.json; a load joins the two again and accepts them when the
// record's id belongs to the key. Preferences live apart in prefs.json, yet their writes wait in
// the same queue as the pairing's. A second DeskStore on the same folder plays a restart of the
// program.
class DeskStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Neither "data" nor "desk" exists yet, so the first write has to make both levels.
        dir = tmp.path() + QStringLiteral("/data/desk");
        store = std::make_unique<DeskStore>(dir);
        key = DeskCrypto::randomBytes(32);
    }

    QString path(const QString& name) const { return dir + QLatin1Char('/') + name; }

    // A record with each field filled. The id is derived from the key, because a load refuses a
    // record whose id belongs to another key. The curly apostrophe and the odd milliseconds make a
    // wrong encoding or a rounded time show up as a difference.
    PairedPhone phone(const QByteArray& k) const
    {
        PairedPhone p;
        p.id = DeskCrypto::id(k);
        p.name = QStringLiteral("Ada’s phone");
        p.key = k;
        p.mode = QStringLiteral("relay");
        p.relay = QStringLiteral("wss://relay.example/");
        p.since = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456);
        p.host = QStringLiteral("192.168.1.20");
        p.port = 5050;
        return p;
    }

    // The keychain holds text, so the 32 raw bytes are compared in their base64 form.
    QString b64(const QByteArray& k) const { return QString::fromLatin1(k.toBase64()); }

    // Members are destroyed in reverse order, so the host and the temporary folder outlive the
    // store that uses them.
    FakeHost host;
    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<DeskStore> store;
    QByteArray key;
};


TEST_F(DeskStoreTest, SavesTheRecordBesideItsKeyInTheKeychain)
{
    // With no file there yet, loading answers that no phone is paired and does not fail.
    EXPECT_FALSE(runTask(store->load()).has_value());
    ASSERT_TRUE(runTask(store->save(phone(key))));

    EXPECT_EQ(host.key(), b64(key));
    // The whole text is compared, which fixes the order of the fields and also shows that the key
    // is not in the file.
    EXPECT_EQ(readAll(path(QStringLiteral("pairing.json"))),
              QStringLiteral("{\"id\":\"%1\",\"name\":\"Ada’s phone\",\"mode\":\"relay\",\"relay\":\"wss://relay.example/\","
                             "\"since\":1700000123456,\"host\":\"192.168.1.20\",\"port\":5050}")
                  .arg(DeskCrypto::id(key))
                  .toUtf8());
    // Both folders made on the way are closed to others, not just the innermost one.
    EXPECT_EQ(modeOf(dir), 0700);
    EXPECT_EQ(modeOf(tmp.path() + QStringLiteral("/data")), 0700);
    EXPECT_EQ(modeOf(path(QStringLiteral("pairing.json"))), 0600);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("pairing.json")});  // no temporary left

    // A new store has only the disk and the keychain to read from, so this shows that the record
    // was really kept.
    const auto loaded = runTask(DeskStore(dir).load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, phone(key));

    PairedPhone noAddress = phone(key);
    noAddress.host.reset();
    noAddress.port.reset();
    ASSERT_TRUE(runTask(store->save(noAddress)));
    // A missing address is written as an explicit null and reads back as absent, not as an empty
    // host or port 0.
    EXPECT_TRUE(readAll(path(QStringLiteral("pairing.json"))).endsWith("\"host\":null,\"port\":null}"));
    EXPECT_EQ(*runTask(store->load()), noAddress);
}

TEST_F(DeskStoreTest, ReadsRecordsByTheTable)
{
    const QString id = DeskCrypto::id(key);
    struct Case {
        const char* what;
        QString text;
        bool keyInKeychain;
        std::optional<QString> name;  // none: no paired phone
        // This default and the next are what a record without these fields loads as: a time of 0
        // ms and the mode "both".
        qint64 since = 0;
        QString mode = QStringLiteral("both");
    };
    const QString minimal = QStringLiteral("{\"id\":\"%1\"}").arg(id);
    // A null counts as a missing field, and a fraction in since is cut off, so 1234.9 loads as
    // 1234. A value of the wrong type, such as a number for the name or text for the port, refuses
    // the whole record instead of falling back to a default.
    const Case cases[] = {
        {"only an id", minimal, true, QStringLiteral("Your phone")},
        {"no key anywhere", minimal, false, std::nullopt},
        {"nulls", QStringLiteral("{\"id\":\"%1\",\"name\":null,\"mode\":null,\"relay\":null,\"since\":null}").arg(id), true,
         QStringLiteral("Your phone")},
        {"fractional since", QStringLiteral("{\"id\":\"%1\",\"name\":\"P\",\"since\":1234.9,\"mode\":\"local\"}").arg(id),
         true, QStringLiteral("P"), 1234, QStringLiteral("local")},
        {"a name that is a number", QStringLiteral("{\"id\":\"%1\",\"name\":7}").arg(id), true, std::nullopt},
        {"no id", QStringLiteral("{\"name\":\"P\"}"), true, std::nullopt},
        {"a port that is text", QStringLiteral("{\"id\":\"%1\",\"port\":\"80\"}").arg(id), true, std::nullopt},
        {"a time out of range", QStringLiteral("{\"id\":\"%1\",\"since\":1e300}").arg(id), true, std::nullopt},
        {"not JSON", QStringLiteral("{\"id\":"), true, std::nullopt},
        {"not an object", QStringLiteral("[1]"), true, std::nullopt},
        {"an id of another key", QStringLiteral("{\"id\":\"0123456789abcdef\"}"), true, std::nullopt},
        {"a key in the file that is no base64", QStringLiteral("{\"id\":\"%1\",\"key\":\"*?\"}").arg(id), false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(dir);
        writeText(path(QStringLiteral("pairing.json")), c.text.toUtf8());
        // Emptied for each row, or the key of an earlier row would let "no key anywhere" load.
        host.keychain().clear();
        if (c.keyInKeychain) host.keychain().insert(QStringLiteral("pairing-key"), b64(key));
        const auto loaded = runTask(store->load());
        ASSERT_EQ(loaded.has_value(), c.name.has_value());
        if (loaded) {
            EXPECT_EQ(loaded->name, *c.name);
            EXPECT_EQ(loaded->key, key);
            EXPECT_EQ(loaded->since.toMSecsSinceEpoch(), c.since);
            EXPECT_EQ(loaded->mode, c.mode);
        }
        // Reading never repairs or removes the file.
        EXPECT_EQ(readAll(path(QStringLiteral("pairing.json"))), c.text.toUtf8());
    }
}

TEST_F(DeskStoreTest, AKeyLeftInAnOlderFileMovesIntoTheKeychain)
{
    const QByteArray other = DeskCrypto::randomBytes(32);
    // A different key already sits in the keychain, so the test shows which one wins: the file's
    // own, the one its id was made from.
    host.keychain().insert(QStringLiteral("pairing-key"), b64(other));
    QDir().mkpath(dir);
    const QByteArray old = QStringLiteral("{\"id\":\"%1\",\"name\":\"P\",\"key\":\"%2\",\"since\":5}")
                               .arg(DeskCrypto::id(key), b64(key))
                               .toUtf8();
    writeText(path(QStringLiteral("pairing.json")), old);

    // The keychain refuses: the pairing still loads, and the file stays as it was.
    host.refuseKeyWrites(true);
    auto loaded = runTask(store->load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->key, key);
    EXPECT_EQ(readAll(path(QStringLiteral("pairing.json"))), old);
    EXPECT_EQ(host.key(), b64(other));

    host.refuseKeyWrites(false);
    // With writes allowed, the same load now moves the key: the keychain's entry is replaced and
    // the file is rewritten without it. While the keychain refused, the file had to keep the key,
    // as it was the only copy.
    loaded = runTask(store->load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->key, key);
    EXPECT_EQ(host.key(), b64(key));
    const QByteArray now = readAll(path(QStringLiteral("pairing.json")));
    EXPECT_FALSE(now.contains("\"key\"")) << now.constData();
    EXPECT_EQ(modeOf(path(QStringLiteral("pairing.json"))), 0600);
    // The file no longer has a key, so this load succeeds only if the keychain's copy is the right
    // one.
    EXPECT_EQ(*runTask(store->load()), *loaded);
}

// A refused key makes save answer false, while a failed file write throws StoreError. The record
// must not be written first: a new record beside the old key would fail the id check and the
// pairing would be lost.
TEST_F(DeskStoreTest, ARefusedKeyWritesNothing)
{
    ASSERT_TRUE(runTask(store->save(phone(key))));
    const QByteArray before = readAll(path(QStringLiteral("pairing.json")));

    host.refuseKeyWrites(true);
    const QByteArray next = DeskCrypto::randomBytes(32);
    EXPECT_FALSE(runTask(store->save(phone(next))));
    EXPECT_EQ(readAll(path(QStringLiteral("pairing.json"))), before);
    EXPECT_EQ(host.key(), b64(key));  // the old key was never deleted
    EXPECT_EQ(runTask(store->load())->key, key);
}

TEST_F(DeskStoreTest, AFailedFileWriteLeavesTheTargetAndTheKeyAsTheyWere)
{
    ASSERT_TRUE(runTask(store->save(phone(key))));
    runTask(store->savePrefs({{QStringLiteral("a"), QStringLiteral("1")}}));
    const QByteArray pairingBefore = readAll(path(QStringLiteral("pairing.json")));

    // Folders where the next two writes put their temporary files make both writes fail.
    DeskStore again(dir);
    // Temporary names carry a running number, so the next two can be foreseen: next for
    // pairing.json and next + 1 for prefs.json. This holds only while the two writes below run in
    // this order and nothing else takes a number in between; a write that fails still uses up its
    // own.
    const quint64 next = files::nextTemporaryNumber();
    QDir().mkpath(files::temporaryName(path(QStringLiteral("pairing.json")), next));
    QDir().mkpath(files::temporaryName(path(QStringLiteral("prefs.json")), next + 1));
    const QByteArray nextKey = DeskCrypto::randomBytes(32);
    EXPECT_THROW(runTask(again.save(phone(nextKey))), StoreError);
    EXPECT_THROW(runTask(again.savePrefs({{QStringLiteral("a"), QStringLiteral("2")}})), StoreError);

    EXPECT_EQ(readAll(path(QStringLiteral("pairing.json"))), pairingBefore);
    // The old key has to be in the keychain after the failure, since the old record that stayed on
    // disk can be opened with no other.
    EXPECT_EQ(host.key(), b64(key));
    EXPECT_EQ(runTask(again.load())->key, key);
    EXPECT_EQ(runTask(again.prefs()).value(QStringLiteral("a")), QStringLiteral("1"));

    // Later writes still run.
    runTask(again.savePrefs({{QStringLiteral("a"), QStringLiteral("3")}}));
    EXPECT_EQ(runTask(again.prefs()).value(QStringLiteral("a")), QStringLiteral("3"));

    // A folder that cannot be made fails the write with a reason.
    writeText(tmp.path() + QStringLiteral("/file"), "x");
    // The parent of this folder is a plain file, so making the folder fails whatever the
    // permissions are.
    DeskStore nowhere(tmp.path() + QStringLiteral("/file/desk"));
    // Caught by hand rather than with EXPECT_THROW, because the text of the error is checked too.
    try {
        runTask(nowhere.savePrefs({}));
        ADD_FAILURE() << "no failure";
    } catch (const StoreError& e) {
        EXPECT_FALSE(e.text().isEmpty());
    }
}

TEST_F(DeskStoreTest, ACrashBeforeTheRenameLeavesTheLastWholeFile)
{
    ASSERT_TRUE(runTask(store->save(phone(key))));
    runTask(store->savePrefs({{QStringLiteral("theme"), QStringLiteral("dark")}}));
    const QByteArray pairing = readAll(path(QStringLiteral("pairing.json")));

    // What processes that died mid-write leave: half a temporary file beside each target, named
    // by a process that is gone, or by the bare counter of an earlier release.
    writeText(path(QStringLiteral("pairing.json.2147483000-0.tmp")), pairing.left(pairing.size() / 2));
    writeText(path(QStringLiteral("prefs.json.2147483000-1.tmp")), "{\"theme\":\"li");
    writeText(path(QStringLiteral("prefs.json.3.tmp")), "{\"theme\":\"li");
    // A write under way in this process is not a leftover.
    writeText(files::temporaryName(path(QStringLiteral("prefs.json")), 1'000'000), "{");

    // The constructor does the sweeping: the folder is looked at before any load or write is asked
    // for. Temporary files of other processes and those with a bare number go, while the one named
    // by this process stays.
    DeskStore restarted(dir);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files),
              (QStringList{QStringLiteral("pairing.json"), QStringLiteral("prefs.json"),
                           QFileInfo(files::temporaryName(path(QStringLiteral("prefs.json")), 1'000'000)).fileName()}))
        << "swept at start";
    // Sweeping spares this file, so it is removed here; otherwise the list of files at the end
    // would have three names.
    QFile::remove(files::temporaryName(path(QStringLiteral("prefs.json")), 1'000'000));
    EXPECT_EQ(*runTask(restarted.load()), phone(key));
    EXPECT_EQ(runTask(restarted.prefs()), (QMap<QString, QString>{{QStringLiteral("theme"), QStringLiteral("dark")}}));

    // The next writes leave no leftovers.
    ASSERT_TRUE(runTask(restarted.save(phone(key))));
    runTask(restarted.savePrefs({{QStringLiteral("theme"), QStringLiteral("light")}}));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files),
              (QStringList{QStringLiteral("pairing.json"), QStringLiteral("prefs.json")}));
    EXPECT_EQ(runTask(restarted.prefs()).value(QStringLiteral("theme")), QStringLiteral("light"));
    EXPECT_EQ(modeOf(path(QStringLiteral("prefs.json"))), 0600);
}

TEST_F(DeskStoreTest, WritesRunOneAfterAnotherInTheOrderAsked)
{
    // Stops the first save in the middle, at its key, so that the two writes asked after it have
    // to queue.
    host.hold(QStringLiteral("keyWrite"));
    const QByteArray second = DeskCrypto::randomBytes(32);
    // The three writes are asked without waiting for one another. share gives futures that can be
    // looked at now and awaited later.
    auto first = share(store->save(phone(key)));
    auto prefs = share(store->savePrefs({{QStringLiteral("k"), QStringLiteral("v")}}));
    auto last = share(store->save(phone(second)));
    velan::test::drainEvents();
    // The preferences wait behind the pairing whose key is still being stored.
    EXPECT_FALSE(prefs.isReady());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("prefs.json"))));

    host.release(QStringLiteral("keyWrite"));
    EXPECT_TRUE(velan::test::await(first));
    velan::test::await(prefs);
    EXPECT_TRUE(velan::test::await(last));

    // The save asked last decides both halves, the record and the key. Had the saves overlapped,
    // one's file could have ended up beside the other's key.
    EXPECT_EQ(runTask(store->load())->key, second);
    EXPECT_EQ(host.key(), b64(second));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("prefs.json"))));
}

TEST_F(DeskStoreTest, ClearForgetsThePairingOnly)
{
    ASSERT_TRUE(runTask(store->save(phone(key))));
    runTask(store->savePrefs({{QStringLiteral("peer"), QStringLiteral("10.0.0.2:5050")}}));
    // Both halves of the pairing go, the key and the file, while prefs.json keeps its values.
    runTask(store->clear());
    EXPECT_FALSE(host.key().has_value());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pairing.json"))));
    EXPECT_FALSE(runTask(store->load()).has_value());
    EXPECT_EQ(runTask(store->prefs()).value(QStringLiteral("peer")), QStringLiteral("10.0.0.2:5050"));

    // Nothing to clear is no failure, nor is a keychain that refuses.
    host.refuseKeyWrites(true);
    // runTask passes a failure on as an exception, so coming back from this call is the check.
    runTask(store->clear());
}

TEST_F(DeskStoreTest, PreferencesReadAsTexts)
{
    // A missing file gives an empty map, not a failure.
    EXPECT_TRUE(runTask(store->prefs()).isEmpty());
    QDir().mkpath(dir);
    // Values that are not text are kept as their JSON spelling: 2.5 becomes "2.5", null becomes
    // the word "null" and the array becomes "[1,\"y\"]" without spaces. No entry is dropped for
    // its type.
    writeText(path(QStringLiteral("prefs.json")),
              "{\"a\":1,\"b\":true,\"c\":null,\"d\":\"x\",\"e\":false,\"f\":2.5,\"g\":[1,\"y\"]}");
    const QMap<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("1")},
                                          {QStringLiteral("b"), QStringLiteral("true")},
                                          {QStringLiteral("c"), QStringLiteral("null")},
                                          {QStringLiteral("d"), QStringLiteral("x")},
                                          {QStringLiteral("e"), QStringLiteral("false")},
                                          {QStringLiteral("f"), QStringLiteral("2.5")},
                                          {QStringLiteral("g"), QStringLiteral("[1,\"y\"]")}};
    EXPECT_EQ(runTask(store->prefs()), expected);

    // Quotes and a character outside ASCII must survive being written as JSON and read again.
    const QMap<QString, QString> saved{{QStringLiteral("enter_sends"), QStringLiteral("on")},
                                       {QStringLiteral("quote"), QStringLiteral("say \"hi\" ✓")}};
    runTask(store->savePrefs(saved));
    EXPECT_EQ(runTask(store->prefs()), saved);
}

TEST_F(DeskStoreTest, UnreadablePreferencesAreMovedAsideNotOverwritten)
{
    // Three different reasons to give up on the file: broken syntax, 100,000 nested arrays, and a
    // text value of 16 MiB. The last two are well-formed, so it is their depth or their size that
    // is refused.
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"cut short", "{\"theme\":\"dark\","},
        // Whole JSON, but nested deeper than any reader goes: it once ended every start.
        {"nested", "{\"theme\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}"},
        {"longer than a preference file is", "{\"theme\":\"" + QByteArray(16 << 20, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row with an empty folder, so a prefs.json.bad from the row before cannot
        // pass for this one's.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        writeText(path(QStringLiteral("prefs.json")), c.text);

        // The read itself moves the file aside and answers with no preferences, so a start goes on
        // with an empty map.
        EXPECT_TRUE(runTask(store->prefs()).isEmpty());
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("prefs.json"))));
        EXPECT_EQ(readAll(path(QStringLiteral("prefs.json.bad"))), c.text);

        // The name is free again for a new file, and writing it leaves the copy set aside
        // untouched.
        runTask(store->savePrefs({}));
        EXPECT_EQ(readAll(path(QStringLiteral("prefs.json"))), "{}");
        EXPECT_EQ(readAll(path(QStringLiteral("prefs.json.bad"))), c.text);
    }
}

TEST_F(DeskStoreTest, APairingRecordPastTheBoundsIsNoPairing)
{
    ASSERT_TRUE(runTask(store->save(phone(key))));
    const QByteArray whole = readAll(path(QStringLiteral("pairing.json")));
    // The closing brace is cut off, one more member is added and the object is closed again. The
    // record stays valid JSON with its real id, so only the added 64 KiB, or the 300 nested arrays
    // below, can be the reason for refusing it.
    const QByteArray padded = whole.left(whole.size() - 1) + ",\"x\":\"" + QByteArray(64 * 1024, 'x') + "\"}";
    const QByteArray nested = whole.left(whole.size() - 1) + ",\"x\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}";
    // Unlike unreadable preferences, the pairing file is not moved aside. The key is still in the
    // keychain from the save above, so it is the file that makes the load come back empty.
    for (const QByteArray& text : {padded, nested}) {
        writeText(path(QStringLiteral("pairing.json")), text);
        EXPECT_FALSE(runTask(store->load()).has_value());
        EXPECT_EQ(readAll(path(QStringLiteral("pairing.json"))), text) << "left as it is for the next save";
    }
}

TEST(DeskStoreDir, TheEnvironmentChoosesTheFolderElseTheProgramsDataFolder)
{
    // The variable belongs to the whole test process, so its value is kept and put back at the
    // end.
    const QByteArray saved = qgetenv("VELAN_DESK_DIR");
    qputenv("VELAN_DESK_DIR", "/somewhere/desk");
    EXPECT_EQ(DeskStore::dataDir(), QStringLiteral("/somewhere/desk"));
    // A variable that is set but empty counts as not set, and the folder falls back to the
    // platform's place for application data.
    qputenv("VELAN_DESK_DIR", "");
    EXPECT_EQ(DeskStore::dataDir(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The fallback must not lie in the temporary folder, where the pairing could be cleared away
    // between runs.
    EXPECT_FALSE(DeskStore::dataDir().startsWith(QDir::tempPath()));
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing for null restores either state as it was.
    if (saved.isNull()) {
        qunsetenv("VELAN_DESK_DIR");
    } else {
        qputenv("VELAN_DESK_DIR", saved);
    }
}

}  // namespace
