// The sealed cache: its file format, what it refuses to read, its one chain of
// disk changes and what it counts.

#include "desktop/desk_cache.h"
#include "desktop/link/desk_crypto.h"
#include "held_pool.h"
#include "velan/own_pools.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

class Cache : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QString folder() const { return tmp.path() + QStringLiteral("/data/cache"); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name + QStringLiteral(".bin"); }

    QByteArray bytes(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void putFile(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(folder());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray plainOf(const QString& name) const { return DeskCrypto::openAtRest(key, bytes(name)).value_or("(none)"); }

    void settle(Future<void> change) { await(std::move(change)); }

    QTemporaryDir tmp;
    QByteArray key = DeskCrypto::randomBytes(32);
    std::optional<QByteArray> current = key;  // what the key source answers
    DeskCache cache{folder(), [this] { return current; }};
};

QVariantList twoConversations()
{
    return {QVariantMap{{"id", 7}, {"date", 200}, {"snippet", QStringLiteral("Grüße")}},
            QVariantMap{{"id", 3}, {"date", 100}, {"archived", true}}};
}

TEST_F(Cache, AnEmptyListIsA46ByteFileThatReadsBackEmpty)
{
    settle(cache.saveConversations({}));
    EXPECT_EQ(bytes("list").size(), 46);
    EXPECT_EQ(plainOf("list"), QByteArray(R"({"v":1,"items":[]})"));
    const auto list = runTask(cache.conversations());
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->isEmpty());
    // Owner-only, like everything else the program keeps.
    EXPECT_EQ(QFileInfo(path("list")).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(Cache, ListsAndThreadsComeBackAsTheyWereSaved)
{
    settle(cache.saveConversations(twoConversations()));
    EXPECT_EQ(runTask(cache.conversations()), twoConversations());

    const QVariantList items{QVariantMap{{"kind", "sms"}, {"id", 2}, {"date", 50}}};
    settle(cache.saveMessages(7, items, 120, true));
    EXPECT_EQ(plainOf("t7"), QByteArray(R"({"v":1,"limit":120,"ended":true,"items":[{"date":50,"id":2,"kind":"sms"}]})"));
    const auto thread = runTask(cache.messages(7));
    ASSERT_TRUE(thread.has_value());
    EXPECT_EQ(thread->items, items);
    EXPECT_EQ(thread->limit, 120);
    EXPECT_TRUE(thread->ended);
    EXPECT_FALSE(runTask(cache.messages(8)).has_value());
}

TEST_F(Cache, AListIsWrittenWithItsPinnedOnTopAndComesBackInTheOrderItWasHeld)
{
    QVariantList held;
    for (int id = 6; id >= 1; --id)
        held.append(QVariantMap{
            {"id", id}, {"date", 100 * id}, {"pinned", id == 4 || id == 3 || id == 2}, {"archived", id == 3}});
    settle(cache.saveConversations(held));
    // The file's first screenful is the list's first screen: the pinned that are not archived first.
    EXPECT_TRUE(plainOf("list").startsWith(R"({"v":1,"top":[2,4],"items":[{"archived":false,"date":400,"id":4)"))
        << plainOf("list").toStdString();
    EXPECT_EQ(runTask(cache.conversations()), held);
}

TEST_F(Cache, ALongKeptListsFirstScreenfulHoldsItsPinnedConversationsDeepInTheList)
{
    // Pinned long ago: deep in a list held newest first, as a start reads it before the rest.
    constexpr int kLong = 3000;
    QVariantList held;
    for (int id = kLong; id >= 1; --id)
        held.append(QVariantMap{{"id", id}, {"date", 1000 + id}, {"pinned", id == 1500 || id == 700 || id == 20}});
    settle(cache.saveConversations(held));

    const DeskCache::HeadFirst reading = DeskCache::conversationsIn(folder(), key, 40, 1000);
    const std::optional<QVariantList> head = await(reading.head);
    ASSERT_TRUE(head.has_value());
    ASSERT_EQ(head->size(), 40);
    QList<qint64> ids;
    for (const QVariant& item : *head) ids.append(item.toMap().value("id").toLongLong());
    EXPECT_EQ(ids.mid(0, 5), (QList<qint64>{1500, 700, 20, kLong, kLong - 1}));
    EXPECT_EQ(await(reading.whole), held) << "the whole in the order it was held";
}

TEST_F(Cache, AListWhoseTopDoesNotFitItsItemsComesBackWithEveryConversationInTheFilesOrder)
{
    for (const char* top : {"[1,0]", "[0,9]", "[-1]", "[\"a\"]", "[0.5]", "[0,1,2,3]", "{}"}) {
        putFile("list", DeskCrypto::sealAtRest(
                            key, QByteArray(R"({"v":1,"top":)") + top
                                     + R"(,"items":[{"id":1,"date":1},{"id":2,"date":3},{"id":3,"date":2}]})"));
        const auto list = runTask(cache.conversations());
        ASSERT_TRUE(list.has_value()) << top;
        QList<qint64> ids;
        for (const QVariant& item : *list) ids.append(item.toMap().value("id").toLongLong());
        EXPECT_EQ(ids, (QList<qint64>{1, 2, 3})) << top;
    }
}

// The cache's reads and changes run on the program's own workers: with Qt's global pool full (the window's
// painting waits on that pool) they still end.
TEST_F(Cache, ReadsAndChangesDoNotNeedQtsGlobalPool)
{
    HeldPool held(HeldPool::qtsGlobalPool(), 30'000);
    settle(cache.saveConversations(twoConversations()));
    EXPECT_EQ(runTask(cache.conversations()), twoConversations());
    const DeskCache::HeadFirst read = DeskCache::conversationsIn(folder(), key, 1, 0);
    waitUntil([&] { return read.whole.isReady(); }, 10'000, "the whole list");
    EXPECT_FALSE(held.wentByItself());
    ASSERT_FALSE(read.whole.hasFailed());
    EXPECT_EQ(read.whole.peek().value_or(QVariantList()), twoConversations());
}

// A read asked while a change of its file is still queued answers with that change, not with what
// the disk held before it: a thread let go and opened again at once reads what was just saved.
TEST_F(Cache, AReadWhileItsFilesChangeIsQueuedAnswersWithThatChange)
{
    const QVariantList older{QVariantMap{{"id", 1}}};
    const QVariantList newer{QVariantMap{{"id", 2}}, QVariantMap{{"id", 1}}};
    enum Queued { thread = 1, list = 2 };  // the reads a change answers before it is on disk
    const struct {
        const char* what;
        std::function<Future<void>()> change;
        int queued;
        std::optional<QVariantList> thread;
        std::optional<QVariantList> list;
    } cases[] = {
        {"a newer save", [&] { return cache.saveMessages(7, newer, 240, true); }, thread, newer, twoConversations()},
        {"a forget", [&] { return cache.forget(7); }, thread, std::nullopt, twoConversations()},
        {"a clear", [&] { return cache.clear(); }, thread | list, std::nullopt, std::nullopt},
        {"a clear, then a save",
         [&] {
             cache.clear();
             return cache.saveMessages(7, newer, 240, true);
         },
         thread | list, newer, std::nullopt},
        {"a new list", [&] { return cache.saveConversations(twoConversations().mid(1)); }, list, older,
         twoConversations().mid(1)},
    };
    const auto sameThread = [&](const std::optional<DeskCache::Thread>& got, const auto& c) {
        ASSERT_EQ(got.has_value(), c.thread.has_value()) << c.what;
        if (!c.thread) return;
        EXPECT_EQ(got->items, *c.thread) << c.what;
        EXPECT_EQ(got->limit, c.thread == newer ? 240 : 120) << c.what;
        EXPECT_EQ(got->ended, c.thread == newer) << c.what;
    };
    for (const auto& c : cases) {
        settle(cache.saveConversations(twoConversations()));
        settle(cache.saveMessages(7, older, 120, false));
        Future<void> changed;
        Future<std::optional<DeskCache::Thread>> threadRead;
        Future<std::optional<QVariantList>> listRead;
        {
            // The disk changes cannot run, nor can reads of the disk: what answers now comes from the queue.
            HeldPool held(ownPool(OwnPool::reads), 30'000);
            changed = c.change();
            threadRead = share(cache.messages(7));
            listRead = share(cache.conversations());
            drainEvents();
            EXPECT_EQ(threadRead.isReady(), bool(c.queued & thread)) << c.what;
            EXPECT_EQ(listRead.isReady(), bool(c.queued & list)) << c.what;
        }
        sameThread(await(threadRead), c);
        EXPECT_EQ(await(listRead), c.list) << c.what;
        settle(changed);
        // On disk now, the same.
        sameThread(runTask(cache.messages(7)), c);
        EXPECT_EQ(runTask(cache.conversations()), c.list) << c.what;
    }
}

TEST_F(Cache, AThreadFileWithoutALimitCountsItsItems)
{
    putFile("t4", DeskCrypto::sealAtRest(key, R"({"v":1,"items":[{"id":1},{"id":2},{"id":3}]})"));
    const auto thread = runTask(cache.messages(4));
    ASSERT_TRUE(thread.has_value());
    EXPECT_EQ(thread->limit, 3);
    EXPECT_FALSE(thread->ended);
}

TEST_F(Cache, WhatDoesNotOpenReadsAsNothingAndIsReplacedByTheNextSave)
{
    settle(cache.saveConversations(twoConversations()));
    const QByteArray good = bytes("list");
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"sealed under another key", DeskCrypto::sealAtRest(DeskCrypto::randomBytes(32), R"({"v":1,"items":[]})")},
        {"cut short by one byte", good.left(good.size() - 1)},
        {"shorter than nonce and tag", good.left(27)},
        {"empty", QByteArray()},
        {"not a JSON object", DeskCrypto::sealAtRest(key, "[1,2]")},
        {"items not a list", DeskCrypto::sealAtRest(key, R"({"v":1,"items":{}})")},
    };
    for (const auto& c : cases) {
        putFile("list", c.content);
        EXPECT_FALSE(runTask(cache.conversations()).has_value()) << c.what;
        settle(cache.saveConversations({}));
        EXPECT_EQ(runTask(cache.conversations()), QVariantList()) << c.what;
    }
}

TEST_F(Cache, NothingIsReadOrWrittenWhileNoPhoneIsPaired)
{
    settle(cache.saveConversations(twoConversations()));
    current.reset();
    EXPECT_FALSE(runTask(cache.conversations()).has_value());
    settle(cache.saveMessages(1, {QVariantMap{{"id", 1}}}, 10, false));
    EXPECT_FALSE(QFile::exists(path("t1")));
    // A new pairing's key does not open the old files.
    current = DeskCrypto::randomBytes(32);
    EXPECT_FALSE(runTask(cache.conversations()).has_value());
}

TEST_F(Cache, ChangesRunInTheOrderAskedSoAClearAfterASaveLeavesNothing)
{
    cache.saveConversations(twoConversations());
    cache.saveMessages(1, {}, 120, false);
    const Future<void> cleared = cache.clear();
    EXPECT_FALSE(QFileInfo::exists(folder()));  // nothing has run yet: the chain runs from the event loop
    settle(cleared);
    EXPECT_FALSE(QFileInfo::exists(folder()));

    cache.saveMessages(1, {}, 120, false);
    cache.saveMessages(2, {}, 120, false);
    settle(cache.forget(1));
    EXPECT_FALSE(QFile::exists(path("t1")));
    EXPECT_TRUE(QFile::exists(path("t2")));
    // A save keeps the data of the moment it was asked for.
    QVariantList list = twoConversations();
    const Future<void> saved = cache.saveConversations(list);
    list.clear();
    settle(saved);
    EXPECT_EQ(runTask(cache.conversations()), twoConversations());
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

// Saves are written away from the event loop, still one at a time: the last asked is the one kept,
// whatever its size beside the ones before, and each holds the data of the moment it was asked for.
TEST_F(Cache, SavesOneAfterAnotherLeaveTheLastOneAsked)
{
    QVariantList big;
    for (int id = 1; id <= 3000; ++id)
        big.append(QVariantMap{{"id", id}, {"date", 1000 + id}, {"snippet", QStringLiteral("سلام %1").arg(id)}});
    QVariantList list = big;
    cache.saveConversations(list);
    list[0] = QVariantMap{{"id", 1}, {"date", 1001}, {"snippet", QStringLiteral("changed after the save")}};
    cache.saveConversations(twoConversations());
    const Future<void> last = cache.saveConversations(list);
    list.clear();
    settle(last);
    const auto kept = runTask(cache.conversations());
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), big.size());
    EXPECT_EQ(kept->at(0).toMap().value("snippet").toString(), QStringLiteral("changed after the save"));
    EXPECT_EQ(kept->mid(1), big.mid(1));
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

TEST_F(Cache, AClearMovesTheFolderAsideSoANewPairingsFilesStay)
{
    settle(cache.saveConversations(twoConversations()));
    QDir().mkpath(folder() + QStringLiteral(".gone-3/old"));  // left by a removal that stopped part way
    cache.clear();
    // A new pairing saves before the clear has run: its file comes after it and stays.
    current = DeskCrypto::randomBytes(32);
    settle(cache.saveMessages(4, {QVariantMap{{"id", 1}}}, 120, false));
    EXPECT_TRUE(QFile::exists(path("t4")));
    EXPECT_FALSE(QFile::exists(path("list")));
    EXPECT_EQ(QDir(tmp.path() + QStringLiteral("/data")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("cache")});
    EXPECT_EQ(runTask(cache.messages(4))->items.size(), 1);
}

TEST_F(Cache, SizeCountsTheBinFilesAndThreadsOnly)
{
    EXPECT_EQ(runTask(cache.size()).bytes, 0);
    settle(cache.saveConversations(twoConversations()));
    cache.saveMessages(5, {QVariantMap{{"id", 1}}}, 120, false);
    settle(cache.saveMessages(6, {}, 120, true));
    QFile temp(path("t9") + QStringLiteral(".0.tmp"));  // an unfinished write
    ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
    temp.write(QByteArray(1000, 'x'));
    temp.close();
    QDir().mkpath(folder() + QStringLiteral("/tsub.bin"));

    const DeskCache::Size size = runTask(cache.size());
    EXPECT_EQ(size.bytes, bytes("list").size() + bytes("t5").size() + bytes("t6").size());
    EXPECT_EQ(size.conversations, 2);
}

}  // namespace
